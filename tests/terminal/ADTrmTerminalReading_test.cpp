// Reading what arrived in the terminal control: find marks and the view, the held
// scrolled-back view, select all, word and line clicks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "terminal/TerminalControlSupport.h"
#include "terminal/TerminalText.h"

namespace velmora {
namespace {

using test::CaptureFixture;

std::string Lines(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

// A window of 20 rows on a 24-row screen with 200 rows in all, scrollback in the range.
class Reading : public CaptureFixture {
  protected:
    Reading() {
        term_.SetScrollback(true);
        Show(Lines(1, 150));
    }
    int RowOf(const std::string& text) {
        for (int r = OldestRow(Buffer()); r <= Buffer().RowCount(); ++r)
            if (ScreenRow(r) == text) return r;
        return 0;
    }
    // The find's mark the painters get for a cell (TFindMark).
    int Mark(int row, int col) {
        std::vector<std::uint8_t> marks(static_cast<std::size_t>(Buffer().ColCount()), fmNone);
        if (!term_.RowFindMarks(row, marks.data(), Buffer().ColCount())) return fmNone;
        return marks[static_cast<std::size_t>(col - 1)];
    }
    bool AnyFound() {
        for (int r = OldestRow(Buffer()); r <= Buffer().RowCount(); ++r)
            for (int c = 1; c <= Buffer().ColCount(); ++c)
                if (Mark(r, c) != fmNone) return true;
        return false;
    }
    std::vector<TAdTerminalCharAttrs> RowAttrs(int row) {
        const TAdTerminalCharAttrs* a = Buffer().RowAttrs(row);
        return {a, a + Buffer().ColCount()};
    }
};

TEST_F(Reading, FindMarksTheMatchesScrollsToTheCurrentAndEndsAtTheBottom) {
    TTerminalFind find;
    find.SetPattern("LINE 2", {});
    const std::vector<TAdTerminalCharAttrs> before = RowAttrs(RowOf("line 29"));
    term_.ShowFind(&find);
    // line 2 and 20-29: the newest is current and in view.
    EXPECT_EQ(find.Status(), "11 of 11");
    const int newest = RowOf("line 29");
    EXPECT_EQ(Mark(newest, 1), fmCurrent);
    EXPECT_EQ(Mark(newest, 6), fmCurrent);
    EXPECT_EQ(Mark(newest, 7), fmNone);  // "line 2" covers six cells
    EXPECT_EQ(Mark(RowOf("line 28"), 1), fmMatch);
    EXPECT_EQ(Mark(RowOf("line 19"), 1), fmNone);
    // The marks are drawn over the cells: what the line sent stays as it was.
    EXPECT_EQ(RowAttrs(newest), before);
    EXPECT_TRUE(newest >= term_.ViewRow() && newest < term_.ViewRow() + term_.FullRows());

    find.Next();  // to the oldest, far up in the scrollback
    term_.FindChanged();
    const int oldest = RowOf("line 2");
    EXPECT_LT(oldest, 0);
    EXPECT_TRUE(oldest >= term_.ViewRow() && oldest < term_.ViewRow() + term_.FullRows());
    EXPECT_EQ(Mark(oldest, 3), fmCurrent);
    EXPECT_EQ(Mark(newest, 3), fmMatch);

    // A line that arrives while the find is shown is searched and marked.
    Show("and line 2 again\r\n");
    EXPECT_EQ(find.Status(), "1 of 12");
    EXPECT_EQ(Mark(RowOf("and line 2 again"), 5), fmMatch);

    // Both emulators' painters take a mark's colours from here, whatever the text's own
    // (reversed or selected); unmarked cells keep theirs.
    const TRunColors reversed = RunColors(clSilver, clNavy, tcaReverse, false);
    EXPECT_EQ(FindMarkColors(reversed, fmMatch).Back, 0x0000FFFFu);
    EXPECT_EQ(FindMarkColors(RunColors(clSilver, clNavy, tcaSelected), fmCurrent).Back,
              0x0000A5FFu);
    EXPECT_EQ(FindMarkColors(reversed, fmMatch).Text, 0x000000u);
    EXPECT_EQ(FindMarkColors(reversed, fmNone).Back, reversed.Back);

    term_.EndFind();
    EXPECT_FALSE(AnyFound());
    EXPECT_TRUE(term_.ViewAtBottom());
}

TEST_F(Reading, AScrolledBackViewKeepsItsRowsWhileOutputArrives) {
    std::vector<bool> told;
    term_.OnNewOutputBelow = [&](TAdCustomTerminal* t) { told.push_back(t->NewOutputBelow()); };
    for (bool hold : {false, true}) {
        SCOPED_TRACE(hold);
        term_.SetHoldScrolledView(hold);
        term_.SetViewRow(-40);
        const std::string top = ScreenRow(term_.ViewRow());
        Show(Lines(200, 229));  // 30 lines
        if (hold) {
            EXPECT_EQ(ScreenRow(term_.ViewRow()), top);
            EXPECT_EQ(term_.ViewRow(), -70);
        } else {
            EXPECT_EQ(term_.ViewRow(), -40);  // the text drifted under the view
        }
        EXPECT_TRUE(term_.NewOutputBelow());
        term_.ViewToBottom();
        EXPECT_FALSE(term_.NewOutputBelow());
        EXPECT_TRUE(term_.ViewAtBottom());
    }
    // Told once as output starts waiting and once as the view reaches the bottom.
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
    // The view paged down to the bottom takes the marker away as End does.
    term_.SetViewRow(-40);
    Show(Lines(230, 231));
    ASSERT_TRUE(term_.NewOutputBelow());
    while (!term_.ViewAtBottom()) term_.HostScroll(TScrollBarKind::sbVertical, SB_PAGEDOWN, 0);
    EXPECT_FALSE(term_.NewOutputBelow());
    told.clear();
    // When the rows in view leave the scrollback the view stops at the oldest row.
    term_.SetViewRow(-170);
    Show(Lines(300, 400));
    EXPECT_EQ(term_.ViewRow(), OldestRow(Buffer()));
    // Output at the bottom moves nothing and marks nothing.
    term_.ViewToBottom();
    Show(Lines(401, 402));
    EXPECT_TRUE(term_.ViewAtBottom());
    EXPECT_FALSE(term_.NewOutputBelow());

    // An assigned emulator's view follows the cursor, but not out of a held view.
    test::RecordingEmulator assigned;
    term_.SetEmulator(&assigned);
    Show(Lines(230, 260));
    term_.SetViewRow(-20);
    const std::string top = ScreenRow(-20);
    Show(Lines(261, 265));
    EXPECT_EQ(ScreenRow(term_.ViewRow()), top);
    term_.ViewToBottom();
    term_.SetEmulator(nullptr);
}

TEST_F(Reading, SelectAllCopiesEveryLineAndClicksSelectWordsAndLines) {
    Show("  path=/var/log/boot.log (ok) " + std::string(60, 'x') + "tail\r\n");
    term_.SelectAll();
    EXPECT_TRUE(term_.HasSelection());
    const std::string all = term_.SelectionText();
    EXPECT_EQ(all.substr(0, 14), "line 1\r\nline 2");
    EXPECT_EQ(all.substr(all.size() - 6), "xxtail");  // the wrapped line whole, no line end

    const int row = RowOf("  path=/var/log/boot.log (ok) " + std::string(50, 'x'));
    ASSERT_NE(row, 0);
    struct Case {
        TShiftState click;
        int col;
        std::string text;
    };
    const Case cases[] = {
        {ssDouble, 12, "path=/var/log/boot.log"},
        {ssDouble, 27, "ok"},                           // brackets are not part of it
        {ssDouble, 1, " "},                             // a blank alone
        {ssDouble, 70, std::string(60, 'x') + "tail"},  // across the wrap
        {ssTriple, 40, "  path=/var/log/boot.log (ok) " + std::string(60, 'x') + "tail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        term_.HostMouseDown(TMouseButton::mbLeft, ssLeft | c.click, X(c.col), Y(row));
        term_.HostMouseUp(TMouseButton::mbLeft, 0, X(c.col), Y(row));
        EXPECT_EQ(backend_->Clipboard, c.text);
    }
}

}  // namespace
}  // namespace velmora
