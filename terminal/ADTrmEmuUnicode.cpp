// TAdTerminalEmulator: painting the Unicode cells both emulators share.
#include "terminal/ADTrmEmu.h"

namespace velmora {

void TAdTerminalEmulator::BlankUnicodeCells(int row, int fromCol, int count,
                                            std::uint8_t* text) const {
    const std::uint32_t* codes = buffer_->RowCodes(row);
    if (!codes) return;
    for (int i = 0; i < count; ++i)
        if (codes[fromCol - 1 + i] != 0) text[i] = ' ';
}

void TAdTerminalEmulator::PaintUnicodeCells(int row, int fromCol, int toCol,
                                            const TCellGeometry& g) {
    const std::uint32_t* codes = buffer_->RowCodes(row);
    if (!codes || !terminal_) return;
    const TAdTerminalCharAttrs* attrs = buffer_->RowAttrs(row);
    const TColor* fores = buffer_->RowForeColors(row);
    const TColor* backs = buffer_->RowBackColors(row);
    TCanvas& canvas = terminal_->Canvas();
    for (int c = fromCol; c <= toCol; ++c) {
        const std::uint32_t code = codes[c - 1];
        if (code == 0 || (code & kCellContinuation)) continue;
        // A lead whose continuation a narrower row cut off draws in its one cell.
        const int cells = (code & kCellWideLead) && c < buffer_->ColCount() ? 2 : 1;
        const TRunColors colors =
            RunColors(fores[c - 1], backs[c - 1], attrs[c - 1], g.ReversedScreen);
        canvas.Font = terminal_->Font();
        canvas.Font.Color = colors.Text;
        canvas.Font.Height *= g.FontScale;
        const int left = (c - g.FirstCol) * g.Advance + g.XOffset;
        canvas.DrawCellText(TRect{left, g.Top, left + cells * g.Advance, g.Bottom},
                            buffer_->CodeCharacters(code));
    }
}

}  // namespace velmora
