#include <gtest/gtest.h>

#include "terminal/TerminalControlSupport.h"

namespace velmora {
namespace {

using test::RecordingEmulator;
using test::TerminalFixture;

constexpr auto kHorz = TScrollBarKind::sbHorizontal;
constexpr auto kVert = TScrollBarKind::sbVertical;

std::string Lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + (i < n ? "\r\n" : "");
    return s;
}

// 620 x 464 pixels in cells of 8 x 16: 77.5 columns, 29 rows.
class NarrowWindow : public TerminalFixture {
  protected:
    NarrowWindow() : TerminalFixture(620, 464) {}
};

TEST_F(NarrowWindow, LayoutAddsTheHorizontalBar) {
    EXPECT_EQ(term_.CellWidth(), 8);
    EXPECT_EQ(term_.CellHeight(), 16);
    EXPECT_EQ(term_.VisibleCols(), 78);
    EXPECT_EQ(term_.FullCols(), 77);
    EXPECT_EQ(term_.VisibleRows(), 24);  // 29 fit, the screen has 24 from row 1
    EXPECT_EQ(term_.FullRows(), 24);
    EXPECT_TRUE(term_.HorzBarShown());
    EXPECT_FALSE(term_.VertBarShown());
    EXPECT_GE(host_->RecreateCount(), 1);  // the bar came with a recreated window
    const TScrollBarState h = host_->ScrollBar(kHorz);
    EXPECT_TRUE(h.Shown);
    EXPECT_EQ(h.Min, 0);
    EXPECT_EQ(h.Max, 79);
    EXPECT_EQ(h.Page, 77);
    EXPECT_EQ(h.Position, 0);
    EXPECT_FALSE(host_->ScrollBar(kVert).Shown);
    EXPECT_EQ(term_.CharArea(), (TRect{0, 0, 620, 384}));
    EXPECT_EQ(term_.BottomStrip(), (TRect{0, 384, 620, 464}));
}

// A scroll bar that goes with a resize makes the window anew: the focused
// terminal keeps a visible cursor where the text ends.
TEST_F(NarrowWindow, AFocusedWindowMadeAnewKeepsItsCursor) {
    host_->SetFocus();
    Show("abc");
    ASSERT_TRUE(host_->CaretVisible());
    const int recreated = host_->RecreateCount();
    host_->Resize(700, 464);  // 87 columns: the horizontal bar goes
    test::Drain();
    ASSERT_GT(host_->RecreateCount(), recreated);
    EXPECT_TRUE(host_->CaretVisible());
    EXPECT_EQ(host_->CaretPos().X, 3 * 8);
}

TEST_F(NarrowWindow, PaintFillsTheMarginsAndTheEmulatorDrawsTheCells) {
    term_.SetColor(clWhite);
    Show("Hello");
    host_->ClearRecords();
    host_->Paint();
    bool bottomFilled = false;
    for (const TDrawCall& c : host_->HeadlessCanvas().Calls())
        if (c.Kind == TDrawCall::TKind::dcFillRect && c.Rect == term_.BottomStrip())
            bottomFilled = c.BrushColor == clWhite;
    EXPECT_TRUE(bottomFilled);
    EXPECT_EQ(host_->HeadlessCanvas().RowText(0).substr(0, 6), "Hello ");
    // The cells are drawn only inside the cell area.
    for (const TDrawCall& c : host_->HeadlessCanvas().Calls())
        if (c.Kind == TDrawCall::TKind::dcText) {
            EXPECT_LE(c.Clip.Bottom, 384);
        }
}

TEST_F(NarrowWindow, ScrollingRightMovesPixelsAndTheBar) {
    host_->ClearRecords();
    term_.HostScroll(kHorz, SB_LINEDOWN, 0);
    EXPECT_EQ(term_.ViewCol(), 2);
    ASSERT_EQ(host_->Scrolls().size(), 1u);
    EXPECT_EQ(host_->Scrolls()[0], (TPoint{-8, 0}));
    EXPECT_EQ(host_->ScrollBar(kHorz).Position, 1);
    term_.HostScroll(kHorz, SB_PAGEDOWN, 0);  // clamped at 80 - 77 + 1
    EXPECT_EQ(term_.ViewCol(), 4);
    term_.HostScroll(kHorz, SB_THUMBTRACK, 0xFFFF);  // -1 as a signed 16-bit position
    EXPECT_EQ(term_.ViewCol(), 1);
}

class ScreenWindow : public TerminalFixture {};  // 640 x 384: the whole screen fits

TEST_F(ScreenWindow, UnicodeCellsAreDrawnAsCharactersWideOnesAcrossTwoCells) {
    term_.ActiveEmulator()->SetEncoding(TAdCharEncoding::ceUtf8);
    Show(
        "a\xC3\xA9\xE6\x97\xA5\xF0\xA0\x80\x80"
        "e\xCC\x81\xE2\x94\x80x");
    host_->ClearRecords();
    host_->Paint();
    const THeadlessCanvas& canvas = host_->HeadlessCanvas();
    struct Cell {
        int col;
        char ch;
        std::u32string chars;
    };
    const Cell cells[] = {
        {0, 'a', U""},        {1, '?', U"\u00E9"},     {2, '?', U"\u65E5"},
        {3, ' ', U""},        {4, '?', U"\U00020000"}, {5, ' ', U""},
        {6, '?', U"e\u0301"}, {7, '?', U"\u2500"},     {8, 'x', U""},
    };
    for (const Cell& c : cells) {
        EXPECT_EQ(canvas.Cell(c.col, 0).Ch, c.ch) << "column " << c.col;
        EXPECT_EQ(canvas.Cell(c.col, 0).Chars, c.chars) << "column " << c.col;
    }
    // A wide character is one call over its two cells; an 8-bit cell is no cell call.
    int calls = 0;
    for (const TDrawCall& call : canvas.Calls()) {
        if (call.Kind != TDrawCall::TKind::dcCellText) continue;
        ++calls;
        const bool wide = call.CellChars == U"\u65E5" || call.CellChars == U"\U00020000";
        EXPECT_EQ(call.Rect.Right - call.Rect.Left, wide ? 16 : 8);
    }
    EXPECT_EQ(calls, 5);
    // Repainting only the right half of a wide character draws the whole character.
    host_->ClearRecords();
    Buffer().MoveCursorTo(1, 4);
    Buffer().WriteCodePoint(U'\u65E5');  // the same character over 4-5: cell 4 splits 日
    term_.PaintChanges();
    EXPECT_EQ(canvas.Cell(2, 0).Chars, U"");  // the old 日 at 3-4 was blanked whole
    EXPECT_EQ(canvas.Cell(3, 0).Chars, U"\u65E5");
}

TEST_F(ScreenWindow, FindMatchesArePaintedOverTheCellsInTheirOwnColours) {
    Show("say me twice: me\r\nme");
    TTerminalFind find;
    find.SetPattern("me", {});
    host_->ClearRecords();
    term_.ShowFind(&find);
    host_->Paint();
    const THeadlessCanvas& canvas = host_->HeadlessCanvas();
    struct Cell {
        int col, row;
        TColor back;
    };
    constexpr TColor kMatch = 0x0000FFFF, kCurrent = 0x0000A5FF;
    const Cell cells[] = {
        {4, 0, kMatch},   {5, 0, kMatch},   {14, 0, kMatch},
        {15, 0, kMatch},  {0, 1, kCurrent},  // the newest is current
        {1, 1, kCurrent},
    };
    for (const Cell& c : cells) {
        EXPECT_EQ(canvas.Cell(c.col, c.row).Back, c.back) << c.col << "," << c.row;
        EXPECT_EQ(canvas.Cell(c.col, c.row).Text, clBlack) << c.col << "," << c.row;
    }
    const TColor plain = canvas.Cell(3, 0).Back;
    EXPECT_NE(plain, kMatch);
    EXPECT_EQ(canvas.Cell(6, 0).Back, plain);  // the run after a match is split off
    // Ending the find paints the cells as they are again.
    term_.EndFind();
    host_->Paint();
    EXPECT_EQ(canvas.Cell(4, 0).Back, plain);
}

TEST_F(ScreenWindow, ScrollbackRangeAndViewRowLimits) {
    term_.SetScrollback(true);
    const TScrollBarState v = host_->ScrollBar(kVert);
    EXPECT_TRUE(v.Shown);
    EXPECT_EQ(v.Min, -176);
    EXPECT_EQ(v.Max, 23);
    EXPECT_EQ(v.Position, 0);
    term_.SetViewRow(-500);
    EXPECT_EQ(term_.ViewRow(), -175);  // the oldest scrollback row
    EXPECT_EQ(host_->ScrollBar(kVert).Position, -176);
    term_.SetViewRow(100);
    EXPECT_EQ(term_.ViewRow(), 1);  // never below 1 when the screen fits
    term_.SetScrollback(false);
    EXPECT_FALSE(host_->ScrollBar(kVert).Shown);  // removed, window recreated
}

TEST_F(ScreenWindow, BorderStyleRecreatesTheWindow) {
    EXPECT_TRUE(host_->border);  // bsSingle
    const int before = host_->RecreateCount();
    term_.SetBorderStyle(bsNone);
    EXPECT_EQ(host_->RecreateCount(), before + 1);
    EXPECT_FALSE(host_->border);
    EXPECT_NE(term_.Handle(), 0u);  // the control's window id survives a recreate
    term_.SetBorderStyle(bsSingle);
    EXPECT_TRUE(host_->border);
}

TEST_F(ScreenWindow, ColumnsResetTheView) {
    term_.SetScrollback(true);
    term_.SetViewRow(-10);
    term_.SetColumns(132);
    EXPECT_EQ(term_.Columns(), 132);
    EXPECT_EQ(term_.ViewRow(), 1);
    EXPECT_EQ(term_.ViewCol(), 1);
    term_.SetColumns(0);  // ignored
    EXPECT_EQ(term_.Columns(), 132);
}

TEST_F(ScreenWindow, CaretShapesAndPlace) {
    Show("ab\r\ncd");  // cursor on row 2, column 3
    host_->SetFocus();
    EXPECT_TRUE(host_->CaretVisible());
    EXPECT_EQ(host_->CaretSize(), (TPoint{8, 16}));
    EXPECT_EQ(host_->CaretPos(), (TPoint{16, 16}));
    term_.SetCursorType(ctUnderline);
    EXPECT_TRUE(host_->CaretVisible());
    EXPECT_EQ(host_->CaretSize(), (TPoint{8, 2}));
    EXPECT_EQ(host_->CaretPos(), (TPoint{16, 16 + 14}));
    term_.SetCursorType(ctBar);  // a line down the cell's left edge, not along its foot
    EXPECT_TRUE(host_->CaretVisible());
    EXPECT_EQ(host_->CaretSize(), (TPoint{2, 16}));
    EXPECT_EQ(host_->CaretPos(), (TPoint{16, 16}));
    term_.SetCursorType(ctNone);
    EXPECT_FALSE(host_->CaretExists());
    term_.SetCursorType(ctBlock);
    term_.HostFocusChanged(false);
    EXPECT_FALSE(host_->CaretExists());
}

TEST_F(ScreenWindow, BlinkPhaseChangesEverySixthTick) {
    std::vector<bool> phases;
    for (int i = 0; i < 12; ++i) {
        term_.RefreshTimerTick();
        phases.push_back(term_.BlinkPhase());
    }
    EXPECT_EQ(phases, (std::vector<bool>{false, false, false, false, false, true, true, true, true,
                                         true, true, false}));
    term_.SetBlinkTime(-5);
    for (int i = 0; i < 12; ++i) term_.RefreshTimerTick();
    EXPECT_FALSE(term_.BlinkPhase());
}

// 640 x 320: 20 of the 24 rows fit.
class ShortWindow : public TerminalFixture {
  protected:
    ShortWindow() : TerminalFixture(640, 320) {}
};

TEST_F(ShortWindow, VerticalBarAndAutoScrollback) {
    EXPECT_TRUE(term_.VertBarShown());
    EXPECT_EQ(term_.FullRows(), 20);
    TScrollBarState v = host_->ScrollBar(kVert);
    EXPECT_TRUE(v.Shown);
    EXPECT_EQ(v.Min, 0);  // the screen only, while Scrollback is off
    EXPECT_EQ(v.Max, 23);
    EXPECT_EQ(v.Page, 20);

    term_.SetViewRow(100);
    EXPECT_EQ(term_.ViewRow(), 5);  // the last start row that fills the window
    term_.SetViewRow(-3);
    EXPECT_EQ(term_.ViewRow(), 1);  // no scrollback in the range

    // A line up at the top switches the scrollback on; going on moves into it.
    term_.HostScroll(kVert, SB_LINEUP, 0);
    EXPECT_TRUE(term_.Scrollback());
    EXPECT_EQ(host_->ScrollBar(kVert).Min, -176);
    const int before = term_.ViewRow();
    term_.HostScroll(kVert, SB_LINEUP, 0);
    EXPECT_LT(term_.ViewRow(), before);
    EXPECT_LE(term_.ViewRow(), 0);

    // Scrolling down below row 1 switches it off again.
    term_.HostScroll(kVert, SB_THUMBPOSITION, 1);
    EXPECT_EQ(term_.ViewRow(), 2);
    term_.HostScroll(kVert, SB_LINEDOWN, 0);
    EXPECT_FALSE(term_.Scrollback());
    EXPECT_EQ(term_.ViewRow(), 3);
    EXPECT_EQ(host_->ScrollBar(kVert).Min, 0);
}

TEST_F(ShortWindow, TheViewFollowsTheCursorOnlyForAnAssignedEmulator) {
    Show(Lines(22));
    EXPECT_EQ(term_.ViewRow(), 1);  // built-in emulator: the view stays
    RecordingEmulator e;
    term_.SetEmulator(&e);
    Show(Lines(22));
    EXPECT_EQ(Buffer().CursorRow(), 22);
    // The cursor's row ends as the last wholly visible one.
    EXPECT_EQ(term_.ViewRow(), 3);
    host_->SetFocus();
    EXPECT_TRUE(host_->CaretVisible());
    EXPECT_EQ(host_->CaretPos().Y, (22 - 3) * 16);
    term_.SetEmulator(nullptr);
}

TEST_F(ShortWindow, NoCaretForACursorOutsideTheView) {
    Show(Lines(24));  // cursor on row 24, rows 1..20 in view
    host_->SetFocus();
    EXPECT_TRUE(host_->CaretExists());
    EXPECT_FALSE(host_->CaretVisible());
    term_.SetViewRow(5);
    EXPECT_TRUE(host_->CaretVisible());
    EXPECT_EQ(host_->CaretPos().Y, (24 - 5) * 16);
}

TEST_F(ShortWindow, HiddenBarsComeBackWhileTheCursorIsBeyondTheWindow) {
    RecordingEmulator e;
    term_.SetEmulator(&e);
    term_.SetFollowCursor(false);
    term_.SetHideScrollbars(true);
    EXPECT_FALSE(host_->ScrollBar(kVert).Shown);
    Show(Lines(22));  // the cursor goes below the 20 whole rows
    EXPECT_TRUE(host_->ScrollBar(kVert).Shown);
    term_.SetEmulator(nullptr);
}

// 320 x 384: 40 of the 80 columns fit.
class HalfWidthWindow : public TerminalFixture {
  protected:
    HalfWidthWindow() : TerminalFixture(320, 384) {}
};

TEST_F(HalfWidthWindow, GrowingPullsTheLastColumnToTheRightEdge) {
    term_.SetViewCol(10);
    EXPECT_EQ(term_.ViewCol(), 10);
    host_->Resize(600, 384);  // 75 columns fit
    EXPECT_EQ(term_.ViewCol(), 6);
    EXPECT_EQ((80 - term_.ViewCol() + 1) * 8, 600);
    term_.SetViewCol(100);  // clamped to the last start column
    EXPECT_EQ(term_.ViewCol(), 6);
}

// Where the view and the bars end after text arrives: a handler that wants only where the
// cursor ends (text along a row reported by its first and last steps) must leave the
// control as one that sees every step, whatever the view looked at before.
struct ViewAfterText {
    int viewCol = 0;
    int viewRow = 0;
    bool horzShown = false;
    int horzPosition = 0;
    bool vertShown = false;
    int vertPosition = 0;
    std::vector<std::pair<int, int>> moves;
};

ViewAfterText ShowFollowed(bool everyStep, int viewCol, bool hideBars, const std::string& text) {
    TAdTerminal term;
    auto h = std::make_unique<test::CellHost>(320, 300);  // 40 columns, 18 rows fit
    test::CellHost* host = h.get();
    term.SetWindowHost(std::move(h));
    term.RefreshTimer()->SetEnabled(false);
    RecordingEmulator e;
    term.SetEmulator(&e);
    term.SetHideScrollbars(hideBars);
    ViewAfterText after;
    term.CursorMovedEveryStep = everyStep;
    term.OnCursorMoved = [&after](TAdTerminalBuffer*, int row, int col) {
        after.moves.push_back({row, col});
    };
    test::Drain();
    term.SetViewCol(viewCol);
    term.DisplayString(text);
    test::Drain();
    after.viewCol = term.ViewCol();
    after.viewRow = term.ViewRow();
    after.horzShown = host->ScrollBar(kHorz).Shown;
    after.horzPosition = host->ScrollBar(kHorz).Position;
    after.vertShown = host->ScrollBar(kVert).Shown;
    after.vertPosition = host->ScrollBar(kVert).Position;
    term.SetEmulator(nullptr);
    term.SetWindowHost(nullptr);
    test::Drain();
    return after;
}

TEST_F(HalfWidthWindow, TheViewEndsTheSameWhenOnlyTheCursorsEndIsReported) {
    const std::string longLine(70, 'x');
    struct Case {
        const char* what;
        int viewCol;
        std::string text;
    } cases[] = {
        {"a short line from the left", 1, "hello"},
        {"a line past the window's right edge", 1, longLine},
        {"the view right of the cursor", 41, "abc"},
        {"the view right of the cursor, a long line", 30, longLine},
        {"a line back to the left", 41, longLine + "\r\nshort"},
        {"lines below the window", 1, Lines(30)},
        {"wrapping lines", 20, std::string(300, 'w')},
    };
    for (const Case& c : cases) {
        for (const bool hideBars : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (hideBars ? ", bars hidden" : ""));
            const ViewAfterText steps = ShowFollowed(true, c.viewCol, hideBars, c.text);
            const ViewAfterText ends = ShowFollowed(false, c.viewCol, hideBars, c.text);
            EXPECT_EQ(ends.viewCol, steps.viewCol);
            EXPECT_EQ(ends.viewRow, steps.viewRow);
            EXPECT_EQ(ends.horzShown, steps.horzShown);
            EXPECT_EQ(ends.horzPosition, steps.horzPosition);
            EXPECT_EQ(ends.vertShown, steps.vertShown);
            EXPECT_EQ(ends.vertPosition, steps.vertPosition);
            ASSERT_FALSE(ends.moves.empty());
            EXPECT_EQ(ends.moves.back(), steps.moves.back());
            EXPECT_LE(ends.moves.size(), steps.moves.size());
        }
    }
}

}  // namespace
}  // namespace velmora
