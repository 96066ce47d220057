// The VT100 emulator's display: line attributes that follow their rows, painting in
// runs through the character-set map with double-width and double-height rows and
// reverse screen, and blinking.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "vt100/ADTrmVT100.h"

namespace velmora {

// ---- line attributes ---------------------------------------------------------

TAdLineAttrArray::TAdLineAttrArray(const TAdTerminalBuffer& buffer) : buffer_(buffer) {}

// Builds the new array oldest row first and swaps it in, so shrinking drops entries from the front
// and growing adds single ones there.
void TAdLineAttrArray::Resize() {
    // Rows are anchored at the bottom, as in the buffer: the last entries stay at the end.
    const int newCount = std::max(0, buffer_.SVRowCount());
    const int oldCount = static_cast<int>(attrs_.size());
    const int kept = std::min(oldCount, newCount);
    std::vector<std::uint8_t> next(static_cast<std::size_t>(newCount), laSingle);
    // Growing from 3 entries to 5 keeps 3 and puts old 0..2 at new 2..4; shrinking from 5 to 3
    // puts old 2..4 at new 0..2.
    for (int i = 0; i < kept; ++i)
        next[static_cast<std::size_t>(newCount - kept + i)] = At(oldCount - kept + i);
    attrs_.swap(next);
    // The copy was written in row order, so the ring starts at its first slot again; keeping the
    // old base would rotate every row's attribute.
    base_ = 0;
    // Recounted from what was kept, because dropped rows may have been double size. ScrollAttrs
    // does nothing while this count is zero, so a count that is too low would leave attributes
    // behind their text.
    halfWidthCount_ =
        static_cast<int>(attrs_.size() - std::count(attrs_.begin(), attrs_.end(), laSingle));
}

std::uint8_t TAdLineAttrArray::GetAttr(int row) {
    Follow();
    const int i = Index(row);
    // A row without an entry reads as single width, so callers can ask for any row.
    return i < 0 ? std::uint8_t{laSingle} : At(i);
}

void TAdLineAttrArray::SetAttr(int row, std::uint8_t value) {
    Follow();
    const int i = Index(row);
    // Setting a row without an entry is silently ignored.
    if (i >= 0) Put(i, value);
}

// A positive count moves attributes towards the top, a negative one towards the bottom. Entries
// freed at the other end become single, and rows outside top..bottom keep theirs.
void TAdLineAttrArray::ScrollAttrs(int count, int top, int bottom) {
    Follow();
    // All single: there is nothing to move, whatever moves.
    if (count == 0 || attrs_.empty() || halfWidthCount_ == 0) return;
    if (bottom < top) std::swap(top, bottom);
    // Turns a screen row, counted from 1, into an index that counts the scrollback too. With 100
    // rows in all and 24 on the screen the offset is 75, so row 1 is entry 76 and row 24 is entry
    // 99.
    const int offset = buffer_.SVRowCount() - buffer_.RowCount() - 1;
    const int first = std::max(0, top + offset);
    const int size = static_cast<int>(attrs_.size());
    const int last = std::min(size - 1, bottom + offset);
    if (last < first) return;
    const int range = last - first + 1;
    // Everything in the range scrolls out. Taking this case first also keeps the shift below the
    // array size, which the unsigned arithmetic on the ring's base depends on.
    if (std::abs(count) >= range) {
        for (int i = first; i <= last; ++i) Put(i, laSingle);
    } else if (first == 0 && last == size - 1) {
        // The whole array: turn the ring; the entries that come round are the freed ones.
        const auto n = static_cast<std::size_t>(std::abs(count));
        // Adding the size before subtracting keeps the unsigned value from wrapping below zero.
        // With 5 entries and base 1, a count of 2 gives base 3 and a count of -2 gives (1 + 5 - 2)
        // % 5 = 4.
        base_ =
            count > 0 ? (base_ + n) % attrs_.size() : (base_ + attrs_.size() - n) % attrs_.size();
        if (count > 0) {
            for (int i = last - count + 1; i <= last; ++i) Put(i, laSingle);
        } else {
            for (int i = first; i < first - count; ++i) Put(i, laSingle);
        }
    } else if (count > 0) {
        // Runs upwards so that each source entry is read before it is overwritten; the downward
        // scroll below runs from the end for the same reason.
        for (int i = first; i <= last - count; ++i) Put(i, At(i + count));
        for (int i = last - count + 1; i <= last; ++i) Put(i, laSingle);
    } else {
        const int by = -count;
        for (int i = last; i >= first + by; --i) Put(i, At(i - by));
        for (int i = first; i < first + by; ++i) Put(i, laSingle);
    }
}

// ---- painting ----------------------------------------------------------------

void TAdVT100Emulator::LazyPaint() {
    if (!Terminal()) return;
    // The flag is cleared before painting starts, so a full repaint requested while painting is
    // still pending for the next call.
    PaintChangedCells(std::exchange(repaintAll_, false));
}

void TAdVT100Emulator::Paint() {
    if (!Terminal()) return;
    PaintClipArea();
}

void TAdVT100Emulator::PaintCells(int row, int fromCol, int toCol) {
    // The columns are screen columns here, so PaintRow halves them on double-size rows.
    PaintRow(row, fromCol, toCol, true, false);
}

// Repaints only the runs that RebuildBlinkRuns recorded. They already hold buffer cells, hence the
// final true: halving them again would hit the wrong cells on double-size rows.
void TAdVT100Emulator::BlinkPaint(bool blinkOn) {
    if (!Terminal()) return;
    for (const TBlinkRun& run : blinkRuns_)
        PaintRow(run.Row, run.FirstCol, run.LastCol, blinkOn, true);
}

void TAdVT100Emulator::InvalidateRow(int row) {
    TAdTerminalHost* t = Terminal();
    if (!t || t->Handle() == 0) return;
    if (row < t->ViewRow() || row >= t->ViewRow() + t->VisibleRows()) return;
    // Pixels are relative to the view: with the view at row 3 and cells 16 high, row 5 covers 32
    // to 48.
    const int top = (row - t->ViewRow()) * t->CellHeight();
    t->InvalidateRect(TRect{0, top, t->ClientWidth(), top + t->CellHeight()});
}

// Clips the request to the view, then to the buffer, splits what is left into paintRuns_ and
// either draws the text or fills the background. Callers must make sure there is a terminal, since
// it is used here without a check.
void TAdVT100Emulator::PaintRow(int row, int fromCol, int toCol, bool drawText, bool cellColumns) {
    TAdTerminalHost* t = Terminal();
    TAdTerminalBuffer* b = Buffer();
    const int viewRow = t->ViewRow();
    const int viewCol = t->ViewCol();
    if (row < viewRow || row >= viewRow + t->VisibleRows()) return;

    // Cells of a double-size row are two screen cells wide.
    const std::uint8_t attr = lineAttrs_.GetAttr(row);
    if (!cellColumns && attr != laSingle) {
        // Screen columns 1 and 2 both belong to cell 1, columns 3 and 4 to cell 2.
        fromCol = (fromCol - 1) / 2 + 1;
        toCol = (toCol - 1) / 2 + 1;
    }
    int first = viewCol;
    int limit = viewCol + t->VisibleCols();
    if (attr != laSingle) {
        // The view's bounds in cells: a view of 80 columns starting at column 1 gives first 1 and
        // limit 41.
        first = (viewCol - 1) / 2 + 1;
        limit = (viewCol + t->VisibleCols() - 1) / 2 + 1;
    }
    if (toCol < first || fromCol >= limit) return;
    fromCol = std::max(fromCol, first);
    toCol = std::min(toCol, limit);

    // The lower half of a double-height pair shows the text of the row above it.
    const int dataRow = attr == laDoubleBottom ? row - 1 : row;
    // Never read outside the buffer, whatever the view says.
    fromCol = std::max(fromCol, 1);
    // SplitRow and DrawRuns index the row arrays by column without checking, so the range has to
    // be inside the buffer by this point.
    toCol = std::min(toCol, b->ColCount());
    // Scrollback rows are numbered downwards from 0: with 100 rows in all and 24 on the screen the
    // oldest is 1 - 76 = -75.
    const int oldest = 1 - (b->SVRowCount() - b->RowCount());
    if (toCol < fromCol || dataRow > b->RowCount() || dataRow < oldest) return;
    b->WidenToCharacters(dataRow, fromCol, toCol);

    const int runs = SplitRow(dataRow, fromCol, toCol, !drawText);
    if (drawText) {
        // Gets the data row, not the requested one, so repainting the lower half of a
        // double-height pair draws the pair from its upper row's position.
        DrawRuns(dataRow, runs);
    } else {
        FillRuns(dataRow, runs);
    }
}

// Splits fromCol..toCol of a row into paintRuns_: by background, foreground, attribute
// set and character set, or (byColour) by the colour that fills a blinking cell's
// background in the blink-off phase; by the find's marks either way.
int TAdVT100Emulator::SplitRow(int dataRow, int fromCol, int toCol, bool byColour) {
    TAdTerminalBuffer* b = Buffer();
    const TColor* backs = b->RowBackColors(dataRow);
    const TColor* fores = b->RowForeColors(dataRow);
    const TAdTerminalCharAttrs* attrs = b->RowAttrs(dataRow);
    const std::uint8_t* sets = b->RowCharSets(dataRow);
    // With the screen reversed, the foreground colour is what fills the cell behind the text.
    const TColor* fills = modes_.DECSCNM ? fores : backs;
    const std::uint8_t* marks = RowPaintMarks(dataRow);
    // At most one run per cell; the records are kept from row to row.
    const std::size_t most = static_cast<std::size_t>(toCol - fromCol + 1);
    if (paintRuns_.size() < most) paintRuns_.resize(most);
    int count = 0;
    int c = fromCol;
    while (c <= toCol) {
        // Columns count from 1 and the arrays from 0, so i is the run's first cell, while e, the
        // run's last column, indexes the cell after it. That is why the loops below compare at e
        // before extending.
        const int i = c - 1;
        int e = c;
        const std::uint8_t mark = marks ? marks[i] : std::uint8_t{fmNone};
        if (byColour) {
            while (e < toCol && fills[e] == fills[i] && (!marks || marks[e] == mark)) ++e;
        } else {
            while (e < toCol && backs[e] == backs[i] && fores[e] == fores[i] &&
                   attrs[e] == attrs[i] && sets[e] == sets[i] && (!marks || marks[e] == mark))
                ++e;
        }
        TPaintRun& run = paintRuns_[static_cast<std::size_t>(count++)];
        run.FirstCol = c;
        run.LastCol = e;
        run.Fore = fores[i];
        // When splitting by colour this already includes the reversed screen, so FillRuns must not
        // apply it again. The foreground, attributes and character set then describe only the
        // run's first cell.
        run.Back = byColour ? fills[i] : backs[i];
        run.Attrs = attrs[i];
        run.CharSet = sets[i];
        run.Mark = mark;
        c = e + 1;
    }
    return count;
}

TAdVT100Emulator::TRowGeometry TAdVT100Emulator::RowGeometry(int dataRow) {
    TAdTerminalHost* t = Terminal();
    const int w = t->CellWidth();
    const int h = t->CellHeight();
    const int viewCol = t->ViewCol();
    const std::uint8_t attr = lineAttrs_.GetAttr(dataRow);
    TRowGeometry g;
    // Either half reports the height of the whole pair, because the text is drawn once over both
    // rows.
    g.Height = attr == laDoubleTop || attr == laDoubleBottom ? 2 : 1;
    g.Top = (dataRow - t->ViewRow()) * h;
    g.Bottom = g.Top + g.Height * h;
    g.Advance = w;
    g.FirstCol = viewCol;
    if (attr != laSingle) {
        // Double size: each cell covers two screen cells; an even view column starts
        // half-way through the first visible cell.
        g.Advance = 2 * w;
        g.FirstCol = (viewCol - 1) / 2 + 1;
        // With cells 8 wide and the view at column 4, the first cell is 2, which begins at screen
        // column 3, so it is drawn from -8. At column 3 the same cell starts at 0.
        g.XOffset = viewCol % 2 == 1 ? 0 : -w;
    }
    return g;
}

void TAdVT100Emulator::DrawRuns(int dataRow, int runCount) {
    TAdTerminalHost* t = Terminal();
    TAdTerminalBuffer* b = Buffer();
    TCanvas& canvas = t->Canvas();
    const TRowGeometry g = RowGeometry(dataRow);
    const int height = g.Height;
    const int top = g.Top;
    const int bottom = g.Bottom;
    const int advance = g.Advance;
    const int firstCol = g.FirstCol;
    const int xOffset = g.XOffset;
    const std::size_t cols = static_cast<std::size_t>(b->ColCount());
    // Both buffers only grow and are reused between rows; the text has one extra place for the
    // terminating zero.
    if (runSpacing_.size() < cols) {
        runSpacing_.resize(cols);
        runText_.resize(cols + 1);
    }
    // Refilled for each row, because the advance doubles on double-size rows.
    std::fill(runSpacing_.begin(), runSpacing_.begin() + static_cast<std::ptrdiff_t>(cols),
              advance);

    const TFont& controlFont = t->Font();
    const std::uint8_t* chars = b->RowChars(dataRow);
    for (int k = 0; k < runCount; ++k) {
        const TPaintRun& run = paintRuns_[static_cast<std::size_t>(k)];
        // With the extensions bold is a bold face, and (when bold brightens) a dark system
        // colour takes its bright form, as in xterm; the exact VT100 brightens every colour.
        TColor fore = run.Fore;
        TAdTerminalCharAttrs colorAttrs = run.Attrs;
        TFontStyles style = (run.Attrs & tcaItalic) ? fsItalic : 0;
        if (xtermOn_ && (run.Attrs & tcaBold)) {
            // Bold is taken out of the attributes used for colours, so that RunColors sees a run
            // that is not bold and the face alone carries it.
            colorAttrs = static_cast<TAdTerminalCharAttrs>(colorAttrs & ~tcaBold);
            style |= fsBold;
            if (boldBrightens_) {
                const TAdColorPalette& palette = Palette();
                for (std::size_t k = 0; k < 8; ++k) {
                    // The match is by colour value, so a colour set in another way that equals one
                    // of the first eight palette entries is brightened as well.
                    if (fore == palette[k]) {
                        fore = palette[k + 8];
                        break;
                    }
                }
            }
        }
        const TRunColors colors =
            FindMarkColors(RunColors(fore, run.Back, colorAttrs, modes_.DECSCNM), run.Mark);
        const TColor text = colors.Text;

        const int n = run.LastCol - run.FirstCol + 1;
        // Works on a copy, so blanking cells for PaintUnicodeCells leaves the buffer's row as it
        // was.
        std::memcpy(runText_.data(), chars + run.FirstCol - 1, static_cast<std::size_t>(n));
        runText_[static_cast<std::size_t>(n)] = 0;
        BlankUnicodeCells(dataRow, run.FirstCol, n, runText_.data());
        canvas.Brush.Color = colors.Back;

        charSetMapping_->SplitIntoRuns(
            VT100CharSetName(run.CharSet),
            std::string_view(reinterpret_cast<const char*>(runText_.data()),
                             static_cast<std::size_t>(n)));
        // Counted in cells from the first visible one and carried across the pieces, since one run
        // can be split between several fonts.
        int x = run.FirstCol - firstCol;
        while (charSetMapping_->NextRun(fontName_, glyphs_)) {
            const int length = static_cast<int>(glyphs_.size());
            const int left = x * advance + xOffset;
            const int right = left + length * advance;
            if (fontName_ == kDefaultFontName) {
                canvas.Font = controlFont;
            } else {
                mappedFont_.Name = fontName_;
                canvas.Font = mappedFont_;
            }
            // These changes follow the font assignment, which replaces the whole font for each
            // piece. Without that fresh start the height would double again with every piece.
            canvas.Font.Color = text;
            canvas.Font.CharSet = controlFont.CharSet;
            canvas.Font.Style |= style;
            if (height == 2) canvas.Font.Height *= 2;
            const TRect rect{left, top, right, bottom};
            // The opaque rectangle paints the background together with the text, so no separate
            // erase is needed.
            canvas.ExtTextOut(left, top, ETO_OPAQUE, &rect,
                              reinterpret_cast<const std::uint8_t*>(glyphs_.data()), length,
                              runSpacing_.data());
            DrawRunLines(canvas, run.Attrs, text, left, top, right, bottom);
            // Advances by the number of glyphs, so the positions hold only if the mapping yields
            // one glyph for each cell.
            x += length;
        }
    }
    if (runCount == 0) return;
    TCellGeometry cells;
    cells.FirstCol = firstCol;
    cells.Advance = advance;
    cells.XOffset = xOffset;
    cells.Top = top;
    cells.Bottom = bottom;
    cells.FontScale = height;
    cells.ReversedScreen = modes_.DECSCNM;
    // Comes after all the runs, because their opaque rectangles would cover anything painted
    // earlier. It spans from the first run's start to the last run's end.
    PaintUnicodeCells(dataRow, paintRuns_[0].FirstCol,
                      paintRuns_[static_cast<std::size_t>(runCount - 1)].LastCol, cells);
}

// The blink-off phase: the cells show only the colour behind their text, over the
// rectangles the text phase draws them in.
void TAdVT100Emulator::FillRuns(int dataRow, int runCount) {
    TCanvas& canvas = Terminal()->Canvas();
    const TRowGeometry g = RowGeometry(dataRow);
    for (int k = 0; k < runCount; ++k) {
        const TPaintRun& run = paintRuns_[static_cast<std::size_t>(k)];
        const int left = (run.FirstCol - g.FirstCol) * g.Advance + g.XOffset;
        const int right = left + (run.LastCol - run.FirstCol + 1) * g.Advance;
        // The fill colour is passed as both text and background, and the find's mark is applied to
        // it as in the text phase, so marked cells keep their marking while blinked off.
        canvas.Brush.Color = FindMarkColors(TRunColors{run.Back, run.Back}, run.Mark).Back;
        canvas.FillRect(TRect{left, g.Top, right, g.Bottom});
    }
}

// ---- blinking ----------------------------------------------------------------

void TAdVT100Emulator::RebuildBlinkRuns() {
    // The list is rebuilt from nothing for the rows in view, so it has to be rebuilt when the text
    // or the view changes.
    blinkRuns_.clear();
    TAdTerminalBuffer* b = Buffer();
    const int cols = b->ColCount();
    const int from = Terminal() ? Terminal()->ViewRow() : 1;
    const int oldest = 1 - (b->SVRowCount() - b->RowCount());
    // Ends at the last screen row even if the view reaches further: a view starting at row -10 of
    // a 24-row screen ends at row 13.
    const int to = std::min(from + b->RowCount() - 1, b->RowCount());
    for (int row = std::max(from, oldest); row <= to; ++row) {
        const TAdTerminalCharAttrs* attrs = b->RowAttrs(row);
        // Combining the attributes of the whole row first lets rows without blinking text skip the
        // search for runs.
        TAdTerminalCharAttrs any = 0;
        for (int c = 0; c < cols; ++c) any |= attrs[c];
        if (!(any & tcaBlink)) continue;
        for (int c = 0; c < cols;) {
            if (!(attrs[c] & tcaBlink)) {
                ++c;
                continue;
            }
            int e = c;
            while (e + 1 < cols && (attrs[e + 1] & tcaBlink)) ++e;
            // Stored as columns from 1 with both ends included: blinking cells at indexes 4 to 6
            // become columns 5 to 7.
            blinkRuns_.push_back(TBlinkRun{row, c + 1, e + 1});
            c = e + 1;
        }
    }
}

}  // namespace velmora
