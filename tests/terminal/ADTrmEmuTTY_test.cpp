/*
 * Tests the TTY emulator from the bytes it is fed to the picture it paints. Feed passes bytes to a
 * TAdTTYEmulator, which writes them into its buffer, and the first tests read rows and cursor back
 * from there. The TTYPaint tests go on to Paint or LazyPaint and check the calls and cells
 * recorded by the canvas of a FakeTerminal. LazyPaint uses up the buffer's pending changes, so
 * those tests paint once and clear the recorded calls before the step they measure. Buffer rows
 * and columns count from 1, with row 0 and below for the scrollback, while canvas cells count from
 * 0.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "terminal/ADTrmEmu.h"
#include "terminal/TerminalTestSupport.h"

// Counts allocations made by this thread while counting is on, to show that the
// per-byte path allocates nothing.
namespace {
// Thread-local, so allocations made by other threads while the test is counting do not disturb the
// result.
thread_local bool countingAllocations = false;
std::atomic<long> allocations{0};
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Replaces the global allocator for the whole test program. The standard array form forwards here,
// so arrays are counted as well.
void* operator new(std::size_t size) {
    if (countingAllocations) ++allocations;
    // malloc(0) may return null, which would be mistaken here for running out of memory, so an
    // empty request asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both delete forms must call free, because the memory comes from malloc above.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace velmora {
namespace {

using test::FakePort;
using test::FakeTerminal;
using test::Feed;
using test::RowText;

TEST(TTYEmulator, ByteTable) {
    struct Case {
        const char* what;
        // A std::string with an explicit length can hold the zero byte of the NUL case, where a C
        // string would end at once.
        std::string bytes;
        std::vector<std::string> rows;  // rows 1.. as text
        // Cursor expected after the last byte, counted from 1. In "AB\nC" the cursor stands at
        // column 3 after AB, LF keeps that column, C lands there and the cursor ends at row 2,
        // column 4.
        int row, col;
    } cases[] = {
        {"CR LF", "AB\r\nC", {"AB", "C"}, 2, 2},
        {"LF keeps the column", "AB\nC", {"AB", "  C"}, 2, 4},
        {"ESC is dropped", "\033[2J", {"[2J"}, 1, 4},
        {"NUL VT FF change nothing", std::string("\0\x0b\x0c", 3), {""}, 1, 1},
        {"other controls are dropped",
         "\x01\x0e\x1f\x1b"
         "a",
         {"a"},
         1,
         2},
        {"DEL and 8-bit bytes are characters", "\x7f\xe9", {"\x7f\xe9"}, 1, 3},
        {"BS moves back without erasing", "abcd\b", {"abcd"}, 1, 4},
        {"BS at column 1", "\b", {""}, 1, 1},
        {"HT to the next stop", "\t", {""}, 1, 9},
        {"HT from column 75", std::string(74, 'x') + "\t", {std::string(74, 'x')}, 1, 80},
        {"the 81st byte starts row 2",
         std::string(80, 'a') + "b",
         {std::string(80, 'a'), "b"},
         2,
         2},
        {"CR LF after a full row",
         std::string(80, 'a') + "\r\nb",
         {std::string(80, 'a'), "b"},
         2,
         2},
        {"BEL shows nothing", "\a", {""}, 1, 1},
    };
    for (const Case& c : cases) {
        // A new emulator for each case, so that neither the cursor nor a wrap still pending after
        // a full row carries over.
        TAdTTYEmulator e;
        Feed(e, c.bytes);
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            EXPECT_EQ(RowText(*e.Buffer(), static_cast<int>(r) + 1), c.rows[r]) << c.what;
        // After 80 characters the wrap is still pending. In the "CR LF after a full row" case CR
        // therefore returns to the start of row 1 and LF goes to row 2, without an empty row
        // between.
        EXPECT_EQ(e.Buffer()->CursorRow(), c.row) << c.what;
        EXPECT_EQ(e.Buffer()->CursorCol(), c.col) << c.what;
    }
}

TEST(TTYEmulator, BottomRowWrapScrollsIntoTheScrollback) {
    TAdTTYEmulator e;
    // The 23 line feeds bring the cursor to row 24 without scrolling. The 81st w wraps there and
    // scrolls by one, so "top" moves from row 1 to row 0 and the full row from 24 to 23.
    Feed(e, "top" + std::string(23, '\n') + "\r" + std::string(81, 'w'));
    EXPECT_EQ(RowText(*e.Buffer(), 0), "top");
    EXPECT_EQ(RowText(*e.Buffer(), 23), std::string(80, 'w'));
    EXPECT_EQ(RowText(*e.Buffer(), 24), "w");
}

TEST(TTYEmulator, NoHookMeansNoAllocationPerByte) {
    TAdTTYEmulator e;
    // The bell goes to the application backend, whose record of beeps must not be
    // what allocates.
    auto backend = std::make_shared<HeadlessApplicationBackend>();
    // Each Feed of the text rings the bell once, so two beeps fit into the reserved space and
    // recording them does not grow the vector.
    backend->Beeps.reserve(8);
    auto previous = Application().SetBackend(backend);
    // Built before counting starts. It mixes controls with enough x characters to wrap over
    // several rows.
    const std::string text = "some text\r\n\tand more\x1b[1m\a\b" + std::string(200, 'x');
    Feed(e, text);  // warm up
    allocations = 0;
    // Counting covers the Feed alone. The expectation comes after it is switched off, since the
    // test framework may allocate too.
    countingAllocations = true;
    Feed(e, text);
    countingAllocations = false;
    Application().SetBackend(previous);
    EXPECT_EQ(allocations.load(), 0);
}

TEST(TTYEmulator, NeedsUpdateConsumesTheCursorFlagLast) {
    TAdTTYEmulator e;
    TRect r;
    // Takes the changes a new buffer starts with, so that only its cursor flag is left to answer
    // the first NeedsUpdate.
    e.Buffer()->TakeChangedRect(r);
    EXPECT_TRUE(e.NeedsUpdate());   // the new buffer's cursor flag
    EXPECT_FALSE(e.NeedsUpdate());  // consumed by asking
    Feed(e, "a");
    EXPECT_TRUE(e.NeedsUpdate());
    EXPECT_TRUE(e.Buffer()->TakeCursorMoved());  // changes waiting: the flag was not asked
}

// ---- painting -------------------------------------------------------------------

class TTYPaint : public ::testing::Test {
  protected:
    // Painting takes the control's colours over into the buffer, so the fixture fixes them before
    // a test paints.
    TTYPaint() {
        t.color = clBlack;
        t.font.Color = clSilver;
    }
    TAdTTYEmulator& E() { return t.BuiltIn(); }
    TAdTerminalBuffer& B() { return *t.BuiltIn().Buffer(); }
    // Takes terminal positions counted from 1, column first: Cell(40, 20) reads canvas cell (39,
    // 19).
    const TCellPicture& Cell(int col, int row) { return t.canvas.Cell(col - 1, row - 1); }
    // Copies the text calls in painting order and leaves out the others, such as lines, so that
    // tests can count runs.
    std::vector<TDrawCall> Texts() {
        std::vector<TDrawCall> out;
        for (const TDrawCall& c : t.canvas.Calls())
            if (c.Kind == TDrawCall::TKind::dcText) out.push_back(c);
        return out;
    }
    FakeTerminal t;
};

TEST_F(TTYPaint, AttributeCases) {
    struct Case {
        const char* what;
        // Bold brightens silver to white before the colours are swapped, so bold with reverse
        // gives black on white. Reverse and selected each swap once, and both together restore the
        // plain colours.
        TAdTerminalCharAttrs attrs;
        TColor text, back;
        std::uint8_t lines;
    } cases[] = {
        {"plain", 0, clSilver, clBlack, 0},
        {"bold brightens the text", tcaBold, clWhite, clBlack, 0},
        {"bold reversed: black on white", tcaBold | tcaReverse, clBlack, clWhite, 0},
        {"reverse", tcaReverse, clBlack, clSilver, 0},
        {"selected shows reversed", tcaSelected, clBlack, clSilver, 0},
        {"reverse and selected cancel", tcaReverse | tcaSelected, clSilver, clBlack, 0},
        {"invisible", tcaInvisible, clBlack, clBlack, 0},
        {"blink is not shown", tcaBlink, clSilver, clBlack, 0},
        {"underline", tcaUnderline, clSilver, clBlack, TCellPicture::LineUnderline},
        {"strike", tcaStrikethrough, clSilver, clBlack, TCellPicture::LineStrike},
    };
    for (const Case& c : cases) {
        FakeTerminal term;
        term.color = clBlack;
        term.font.Color = clSilver;
        TAdTerminalBuffer& b = *term.BuiltIn().Buffer();
        // Attributes are stored with a character when it is written, so they must be set first.
        b.tbSetCharAttrs(c.attrs);
        b.WriteString("ab");
        term.BuiltIn().LazyPaint();
        const TCellPicture& cell = term.canvas.Cell(0, 0);
        EXPECT_EQ(cell.Ch, 'a') << c.what;
        EXPECT_EQ(cell.Text, c.text) << c.what;
        EXPECT_EQ(cell.Back, c.back) << c.what;
        EXPECT_EQ(cell.Lines, c.lines) << c.what;
        EXPECT_EQ(term.canvas.Cell(1, 0).Lines, c.lines) << c.what;
        EXPECT_EQ(term.canvas.Cell(2, 0).Lines, 0) << c.what;  // the line ends with the run
    }
}

TEST_F(TTYPaint, InvisibleLinesVanishIntoTheBackground) {
    B().tbSetCharAttrs(tcaInvisible | tcaUnderline | tcaStrikethrough);
    B().tbSetBackColor(clNavy);
    B().WriteChar('q');
    E().LazyPaint();
    for (const TDrawCall& c : t.canvas.Calls())
        if (c.Kind == TDrawCall::TKind::dcLine) {
            // Invisible text takes the background colour, and a line drawn under or through it
            // must do the same or it would give the cell away.
            EXPECT_EQ(c.PenColor, clNavy);
        }
}

TEST_F(TTYPaint, OneOpaqueTextCallPerRunWithFixedAdvances) {
    B().WriteString("aa");
    B().tbSetForeColor(clRed);
    B().WriteString("bbb");
    B().tbSetCharAttrs(tcaBold);
    B().WriteString("c");
    TRect r;
    B().TakeChangedRect(r);
    t.canvas.ClearCalls();
    t.viewCol = 1;
    // Six cells of 8 by 16 pixels, exactly the six characters written, so no run of trailing
    // blanks adds a fourth text call.
    t.canvas.SetClipRect(TRect{0, 0, 6 * 8, 16});
    E().Paint();
    const std::vector<TDrawCall> texts = Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].Text, "aa");
    EXPECT_EQ(texts[1].Text, "bbb");
    EXPECT_EQ(texts[2].Text, "c");
    EXPECT_EQ(texts[1].From, (TPoint{16, 0}));
    // The run "bbb" starts in column 3, so its left edge is 2 * 8 = 16 and its right edge 16 + 3 *
    // 8 = 40.
    EXPECT_EQ(texts[1].Rect, (TRect{16, 0, 40, 16}));
    EXPECT_EQ(texts[1].Options & ETO_OPAQUE, ETO_OPAQUE);
    // One advance of 8 pixels per character holds the text to the cell grid, whatever widths the
    // font has.
    EXPECT_EQ(texts[1].Advances, (std::vector<int>{8, 8, 8}));
    EXPECT_EQ(texts[1].Font.Name, t.font.Name);
    EXPECT_EQ(texts[1].Font.Color, clRed);
}

TEST_F(TTYPaint, LazyPaintRepaintsOnlyWhatChanged) {
    E().LazyPaint();  // the first paint: everything
    t.canvas.ClearCalls();
    B().MoveCursorTo(3, 5);
    B().WriteChar('x');
    // Asking must leave the pending changes in place, or the LazyPaint that follows would have
    // nothing to paint.
    EXPECT_TRUE(E().NeedsUpdate());
    E().LazyPaint();
    const std::vector<TDrawCall> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Text, "x");
    EXPECT_EQ(texts[0].From, (TPoint{4 * 8, 2 * 16}));
    EXPECT_FALSE(B().HasChanges());
}

TEST_F(TTYPaint, LazyPaintWithoutFreezeWidensByTheViewOffset) {
    E().LazyPaint();
    t.canvas.ClearCalls();
    // Only row 3 changes below, but without the freeze the area to repaint reaches further down.
    t.freezeScrollBack = false;
    B().MoveCursorTo(3, 5);
    B().WriteChar('x');
    E().LazyPaint();
    const std::vector<TDrawCall> texts = Texts();
    ASSERT_EQ(texts.size(), 2u);  // rows 3 and 4: Bottom grows by one
    EXPECT_EQ(texts[1].From, (TPoint{4 * 8, 3 * 16}));
}

TEST_F(TTYPaint, PaintConvertsTheClipRectangleToCells) {
    B().MoveCursorTo(2, 3);
    B().WriteString("xyz");
    E().LazyPaint();
    t.canvas.ClearCalls();
    // Right and bottom edges are exclusive: 16 / 8 to 40 / 8 covers cells 2 to 4, which are
    // columns 3 to 5.
    t.canvas.SetClipRect(TRect{16, 16, 40, 48});  // columns 3..5, rows 2..3
    E().Paint();
    const std::vector<TDrawCall> texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].Text, "xyz");
    EXPECT_EQ(texts[0].From, (TPoint{16, 16}));
    // Blank cells inside the clip rectangle are painted as spaces, so that their background is
    // filled.
    EXPECT_EQ(texts[1].Text, "   ");
    EXPECT_EQ(texts[1].From, (TPoint{16, 32}));
}

TEST_F(TTYPaint, ViewLimitsAndScrollbackRows) {
    // Of the 24 line feeds, 23 reach the bottom row and the last one scrolls.
    Feed(E(), "old\r" + std::string(24, '\n'));  // "old" is now scrollback row 0
    E().LazyPaint();
    t.canvas.ClearCalls();
    t.viewRow = 0;  // the view starts one row into the scrollback
    t.visibleRows = 2;
    t.visibleCols = 10;
    // The clip rectangle covers the full screen, so only the view's own limits can cut the
    // painting down.
    t.canvas.SetClipRect(TRect{0, 0, 80 * 8, 24 * 16});
    E().Paint();
    const std::vector<TDrawCall> texts = Texts();
    ASSERT_EQ(texts.size(), 2u);  // only the visible rows 0 and 1
    EXPECT_EQ(texts[0].Text.substr(0, 3), "old");
    EXPECT_EQ(texts[0].From, (TPoint{0, 0}));
    // Columns end at ViewCol + VisibleCols: the visible ones and one more.
    EXPECT_EQ(texts[0].Text.size(), 11u);
}

TEST_F(TTYPaint, ColourSynchronisationFollowsTheControl) {
    // The main window's control: white background, black text.
    t.color = clWhite;
    t.font.Color = clBlack;
    Feed(E(), "hi");
    EXPECT_TRUE(E().NeedsUpdate());
    E().LazyPaint();
    EXPECT_FALSE(E().RepaintAll());
    EXPECT_EQ(Cell(1, 1).Text, clBlack);
    EXPECT_EQ(Cell(1, 1).Back, clWhite);
    EXPECT_EQ(Cell(40, 20).Back, clWhite);           // the whole screen repainted
    EXPECT_EQ(B().RowBackColors(-100)[3], clWhite);  // scrollback cells follow too
    EXPECT_FALSE(B().HasChanges());

    // A hook's non-persistent colour lasts until the next paint.
    E().OnProcessChar = [](TAdTerminalEmulator*, std::uint8_t, std::string&,
                           TAdEmuCommandList& commands, TAdCharSource) {
        // The hook's commands run before the byte is written, so z already gets the new
        // background.
        auto& item = commands.Add(ecBackColor);
        item.Params.Add("Color", "$FF");
        item.Params.Add("Persistent", "no");
    };
    Feed(E(), "z");
    EXPECT_EQ(B().RowBackColors(1)[2], 0xFFu);
    EXPECT_EQ(t.color, clWhite);
    E().OnProcessChar = nullptr;
    t.canvas.ClearCalls();
    E().LazyPaint();
    // The paint puts the buffer's pen back to the control's white, because the hook's colour never
    // reached the control.
    EXPECT_EQ(B().BackColor(), clWhite);
    EXPECT_GE(Texts().size(), 24u);     // everything repainted
    EXPECT_EQ(Cell(3, 1).Back, 0xFFu);  // that cell keeps the colour it was written in
}

}  // namespace
}  // namespace velmora
