// TAdTerminalBuffer: erasing, inserting and deleting, tab stops, the scroll
// region, the pen and the default colours.
#include <algorithm>
#include <vector>

#include "terminal/ADTrmBuf.h"

namespace velmora {

// Both columns are inclusive, and row is a buffer index that counts scrollback rows. The blank is
// whatever fill item each cell array holds now, so the pen setters further down decide what an
// erase leaves behind.
void TAdTerminalBuffer::tbBlank(int row, int fromCol, int toCol) {
    for (TadTerminalArray* a : CellArrays()) a->FillItems(row, fromCol, toCol);
    // Once its last column is blank, the row's text no longer runs on into the next row, so the
    // wrap flag goes too.
    if (toCol >= LastCol()) tbSetRowWrapped(row, false);
    tbMarkChanged(row, fromCol, row, toCol);
}

// ---- erasing -----------------------------------------------------------------

void TAdTerminalBuffer::EraseChars(int count) {
    wrapPending_ = false;
    int row = curRow_;
    int col = curCol_;
    // The count runs on into the rows below, down to the area's bottom. With LastCol() 79, the
    // cursor at column 70 and a count of 25, the first pass blanks 10 cells and the second blanks
    // 15 from column 0 of the next row.
    while (count > 0 && row <= AreaBottom()) {
        const int n = std::min(count, LastCol() - col + 1);
        // Both edges are treated before the fill, since a wide character can straddle either one.
        tbSplitWideAt(row, col);
        tbSplitWideAt(row, col + n);
        tbBlank(row, col, col + n - 1);
        ++row;
        col = 0;
        count -= n;
    }
}

void TAdTerminalBuffer::EraseToEOL() {
    wrapPending_ = false;
    // One edge is enough here: the blank runs to the row's end, so only its left side can cut a
    // wide character.
    tbSplitWideAt(curRow_, curCol_);
    tbBlank(curRow_, curCol_, LastCol());
}

void TAdTerminalBuffer::EraseFromBOL() {
    wrapPending_ = false;
    // The cursor's own cell is erased as well, so the edge to split lies one column to its right.
    tbSplitWideAt(curRow_, curCol_ + 1);
    tbBlank(curRow_, 0, curCol_);
}

void TAdTerminalBuffer::EraseLine() {
    wrapPending_ = false;
    tbBlank(curRow_, 0, LastCol());
}

void TAdTerminalBuffer::EraseToEOW() {
    wrapPending_ = false;
    tbSplitWideAt(curRow_, curCol_);
    tbBlank(curRow_, curCol_, LastCol());
    const int last = svRowCount_ - 1;
    // On the last row nothing lies below, and the range passed on would be reversed.
    if (curRow_ < last) {
        // Shifting rows by their own number blanks them.
        tbShiftRows(last - curRow_, curRow_ + 1, last);
        tbMarkChanged(curRow_ + 1, 0, last, LastCol());
    }
}

void TAdTerminalBuffer::EraseFromBOW() {
    wrapPending_ = false;
    tbSplitWideAt(curRow_, curCol_ + 1);
    tbBlank(curRow_, 0, curCol_);
    const int top = ScreenTop();
    if (curRow_ > top) {
        // The same whole-range shift as in EraseToEOW, here for the rows above the cursor: with
        // top 100 and the cursor on row 103, a shift by 3 covers rows 100 to 102.
        tbShiftRows(curRow_ - top, top, curRow_ - 1);
        tbMarkChanged(top, 0, curRow_ - 1, LastCol());
    }
}

void TAdTerminalBuffer::EraseScreen() {
    wrapPending_ = false;
    // With scrollbackKept_ set, the screen rows are blanked in place and the scrollback stays as
    // it is. Otherwise the whole buffer turns: with 1000 rows, 24 of them on screen, row 976
    // becomes row 952 and the oldest 24 rows drop out.
    if (scrollbackKept_) {
        for (int row = ScreenTop(); row < svRowCount_; ++row) tbBlank(row, 0, LastCol());
        tbMarkChanged(ScreenTop(), 0, svRowCount_ - 1, LastCol());
        return;
    }
    // The screen moves into the scrollback as a whole and a blank one takes its place.
    tbShiftRows(rowCount_, 0, svRowCount_ - 1);
    tbMarkChanged(ScreenTop(), 0, svRowCount_ - 1, LastCol());
}

// Unlike EraseScreen, this empties the scrollback along with the screen, drops the wrap flags and
// sends the cursor to row 1, column 1.
void TAdTerminalBuffer::EraseAll() {
    wrapPending_ = false;
    ++layout_;
    ++contentResets_;
    for (TadTerminalArray* a : CellArrays()) a->Clear();
    wrapped_.Clear();
    if (unicode_) codeRows_.Clear();
    tbSetCursorRow(1);
    tbSetCursorCol(1);
    tbMarkChanged(curRow_, 0, svRowCount_ - 1, LastCol());
}

// ---- inserting and deleting --------------------------------------------------

void TAdTerminalBuffer::DeleteChars(int count) {
    wrapPending_ = false;
    // No more cells can go than lie between the cursor and the row's end: with LastCol() 79, the
    // cursor at 75 and a count of 10, n is 5. A count of zero or less only cancels the pending
    // wrap.
    const int n = std::min(count, LastCol() - curCol_ + 1);
    if (n <= 0) return;
    tbSplitWideAt(curRow_, curCol_);
    tbSplitWideAt(curRow_, curCol_ + n);
    for (TadTerminalArray* a : CellArrays()) a->RemoveItems(n, curRow_, curCol_);
    tbSetRowWrapped(curRow_, false);  // blanks enter at the row's end
    tbMarkChanged(curRow_, curCol_, curRow_, LastCol());
}

void TAdTerminalBuffer::InsertChars(int count) {
    wrapPending_ = false;
    const int n = std::min(count, LastCol() - curCol_ + 1);
    if (n <= 0) return;
    // A wide character split by the opening, or by the row's end, goes whole.
    tbSplitWideAt(curRow_, curCol_);
    // Column colCount_ - n is the first cell to be pushed out: with 80 columns and n = 3, cells 77
    // to 79 are lost.
    tbSplitWideAt(curRow_, colCount_ - n);
    for (TadTerminalArray* a : CellArrays()) a->OpenItems(n, curRow_, curCol_);
    tbSetRowWrapped(curRow_, false);  // the row's end is pushed out
    tbDropHiddenCells(curRow_);
    tbMarkChanged(curRow_, curCol_, curRow_, LastCol());
}

// OpenItems moves cells across the full array width, even where the row's own last column comes
// earlier. If that is 39 and five cells are opened, the old cells 35 to 39 land in 40 to 44, and
// this blanks them. It marks no change itself; InsertChars does that afterwards.
void TAdTerminalBuffer::tbDropHiddenCells(int row) {
    const int last = tbRowLastCol(row);
    if (last >= LastCol()) return;
    for (TadTerminalArray* a : CellArrays()) a->FillItems(row, last + 1, LastCol());
}

void TAdTerminalBuffer::RowWidthChanged(int row) {
    // row counts from 1 at the top of the screen, so zero and negative values reach into the
    // scrollback as long as the index stays at 0 or above.
    const int index = row - 1 + ScreenTop();
    if (index < 0 || index >= svRowCount_) return;
    const int last = tbRowLastCol(index);
    if (last >= LastCol()) return;
    tbBlank(index, last + 1, LastCol());
    // A cursor left beyond the row's new end is pulled back to its last column, and a wrap pending
    // at the old position is dropped.
    if (curRow_ == index && curCol_ > last) {
        wrapPending_ = false;
        curCol_ = last;
        tbMoved();
    }
}

// A VT102 ignores IL and DL while the cursor is outside the scrolling region.
void TAdTerminalBuffer::DeleteLines(int count) {
    wrapPending_ = false;
    if (tbCursorOutsideArea()) return;
    // Rows below the cursor move up and blanks enter at the area's bottom. With the cursor on row
    // 5, the bottom at 10 and a count of 2, row 7 becomes row 5.
    tbShiftRows(count, curRow_, AreaBottom());
    tbMarkChanged(std::min(curRow_, AreaBottom()), 0, std::max(curRow_, AreaBottom()), LastCol());
}

void TAdTerminalBuffer::InsertLines(int count) {
    wrapPending_ = false;
    if (tbCursorOutsideArea()) return;
    // The negative count turns the range the other way, so the cursor's row moves down and rows at
    // the area's bottom fall out.
    tbShiftRows(-count, curRow_, AreaBottom());
    tbMarkChanged(std::min(curRow_, AreaBottom()), 0, std::max(curRow_, AreaBottom()), LastCol());
}

// ---- tabs --------------------------------------------------------------------

void TAdTerminalBuffer::SetHorzTabStop() {
    // Without columns there is no element for curCol_ to index.
    if (colCount_ == 0) return;
    horzTabStops_[static_cast<std::size_t>(curCol_)] = true;
}

void TAdTerminalBuffer::ClearHorzTabStop() {
    if (colCount_ == 0) return;
    horzTabStops_[static_cast<std::size_t>(curCol_)] = false;
}

void TAdTerminalBuffer::ClearAllHorzTabStops() {
    std::fill(horzTabStops_.begin(), horzTabStops_.end(), false);
}

void TAdTerminalBuffer::SetVertTabStop() {
    // Vertical stops are kept relative to the top of the screen, while curRow_ is a buffer index.
    // The range test below also covers a cursor row outside the table.
    const int bit = curRow_ - ScreenTop();
    if (rowCount_ == 0 || bit < 0 || bit >= static_cast<int>(vertTabStops_.size())) return;
    vertTabStops_[static_cast<std::size_t>(bit)] = true;
}

void TAdTerminalBuffer::ClearVertTabStop() {
    const int bit = curRow_ - ScreenTop();
    if (rowCount_ == 0 || bit < 0 || bit >= static_cast<int>(vertTabStops_.size())) return;
    vertTabStops_[static_cast<std::size_t>(bit)] = false;
}

void TAdTerminalBuffer::ClearAllVertTabStops() {
    std::fill(vertTabStops_.begin(), vertTabStops_.end(), false);
}

namespace {

// The first position after `from`, going `step` (+1 or -1) at a time as far as `limit`,
// whose stop is set (a position's stop is stops[position - offset]); `limit` itself
// when none is.
int NextTabStop(const std::vector<bool>& stops, int offset, int from, int step, int limit) {
    // The search starts one step away, so a stop under the cursor is not found again. With stops
    // at 8 and 16 and a limit of 79, going forward from 8 gives 16, and from 16 gives 79.
    for (int p = from + step; step > 0 ? p <= limit : p >= limit; p += step) {
        const int bit = p - offset;
        if (bit >= 0 && bit < static_cast<int>(stops.size()) &&
            stops[static_cast<std::size_t>(bit)])
            return p;
    }
    return limit;
}

}  // namespace

void TAdTerminalBuffer::TabHorz() {
    wrapPending_ = false;
    if (colCount_ == 0) return;
    // The limit is this row's own last column, which can come before LastCol().
    tbMoveToColIndex(NextTabStop(horzTabStops_, 0, curCol_, +1, tbRowLastCol(curRow_)));
}

void TAdTerminalBuffer::BackTabHorz() {
    wrapPending_ = false;
    if (colCount_ == 0) return;
    tbMoveToColIndex(NextTabStop(horzTabStops_, 0, curCol_, -1, 0));
}

void TAdTerminalBuffer::TabVert() {
    wrapPending_ = false;
    if (rowCount_ == 0) return;
    tbMoveToRowIndex(NextTabStop(vertTabStops_, ScreenTop(), curRow_, +1, AreaBottom()));
}

void TAdTerminalBuffer::BackTabVert() {
    wrapPending_ = false;
    if (rowCount_ == 0) return;
    tbMoveToRowIndex(NextTabStop(vertTabStops_, ScreenTop(), curRow_, -1, areaTop_));
}

// The column is not range-checked here; the tab methods pass a stop or limit from NextTabStop.
// tbMoved runs only when the position really changes.
void TAdTerminalBuffer::tbMoveToColIndex(int col) {
    if (col == curCol_) return;
    curCol_ = col;
    tbMoved();
}

void TAdTerminalBuffer::tbMoveToRowIndex(int row) {
    if (row == curRow_) return;
    curRow_ = row;
    tbMoved();
}

// ---- scroll region -----------------------------------------------------------

void TAdTerminalBuffer::SetScrollRegion(int top, int bottom) {
    wrapPending_ = false;
    if (bottom < top) std::swap(top, bottom);
    if (bottom - top < 1) return;
    top = std::clamp(top, 1, rowCount_);
    bottom = std::clamp(bottom, 1, rowCount_);
    // The region is stored in buffer indices: with ScreenTop() at 976, region 5 to 20 becomes 980
    // to 995.
    regionTop_ = top - 1 + ScreenTop();
    regionBottom_ = bottom - 1 + ScreenTop();
    // An active region must be switched off first. tbSetScrollRegionActive returns early when the
    // state is unchanged, so otherwise a second region would leave areaTop_ and areaHeight_ at the
    // values of the first.
    if (scrollRegionActive_) tbSetScrollRegionActive(false);
    if (!(top == 1 && bottom == rowCount_)) tbSetScrollRegionActive(true);
}

// Each real switch, on or off, also puts the cursor at the top left of the new area.
void TAdTerminalBuffer::tbSetScrollRegionActive(bool on) {
    if (on == scrollRegionActive_) return;
    if (on) {
        areaTop_ = regionTop_;
        areaHeight_ = regionBottom_ - regionTop_ + 1;
    } else {
        areaTop_ = ScreenTop();
        areaHeight_ = rowCount_;
    }
    wrapPending_ = false;
    curRow_ = areaTop_;
    curCol_ = 0;
    scrollRegionActive_ = on;
    tbMoved();
}

// ---- pen and defaults --------------------------------------------------------

void TAdTerminalBuffer::tbSetCharAttrs(TAdTerminalCharAttrs attrs) {
    charAttrs_ = attrs;
    tbSetFill(attrs_, blankWithPenAttrs_ ? attrs : defaultAttrs_);
}

void TAdTerminalBuffer::SetBlankWithPenAttrs(bool value) {
    blankWithPenAttrs_ = value;
    // The fill is set again at once, so the next erase follows the new mode without waiting for a
    // pen change.
    tbSetFill(attrs_, value ? charAttrs_ : defaultAttrs_);
}

void TAdTerminalBuffer::tbSetForeColor(TColor color) {
    if (color == foreColor_) return;
    foreColor_ = color;
    tbSetFill(foreColors_, color);
}

void TAdTerminalBuffer::tbSetBackColor(TColor color) {
    if (color == backColor_) return;
    backColor_ = color;
    tbSetFill(backColors_, color);
}

void TAdTerminalBuffer::tbSetCharSet(std::uint8_t value) {
    if (value == charSet_) return;
    charSet_ = value;
    tbSetFill(charSets_, value);
}

void TAdTerminalBuffer::tbSetDefaultChar(std::uint8_t ch) {
    if (ch == defaultChar_) return;
    defaultChar_ = ch;
    tbSetFill(chars_, ch);
}

void TAdTerminalBuffer::tbSetDefaultForeColor(TColor color) {
    if (color == defaultForeColor_) return;
    // The old default is the search key, so this must run before the field is overwritten. Cells
    // are matched by value through all rows, scrollback included, so text given that same colour
    // explicitly changes too. The pen's foreColor_ stays as it is.
    foreColors_.ReplaceValue(&defaultForeColor_, &color);
    defaultForeColor_ = color;
}

void TAdTerminalBuffer::tbSetDefaultBackColor(TColor color) {
    if (color == defaultBackColor_) return;
    backColors_.ReplaceValue(&defaultBackColor_, &color);
    defaultBackColor_ = color;
}

}  // namespace velmora
