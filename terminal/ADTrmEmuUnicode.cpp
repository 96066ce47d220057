// TAdTerminalEmulator: painting the Unicode cells both emulators share.
#include <algorithm>

#include "terminal/ADTrmEmu.h"

namespace velmora {

// Here text[0] belongs to column fromCol, while codes is indexed from column 1. A space in place
// of each coded cell keeps the run's length and spacing, so its background is still filled.
void TAdTerminalEmulator::BlankUnicodeCells(int row, int fromCol, int count,
                                            std::uint8_t* text) const {
    const std::uint32_t* codes = buffer_->RowCodes(row);
    if (!codes) return;
    for (int i = 0; i < count; ++i)
        if (codes[fromCol - 1 + i] != 0) text[i] = ' ';
}

// Call this after the row's runs are painted, because their opaque background would cover the
// characters.
void TAdTerminalEmulator::PaintUnicodeCells(int row, int fromCol, int toCol,
                                            const TCellGeometry& g) {
    const std::uint32_t* codes = buffer_->RowCodes(row);
    if (!codes || !terminal_) return;
    const TAdTerminalCharAttrs* attrs = buffer_->RowAttrs(row);
    const TColor* fores = buffer_->RowForeColors(row);
    const TColor* backs = buffer_->RowBackColors(row);
    const std::uint8_t* marks = RowPaintMarks(row);
    TCanvas& canvas = terminal_->Canvas();
    for (int c = fromCol; c <= toCol; ++c) {
        const std::uint32_t code = codes[c - 1];
        // The lead cell draws both halves, so a range starting on a continuation would lose the
        // character; PaintCells widens its range first.
        if (code == 0 || (code & kCellContinuation)) continue;
        // A lead whose continuation a narrower row cut off draws in its one cell.
        const int cells = (code & kCellWideLead) && c < buffer_->ColCount() ? 2 : 1;
        const TRunColors colors =
            FindMarkColors(RunColors(fores[c - 1], backs[c - 1], attrs[c - 1], g.ReversedScreen),
                           marks ? marks[c - 1] : std::uint8_t{fmNone});
        canvas.Font = terminal_->Font();
        canvas.Font.Color = colors.Text;
        // The font is copied afresh for each cell, so the scale does not compound.
        canvas.Font.Height *= g.FontScale;
        // With FirstCol 1, Advance 8 and XOffset 0, a wide character in column 3 spans x 16 to 32.
        const int left = (c - g.FirstCol) * g.Advance + g.XOffset;
        canvas.DrawCellText(TRect{left, g.Top, left + cells * g.Advance, g.Bottom},
                            buffer_->CodeCharacters(code));
    }
}

// The result points into the shared paintMarks_, which the next call overwrites; null means no
// marks.
const std::uint8_t* TAdTerminalEmulator::RowPaintMarks(int row) {
    if (!terminal_) return nullptr;
    const int cols = buffer_->ColCount();
    if (paintMarks_.size() < static_cast<std::size_t>(cols))
        paintMarks_.resize(static_cast<std::size_t>(cols));
    std::fill(paintMarks_.begin(), paintMarks_.begin() + cols, fmNone);
    return terminal_->RowFindMarks(row, paintMarks_.data(), cols) ? paintMarks_.data() : nullptr;
}

}  // namespace velmora
