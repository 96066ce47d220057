// The VT100 emulator's painting, on the recording canvas of a fake control: 80 x 24 cells
// of 8 x 16 pixels, the view at the top of the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vt100/VT100TestSupport.h"

namespace velmora {
namespace {

using test::VT100Rig;

constexpr int kW = 8;
constexpr int kH = 16;

struct DisplayRig : VT100Rig {
    THeadlessCanvas& Canvas() { return term.canvas; }
    // Paints the whole client area as the control's paint handler would.
    void PaintAll() {
        Canvas().ResetClip();
        Canvas().ClearCalls();
        emu.Paint();
    }
    void LazyPaint() {
        Canvas().ClearCalls();
        emu.LazyPaint();
    }
    void Drain() {
        TRect r;
        while (Buf().TakeChangedRect(r)) {
        }
    }
    // The text calls whose rectangle starts on the pixel row y.
    std::vector<TDrawCall> TextAt(int y) {
        std::vector<TDrawCall> out;
        for (const TDrawCall& c : Canvas().Calls())
            if (c.Kind == TDrawCall::TKind::dcText && c.Rect.Top == y) out.push_back(c);
        return out;
    }
    std::vector<TDrawCall> Fills() {
        std::vector<TDrawCall> out;
        for (const TDrawCall& c : Canvas().Calls())
            if (c.Kind == TDrawCall::TKind::dcFillRect) out.push_back(c);
        return out;
    }
    // Every other cell of a picture row, from the first: what a double-width row shows.
    std::string EvenCells(int row, int count) {
        std::string s;
        for (int c = 0; c < count; ++c) s += Canvas().Cell(2 * c, row).Ch;
        return s;
    }
};

TEST(VT100Display, DoubleWidthShowsFortyCellsOfEighty) {
    DisplayRig rig;
    std::string text;
    for (int i = 0; i < 80; ++i) text += static_cast<char>('0' + i % 10);
    for (int i = 0; i < 40; ++i)
        text[static_cast<std::size_t>(i)] = static_cast<char>('A' + i % 26);
    rig.Feed("\033[3;1H\033#6" + text);
    rig.PaintAll();
    EXPECT_EQ(rig.EvenCells(2, 40), text.substr(0, 40));
    for (int c = 0; c < 40; ++c) EXPECT_EQ(rig.Canvas().Cell(2 * c + 1, 2).Ch, ' ') << c;
    for (const TDrawCall& c : rig.TextAt(2 * kH)) {
        EXPECT_EQ(c.Advances, std::vector<int>(c.Text.size(), 2 * kW));
        EXPECT_LE(c.Rect.Left, 80 * kW);  // nothing drawn beyond the one cell cut by the edge
    }
    // Single rows around it are untouched.
    EXPECT_EQ(rig.Canvas().RowText(1), std::string(80, ' '));
}

TEST(VT100Display, DoubleHeightShowsTheUpperRowTwiceAsTall) {
    DisplayRig rig;
    rig.Feed("\033[5;1H\033#3HELLO\033[6;1H\033#4HELLO");
    rig.PaintAll();
    // Both rows of the pair draw the upper row's text from the upper row's top, two rows
    // tall, in a font twice the size, with double advances.
    const std::vector<TDrawCall> calls = rig.TextAt(4 * kH);
    ASSERT_EQ(calls.size(), 2u);
    for (const TDrawCall& c : calls) {
        EXPECT_EQ(c.Text.substr(0, 5), "HELLO");
        EXPECT_EQ(c.Rect.Bottom - c.Rect.Top, 2 * kH);
        EXPECT_EQ(c.Font.Height, 2 * TFont().Height);
        EXPECT_EQ(c.Advances[0], 2 * kW);
        EXPECT_EQ(c.Options & ETO_OPAQUE, ETO_OPAQUE);
    }
    EXPECT_TRUE(rig.TextAt(5 * kH).empty());
    EXPECT_EQ(rig.EvenCells(4, 5), "HELLO");

    // A lower half shows the row above even when its own cells hold something else.
    rig.Feed("\033[6;1HWORLD");
    rig.PaintAll();
    for (const TDrawCall& c : rig.TextAt(4 * kH)) EXPECT_EQ(c.Text.substr(0, 5), "HELLO");
}

TEST(VT100Display, LineDrawingIsDrawnWithTheMappedFont) {
    DisplayRig rig;
    rig.term.font.Name = "Liberation Mono";
    rig.emu.SetTerminal(nullptr);
    rig.emu.SetTerminal(&rig.term);  // the mapped font copies the control's font again
    rig.port.primary = &rig.term;
    rig.emu.SetDisplayUpperASCII(true);
    rig.Feed("\033(0lqk\033(Bx\xE9\033(A#");
    rig.PaintAll();
    struct Expect {
        const char* font;
        std::string glyphs;
        int left, right;
    } expected[] = {
        {"Terminal", "\xDA\xC4\xBF", 0, 3 * kW},  // corner, line, corner
        {"Liberation Mono", "x", 3 * kW, 4 * kW},
        {"Terminal", "\xE9", 4 * kW, 5 * kW},         // the upper half of ASCII is the OEM font's
        {"Liberation Mono", "\xA3", 5 * kW, 6 * kW},  // the UK set's pound sign
    };
    std::vector<TDrawCall> calls = rig.TextAt(0);
    ASSERT_GE(calls.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[static_cast<std::size_t>(i)].Font.Name, expected[i].font);
        EXPECT_EQ(calls[static_cast<std::size_t>(i)].Text, expected[i].glyphs);
        EXPECT_EQ(calls[static_cast<std::size_t>(i)].Rect.Left, expected[i].left);
        EXPECT_EQ(calls[static_cast<std::size_t>(i)].Rect.Right, expected[i].right);
        EXPECT_EQ(calls[static_cast<std::size_t>(i)].Advances,
                  std::vector<int>(expected[i].glyphs.size(), kW));
        EXPECT_EQ(calls[static_cast<std::size_t>(i)].Font.Color, clSilver);
    }

    // Without the map every character is drawn as itself with the control's font.
    rig.emu.CharSetMapping()->Clear();
    rig.PaintAll();
    calls = rig.TextAt(0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].Text, "lqk");
    EXPECT_EQ(calls[0].Font.Name, "Liberation Mono");
}

TEST(VT100Display, UnicodeCellsBesideLineDrawingAndOnDoubleWidthRows) {
    DisplayRig rig;
    rig.emu.SetEncoding(TAdCharEncoding::ceUtf8);
    // Row 1: DEC line drawing, then decoded box drawing and a wide character in reverse.
    // Row 2: a double-width row: each cell, and so the wide character, twice as wide.
    rig.Feed("\x1b(0q\x1b(B\xE2\x94\x80\x1b[7m\xE6\x97\xA5\x1b[m\r\n\x1b#6\xE6\x97\xA5x");
    rig.PaintAll();
    std::vector<TDrawCall> cells;
    for (const TDrawCall& c : rig.Canvas().Calls())
        if (c.Kind == TDrawCall::TKind::dcCellText) cells.push_back(c);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].CellChars, U"\u2500");
    EXPECT_EQ(cells[0].Rect, (TRect{kW, 0, 2 * kW, kH}));
    EXPECT_EQ(cells[1].CellChars, U"\u65E5");
    EXPECT_EQ(cells[1].Rect, (TRect{2 * kW, 0, 4 * kW, kH}));
    EXPECT_EQ(cells[1].Font.Color, clBlack);  // reverse: the text takes the background's
    EXPECT_EQ(cells[2].Rect, (TRect{0, kH, 4 * kW, 2 * kH}));
    // The line-drawing cell is still drawn from its byte through the character set.
    EXPECT_EQ(rig.Canvas().Cell(0, 0).Chars, U"");
    EXPECT_EQ(rig.EvenCells(1, 3), "? x");  // the picture shows a Unicode cell as ?
}

TEST(VT100Display, Colours) {
    struct Case {
        const char* what;
        std::string bytes;
        TColor text, back;
    } cases[] = {
        {"silver on black", "A", clSilver, clBlack},
        {"bold silver is drawn white", "\033[1mA", clWhite, clBlack},
        {"bold in reverse keeps the brightened foreground as the fill", "\033[1;7mA", clBlack,
         clWhite},
        {"reverse", "\033[7mA", clBlack, clSilver},
        {"colours", "\033[32;44mA", clGreen, clNavy},
        {"invisible text takes the background", "\033[8;32mA", clBlack, clBlack},
        {"reverse screen swaps every cell", "\033[?5hA", clBlack, clSilver},
        {"a reversed cell on a reverse screen is shown normally", "\033[?5h\033[7mA", clSilver,
         clBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayRig rig;
        rig.Feed(c.bytes);
        rig.PaintAll();
        const TCellPicture& cell = rig.Canvas().Cell(0, 0);
        EXPECT_EQ(cell.Ch, 'A');
        EXPECT_EQ(cell.Text, c.text);
        EXPECT_EQ(cell.Back, c.back);
    }

    // Underline: a line two pixels above the cell's bottom.
    DisplayRig rig;
    rig.Feed("\033[4mU");
    rig.PaintAll();
    EXPECT_EQ(rig.Canvas().Cell(0, 0).Lines, TCellPicture::LineUnderline);
}

// With the xterm extensions bold is a bold face and brightens only a dark system colour
// (to its bright one), or nothing when bold does not brighten; italic is an italic face.
TEST(VT100Display, XtermBoldAndItalic) {
    struct Case {
        const char* what;
        std::string bytes;
        bool brightens;
        TColor text;
        TFontStyles style;
    } cases[] = {
        {"bold red is bright red", "\033[1;31mA", true, kReadablePalette[9], fsBold},
        {"bold red without brightening", "\033[1;31mA", false, kReadablePalette[1], fsBold},
        {"bold true colour keeps its colour", "\033[1;38;2;1;2;3mA", true, RgbColor(1, 2, 3),
         fsBold},
        {"bold default text keeps its colour", "\033[1mA", true, clSilver, fsBold},
        {"italic", "\033[3;32mA", true, kReadablePalette[2], fsItalic},
        {"both", "\033[1;3mA", true, clSilver, fsBold | fsItalic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayRig rig;
        rig.emu.SetXtermExtensions(true);
        rig.emu.SetBoldBrightens(c.brightens);
        rig.Feed(c.bytes);
        rig.PaintAll();
        EXPECT_EQ(rig.Canvas().Cell(0, 0).Text, c.text);
        const std::vector<TDrawCall> texts = rig.TextAt(0);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0].Font.Style & (fsBold | fsItalic), c.style);
    }
}

// A find match is drawn over the cells: its colours on italic text that stays italic, in
// the cells and on the screen, and the runs split where the match ends.
TEST(VT100Display, FindMarksOverItalicTextKeepTheItalic) {
    DisplayRig rig;
    rig.emu.SetXtermExtensions(true);
    rig.Feed("\033[3mab\033[0mcd");
    rig.term.findMarks = {{1, 2, 3, fmCurrent}};
    rig.PaintAll();
    EXPECT_NE(rig.emu.Buffer()->RowAttrs(1)[1] & tcaItalic, 0);
    const TColor plain = rig.Canvas().Cell(0, 0).Back;
    EXPECT_EQ(rig.Canvas().Cell(1, 0).Back, 0x0000A5FFu);
    EXPECT_EQ(rig.Canvas().Cell(2, 0).Back, 0x0000A5FFu);
    EXPECT_EQ(rig.Canvas().Cell(1, 0).Text, clBlack);
    EXPECT_EQ(rig.Canvas().Cell(3, 0).Back, plain);
    std::vector<TFontStyles> styles;
    for (const TDrawCall& c : rig.TextAt(0)) styles.push_back(c.Font.Style & fsItalic);
    // a (italic), b (italic, marked), c (marked), d and the rest of the row.
    ASSERT_GE(styles.size(), 4u);
    EXPECT_EQ(styles[0], fsItalic);
    EXPECT_EQ(styles[1], fsItalic);
    EXPECT_EQ(styles[2], 0);
}

TEST(VT100Display, ReverseScreenRepaintsEverythingOnce) {
    DisplayRig rig;
    rig.Feed("N\033[7mR");
    rig.LazyPaint();
    rig.Feed("\033[?5h");
    EXPECT_TRUE(rig.emu.NeedsUpdate());
    rig.LazyPaint();
    EXPECT_FALSE(rig.emu.RepaintAll());
    EXPECT_FALSE(rig.Buf().HasChanges());
    for (int row = 0; row < 24; ++row) EXPECT_FALSE(rig.TextAt(row * kH).empty()) << row;
    EXPECT_EQ(rig.Canvas().Cell(0, 0).Back, clSilver);  // N: swapped by the screen
    EXPECT_EQ(rig.Canvas().Cell(1, 0).Back, clBlack);   // R: already reversed, shown normally
    EXPECT_EQ(rig.Canvas().Cell(40, 12).Back, clSilver);

    // The lazy path otherwise repaints only what changed.
    rig.Feed("\033[3;3HX");
    rig.LazyPaint();
    ASSERT_EQ(rig.Canvas().Calls().size(), 1u);
    EXPECT_EQ(rig.Canvas().Calls()[0].Text, "X");
    EXPECT_EQ(rig.Canvas().Calls()[0].Rect, (TRect{2 * kW, 2 * kH, 3 * kW, 3 * kH}));
}

TEST(VT100Display, BlinkingRuns) {
    DisplayRig rig;
    EXPECT_FALSE(rig.emu.HasBlinkingText());
    rig.Feed("ab \033[5mblink\033[m cd\033[1;76H\033[5;44mWORDS\033[m");
    ASSERT_TRUE(rig.emu.HasBlinkingText());
    const std::vector<TAdVT100Emulator::TBlinkRun>& runs = rig.emu.BlinkRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].Row, 1);
    EXPECT_EQ(runs[0].FirstCol, 4);
    EXPECT_EQ(runs[0].LastCol, 8);
    EXPECT_EQ(runs[1].FirstCol, 76);
    EXPECT_EQ(runs[1].LastCol, 80);

    rig.PaintAll();
    EXPECT_EQ(rig.Canvas().RowText(0).substr(0, 11), "ab blink cd");

    // Off: only the background of the blinking cells, over their cells, nothing else.
    rig.Canvas().ClearCalls();
    rig.emu.BlinkPaint(false);
    for (const TDrawCall& c : rig.Canvas().Calls()) EXPECT_EQ(c.Kind, TDrawCall::TKind::dcFillRect);
    const std::vector<TDrawCall> fills = rig.Fills();
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].Rect, (TRect{3 * kW, 0, 8 * kW, kH}));
    EXPECT_EQ(fills[0].BrushColor, clBlack);
    EXPECT_EQ(fills[1].Rect, (TRect{75 * kW, 0, 80 * kW, kH}));
    EXPECT_EQ(fills[1].BrushColor, clNavy);
    EXPECT_EQ(rig.Canvas().RowText(0), "ab       cd" + std::string(69, ' '));

    // On: the text again.
    rig.emu.BlinkPaint(true);
    EXPECT_EQ(rig.Canvas().RowText(0).substr(0, 11), "ab blink cd");
    EXPECT_EQ(rig.Canvas().RowText(0).substr(75), "WORDS");

    // On a reverse screen the off phase shows the foreground colour.
    rig.Feed("\033[?5h");
    rig.Canvas().ClearCalls();
    rig.emu.BlinkPaint(false);
    ASSERT_EQ(rig.Fills().size(), 2u);
    EXPECT_EQ(rig.Fills()[0].BrushColor, clSilver);

    // Erased, they stop blinking.
    rig.Feed("\033[2J");
    EXPECT_FALSE(rig.emu.HasBlinkingText());
}

TEST(VT100Display, ViewAndClipLimits) {
    // The view scrolled right by one column: a double-width row starts half-way through its
    // first cell; a single row starts at column 2.
    DisplayRig rig;
    rig.term.viewCol = 2;
    rig.term.visibleCols = 79;
    rig.Feed("ABCD\r\n\033#6WXYZ");
    rig.PaintAll();
    std::vector<TDrawCall> single = rig.TextAt(0);
    ASSERT_FALSE(single.empty());
    EXPECT_EQ(single[0].Text.substr(0, 3), "BCD");
    EXPECT_EQ(single[0].Rect.Left, 0);
    std::vector<TDrawCall> wide = rig.TextAt(kH);
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(wide[0].Text.substr(0, 4), "WXYZ");
    EXPECT_EQ(wide[0].Rect.Left, -kW);

    // A clip rectangle over cells 3..4 of row 2 paints only those.
    DisplayRig clip;
    clip.Feed("ABCDEFGH\r\nIJKLMNOP");
    clip.Canvas().ClearCalls();
    clip.Canvas().SetClipRect(TRect{2 * kW, kH, 4 * kW, 2 * kH});
    clip.emu.Paint();
    ASSERT_EQ(clip.Canvas().Calls().size(), 1u);
    EXPECT_EQ(clip.Canvas().Calls()[0].Text, "KL");

    // Rows outside the view are never read.
    DisplayRig out;
    out.term.viewRow = -5;  // looking into the scrollback
    out.Feed("\033[24;1HZ");
    out.PaintAll();
    ASSERT_FALSE(out.Canvas().Calls().empty());
    for (const TDrawCall& c : out.Canvas().Calls()) {
        EXPECT_EQ(c.Text.find('Z'), std::string::npos);
        EXPECT_LT(c.Rect.Top, 24 * kH);
    }
}

}  // namespace
}  // namespace velmora
