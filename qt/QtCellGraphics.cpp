#include "qt/QtCellGraphics.h"

#include <QBrush>
#include <QPainter>
#include <QRegion>
#include <algorithm>

namespace velmora {

namespace {

// Weight of each arm: 0 none, 1 single line, 2 double line.
struct TArms {
    char16_t Ch;
    std::uint8_t Up, Down, Left, Right;
};

constexpr TArms kLines[] = {
    {0x2500, 0, 0, 1, 1}, {0x2502, 1, 1, 0, 0}, {0x250C, 0, 1, 0, 1}, {0x2510, 0, 1, 1, 0},
    {0x2514, 1, 0, 0, 1}, {0x2518, 1, 0, 1, 0}, {0x251C, 1, 1, 0, 1}, {0x2524, 1, 1, 1, 0},
    {0x252C, 0, 1, 1, 1}, {0x2534, 1, 0, 1, 1}, {0x253C, 1, 1, 1, 1}, {0x2550, 0, 0, 2, 2},
    {0x2551, 2, 2, 0, 0}, {0x2552, 0, 1, 0, 2}, {0x2553, 0, 2, 0, 1}, {0x2554, 0, 2, 0, 2},
    {0x2555, 0, 1, 2, 0}, {0x2556, 0, 2, 1, 0}, {0x2557, 0, 2, 2, 0}, {0x2558, 1, 0, 0, 2},
    {0x2559, 2, 0, 0, 1}, {0x255A, 2, 0, 0, 2}, {0x255B, 1, 0, 2, 0}, {0x255C, 2, 0, 1, 0},
    {0x255D, 2, 0, 2, 0}, {0x255E, 1, 1, 0, 2}, {0x255F, 2, 2, 0, 1}, {0x2560, 2, 2, 0, 2},
    {0x2561, 1, 1, 2, 0}, {0x2562, 2, 2, 1, 0}, {0x2563, 2, 2, 2, 0}, {0x2564, 0, 1, 2, 2},
    {0x2565, 0, 2, 1, 1}, {0x2566, 0, 2, 2, 2}, {0x2567, 1, 0, 2, 2}, {0x2568, 2, 0, 1, 1},
    {0x2569, 2, 0, 2, 2}, {0x256A, 1, 1, 2, 2}, {0x256B, 2, 2, 1, 1}, {0x256C, 2, 2, 2, 2},
};

const TArms* FindLines(char16_t ch) {
    for (const TArms& a : kLines)
        if (a.Ch == ch) return &a;
    return nullptr;
}

bool IsBlock(char16_t ch) {
    switch (ch) {
        case 0x2580:  // upper half
        case 0x2584:  // lower half
        case 0x2588:  // full block
        case 0x258C:  // left half
        case 0x2590:  // right half
        case 0x2591:  // light shade
        case 0x2592:  // medium shade
        case 0x2593:  // dark shade
            return true;
        default:
            return false;
    }
}

QRect Span(int x0, int x1, int y0, int y1) {
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// Lines of thickness t through the centre (cx, cy) of the cell; a double line is
// two such lines t apart, at cx - t and cx + t. A double arm is drawn as a band
// three lines wide from which its gap line is then taken out; single arms go on
// top. How far each arm reaches into the centre depends on what meets it there,
// so that corners close, crossings stay continuous and a single line stops at the
// double line it joins.
void DrawLines(QPainter& p, const TArms& a, const QRect& cell, const QColor& colour) {
    const int x0 = cell.left(), x1 = cell.left() + cell.width();
    const int y0 = cell.top(), y1 = cell.top() + cell.height();
    const int t = std::max(1, std::min(cell.width(), cell.height()) / 10);
    const int cx = x0 + (cell.width() - t) / 2;
    const int cy = y0 + (cell.height() - t) / 2;
    const int horzWeight = std::max(a.Left, a.Right);
    const int vertWeight = std::max(a.Up, a.Down);
    const bool horzThrough = a.Left == 2 && a.Right == 2;
    const bool vertThrough = a.Up == 2 && a.Down == 2;

    QRegion bands, gaps;
    // Double arms. When the other direction has a single line and this double line
    // ends at it, the band reaches across that line and the gap stops short of it.
    const bool vertEndsAtSingle = !vertThrough && horzWeight == 1;
    const bool horzEndsAtSingle = !horzThrough && vertWeight == 1;
    if (a.Up == 2) {
        bands += Span(cx - t, cx + 2 * t, y0, vertEndsAtSingle ? cy + t : cy + 2 * t);
        gaps += Span(cx, cx + t, y0, vertEndsAtSingle ? cy : cy + t);
    }
    if (a.Down == 2) {
        bands += Span(cx - t, cx + 2 * t, vertEndsAtSingle ? cy : cy - t, y1);
        gaps += Span(cx, cx + t, vertEndsAtSingle ? cy + t : cy, y1);
    }
    if (a.Left == 2) {
        bands += Span(x0, horzEndsAtSingle ? cx + t : cx + 2 * t, cy - t, cy + 2 * t);
        gaps += Span(x0, horzEndsAtSingle ? cx : cx + t, cy, cy + t);
    }
    if (a.Right == 2) {
        bands += Span(horzEndsAtSingle ? cx : cx - t, x1, cy - t, cy + 2 * t);
        gaps += Span(horzEndsAtSingle ? cx + t : cx, x1, cy, cy + t);
    }
    QRegion fill = bands - gaps;

    // Single arms. Crossing or meeting nothing double, they run to the centre.
    // Against a double line: straight through when the single line goes on, to the
    // near line of a double line that goes on, to the far line at a corner.
    auto singleReach = [&](bool through, int perpendicular, bool perpendicularThrough,
                           int centreEnd, int crossEnd, int nearEnd) {
        if (perpendicular < 2) return centreEnd;
        if (through) return crossEnd;
        return perpendicularThrough ? nearEnd : crossEnd;
    };
    if (a.Up == 1)
        fill += Span(cx, cx + t, y0,
                     singleReach(a.Down == 1, horzWeight, horzThrough, cy + t, cy + 2 * t, cy - t));
    if (a.Down == 1)
        fill += Span(cx, cx + t,
                     singleReach(a.Up == 1, horzWeight, horzThrough, cy, cy - t, cy + 2 * t), y1);
    if (a.Left == 1)
        fill +=
            Span(x0, singleReach(a.Right == 1, vertWeight, vertThrough, cx + t, cx + 2 * t, cx - t),
                 cy, cy + t);
    if (a.Right == 1)
        fill += Span(singleReach(a.Left == 1, vertWeight, vertThrough, cx, cx - t, cx + 2 * t), x1,
                     cy, cy + t);

    for (const QRect& r : fill) p.fillRect(r, colour);
}

void DrawBlock(QPainter& p, char16_t ch, const QRect& cell, const QColor& colour) {
    const int halfW = cell.width() / 2;
    const int halfH = cell.height() / 2;
    switch (ch) {
        case 0x2580:
            p.fillRect(QRect(cell.left(), cell.top(), cell.width(), halfH), colour);
            return;
        case 0x2584:
            p.fillRect(QRect(cell.left(), cell.top() + halfH, cell.width(), cell.height() - halfH),
                       colour);
            return;
        case 0x2588:
            p.fillRect(cell, colour);
            return;
        case 0x258C:
            p.fillRect(QRect(cell.left(), cell.top(), halfW, cell.height()), colour);
            return;
        case 0x2590:
            p.fillRect(QRect(cell.left() + halfW, cell.top(), cell.width() - halfW, cell.height()),
                       colour);
            return;
        default:
            break;
    }
    // Shades: dot patterns anchored to the surface, so neighbouring cells continue
    // each other's pattern.
    const Qt::BrushStyle pattern = ch == 0x2591   ? Qt::Dense6Pattern
                                   : ch == 0x2592 ? Qt::Dense4Pattern
                                                  : Qt::Dense2Pattern;
    p.save();
    p.setBrushOrigin(0, 0);
    p.fillRect(cell, QBrush(colour, pattern));
    p.restore();
}

}  // namespace

bool IsCellGraphic(char16_t ch) {
    return FindLines(ch) || IsBlock(ch);
}

void DrawCellGraphic(QPainter& painter, char16_t ch, const QRect& cell, const QColor& colour) {
    if (cell.isEmpty()) return;
    if (const TArms* a = FindLines(ch)) {
        DrawLines(painter, *a, cell, colour);
        return;
    }
    if (IsBlock(ch)) DrawBlock(painter, ch, cell, colour);
}

}  // namespace velmora
