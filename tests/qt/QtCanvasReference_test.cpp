// The canvas's drawing of a line of many scripts against a picture stored with the
// sources. The picture was drawn by Qt's own text layout (QPainter::drawText, with its
// font fallback) in the same cells, box drawing as the cell graphics the canvas draws,
// on the offscreen platform with the fonts scripts/setup installs: Liberation Mono for
// "Courier New", WenQuanYi Micro Hei for CJK, Noto Color Emoji. A character the canvas
// drops, puts in the wrong cells or draws as a replacement box differs by far more than
// anti-aliasing does.
//
// VELMORA_WRITE_REFERENCE=1 makes the test write the picture anew (from Qt's layout,
// never from the canvas) instead of comparing.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "QtHostTestSupport.h"
#include "qt/QtCanvas.h"
#include "qt/QtCellGraphics.h"
#include "qt/QtFonts.h"

namespace velmora {
namespace {

struct TLineCell {
    std::u32string text;
    int cells;
};

// Latin (with a precomposed and a combining accent), Greek, Cyrillic, CJK, emoji and
// box drawing.
const TLineCell kLine[] = {
    {U"A", 1},          {U"\u00E9", 1}, {U"e\u0301", 1}, {U"\u03A9", 1}, {U"\u03BB", 1},
    {U"\u0416", 1},     {U"\u0434", 1}, {U"\u65E5", 2},  {U"\u672C", 2}, {U"\uD55C", 2},
    {U"\U0001F600", 2}, {U"\u2764", 1}, {U"\u250C", 1},  {U"\u2500", 1}, {U"\u2510", 1},
    {U"\u2502", 1},     {U"\u2514", 1}, {U"\u2518", 1},  {U"z", 1},
};

TFont CourierNew() {
    TFont f;
    f.Name = "Courier New";
    f.Height = -13;
    f.CharSet = DEFAULT_CHARSET;
    return f;
}

std::string ReferencePath() {
    return std::string(VELMORA_QT_TEST_DATA_DIR) + "/unicode-line.png";
}

// Qt's own layout of the line, one character's cells at a time.
QImage QtLayout(const TQtFont& font, int w, int h, int width) {
    QImage image(width, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setFont(font.Font);
    p.setPen(Qt::white);
    int x = 0;
    for (const TLineCell& c : kLine) {
        const QRect cell(x, 0, c.cells * w, h);
        const QString s = QString::fromUcs4(c.text.data(), static_cast<qsizetype>(c.text.size()));
        p.setClipRect(cell);
        if (c.text.size() == 1 && c.text[0] <= 0xFFFF &&
            IsCellGraphic(static_cast<char16_t>(c.text[0]))) {
            DrawCellGraphic(p, static_cast<char16_t>(c.text[0]), cell, Qt::white);
        } else {
            const qreal advance = QFontMetricsF(font.Font).horizontalAdvance(s);
            p.drawText(QPointF(x + (cell.width() - advance) / 2, font.Metrics.Ascent), s);
        }
        x += c.cells * w;
    }
    return image;
}

int ChannelDifference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

TEST(QtCanvasReference, AManyScriptLineLooksAsQtsOwnLayoutDrewItInTheSameCells) {
    for (const char* family : {"WenQuanYi Micro Hei", "Noto Color Emoji"})
        ASSERT_TRUE(QFontDatabase::hasFamily(family))
            << family << " is missing: scripts/setup installs it";
    const TQtFont& font = ResolveFont(CourierNew());
    const int w = font.Metrics.MaxCharWidth;
    const int h = font.Metrics.Height + font.Metrics.ExternalLeading;
    int width = 0;
    for (const TLineCell& c : kLine) width += c.cells * w;

    if (std::getenv("VELMORA_WRITE_REFERENCE")) {
        ASSERT_TRUE(QtLayout(font, w, h, width).save(QString::fromStdString(ReferencePath())));
        GTEST_SKIP() << "wrote " << ReferencePath();
    }
    const QImage reference =
        QImage(QString::fromStdString(ReferencePath())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << ReferencePath();
    ASSERT_EQ(reference.size(), QSize(width, h)) << "cells of another size than the reference's";

    QImage drawn(width, h, QImage::Format_RGB32);
    drawn.fill(Qt::black);
    TQtCanvas canvas;
    canvas.Begin(&drawn, TRect{0, 0, width, h});
    canvas.Font = CourierNew();
    canvas.Font.Color = clWhite;
    int x = 0;
    for (const TLineCell& c : kLine) {
        canvas.DrawCellText(TRect{x, 0, x + c.cells * w, h}, c.text);
        x += c.cells * w;
    }
    canvas.End();

    // Per character: anti-aliasing moves a few edge pixels a little; a missing,
    // misplaced or substituted glyph changes many pixels a lot.
    x = 0;
    for (const TLineCell& c : kLine) {
        int far = 0;
        int ink = 0;
        for (int px = x; px < x + c.cells * w; ++px)
            for (int y = 0; y < h; ++y) {
                far += ChannelDifference(drawn.pixel(px, y), reference.pixel(px, y)) > 64;
                ink += reference.pixel(px, y) != qRgb(0, 0, 0);
            }
        EXPECT_GT(ink, 0) << "the reference has an empty cell for U+" << std::hex
                          << static_cast<std::uint32_t>(c.text[0]);
        EXPECT_LE(far, std::max(2, c.cells * w * h / 50))
            << "U+" << std::hex << static_cast<std::uint32_t>(c.text[0]) << " differs";
        x += c.cells * w;
    }
}

}  // namespace
}  // namespace velmora
