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
    TAdTerminalCharAttrs Attrs(int row, int col) { return Buffer().RowAttrs(row)[col - 1]; }
    int RowOf(const std::string& text) {
        for (int r = OldestRow(Buffer()); r <= Buffer().RowCount(); ++r)
            if (ScreenRow(r) == text) return r;
        return 0;
    }
    bool AnyFound() {
        for (int r = OldestRow(Buffer()); r <= Buffer().RowCount(); ++r)
            for (int c = 1; c <= Buffer().ColCount(); ++c)
                if (Attrs(r, c) & tcaFound) return true;
        return false;
    }
};

TEST_F(Reading, FindMarksTheMatchesScrollsToTheCurrentAndEndsAtTheBottom) {
    TTerminalFind find;
    find.SetPattern("LINE 2", {});
    term_.ShowFind(&find);
    // line 2 and 20-29: the newest is current and in view.
    EXPECT_EQ(find.Status(), "11 of 11");
    const int newest = RowOf("line 29");
    EXPECT_NE(Attrs(newest, 1) & tcaFound, 0);
    EXPECT_NE(Attrs(newest, 1) & tcaSelected, 0);  // the current one
    EXPECT_EQ(Attrs(newest, 7) & tcaFound, 0);     // "line 2" covers six cells
    EXPECT_EQ(Attrs(RowOf("line 28"), 1) & tcaSelected, 0);
    EXPECT_TRUE(newest >= term_.ViewRow() && newest < term_.ViewRow() + term_.FullRows());

    find.Next();  // to the oldest, far up in the scrollback
    term_.FindChanged();
    const int oldest = RowOf("line 2");
    EXPECT_LT(oldest, 0);
    EXPECT_TRUE(oldest >= term_.ViewRow() && oldest < term_.ViewRow() + term_.FullRows());
    EXPECT_NE(Attrs(oldest, 3) & tcaSelected, 0);
    EXPECT_EQ(Attrs(newest, 3) & tcaSelected, 0);

    // A line that arrives while the find is shown is searched and marked.
    Show("and line 2 again\r\n");
    EXPECT_EQ(find.Status(), "1 of 12");
    EXPECT_NE(Attrs(RowOf("and line 2 again"), 5) & tcaFound, 0);

    // Both emulators' painters take a mark's colours from here, whatever the text's own.
    EXPECT_EQ(RunColors(clSilver, clNavy, tcaFound | tcaReverse, false).Back, 0x0000FFFFu);
    EXPECT_EQ(RunColors(clSilver, clNavy, tcaFound | tcaSelected, false).Back, 0x0000A5FFu);
    EXPECT_EQ(RunColors(clSilver, clNavy, tcaFound, false).Text, 0x000000u);

    term_.EndFind();
    EXPECT_FALSE(AnyFound());
    EXPECT_TRUE(term_.ViewAtBottom());
}

TEST_F(Reading, AScrolledBackViewKeepsItsRowsWhileOutputArrives) {
    int fired = 0;
    term_.OnNewOutputBelow = [&](TAdCustomTerminal*) { ++fired; };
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
    EXPECT_EQ(fired, 2);  // once per spell of being scrolled back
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
