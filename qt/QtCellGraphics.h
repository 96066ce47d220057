// Box-drawing and block characters drawn per cell with rectangles, so that lines
// join pixel-exactly from cell to cell whatever the font's glyphs would do. Covers
// every such character of CP437: single and double lines with their mixed
// junctions, the half and full blocks and the three shades. GUI thread only.
#pragma once

#include <QColor>
#include <QRect>

class QPainter;

namespace velmora {

bool IsCellGraphic(char16_t ch);

// Fills the parts of cell that ch covers with colour (the painter's clipping
// applies). Nothing for characters IsCellGraphic rejects.
void DrawCellGraphic(QPainter& painter, char16_t ch, const QRect& cell, const QColor& colour);

}  // namespace velmora
