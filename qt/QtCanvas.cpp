/*
 * Paints filled rectangles, byte text, Unicode cells and lines into a QImage between Begin and
 * End. Each drawing method limits itself to clip_, leaves the painter's own clipping off when it
 * is done, and reports the area it touched through Drawn. Brush, Pen and Font are read anew at
 * each call, so a change applies from the next one. With no image open nothing is painted, but the
 * clip rectangle and pen position are still kept.
 */
#include "qt/QtCanvas.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <algorithm>
#include <optional>

#include "qt/QtCellGraphics.h"
#include "qt/QtFonts.h"

namespace velmora {

namespace {

// Right and Bottom are exclusive, so their differences are the size: {2, 3, 10, 8} becomes 8 by 5
// at (2, 3). An inverted rectangle gets size zero.
QRect ToQRect(const TRect& r) {
    return QRect(r.Left, r.Top, std::max(0, r.Right - r.Left), std::max(0, r.Bottom - r.Top));
}

TRect Normalised(TRect r) {
    r.Right = std::max(r.Right, r.Left);
    r.Bottom = std::max(r.Bottom, r.Top);
    return r;
}

// Rectangles that do not meet give an empty one: Left..Right of 0..5 and 8..12 yields 8..5, which
// Normalised turns into 8..8.
TRect Intersect(const TRect& a, const TRect& b) {
    return Normalised(TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top),
                            std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)});
}

}  // namespace

QColor ToQColor(TColor color) {
    const TColor c = ColorToRGB(color);
    // Red sits in the lowest byte: 0xFF8040 gives red 0x40, green 0x80, blue 0xFF.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

void TQtCanvas::Begin(QImage* image, const TRect& clip) {
    // A QPainter cannot begin while it is still active, so an open session is closed first. The
    // canvas does not own the image, which must outlive the session.
    End();
    image_ = image;
    painter_.begin(image_);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    painter_.setRenderHint(QPainter::Antialiasing, false);
    clip_ = Intersect(clip, TRect{0, 0, image_->width(), image_->height()});
}

void TQtCanvas::End() {
    // Makes a second End harmless, as when the destructor follows an explicit one.
    if (!image_) return;
    painter_.end();
    image_ = nullptr;
}

QRect TQtCanvas::Bounds() const {
    return ToQRect(clip_);
}

void TQtCanvas::Drawn(const QRect& r) {
    if (onDrawn_ && !r.isEmpty()) onDrawn_(r);
}

// Replaces the clip, so it can also widen it, up to the image's edges; IntersectClipRect can only
// narrow it.
void TQtCanvas::SetClipRect(const TRect& rect) {
    clip_ =
        image_ ? Intersect(rect, TRect{0, 0, image_->width(), image_->height()}) : Normalised(rect);
}

void TQtCanvas::IntersectClipRect(const TRect& rect) {
    clip_ = Intersect(clip_, rect);
}

void TQtCanvas::FillRect(const TRect& rect) {
    if (!image_) return;
    const QRect r = ToQRect(rect) & Bounds();
    if (r.isEmpty()) return;
    // The rectangle has already been cut to the clip, so the painter needs no clipping.
    painter_.setClipping(false);
    painter_.fillRect(r, ToQColor(Brush.Color));
    Drawn(r);
}

// Fills the background first, then places each byte at its own advance. Cell graphics and fallback
// characters are painted at once inside the loop, while glyphs are collected and drawn as one run
// after it.
void TQtCanvas::ExtTextOut(int x, int y, UINT options, const TRect* rect, const std::uint8_t* text,
                           int count, const int* advances) {
    if (!image_) return;
    const QRect clip = Bounds();
    painter_.setClipping(false);
    if (rect && (options & ETO_OPAQUE)) {
        const QRect r = ToQRect(*rect) & clip;
        if (!r.isEmpty()) {
            painter_.fillRect(r, ToQColor(Brush.Color));
            Drawn(r);
        }
    }
    // Tested after the fill, so a call without text can still serve to paint the opaque rectangle.
    if (!text || count <= 0) return;
    QRect textClip = clip;
    if (rect && (options & ETO_CLIPPED)) textClip &= ToQRect(*rect);
    if (textClip.isEmpty()) return;

    const TQtFont& font = ResolveFont(Font);
    const QColor colour = ToQColor(Font.Color);
    // Cell graphics fill the whole cell: the opaque rectangle's rows when it holds
    // the text's row, otherwise the font's line.
    int top = y;
    int bottom = y + font.Metrics.Height + font.Metrics.ExternalLeading;
    if (rect && rect->Top <= y && rect->Bottom > y) {
        top = rect->Top;
        bottom = rect->Bottom;
    }
    // y is the top of the text, but Qt places glyphs by their baseline.
    const qreal baseline = y + font.Metrics.Ascent;

    painter_.setClipRect(textClip);
    glyphs_.clear();
    positions_.clear();
    std::optional<QFontMetrics> natural;
    // A space leaves no ink: it is not handed to the raster engine, unless a line is
    // drawn along the run (the run's glyphs say where the line goes).
    const bool lined = (Font.Style & (fsUnderline | fsStrikeOut)) != 0;
    int px = x;
    int left = x, right = x;
    for (int i = 0; i < count; ++i) {
        const TByteGlyph& g = font.Bytes[text[i]];
        int advance;
        if (advances) {
            advance = advances[i];
        } else {
            // Built at most once, and only when the caller gave no advances.
            if (!natural) natural.emplace(font.Font);
            advance = natural->horizontalAdvance(QChar(g.Char));
        }
        switch (g.Drawing) {
            case TByteDrawing::Nothing:
                // Paints nothing, yet its advance still counts and leaves a gap.
                break;
            case TByteDrawing::CellGraphic:
                DrawCellGraphic(painter_, g.Char, QRect(px, top, advance, bottom - top), colour);
                break;
            case TByteDrawing::Glyph:
                if (g.Char == u' ' && !lined) break;
                glyphs_.push_back(g.Index);
                positions_.emplace_back(px, baseline);
                break;
            case TByteDrawing::Fallback:
                painter_.setFont(font.Font);
                painter_.setPen(colour);
                painter_.drawText(QPointF(px, baseline), QString(QChar(g.Char)));
                break;
        }
        // Minimum and maximum, since a negative advance moves px back to the left.
        left = std::min(left, px);
        px += advance;
        right = std::max(right, px);
    }
    if (!glyphs_.empty()) {
        QGlyphRun run;
        run.setRawFont(font.Raw);
        run.setGlyphIndexes(glyphs_);
        run.setPositions(positions_);
        run.setUnderline(Font.Style & fsUnderline);
        run.setStrikeOut(Font.Style & fsStrikeOut);
        painter_.setPen(colour);
        // The positions already hold surface coordinates, hence the zero origin.
        painter_.drawGlyphRun(QPointF(0, 0), run);
    }
    painter_.setClipping(false);
    // Covers both the cell graphics' rows and the font's height, whichever reach further, then is
    // cut to what the clip let through.
    Drawn(QRect(left, std::min(top, y), right - left,
                std::max(bottom, y + font.Metrics.Height) - std::min(top, y)) &
          textClip);
}

void TQtCanvas::DrawCellText(const TRect& rect, std::u32string_view text) {
    if (!image_ || text.empty()) return;
    const QRect cell = ToQRect(rect) & Bounds();
    if (cell.isEmpty()) return;
    const QColor colour = ToQColor(Font.Color);
    painter_.setClipRect(cell);
    // The range test must precede the cast: U+12500 cut to 16 bits would be 0x2500 and pass for a
    // horizontal line. The graphic gets the full rectangle, not the clipped cell, so that its
    // centre stays put when part of the cell is hidden.
    if (text.size() == 1 && text[0] <= 0xFFFF && IsCellGraphic(static_cast<char16_t>(text[0]))) {
        // Lines and blocks join from cell to cell as they do in 8-bit text.
        DrawCellGraphic(painter_, static_cast<char16_t>(text[0]), ToQRect(rect), colour);
    } else {
        const TQtFont& font = ResolveFont(Font);
        const QString s = QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
        painter_.setFont(font.Font);
        painter_.setPen(colour);
        const QFontMetricsF metrics(font.Font);
        const qreal width = metrics.horizontalAdvance(s);
        // Centres the text: 10 wide in a cell of 16 starts 3 in; 20 wide starts 2 before the cell,
        // and the clip trims both sides.
        const qreal x = rect.Left + (rect.Right - rect.Left - width) / 2;
        painter_.drawText(QPointF(x, rect.Top + font.Metrics.Ascent), s);
    }
    painter_.setClipping(false);
    Drawn(cell);
}

void TQtCanvas::LineTo(int x, int y) {
    const TPoint from = penPos_;
    // The pen moves even without an image, so a later LineTo starts from the right place.
    penPos_ = TPoint{x, y};
    if (!image_) return;
    const int width = std::max(1, Pen.Width);
    const QColor colour = ToQColor(Pen.Color);
    QRect r;
    // The end point itself is not drawn.
    if (from.Y == y) {
        // From 10 to 15 fills columns 10 to 14; from 15 back to 10 it starts at 11 and fills 11 to
        // 15. A line of no length has width 0 and is dropped below. Thickness grows downwards from
        // y, and to the right in the vertical case.
        r = QRect(std::min(from.X, x + (x < from.X ? 1 : 0)), y, std::abs(x - from.X), width);
    } else if (from.X == x) {
        r = QRect(x, std::min(from.Y, y + (y < from.Y ? 1 : 0)), width, std::abs(y - from.Y));
    } else {
        // A slanted line cannot be cut by intersecting rectangles, so here the painter clips.
        painter_.setClipRect(Bounds());
        painter_.setPen(QPen(colour, width));
        painter_.drawLine(QPoint(from.X, from.Y), QPoint(x, y));
        painter_.setClipping(false);
        // The box around both ends is widened by the pen's width on each side, because a thick
        // line reaches beyond its end points.
        Drawn(QRect(QPoint(std::min(from.X, x), std::min(from.Y, y)),
                    QPoint(std::max(from.X, x), std::max(from.Y, y)))
                  .adjusted(-width, -width, width, width) &
              Bounds());
        return;
    }
    r &= Bounds();
    if (r.isEmpty()) return;
    painter_.setClipping(false);
    painter_.fillRect(r, colour);
    Drawn(r);
}

TTextMetric TQtCanvas::TextMetrics() {
    // Needs no open image: the metrics depend on Font alone.
    return ResolveFont(Font).Metrics;
}

}  // namespace velmora
