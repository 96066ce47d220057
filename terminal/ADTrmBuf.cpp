// TAdTerminalBuffer: sizes, cursor, writing, scrolling, changed rectangles.
// Erasing, tabs, the scroll region and the pen are in ADTrmBufEdit.cpp.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Messages.h"
#include "terminal/ADTrmBuf.h"

namespace velmora {

namespace {

// Changed-rectangle records come from a process-wide pool, allocated kPoolBlock at
// a time and never given back to the system before the program ends.
constexpr int kPoolBlock = 200;

// Free records are chained through their own Next field, and blocks_ owns the memory. All buffers
// share the one pool, so the mutex guards both the chain and the blocks.
class TRectPool {
  public:
    // Only Next is reset in the record handed out. The rectangle fields may still hold an earlier
    // user's values, so the caller must set all four.
    TAdChangedRectNode* Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!free_) {
            auto block = std::make_unique<TAdChangedRectNode[]>(kPoolBlock);
            for (int i = 0; i < kPoolBlock; ++i) {
                block[i].Next = free_;
                free_ = &block[i];
            }
            blocks_.push_back(std::move(block));
        }
        TAdChangedRectNode* node = free_;
        free_ = node->Next;
        node->Next = nullptr;
        return node;
    }
    // The record must have come from Take and be given back once; giving it twice would tie the
    // free chain into a loop.
    void Give(TAdChangedRectNode* node) {
        std::lock_guard<std::mutex> lock(mutex_);
        node->Next = free_;
        free_ = node;
    }

  private:
    std::mutex mutex_;
    TAdChangedRectNode* free_ = nullptr;
    std::vector<std::unique_ptr<TAdChangedRectNode[]>> blocks_;
};

// The pool is never deleted, so a buffer destroyed during program shutdown can still give its
// record back.
TRectPool& RectPool() {
    static TRectPool* pool = new TRectPool;  // lives until the program ends
    return *pool;
}

}  // namespace

TAdTerminalBuffer::TAdTerminalBuffer(bool useWideChars)
    : chars_(useWideChars ? 2 : 1), charSets_(1), attrs_(1), foreColors_(4), backColors_(4) {
    defaultChar_ = 0x20;
    const std::uint32_t blank = defaultChar_;
    chars_.SetFillItem(&blank);
    charSets_.SetFillItem(&defaultCharSet_);
    attrs_.SetFillItem(&defaultAttrs_);
    foreColors_.SetFillItem(&defaultForeColor_);
    backColors_.SetFillItem(&defaultBackColor_);
    for (TadTerminalArray* a : CellArrays()) {
        a->SetColCount(80);
        a->SetRowCount(200);
    }
    wrapped_.SetColCount(1);
    wrapped_.SetRowCount(200);
    tbSetSVRowCount(200);
    tbSetColCount(80);
    tbSetRowCount(24);

    horzTabStops_.assign(static_cast<std::size_t>(colCount_), false);
    vertTabStops_.assign(static_cast<std::size_t>(rowCount_), false);
    tbSetDefaultTabStops();

    curRow_ = ScreenTop();
    curCol_ = 0;
    areaTop_ = ScreenTop();
    areaHeight_ = rowCount_;
    wrapPending_ = false;
    // What the setters recorded while the counts were still settling is replaced
    // by the whole screen.
    if (changed_) {
        RectPool().Give(changed_);
        changed_ = nullptr;
    }
    cursorMoved_ = true;
    tbMarkChanged(ScreenTop(), 0, svRowCount_ - 1, LastCol());
    tbNotifyCursorMoved();
}

TAdTerminalBuffer::~TAdTerminalBuffer() {
    if (changed_) RectPool().Give(changed_);
}

// Sets stops at columns 1, 9, 17 and so on, up to 73 on an 80-column screen, stored at indexes 0,
// 8, 16. Vertical stops are all cleared. The vector must already have colCount_ entries.
void TAdTerminalBuffer::tbSetDefaultTabStops() {
    std::fill(horzTabStops_.begin(), horzTabStops_.end(), false);
    std::fill(vertTabStops_.begin(), vertTabStops_.end(), false);
    for (int col = 1; col < colCount_; col += 8)
        horzTabStops_[static_cast<std::size_t>(col - 1)] = true;
}

void TAdTerminalBuffer::tbResizeArrays(int rows, int cols) {
    ++layout_;
    // Each array allocates before it changes, so a failure part-way leaves the
    // arrays already done at the new size; the counts of the buffer are only
    // stored after all five succeed.
    for (TadTerminalArray* a : CellArrays()) {
        a->SetColCount(cols);
        a->SetRowCount(rows);
    }
    wrapped_.SetRowCount(rows);
    if (unicode_) {
        codeRows_.SetRowCount(rows);
        zeroCodes_.assign(static_cast<std::size_t>(cols), 0);
    }
    // Rows wrapped at another width would join with blanks between their parts.
    if (cols != colCount_) {
        wrapped_.Clear();
        ++contentResets_;
    }
}

// ---- sizes -------------------------------------------------------------------

void TAdTerminalBuffer::tbSetColCount(int value) {
    if (value == colCount_) return;
    if (value < 2) throw Exception("TAdTerminalBuffer.tbSetColCount: new count too small");
    // The arrays need both counts. Until the row count is known only the column count is stored,
    // and tbSetSVRowCount sizes the arrays later.
    if (svRowCount_ == 0) {
        horzTabStops_.resize(static_cast<std::size_t>(value), false);
        colCount_ = value;
        return;
    }
    // This may throw, so it comes before the tab stops and colCount_ change. Columns added by the
    // resize start without tab stops.
    tbResizeArrays(svRowCount_, value);
    horzTabStops_.resize(static_cast<std::size_t>(value), false);
    colCount_ = value;
    tbMarkChanged(ScreenTop(), 0, svRowCount_ - 1, value - 1);
    if (scrollRegionActive_) {
        tbSetScrollRegionActive(false);
    } else {
        wrapPending_ = false;
        curRow_ = ScreenTop();
        curCol_ = 0;
    }
}

void TAdTerminalBuffer::tbSetRowCount(int value) {
    if (value == rowCount_ || value > svRowCount_) return;
    if (value < 2) throw Exception("TAdTerminalBuffer.tbSetRowCount: new count too small");
    if (scrollRegionActive_) tbSetScrollRegionActive(false);
    if (resizeAroundCursor_ && colCount_ > 0) tbResizeRowsAroundCursor(value);
    vertTabStops_.resize(static_cast<std::size_t>(value), false);
    const int top = svRowCount_ - value;
    areaTop_ = top;
    if (curRow_ < top) {
        curRow_ = top;
        wrapPending_ = false;
    }
    // The rows stay where they are while the screen's top edge moves: their screen
    // coordinates change by the difference, and RowsScrolledOff makes up for it.
    rowsScrolledOff_ -= value - rowCount_;
    rowCount_ = value;
    areaHeight_ = value;
}

// Moves the rows so that the screen's new top edge (which tbSetRowCount then sets) meets
// them as ResizeAroundCursor says: the rows that come or go at the bottom are moved past
// here, the rest is left to the top edge.
void TAdTerminalBuffer::tbResizeRowsAroundCursor(int value) {
    const int last = svRowCount_ - 1;
    if (value < rowCount_) {
        // The blank rows at the bottom, below the cursor, go first: the whole block moves
        // down over them, so the scrollback keeps every row and the screen its top.
        int blank = 0;
        while (blank < rowCount_ - value && last - blank > curRow_ && tbRowBlank(last - blank))
            ++blank;
        if (blank == 0) return;
        tbShiftRows(-blank, 0, last);
        curRow_ += blank;
        tbMarkChanged(ScreenTop(), 0, last, LastCol());
        return;
    }
    // A cursor on the last row gets the scrollback's rows above it, as a smaller screen
    // gave them; any other gets blank rows below it, as a smaller screen took them. The
    // whole block moves up over the oldest rows of the scrollback.
    if (curRow_ == last) return;
    const int added = value - rowCount_;
    tbShiftRows(added, 0, last);
    curRow_ = std::max(0, curRow_ - added);
    tbMarkChanged(svRowCount_ - value, 0, last, LastCol());
}

bool TAdTerminalBuffer::tbRowBlank(int row) const {
    const std::uint8_t* chars = chars_.RowItems(row);
    const int width = chars_.ItemSize();
    for (int i = 0; i < colCount_ * width; i += width) {
        if (chars[i] != defaultChar_ || (width == 2 && chars[i + 1] != 0)) return false;
    }
    return true;
}

void TAdTerminalBuffer::tbSetSVRowCount(int value) {
    if (value == svRowCount_) return;
    if (value < 2) throw Exception("TAdTerminalBuffer.tbSetSVRowCount: new count too small");
    if (scrollRegionActive_) tbSetScrollRegionActive(false);
    if (colCount_ != 0) tbResizeArrays(value, colCount_);  // may throw: nothing changed yet
    if (value < rowCount_) {
        rowsScrolledOff_ -= value - rowCount_;
        rowCount_ = value;
        areaHeight_ = value;
    }
    areaTop_ = value - rowCount_;
    curRow_ = std::max(0, curRow_ + value - svRowCount_);
    svRowCount_ = value;
    if (colCount_ == 0) return;
    tbMarkChanged(ScreenTop(), 0, value - 1, LastCol());
}

void TAdTerminalBuffer::Reset() {
    charAttrs_ = defaultAttrs_;
    foreColor_ = defaultForeColor_;
    backColor_ = defaultBackColor_;
    charSet_ = defaultCharSet_;
    tbSetFill(chars_, defaultChar_);
    tbSetFill(charSets_, defaultCharSet_);
    tbSetFill(attrs_, defaultAttrs_);
    tbSetFill(foreColors_, defaultForeColor_);
    tbSetFill(backColors_, defaultBackColor_);
    ++layout_;
    ++contentResets_;
    for (TadTerminalArray* a : CellArrays()) a->Clear();
    wrapped_.Clear();
    if (unicode_) codeRows_.Clear();
    clusters_.clear();
    clusterIndex_.clear();
    tbSetDefaultTabStops();
    absAddressing_ = true;
    autoWrap_ = true;
    autoWrapDelay_ = true;
    insertMode_ = false;
    newLineMode_ = false;
    tbSetScrollRegionActive(false);
    wrapPending_ = false;
    tbSetCursorRow(1);
    tbSetCursorCol(1);
    tbMarkChanged(ScreenTop(), 0, svRowCount_ - 1, LastCol());
}

// The array reads as many bytes as its item size. 0x20 lies in memory as 20 00 00 00, so a
// one-byte array takes 20 and a two-byte array takes 20 00.
void TAdTerminalBuffer::tbSetFill(TadTerminalArray& array, std::uint32_t value) {
    array.SetFillItem(&value);  // little-endian: the low bytes are the item
}

// ---- cursor ------------------------------------------------------------------

void TAdTerminalBuffer::tbNotifyCursorMoved() {
    // The flag is only read here, not cleared; it stays set until TakeCursorMoved is called.
    if (OnCursorMoved && cursorMoved_) OnCursorMoved(this, CursorRow(), CursorCol());
}

bool TAdTerminalBuffer::TakeCursorMoved() {
    const bool moved = cursorMoved_;
    cursorMoved_ = false;
    return moved;
}

void TAdTerminalBuffer::tbPlaceCol(int col) {
    curCol_ = std::clamp(tbColToIndex(col), 0, std::max(0, tbRowLastCol(curRow_)));
}

void TAdTerminalBuffer::tbPlaceRow(int row) {
    curRow_ = std::clamp(tbRowToIndex(row, absAddressing_), 0, svRowCount_ - 1);
    // In origin mode a VT100 keeps a placed cursor inside the margins.
    if (regionBindsOnlyInside_ && !absAddressing_) curRow_ = std::min(curRow_, AreaBottom());
}

// A pending wrap is dropped even when the column stays the same. After a character in the last
// column, setting that column again makes the next character overwrite it instead of starting a
// new row.
void TAdTerminalBuffer::tbSetCursorCol(int col) {
    wrapPending_ = false;
    if (col == CursorCol()) return;
    tbPlaceCol(col);
    tbMoved();
}

void TAdTerminalBuffer::tbSetCursorRow(int row) {
    wrapPending_ = false;
    if (row == CursorRow()) return;
    tbPlaceRow(row);
    tbMoved();
}

void TAdTerminalBuffer::MoveCursorTo(int row, int col) {
    // One placement, one notification: listeners never see the half-way position.
    wrapPending_ = false;
    bool moved = false;
    if (row != CursorRow()) {
        tbPlaceRow(row);
        moved = true;
    }
    if (col != CursorCol()) {
        tbPlaceCol(col);
        moved = true;
    }
    if (moved) tbMoved();
}

// The move is reported even when the cursor stays on its row, as it does at the bottom, where the
// contents may scroll instead.
void TAdTerminalBuffer::CursorDown(bool scroll) {
    wrapPending_ = false;
    tbStepCursorVert(+1, scroll);
    tbMoved();
}

void TAdTerminalBuffer::CursorUp(bool scroll) {
    wrapPending_ = false;
    tbStepCursorVert(-1, scroll);
    tbMoved();
}

void TAdTerminalBuffer::CursorLeft(bool wrap, bool scroll) {
    wrapPending_ = false;
    tbStepCursorHorz(-1, wrap, scroll);
    tbMoved();
}

void TAdTerminalBuffer::CursorRight(bool wrap, bool scroll) {
    wrapPending_ = false;
    tbStepCursorHorz(+1, wrap, scroll);
    tbMoved();
}

// Stops at the first column: it neither goes back to the row above nor erases the cell.
void TAdTerminalBuffer::Backspace() {
    wrapPending_ = false;
    if (curCol_ > 0) --curCol_;
    tbMoved();
}

void TAdTerminalBuffer::CarriageReturn() {
    wrapPending_ = false;
    if (curCol_ == 0) return;
    curCol_ = 0;
    tbMoved();
}

// In new-line mode the column returns to the start first, so a handler can be told of two moves
// for one line feed.
void TAdTerminalBuffer::LineFeed() {
    wrapPending_ = false;
    if (newLineMode_) CarriageReturn();
    CursorDown(true);
}

void TAdTerminalBuffer::tbStepCursorHorz(int direction, bool wrap, bool scroll) {
    const int last = tbRowLastCol(curRow_);
    if (!wrap) {
        if (direction < 0) {
            if (curCol_ > 0) --curCol_;
        } else if (curCol_ < last) {
            ++curCol_;
        }
        return;
    }
    if (direction < 0) {
        if (curCol_ > 0) {
            --curCol_;
        } else if (tbCursorOutsideArea() && curRow_ < areaTop_) {
            // Above the region: up to the screen's top row, which does not scroll.
            if (curRow_ > ScreenTop()) {
                --curRow_;
                curCol_ = tbRowLastCol(curRow_);
            }
        } else if (curRow_ > areaTop_) {
            --curRow_;
            curCol_ = tbRowLastCol(curRow_);
        } else if (scroll) {
            tbShiftRows(-1, areaTop_, AreaBottom());
            tbMarkArea();
            curCol_ = tbRowLastCol(curRow_);
        }
        return;
    }
    if (curCol_ < last) {
        ++curCol_;
    } else if (tbCursorOutsideArea() && curRow_ > AreaBottom()) {
        // Below the region: down to the screen's last row, where the line starts over.
        if (curRow_ < svRowCount_ - 1) ++curRow_;
        curCol_ = 0;
    } else if (curRow_ < AreaBottom()) {
        ++curRow_;
        curCol_ = 0;
    } else if (scroll) {
        tbScrollUp();
        curCol_ = 0;
    }
}

void TAdTerminalBuffer::tbStepCursorVert(int direction, bool scroll) {
    if (tbCursorOutsideArea()) {
        // Above the region a step up stops at the screen's top, below it a step down at
        // the screen's bottom, and neither scrolls; a step towards the region enters it.
        if (direction < 0 && curRow_ < areaTop_) {
            if (curRow_ > ScreenTop()) --curRow_;
            return;
        }
        if (direction > 0 && curRow_ > AreaBottom()) {
            if (curRow_ < svRowCount_ - 1) ++curRow_;
            return;
        }
    }
    if (direction < 0) {
        if (curRow_ > areaTop_) {
            --curRow_;
        } else if (scroll) {
            tbShiftRows(-1, areaTop_, AreaBottom());
            tbMarkArea();
        }
        return;
    }
    if (curRow_ < AreaBottom()) {
        ++curRow_;
    } else if (scroll) {
        // Without a region the whole block scrolls: the screen's top row becomes
        // the newest scrollback row.
        tbScrollUp();
    }
}

void TAdTerminalBuffer::tbScrollUp() {
    const bool wholeBlock = !scrollRegionActive_ && !scrollbackKept_;
    tbShiftRows(+1, wholeBlock ? 0 : areaTop_, AreaBottom());
    if (!trackScrolls_ || !wholeBlock || AreaBottom() != svRowCount_ - 1) {
        tbMarkArea();
        return;
    }
    // Every row moved up one, changes waiting included; only the new last row is new.
    ++scrolledRows_;
    if (changed_) {
        --changed_->Top;
        --changed_->Bottom;
        if (changed_->Top < 1) changed_->Top = 1;
        if (changed_->Bottom < changed_->Top) {
            RectPool().Give(changed_);
            changed_ = nullptr;
        }
    }
    tbMarkChanged(AreaBottom(), 0, AreaBottom(), LastCol());
}

void TAdTerminalBuffer::tbShiftRows(int count, int fromRow, int toRow) {
    ++layout_;
    for (TadTerminalArray* a : CellArrays()) a->ShiftRows(count, fromRow, toRow);
    wrapped_.ShiftRows(count, fromRow, toRow);
    if (std::min(fromRow, toRow) == 0 && std::max(fromRow, toRow) == svRowCount_ - 1)
        rowsScrolledOff_ += count;
    if (unicode_) codeRows_.ShiftRows(count, fromRow, toRow);
    if (OnRowsScrolled)
        OnRowsScrolled(this, count, fromRow - ScreenTop() + 1, toRow - ScreenTop() + 1);
}

// ---- writing -----------------------------------------------------------------

void TAdTerminalBuffer::tbWrapToNextRow() {
    const int row = curRow_;
    const std::uint32_t layout = layout_;
    const bool leaves = autoWrap_ && curCol_ >= tbRowLastCol(row);
    if (leaves) tbSetRowWrapped(row, true);
    CursorRight(autoWrap_, true);
    // Below a region that binds only inside, the last row starts over in itself.
    if (leaves && layout == layout_ && curRow_ == row) tbSetRowWrapped(row, false);
}

void TAdTerminalBuffer::WriteChar(std::uint8_t ch) {
    if (wrapPending_) tbWrapToNextRow();
    const int row = curRow_;
    const int col = curCol_;
    if (insertMode_) {
        // The wide character pushed off the end of the row goes whole.
        tbSplitWideAt(row, col);
        tbSplitWideAt(row, colCount_ - 1);
        for (TadTerminalArray* a : CellArrays()) a->OpenItems(1, row, col);
        tbDropHiddenCells(row);
    }
    if (tbRowHasCodes(row)) {
        if (!insertMode_) {
            tbSplitWideAt(row, col);
            tbSplitWideAt(row, col + 1);
        }
        tbRowCodes(row)[col] = 0;
    }
    // The arrays always have a block here: the constructor sized them.
    if (chars_.ItemSize() == 1) {
        chars_.RowItems(row)[col] = ch;
    } else {
        const std::uint16_t wide = ch;
        std::memcpy(chars_.RowItems(row) + 2 * col, &wide, 2);
    }
    charSets_.RowItems(row)[col] = charSet_;
    attrs_.RowItems(row)[col] = charAttrs_;
    std::memcpy(foreColors_.RowItems(row) + 4 * col, &foreColor_, 4);
    std::memcpy(backColors_.RowItems(row) + 4 * col, &backColor_, 4);
    if (insertMode_) {
        tbMarkChanged(row, col, row, LastCol());
    } else {
        tbMarkCell(row, col);
    }
    // The row's end is written afresh (or pushed out): it goes on only if a wrap follows.
    if (insertMode_ || col >= tbRowLastCol(row)) tbSetRowWrapped(row, false);
    if (autoWrapDelay_ && tbCursorAtRightEdge()) {
        wrapPending_ = true;
    } else if (curCol_ < tbRowLastCol(row)) {
        ++curCol_;  // CursorRight's step inside the row, whatever the wrap mode
        tbMoved();
    } else {
        tbWrapToNextRow();
    }
}

void TAdTerminalBuffer::WriteChars(const std::uint8_t* text, int count) {
    int i = 0;
    while (i < count) {
        // Only the plain case is written here: one-byte cells, no insert mode, no wrap
        // pending and the cursor short of the last column, where WriteChar stores the
        // cell and steps right. Everything else goes through WriteChar itself.
        const int row = curRow_;
        const int last = tbRowLastCol(row);
        if (wrapPending_ || insertMode_ || chars_.ItemSize() != 1 || curCol_ >= last) {
            WriteChar(text[i++]);
            continue;
        }
        const std::uint32_t layout = layout_;
        std::uint8_t* chars = chars_.RowItems(row);
        std::uint8_t* sets = charSets_.RowItems(row);
        std::uint8_t* attrs = attrs_.RowItems(row);
        std::uint8_t* fores = foreColors_.RowItems(row);
        std::uint8_t* backs = backColors_.RowItems(row);
        // Every step is reported to a handler that wants them; otherwise only the first
        // step and, once the rest of the stretch short of the last column is written at
        // once (with the cells and the changed rectangle the steps would leave), the last.
        const bool everyStep = OnCursorMoved && (!EveryCursorStepWanted || EveryCursorStepWanted());
        // The cursor-moved handler may run any code: writing goes on only while the rows
        // have not moved and the cursor is still short of the last column in this row.
        const auto stillInRow = [&] {
            return i < count && layout == layout_ && curRow_ == row && curCol_ < last &&
                   !wrapPending_ && !insertMode_ && last == tbRowLastCol(row);
        };
        do {
            const int col = curCol_;
            if (tbRowHasCodes(row)) {
                tbSplitWideAt(row, col);
                tbSplitWideAt(row, col + 1);
                tbRowCodes(row)[col] = 0;
            }
            chars[col] = text[i++];
            sets[col] = charSet_;
            attrs[col] = charAttrs_;
            std::memcpy(fores + 4 * col, &foreColor_, 4);
            std::memcpy(backs + 4 * col, &backColor_, 4);
            tbMarkCell(row, col);
            curCol_ = col + 1;
            tbMoved();
        } while (everyStep && stillInRow());
        if (everyStep || !stillInRow()) continue;
        const int from = curCol_;
        const int n = std::min(count - i, last - from);
        const auto items = static_cast<std::size_t>(n);
        if (tbRowHasCodes(row)) {
            tbSplitWideAt(row, from);
            tbSplitWideAt(row, from + n);
            std::fill_n(tbRowCodes(row) + from, items, 0u);
        }
        std::memcpy(chars + from, text + i, items);
        std::memset(sets + from, charSet_, items);
        std::memset(attrs + from, charAttrs_, items);
        std::fill_n(reinterpret_cast<TColor*>(fores) + from, items, foreColor_);
        std::fill_n(reinterpret_cast<TColor*>(backs) + from, items, backColor_);
        tbMarkChanged(row, from, row, from + n - 1);
        curCol_ = from + n;
        i += n;
        tbMoved();
    }
}

void TAdTerminalBuffer::WriteString(std::string_view s) {
    // The view carries its length, so zero bytes inside it are written like any others. The cast
    // keeps bytes above 0x7F in the range 0x80 to 0xFF.
    for (char c : s) WriteChar(static_cast<std::uint8_t>(c));
}

// ---- reading -----------------------------------------------------------------

const std::uint8_t* TAdTerminalBuffer::RowChars(int row) const {
    return ScreenRowItems<std::uint8_t>(chars_, row);
}
const std::uint8_t* TAdTerminalBuffer::RowCharSets(int row) const {
    return ScreenRowItems<std::uint8_t>(charSets_, row);
}
const TAdTerminalCharAttrs* TAdTerminalBuffer::RowAttrs(int row) const {
    return ScreenRowItems<TAdTerminalCharAttrs>(attrs_, row);
}
const TColor* TAdTerminalBuffer::RowForeColors(int row) const {
    return ScreenRowItems<TColor>(foreColors_, row);
}
const TColor* TAdTerminalBuffer::RowBackColors(int row) const {
    return ScreenRowItems<TColor>(backColors_, row);
}
bool TAdTerminalBuffer::RowWrapped(int row) const {
    const int index = row - 1 + ScreenTop();
    if (index < 0 || index >= svRowCount_) return false;
    return wrapped_.RowItems(index)[0] != 0;
}

// ---- changed rectangles ------------------------------------------------------

void TAdTerminalBuffer::tbMarkChanged(int fromRow, int fromCol, int toRow, int toCol) {
    // Turns block indexes into screen positions counted from 1, both ends included. With the
    // screen top at 176, rows 176 to 199 and columns 0 to 79 become 1 to 24 and 1 to 80.
    const int top = fromRow - ScreenTop() + 1;
    const int bottom = toRow - ScreenTop() + 1;
    const int left = fromCol + 1;
    const int right = toCol + 1;
    if (!changed_) {
        changed_ = RectPool().Take();
        changed_->Left = left;
        changed_->Top = top;
        changed_->Right = right;
        changed_->Bottom = bottom;
    } else {
        // There is one rectangle for all pending changes, so it may cover unchanged cells: marking
        // two opposite corners marks the whole screen.
        changed_->Left = std::min(changed_->Left, left);
        changed_->Top = std::min(changed_->Top, top);
        changed_->Right = std::max(changed_->Right, right);
        changed_->Bottom = std::max(changed_->Bottom, bottom);
    }
    // One message stands for all changes until TakeChangedRect runs, so a burst of writing does
    // not flood the queue. Without a window the changes are still collected.
    if (window_ != 0 && !changedPosted_) {
        changedPosted_ = true;
        PostMessage(window_, WM_TERMCHANGED, 0, 0);
    }
}

void TAdTerminalBuffer::PostTermChanged(HWND window) {
    if (window == 0 || changedPosted_) return;
    changedPosted_ = true;
    PostMessage(window, WM_TERMCHANGED, 0, 1);
}

void TAdTerminalBuffer::SetTrackScrolls(bool on) {
    trackScrolls_ = on;
    if (!on && std::exchange(scrolledRows_, 0) > 0) tbMarkArea();
}

int TAdTerminalBuffer::TakeScrolledRows() {
    return std::exchange(scrolledRows_, 0);
}

bool TAdTerminalBuffer::TakeChangedRect(TRect& rect) {
    // Cleared even when there is nothing to take; otherwise later changes would post no message.
    changedPosted_ = false;
    if (!changed_) return false;
    rect = TRect{changed_->Left, changed_->Top, changed_->Right, changed_->Bottom};
    RectPool().Give(changed_);
    changed_ = nullptr;
    return true;
}

void TAdTerminalBuffer::AttachWindow(HWND window) {
    window_ = window;
    // A message posted for an earlier window must not hold back the first one for this window.
    // Changes already collected are announced with the next mark.
    changedPosted_ = false;
}

void TAdTerminalBuffer::DetachWindow() {
    window_ = 0;
    changedPosted_ = false;
}

}  // namespace velmora
