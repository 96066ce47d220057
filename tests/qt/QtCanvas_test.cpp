#include "qt/QtCanvas.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <set>
#include <vector>

#include "QtHostTestSupport.h"
#include "qt/QtCellGraphics.h"
#include "qt/QtFonts.h"

namespace velmora {
namespace {

using testing::Rgb;

TFont CourierNew() {
    TFont f;
    f.Name = "Courier New";
    f.Height = -13;
    f.CharSet = DEFAULT_CHARSET;
    return f;
}

TFont Terminal() {
    TFont f;
    f.Name = "Terminal";
    f.Height = -12;
    f.CharSet = OEM_CHARSET;
    return f;
}

// Draws on an image through the canvas, the image first filled with background.
QImage Draw(int width, int height, TColor background, const std::function<void(TQtCanvas&)>& draw) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Rgb(background));
    TQtCanvas canvas;
    canvas.Begin(&image, TRect{0, 0, width, height});
    draw(canvas);
    canvas.End();
    return image;
}

// Columns of [x0, x1) holding a pixel different from the background.
std::set<int> InkColumns(const QImage& image, int x0, int x1, QRgb background) {
    std::set<int> columns;
    for (int x = x0; x < x1; ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != background) columns.insert(x - x0);
    return columns;
}

TEST(QtFonts, CourierNewIsAnsweredByAMetricCompatibleMonospaceFontWithEightByFifteenCells) {
    const TTextMetric m = ResolveFont(CourierNew()).Metrics;
    EXPECT_EQ(m.Height + m.ExternalLeading, 15);
    EXPECT_EQ(m.MaxCharWidth, 8);
    // A positive height asks for the cell height.
    TFont byCell = CourierNew();
    byCell.Height = 15;
    EXPECT_EQ(ResolveFont(byCell).Metrics.Height, 15);
    EXPECT_EQ(ResolveFont(Terminal()).CodePage, TCodePage::cp437);
    EXPECT_EQ(ResolveFont(CourierNew()).CodePage, TCodePage::cp1252);
}

TEST(QtCanvas, TextGoesInTheFontColourAtTheGivenAdvancesOverTheOpaqueRectangle) {
    for (const int advance : {8, 11}) {
        SCOPED_TRACE(advance);
        constexpr int kCount = 5;
        const std::uint8_t text[kCount] = {'|', '|', '|', '|', '|'};
        const std::vector<int> advances(kCount, advance);
        const int runWidth = kCount * advance;
        const QImage image = Draw(runWidth + 20, 20, clBlack, [&](TQtCanvas& c) {
            c.Font = CourierNew();
            c.Font.Color = clRed;
            c.Brush.Color = clNavy;
            const TRect cells{0, 0, runWidth, 15};
            c.ExtTextOut(0, 0, ETO_OPAQUE, &cells, text, kCount, advances.data());
        });
        // Every cell shows the same glyph, shifted by exactly one advance.
        const std::set<int> first = InkColumns(image, 0, advance, Rgb(clNavy));
        ASSERT_FALSE(first.empty());
        for (int i = 1; i < kCount; ++i)
            EXPECT_EQ(InkColumns(image, i * advance, (i + 1) * advance, Rgb(clNavy)), first)
                << "cell " << i;
        // The ink is the text colour blended into the brush colour at its edges (a
        // stem may fall between two pixels), the rest of the cells is the brush, and
        // nothing is drawn past the opaque rectangle.
        int strongest = 0;
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < runWidth; ++x) {
                const QRgb p = image.pixel(x, y);
                EXPECT_EQ(qGreen(p), 0) << x << "," << y;
                strongest = std::max(strongest, qRed(p));
            }
        EXPECT_GE(strongest, 0x90);
        EXPECT_EQ(image.pixel(0, 0), Rgb(clNavy));
        EXPECT_EQ(image.pixel(runWidth - 1, 14), Rgb(clNavy));
        EXPECT_TRUE(InkColumns(image, runWidth, image.width(), Rgb(clBlack)).empty());
        for (int x = 0; x < image.width(); ++x) EXPECT_EQ(image.pixel(x, 17), Rgb(clBlack));
    }
}

TEST(QtCanvas, BytesAreDecodedThroughTheFontsCodePage) {
    struct Case {
        TFont Font;
        std::uint8_t Byte;
        char16_t Expected;
    };
    const Case cases[] = {
        {CourierNew(), 0x80, u'\u20AC'},  // euro sign in Windows-1252
        {CourierNew(), 0xE9, u'\u00E9'},  // e acute
        {Terminal(), 0x82, u'\u00E9'},    // e acute in CP437
        {Terminal(), 0x01, u'\u263A'},    // the OEM font's smiling face
        {Terminal(), 0xE0, u'\u03B1'},    // alpha
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.Byte));
        const TQtFont& font = ResolveFont(k.Font);
        const QImage drawn = Draw(20, 20, clWhite, [&](TQtCanvas& c) {
            c.Font = k.Font;
            c.Font.Color = clBlack;
            const int advance = font.Metrics.MaxCharWidth;
            c.ExtTextOut(0, 0, 0, nullptr, &k.Byte, 1, &advance);
        });
        QImage expected(20, 20, QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter p(&expected);
            p.setFont(font.Font);
            p.setPen(Qt::black);
            p.drawText(QPointF(0, font.Metrics.Ascent), QString(QChar(k.Expected)));
        }
        EXPECT_EQ(drawn, expected);
    }
}

TEST(QtCanvas, BoxDrawingAndBlocksFillExactlyTheirCellsAndJoinAcrossCells) {
    const TTextMetric m = ResolveFont(Terminal()).Metrics;
    const int w = m.MaxCharWidth;
    const int h = m.Height + m.ExternalLeading;
    // Two rows: "─█─" over "│┼│", with a cell's gap of background to the right.
    const QImage image = Draw(4 * w, 2 * h, clWhite, [&](TQtCanvas& c) {
        c.Font = Terminal();
        c.Font.Color = clGreen;
        c.Brush.Color = clBlack;
        const std::vector<int> advances(3, w);
        const std::uint8_t top[3] = {0xC4, 0xDB, 0xC4};
        const std::uint8_t bottom[3] = {0xB3, 0xC5, 0xB3};
        const TRect row0{0, 0, 3 * w, h};
        const TRect row1{0, h, 3 * w, 2 * h};
        c.ExtTextOut(0, 0, ETO_OPAQUE, &row0, top, 3, advances.data());
        c.ExtTextOut(0, h, ETO_OPAQUE, &row1, bottom, 3, advances.data());
    });
    const QRgb green = Rgb(clGreen);
    const QRgb black = Rgb(clBlack);
    // The full block covers its cell and nothing else.
    for (int y = 0; y < h; ++y)
        for (int x = w; x < 2 * w; ++x) ASSERT_EQ(image.pixel(x, y), green) << x << "," << y;
    // The horizontal line runs through the whole row without a gap, on the same
    // pixel rows in both of its cells, and the bits of cell 0 above and below it
    // are background.
    std::set<int> lineRows;
    for (int y = 0; y < h; ++y)
        if (image.pixel(0, y) == green) lineRows.insert(y);
    ASSERT_FALSE(lineRows.empty());
    for (int y : lineRows)
        for (int x = 0; x < 3 * w; ++x) EXPECT_EQ(image.pixel(x, y), green) << x << "," << y;
    for (int y = 0; y < h; ++y)
        if (!lineRows.count(y)) {
            EXPECT_EQ(image.pixel(0, y), black);
            EXPECT_EQ(image.pixel(2 * w, y), black);
        }
    // The vertical line of the row below runs from its cell's top to its bottom, so
    // it meets whatever is drawn in the next row.
    std::set<int> lineColumns;
    for (int x = 0; x < w; ++x)
        if (image.pixel(x, h) == green) lineColumns.insert(x);
    ASSERT_FALSE(lineColumns.empty());
    for (int x : lineColumns)
        for (int y = h; y < 2 * h; ++y) EXPECT_EQ(image.pixel(x, y), green) << x << "," << y;
    // The cross joins both: its arms reach every edge of its cell.
    EXPECT_TRUE(lineColumns.count(0) == 0);
    for (int y : lineRows) {
        EXPECT_EQ(image.pixel(w, h + y), green);
        EXPECT_EQ(image.pixel(2 * w - 1, h + y), green);
    }
    for (int x : lineColumns) {
        EXPECT_EQ(image.pixel(w + x, h), green);
        EXPECT_EQ(image.pixel(w + x, 2 * h - 1), green);
    }
    // Nothing spills past the three cells.
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 3 * w; x < 4 * w; ++x) ASSERT_EQ(image.pixel(x, y), Rgb(clWhite));
}

TEST(QtCanvas, DoubleLineCornersCloseAndMixedJunctionsStayInsideTheirCell) {
    // Every line character of CP437 drawn alone on a cell: its ink reaches exactly
    // the edges its arms point to, at the same place a neighbour's arm arrives.
    const TTextMetric m = ResolveFont(Terminal()).Metrics;
    const int w = m.MaxCharWidth;
    const int h = m.Height;
    // The ink on each edge of a plain single or double line, as reference.
    auto draw = [&](std::uint8_t byte) {
        return Draw(w, h, clBlack, [&](TQtCanvas& c) {
            c.Font = Terminal();
            c.Font.Color = clWhite;
            c.Brush.Color = clBlack;
            const TRect cell{0, 0, w, h};
            c.ExtTextOut(0, 0, ETO_OPAQUE, &cell, &byte, 1, &w);
        });
    };
    auto edge = [&](const QImage& img, char side) {
        std::set<int> ink;
        const int n = side == 'l' || side == 'r' ? h : w;
        for (int i = 0; i < n; ++i) {
            const QPoint p = side == 'l'   ? QPoint(0, i)
                             : side == 'r' ? QPoint(w - 1, i)
                             : side == 't' ? QPoint(i, 0)
                                           : QPoint(i, h - 1);
            if (img.pixel(p) != Rgb(clBlack)) ink.insert(i);
        }
        return ink;
    };
    const std::set<int> singleH = edge(draw(0xC4), 'l');
    const std::set<int> doubleH = edge(draw(0xCD), 'l');
    const std::set<int> singleV = edge(draw(0xB3), 't');
    const std::set<int> doubleV = edge(draw(0xBA), 't');
    ASSERT_EQ(singleH.size(), 1u);
    ASSERT_EQ(doubleH.size(), 2u);
    ASSERT_EQ(doubleV.size(), 2u);
    // byte, and the weight of its up, down, left and right arms
    struct Box {
        std::uint8_t Byte;
        int Up, Down, Left, Right;
    };
    const Box boxes[] = {
        {0xDA, 0, 1, 0, 1}, {0xC9, 0, 2, 0, 2}, {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0},
        {0xC8, 2, 0, 0, 2}, {0xCE, 2, 2, 2, 2}, {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1},
        {0xD8, 1, 1, 2, 2}, {0xD7, 2, 2, 1, 1}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0},
        {0xD5, 0, 1, 0, 2}, {0xD6, 0, 2, 0, 1}, {0xCC, 2, 2, 0, 2}, {0xCA, 2, 0, 2, 2},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(static_cast<int>(b.Byte));
        const QImage img = draw(b.Byte);
        auto expect = [](int weight, const std::set<int>& single, const std::set<int>& dbl) {
            return weight == 0 ? std::set<int>{} : weight == 1 ? single : dbl;
        };
        EXPECT_EQ(edge(img, 't'), expect(b.Up, singleV, doubleV));
        EXPECT_EQ(edge(img, 'b'), expect(b.Down, singleV, doubleV));
        EXPECT_EQ(edge(img, 'l'), expect(b.Left, singleH, doubleH));
        EXPECT_EQ(edge(img, 'r'), expect(b.Right, singleH, doubleH));
    }
}

// Latin, Greek, Cyrillic, CJK, emoji and box drawing, one cell each or two for the wide
// ones: each lands centred in its cells as Qt's own text layout draws it there (with its
// font fallback), a box-drawing character as the cell graphic 8-bit text gets, and no
// cell is left empty, whatever fonts the machine has.
TEST(QtCanvas, UnicodeCellsDrawEveryCharacterCentredInItsCells) {
    struct Cell {
        std::u32string text;
        int cells;
    };
    const Cell line[] = {{U"A", 1},          {U"\u00E9", 1}, {U"e\u0301", 1},
                         {U"\u03A9", 1},     {U"\u0416", 1}, {U"\u65E5", 2},
                         {U"\U0001F600", 2}, {U"\u2500", 1}, {U"\u2510", 1}};
    const TQtFont& font = ResolveFont(CourierNew());
    const int w = font.Metrics.MaxCharWidth;
    const int h = font.Metrics.Height + font.Metrics.ExternalLeading;
    int width = 0;
    for (const Cell& c : line) width += c.cells * w;
    const QImage drawn = Draw(width, h, clBlack, [&](TQtCanvas& canvas) {
        canvas.Font = CourierNew();
        canvas.Font.Color = clWhite;
        int x = 0;
        for (const Cell& c : line) {
            canvas.DrawCellText(TRect{x, 0, x + c.cells * w, h}, c.text);
            x += c.cells * w;
        }
    });
    QImage expected(width, h, QImage::Format_RGB32);
    expected.fill(Qt::black);
    {
        QPainter p(&expected);
        p.setFont(font.Font);
        p.setPen(Qt::white);
        int x = 0;
        for (const Cell& c : line) {
            const QRect cell(x, 0, c.cells * w, h);
            const QString s =
                QString::fromUcs4(c.text.data(), static_cast<qsizetype>(c.text.size()));
            p.setClipRect(cell);
            if (c.text.size() == 1 && IsCellGraphic(static_cast<char16_t>(c.text[0]))) {
                DrawCellGraphic(p, static_cast<char16_t>(c.text[0]), cell, Qt::white);
            } else {
                const qreal advance = QFontMetricsF(font.Font).horizontalAdvance(s);
                p.drawText(QPointF(x + (cell.width() - advance) / 2, font.Metrics.Ascent), s);
            }
            x += c.cells * w;
        }
    }
    EXPECT_EQ(drawn, expected);
    int x = 0;
    for (const Cell& c : line) {
        EXPECT_FALSE(InkColumns(drawn, x, x + c.cells * w, Rgb(clBlack)).empty())
            << "the cell of U+" << std::hex << static_cast<std::uint32_t>(c.text[0]);
        x += c.cells * w;
    }
    // The horizontal line runs through its whole cell, joining the next.
    const int lineCell = 9 * w;  // after five single cells and two wide characters
    EXPECT_EQ(InkColumns(drawn, lineCell, lineCell + w, Rgb(clBlack)).size(),
              static_cast<std::size_t>(w));
}

// Accented capitals keep their accents: drawn into a cell of the font's height, É, Å
// and Ê show as much ink above their cap height as Qt's own layout draws with no cell
// around them (an accent cut at the cell's top would make É look like Ė or E), in the
// 8-bit path and the Unicode one.
TEST(QtCanvas, AccentedCapitalsKeepTheWholeOfTheirAccentsInTheirCell) {
    const TQtFont& font = ResolveFont(CourierNew());
    const int w = font.Metrics.MaxCharWidth;
    const int h = font.Metrics.Height + font.Metrics.ExternalLeading;
    const int baseline = font.Metrics.Ascent;
    const int capTop = baseline - QFontMetrics(font.Font).capHeight();
    const auto inkAbove = [&](const QImage& image, int top, int limit) {
        int ink = 0;
        for (int y = top; y < limit; ++y)
            for (int x = 0; x < image.width(); ++x) ink += image.pixel(x, y) != qRgb(0, 0, 0);
        return ink;
    };
    for (const char32_t ch : {U'\u00C9', U'\u00C5', U'\u00CA', U'\u00D6'}) {
        const QString s = QString::fromUcs4(&ch, 1);
        // Unclipped: the glyph on the same baseline with a whole cell of room above.
        QImage free(w, 2 * h, QImage::Format_RGB32);
        free.fill(Qt::black);
        {
            QPainter p(&free);
            p.setFont(font.Font);
            p.setPen(Qt::white);
            p.drawText(
                QPointF((w - QFontMetricsF(font.Font).horizontalAdvance(s)) / 2, h + baseline), s);
        }
        const int accent = inkAbove(free, 0, h + capTop - 1);
        ASSERT_GT(accent, 0) << "no accent drawn at all for U+" << std::hex << unsigned(ch);
        const QImage unicode = Draw(w, h, clBlack, [&](TQtCanvas& canvas) {
            canvas.Font = CourierNew();
            canvas.Font.Color = clWhite;
            canvas.DrawCellText(TRect{0, 0, w, h}, std::u32string(1, ch));
        });
        EXPECT_EQ(inkAbove(unicode, 0, capTop - 1), accent)
            << "the accent of U+" << std::hex << unsigned(ch) << " is cut (Unicode cells)";
        const auto byte = static_cast<std::uint8_t>(ch);  // Windows-1252 is Latin-1 here
        const QImage eightBit = Draw(w, h, clBlack, [&](TQtCanvas& canvas) {
            canvas.Font = CourierNew();
            canvas.Font.Color = clWhite;
            const TRect cell{0, 0, w, h};
            const int advance = w;
            canvas.ExtTextOut(0, 0, ETO_CLIPPED, &cell, &byte, 1, &advance);
        });
        EXPECT_EQ(inkAbove(eightBit, 0, capTop - 1), accent)
            << "the accent of U+" << std::hex << unsigned(ch) << " is cut (8-bit cells)";
    }
}

TEST(QtCanvas, ClippingLimitsEveryDrawingCall) {
    const QImage image = Draw(40, 20, clBlack, [&](TQtCanvas& c) {
        c.SetClipRect(TRect{0, 0, 30, 20});
        c.IntersectClipRect(TRect{10, 5, 40, 20});
        EXPECT_EQ(c.ClipRect(), (TRect{10, 5, 30, 20}));
        c.Brush.Color = clWhite;
        c.FillRect(TRect{0, 0, 40, 20});
        c.Pen.Color = clRed;
        c.MoveTo(0, 2);
        c.LineTo(40, 2);
    });
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 5;
            ASSERT_EQ(image.pixel(x, y), inside ? Rgb(clWhite) : Rgb(clBlack)) << x << "," << y;
        }
}

TEST(QtCanvas, LinesStopShortOfTheirEndPoint) {
    const QImage image = Draw(20, 10, clBlack, [&](TQtCanvas& c) {
        c.Pen.Color = clWhite;
        c.MoveTo(2, 3);
        c.LineTo(12, 3);
        c.MoveTo(15, 8);
        c.LineTo(15, 1);
    });
    for (int x = 0; x < 14; ++x)
        EXPECT_EQ(image.pixel(x, 3), x >= 2 && x < 12 ? Rgb(clWhite) : Rgb(clBlack)) << x;
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(image.pixel(15, y), y > 1 && y <= 8 ? Rgb(clWhite) : Rgb(clBlack)) << y;
}

}  // namespace
}  // namespace velmora
