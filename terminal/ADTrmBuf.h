// The screen model: a rectangular cell array (TadTerminalArray) and the terminal
// buffer built from five of them (TAdTerminalBuffer): characters, character-set
// numbers, attribute sets, foreground and background colours, with the screen at
// the bottom of a taller block whose upper rows are the scrollback.
//
// Threading: everything here belongs to the GUI thread (the emulators write, the
// terminal control reads while painting). Nothing locks, except the process-wide
// pool of changed-rectangle records, which takes a short lock so that buffers on
// different threads (tests, tools) stay safe.
//
// Rows move by order, not by contents: each cell array keeps one allocation and a
// table that says which stored row is shown at each row index. Scrolling the whole
// block (a line feed at the bottom of a full scrollback) turns the table like a
// ring and costs the same with 200 rows as with 10,000. A row stays contiguous, so
// GetItemPtr and the row readers hand out plain pointers as before; cells past
// ColCount travel with their row.
//
// Unicode cells: a buffer whose UnicodeCells is on keeps a sixth array of one 32-bit
// code per cell (the layout below); in 8-bit cells, the default, that array has no
// block and the five arrays are all there is, as before. A code of 0 says the cell shows
// its byte from the characters array as an 8-bit cell does (ASCII, and the bytes that
// were not UTF-8 in Auto mode), so plain ASCII costs the same in both kinds of cell.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Types.h"

namespace velmora {

// Cell attributes, one bit each (the bit numbers are part of the stored cells).
using TAdTerminalCharAttrs = std::uint8_t;
enum TAdTerminalCharAttr : std::uint8_t {
    tcaBold = 0x01,
    tcaUnderline = 0x02,
    tcaStrikethrough = 0x04,
    tcaBlink = 0x08,
    tcaReverse = 0x10,
    tcaInvisible = 0x20,
    tcaSelected = 0x40,
    tcaItalic = 0x80,
};

constexpr UINT WM_TERMCHANGED = 0x7E8A;

// The code of a Unicode cell. 0: the cell shows its byte (RowChars) as an 8-bit cell.
// Otherwise the low 21 bits hold the character, or, with kCellCluster, the low 24 bits
// index the buffer's store of characters with the marks that joined them.
constexpr std::uint32_t kCellScalarMask = 0x1FFFFF;
constexpr std::uint32_t kCellClusterIndexMask = 0xFFFFFF;
// The right half of a wide character: it shows nothing of its own.
constexpr std::uint32_t kCellContinuation = 1u << 29;
// The left half of a wide character; the next cell is its continuation.
constexpr std::uint32_t kCellWideLead = 1u << 30;
constexpr std::uint32_t kCellCluster = 1u << 31;

// A block of fixed-size items (1, 2 or 4 bytes) addressed by (row, column), both
// 0-based. Callers keep rows in 0..RowCount-1 and columns in 0..ColCount-1; no
// operation checks them.
class TadTerminalArray {
  public:
    // Any item size other than 1, 2 or 4 gives 1.
    explicit TadTerminalArray(int itemSize);
    ~TadTerminalArray();
    TadTerminalArray(const TadTerminalArray&) = delete;
    TadTerminalArray& operator=(const TadTerminalArray&) = delete;
    TadTerminalArray(TadTerminalArray&&) = default;
    TadTerminalArray& operator=(TadTerminalArray&&) = default;

    int ItemSize() const { return itemSize_; }
    int ColCount() const { return colCount_; }
    void SetColCount(int value);
    int RowCount() const { return rowCount_; }
    void SetRowCount(int value);
    // Items allocated per row; -1 until the first allocation derives it.
    int RowWidth() const { return rowWidth_; }
    std::uint32_t FillItem() const { return fillItem_; }
    // Copies ItemSize bytes from item, zero-extended.
    void SetFillItem(const void* item);

    void Clear();
    void FillItems(int row, int fromCol, int toCol);
    void RemoveItems(int count, int row, int col);
    void OpenItems(int count, int row, int col);
    void PutItems(const void* source, int count, int row, int col);
    // Null when no block has been allocated yet.
    void* GetItemPtr(int row, int col);
    // The first item of a row (GetItemPtr(row, 0) without the checks): for callers
    // that know a block exists and the item size, on hot paths.
    std::uint8_t* RowItems(int row) const { return taRow(row); }
    void ReplaceValue(const void* oldItem, const void* newItem);
    // Count > 0 moves contents towards row 0, Count < 0 away from it; the rows
    // vacated are filled. Bounds are swapped when EndRow < StartRow.
    void ShiftRows(int count, int startRow, int endRow);
    // Off: ShiftRows leaves the vacated rows as they were, for an array whose owner keeps
    // track of which rows are blank another way.
    void SetFillOnShift(bool on) { fillOnShift_ = on; }

  private:
    void taResize(int newRows, int newCols, int newWidth);
    void taFillRows(std::uint8_t* block, int width, int fromRow, int toRow) const;
    void taFillSpan(std::uint8_t* at, int items) const;
    int taDeriveWidth(int cols) const;
    // The stored row shown at row index `row`.
    int taSlot(int row) const {
        int i = base_ + row;
        if (i >= rowCount_) i -= rowCount_;
        return order_[static_cast<std::size_t>(i)];
    }
    std::uint8_t* taRow(int row) const {
        return block_.get() + static_cast<std::size_t>(taSlot(row)) *
                                  static_cast<std::size_t>(rowWidth_) *
                                  static_cast<std::size_t>(itemSize_);
    }
    void taFillRow(int row) const { taFillSpan(taRow(row), rowWidth_); }

    int itemSize_;
    int colCount_ = 0;
    int rowCount_ = 0;
    int rowWidth_ = -1;
    std::uint32_t fillItem_ = 0;
    std::unique_ptr<std::uint8_t[]> block_;
    // Row order: row index r shows stored row order_[(base_ + r) mod RowCount].
    std::vector<std::int32_t> order_;
    int base_ = 0;
    std::vector<std::int32_t> scratch_;  // reused by partial shifts that wrap the ring
    bool fillOnShift_ = true;
};

// A changed-rectangle record (pooled process-wide; see TakeChangedRect).
struct TAdChangedRectNode {
    TAdChangedRectNode* Next = nullptr;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
};

// Which rows hold only half as many characters as the screen is wide (a VT100's
// double-width and double-height lines). The buffer asks IsHalfWidth only while
// AnyHalfWidth() is true, which costs it one load on its hot paths; whoever
// implements it keeps halfWidthCount_ at the number of such rows (0 or not is what
// counts).
class TAdHalfWidthRows {
  public:
    bool AnyHalfWidth() const { return halfWidthCount_ != 0; }
    // Row in screen coordinates: 1 is the screen's top row, 0 and below the scrollback.
    virtual bool IsHalfWidth(int row) = 0;

  protected:
    ~TAdHalfWidthRows() = default;
    int halfWidthCount_ = 0;
};

class TAdTerminalBuffer {
  public:
    using TCursorMovedEvent = std::function<void(TAdTerminalBuffer* sender, int row, int col)>;
    using TRowsScrolledEvent =
        std::function<void(TAdTerminalBuffer* sender, int count, int top, int bottom)>;

    // useWideChars selects 2-byte character cells; every emulator passes false.
    explicit TAdTerminalBuffer(bool useWideChars = false);
    ~TAdTerminalBuffer();
    TAdTerminalBuffer(const TAdTerminalBuffer&) = delete;
    TAdTerminalBuffer& operator=(const TAdTerminalBuffer&) = delete;

    // Sizes. Each raises Exception("TAdTerminalBuffer.tbSet...: new count too
    // small") for a count below 2 and leaves the buffer unchanged.
    int ColCount() const { return colCount_; }
    int RowCount() const { return rowCount_; }
    int SVRowCount() const { return svRowCount_; }
    void tbSetColCount(int value);
    void tbSetRowCount(int value);
    void tbSetSVRowCount(int value);
    void Reset();

    // Cursor, public 1-based coordinates per AbsAddressing.
    int CursorCol() const { return tbIndexToCol(curCol_); }
    int CursorRow() const { return tbIndexToRow(curRow_, absAddressing_); }
    void tbSetCursorCol(int col);
    void tbSetCursorRow(int row);
    void MoveCursorTo(int row, int col);
    void CursorDown(bool scroll);
    void CursorUp(bool scroll);
    void CursorLeft(bool wrap, bool scroll);
    void CursorRight(bool wrap, bool scroll);
    void Backspace();
    void CarriageReturn();
    void LineFeed();
    void TabHorz();
    void BackTabHorz();
    void TabVert();
    void BackTabVert();
    int OriginCol() const { return 1; }
    int OriginRow() const { return areaTop_ - ScreenTop() + 1; }
    bool TakeCursorMoved();
    bool WrapPending() const { return wrapPending_; }

    // Writing, erasing, inserting, deleting (at the cursor).
    void WriteChar(std::uint8_t ch);
    // WriteChar for each character in turn, with the same cells and cursor steps, and the
    // same cursor-moved reports unless EveryCursorStepWanted says otherwise; a stretch
    // inside one row is written without looking its row up again for every character.
    void WriteChars(const std::uint8_t* text, int count);
    void WriteString(std::string_view s);
    // A decoded character. In Unicode cells: ASCII as WriteChar; a wide character in two
    // cells (wrapping first when it would start in the last column with AutoWrap on,
    // over the last two columns with it off); a character of width 0 joins the cell
    // before the cursor (up to kMaxMarksPerCell marks; further ones are dropped). In
    // 8-bit cells a character above 0xFF is written as '?'.
    void WriteCodePoint(char32_t ch);
    void EraseChars(int count);
    void EraseToEOL();
    void EraseFromBOL();
    void EraseLine();
    void EraseToEOW();
    void EraseFromBOW();
    void EraseScreen();
    void EraseAll();
    void DeleteChars(int count);
    void InsertChars(int count);
    void DeleteLines(int count);
    void InsertLines(int count);

    // Tab stops, scroll region, modes.
    void SetHorzTabStop();
    void ClearHorzTabStop();
    void ClearAllHorzTabStops();
    void SetVertTabStop();
    void ClearVertTabStop();
    void ClearAllVertTabStops();
    void SetScrollRegion(int top, int bottom);
    bool ScrollRegionActive() const { return scrollRegionActive_; }
    void tbSetScrollRegionActive(bool on);
    bool AbsAddressing() const { return absAddressing_; }
    void SetAbsAddressing(bool v) { absAddressing_ = v; }
    bool AutoWrap() const { return autoWrap_; }
    void SetAutoWrap(bool v) { autoWrap_ = v; }
    bool AutoWrapDelay() const { return autoWrapDelay_; }
    void SetAutoWrapDelay(bool v) { autoWrapDelay_ = v; }
    bool InsertMode() const { return insertMode_; }
    void SetInsertMode(bool v) { insertMode_ = v; }
    bool NewLineMode() const { return newLineMode_; }
    void SetNewLineMode(bool v) { newLineMode_ = v; }
    // While set, nothing enters the scrollback: a line feed at the bottom of the whole
    // screen drops its top row, and erasing the screen blanks it in place (an alternate
    // screen, whose rows are no history).
    bool ScrollbackKept() const { return scrollbackKept_; }
    void SetScrollbackKept(bool v) { scrollbackKept_ = v; }

    // Pen and defaults.
    TAdTerminalCharAttrs CharAttrs() const { return charAttrs_; }
    void tbSetCharAttrs(TAdTerminalCharAttrs attrs);
    TColor ForeColor() const { return foreColor_; }
    void tbSetForeColor(TColor color);
    TColor BackColor() const { return backColor_; }
    void tbSetBackColor(TColor color);
    std::uint8_t CharSet() const { return charSet_; }
    void tbSetCharSet(std::uint8_t value);
    std::uint8_t DefaultChar() const { return defaultChar_; }
    void tbSetDefaultChar(std::uint8_t ch);
    TAdTerminalCharAttrs DefaultAttrs() const { return defaultAttrs_; }
    void SetDefaultAttrs(TAdTerminalCharAttrs v) {
        defaultAttrs_ = v;
        if (!blankWithPenAttrs_) tbSetFill(attrs_, v);
    }
    // Whether the cells that erasing, inserting, deleting and scrolling blank take the
    // pen's attributes (true, the default) or the default ones (false: a VT100 erases to
    // blanks of normal rendition whatever the pen holds). Colours follow the pen either way.
    bool BlankWithPenAttrs() const { return blankWithPenAttrs_; }
    void SetBlankWithPenAttrs(bool value);
    // Whether the scroll region bounds only a cursor inside it (true: as on a VT100,
    // whose margins hold a cursor that is between them and nothing else) or every
    // cursor (false, the default). When true, a cursor above or below the region
    // steps up and down as far as the screen's edges and never scrolls the region
    // (LF, IND and RI, an autowrap, CUU and CUD from there); InsertLines and
    // DeleteLines do nothing there; and with AbsAddressing off a placed row stops
    // at the region's bottom.
    bool RegionBindsOnlyInside() const { return regionBindsOnlyInside_; }
    void SetRegionBindsOnlyInside(bool value) { regionBindsOnlyInside_ = value; }
    // The rows of half width (see TAdHalfWidthRows), or nullptr: every row is as wide
    // as the screen. On a half-width row writing, autowrap, tabs and cursor moves stop
    // at column ColCount / 2, and cells pushed past it by insertion are lost.
    void SetHalfWidthRows(TAdHalfWidthRows* rows) { halfWidthRows_ = rows; }
    // A row's width changed (its line attribute): when it is now of half width, its
    // cells past the half are blanked and a cursor there moves to its last column.
    void RowWidthChanged(int row);
    // How a change of RowCount meets the rows (false, the default: the screen's top
    // edge moves, taking rows from the scrollback or handing them to it). When true,
    // as in a terminal window that is resized, rows come and go at the bottom where
    // they can: a smaller screen first drops the blank rows below the cursor and only
    // then hands its top rows to the scrollback; a larger one takes rows back from the
    // scrollback when the cursor is on the last row (where a smaller one gave them)
    // and otherwise adds blank rows at the bottom. Growing and shrinking back so
    // leaves the screen as it was.
    bool ResizeAroundCursor() const { return resizeAroundCursor_; }
    void SetResizeAroundCursor(bool value) { resizeAroundCursor_ = value; }
    std::uint8_t DefaultCharSet() const { return defaultCharSet_; }
    void SetDefaultCharSet(std::uint8_t v) { defaultCharSet_ = v; }
    TColor DefaultForeColor() const { return defaultForeColor_; }
    void tbSetDefaultForeColor(TColor color);
    TColor DefaultBackColor() const { return defaultBackColor_; }
    void tbSetDefaultBackColor(TColor color);

    // Reading for display. Row in screen coordinates whatever AbsAddressing says:
    // 1..RowCount the screen, 0 and below the scrollback. ColCount cells follow.
    const std::uint8_t* RowChars(int row) const;
    const std::uint8_t* RowCharSets(int row) const;
    const TAdTerminalCharAttrs* RowAttrs(int row) const;
    const TColor* RowForeColors(int row) const;
    const TColor* RowBackColors(int row) const;
    // Whether a row's text goes on in the row below: autowrap carried it there. Rows as
    // RowChars. Scrolling takes the mark along with its row, into the scrollback too;
    // whatever changes the row's last cell other than that wrap (erasing, inserting,
    // deleting, writing into it afresh) ends it, so a row that was rewritten after a
    // wrap reads as a line of its own. A change of ColCount ends every row's.
    bool RowWrapped(int row) const;
    // Rows the whole block has moved up since the buffer was made (down counts back):
    // a row's index plus this stays the same however far the row has scrolled, which
    // lets a reader hold on to a row of the scrollback while output arrives.
    std::int64_t RowsScrolledOff() const { return rowsScrolledOff_; }
    // Counts the times the scrollback's rows were changed in place: cleared (Reset,
    // EraseAll) or cut to another width. A reader that keeps what it read of the
    // scrollback reads it again when this changes.
    std::uint32_t ContentResets() const { return contentResets_; }

    // Unicode cells: switching them on adds the code array (every cell 0: the bytes
    // stay as they are); switching them off drops it and frees its memory.
    static constexpr int kMaxMarksPerCell = 3;  // more than any script stacks in practice
    bool UnicodeCells() const { return unicode_; }
    void SetUnicodeCells(bool on);
    // The codes of a row (coordinates as RowChars); null in 8-bit cells.
    const std::uint32_t* RowCodes(int row) const;
    // The characters a non-zero code stands for: one character, or a base with its
    // marks; nothing for a continuation.
    std::u32string CodeCharacters(std::uint32_t code) const;
    // The characters of cells fromCol..toCol (1-based, clipped to the row) of a row as
    // UTF-8: a wide character once (from either half), marks after their base, an 8-bit
    // cell's byte as the Latin-1 character of that number.
    std::string RowTextUtf8(int row, int fromCol, int toCol) const;
    // Widens fromCol..toCol (1-based) of a row so that it holds no half of a wide
    // character: painting, selection and copying treat the two cells as one.
    void WidenToCharacters(int row, int& fromCol, int& toCol) const;

    // Changed rectangles (public screen coordinates, inclusive). Changes are merged
    // as they are recorded into one bounding rectangle, which is what a taker of
    // the list would get anyway.
    bool HasChanges() const { return changed_ != nullptr; }
    bool TakeChangedRect(TRect& rect);
    // Scroll tracking, for a painter that moves the pixels it has already drawn: on,
    // a scroll of the whole screen into the scrollback is counted instead of marking
    // every row changed, and the waiting changes move up with their rows, so that
    // the changed rectangle holds only what is new. TakeScrolledRows gives the rows
    // scrolled since it was last called (take it before the changed rectangle). Off
    // (the default), every scroll marks the whole area.
    void SetTrackScrolls(bool on);
    // Marks every row of the screen changed (a painter that could not move its pixels
    // paints them all).
    void MarkScreenChanged() { tbMarkChanged(ScreenTop(), 0, svRowCount_ - 1, LastCol()); }
    bool TrackScrolls() const { return trackScrolls_; }
    int TakeScrolledRows();
    // From now on a recorded change posts WM_TERMCHANGED (both parameters 0) to
    // the window. One message is enough for any number of changes: another is
    // posted only once the waiting one is handled, which the window's handler
    // reports with TermChangedHandled() (taking the changes reports it too).
    void AttachWindow(HWND window);
    void DetachWindow();
    HWND AttachedWindow() const { return window_; }
    void TermChangedHandled() { changedPosted_ = false; }
    // Tells the terminal's window of something it paints that is not a change of the
    // cells (the cursor moved): the same one message waiting at most, however often
    // the cursor moves.
    void PostTermChanged(HWND window);

    TCursorMovedEvent OnCursorMoved;
    // Asked by WriteChars for each stretch of text while OnCursorMoved is assigned. False
    // when the handler needs only the stretch's first step and its last, because what it
    // does for the steps between (all along one row, rightwards) the last step leaves the
    // same: the stretch is then written without a report per character. Unassigned, every
    // step is reported. Whoever assigns OnCursorMoved assigns this with it.
    std::function<bool()> EveryCursorStepWanted;
    TRowsScrolledEvent OnRowsScrolled;

  private:
    int ScreenTop() const { return svRowCount_ - rowCount_; }
    int AreaBottom() const { return areaTop_ + areaHeight_ - 1; }
    int LastCol() const { return colCount_ - 1; }
    int tbColToIndex(int col) const { return col - 1; }
    int tbRowToIndex(int row, bool abs) const { return row - 1 + (abs ? ScreenTop() : areaTop_); }
    int tbIndexToCol(int index) const { return index + 1; }
    int tbIndexToRow(int index, bool abs) const {
        return index + 1 - (abs ? ScreenTop() : areaTop_);
    }
    void tbPlaceCol(int col);
    void tbPlaceRow(int row);
    void tbMoved() {
        tbFitCursorToRow();
        cursorMoved_ = true;
        tbNotifyCursorMoved();
    }
    void tbNotifyCursorMoved();
    void tbStepCursorHorz(int direction, bool wrap, bool scroll);
    void tbStepCursorVert(int direction, bool scroll);
    void tbShiftRows(int count, int fromRow, int toRow);
    // The cursor's step down off the area's last row: the area (or the whole block
    // into the scrollback) moves up one row.
    void tbScrollUp();
    void tbMarkChanged(int fromRow, int fromCol, int toRow, int toCol);
    // One cell, on the write path: extends the waiting rectangle in place.
    void tbMarkCell(int row, int col) {
        if (changed_ == nullptr || (window_ != 0 && !changedPosted_)) {
            tbMarkChanged(row, col, row, col);
            return;
        }
        const int r = row - ScreenTop() + 1;
        const int c = col + 1;
        if (r < changed_->Top) changed_->Top = r;
        if (r > changed_->Bottom) changed_->Bottom = r;
        if (c < changed_->Left) changed_->Left = c;
        if (c > changed_->Right) changed_->Right = c;
    }
    void tbMarkArea() { tbMarkChanged(areaTop_, 0, AreaBottom(), LastCol()); }
    void tbBlank(int row, int fromCol, int toCol);
    void tbSetRowWrapped(int row, bool on) { wrapped_.RowItems(row)[0] = on ? 1 : 0; }
    // The autowrap of a character that does not fit: the row is marked as going on in
    // the next when the step really leaves it.
    void tbWrapToNextRow();
    void tbResizeArrays(int rows, int cols);
    bool tbCursorAtRightEdge() const { return curCol_ >= tbRowLastCol(curRow_); }
    // The last column index a row (an array index) can show.
    int tbRowLastCol(int row) const {
        if (halfWidthRows_ == nullptr || !halfWidthRows_->AnyHalfWidth()) return LastCol();
        return halfWidthRows_->IsHalfWidth(row - ScreenTop() + 1) ? colCount_ / 2 - 1 : LastCol();
    }
    // Keeps the cursor on a cell its row shows, after a move to another row.
    void tbFitCursorToRow() {
        if (halfWidthRows_ == nullptr || !halfWidthRows_->AnyHalfWidth()) return;
        curCol_ = std::min(curCol_, tbRowLastCol(curRow_));
    }
    // The cursor is above or below the scrolling area, where RegionBindsOnlyInside frees it.
    bool tbCursorOutsideArea() const {
        return regionBindsOnlyInside_ && (curRow_ < areaTop_ || curRow_ > AreaBottom());
    }
    // Cells pushed past a half-width row's last column are lost.
    void tbDropHiddenCells(int row);
    bool tbRowBlank(int row) const;
    void tbResizeRowsAroundCursor(int value);
    void tbSetDefaultTabStops();
    // A tab's move: the cursor to that column or row, given as the arrays' index.
    void tbMoveToColIndex(int col);
    void tbMoveToRowIndex(int row);
    void tbSetFill(TadTerminalArray& array, std::uint32_t value);
    // Unicode cells: a wide character that straddles the boundary just before `col`
    // (its lead at col-1, its continuation at col) is blanked whole, so that an edit on
    // one side never leaves half of it. Nothing in 8-bit cells.
    void tbSplitWideAt(int row, int col) {
        if (tbRowHasCodes(row) && col > 0 && col < colCount_ &&
            (tbRowCodes(row)[col] & kCellContinuation) != 0)
            tbBlank(row, col - 1, col);
    }
    void tbWriteUnicodeCell(std::uint32_t code, std::uint8_t byte, int width);
    void tbAttachMark(char32_t mark);
    std::uint32_t tbClusterCode(const std::u32string& characters);
    // Whether a row's codes are live. A row that never held a Unicode cell since it was
    // last blanked whole has every code 0 without its codes being stored: ASCII text and
    // line feeds then cost what they cost in 8-bit cells. Its first Unicode cell zeroes
    // the row's codes and marks it (tbLiveCodes).
    bool tbRowHasCodes(int row) const { return unicode_ && codeRows_.RowItems(row)[0] != 0; }
    std::uint32_t* tbRowCodes(int row) const {
        return reinterpret_cast<std::uint32_t*>(codes_.RowItems(row));
    }
    std::uint32_t* tbLiveCodes(int row);

    // The cell arrays, in the order they are shifted: the five of every buffer and, in
    // Unicode cells, the codes.
    TadTerminalArray chars_;
    TadTerminalArray charSets_;
    TadTerminalArray attrs_;
    TadTerminalArray foreColors_;
    TadTerminalArray backColors_;
    // One item per row, not a cell array: 1 while the row's text wraps into the next.
    // It moves with the rows (tbShiftRows, tbResizeArrays) and is cleared with them.
    TadTerminalArray wrapped_{1};
    std::int64_t rowsScrolledOff_ = 0;
    std::uint32_t contentResets_ = 0;
    TadTerminalArray codes_{4};
    // One item per row: 1 when the row's codes are live (see tbRowHasCodes). Shifted with
    // the rows, but not one of the cell arrays: cell edits leave it alone.
    TadTerminalArray codeRows_{1};
    std::vector<std::uint32_t> zeroCodes_;  // what RowCodes gives for a row not live
    struct TCellArrayList {
        std::array<TadTerminalArray*, 6> items;
        std::size_t count;
        TadTerminalArray** begin() { return items.data(); }
        TadTerminalArray** end() { return items.data() + count; }
    };
    // Every edit that moves, opens, fills or resizes cells does it to all arrays alike.
    TCellArrayList CellArrays() const {
        auto* self = const_cast<TAdTerminalBuffer*>(this);
        return {{&self->chars_, &self->charSets_, &self->attrs_, &self->foreColors_,
                 &self->backColors_, &self->codes_},
                unicode_ ? 6u : 5u};
    }
    // The items of screen row `row` (1 = the top of the screen) in one array.
    template <typename Item>
    const Item* ScreenRowItems(const TadTerminalArray& array, int row) const {
        return static_cast<const Item*>(
            const_cast<TadTerminalArray&>(array).GetItemPtr(row - 1 + ScreenTop(), 0));
    }

    int colCount_ = 0;
    int rowCount_ = 0;
    int svRowCount_ = 0;
    int curCol_ = 0;
    int curRow_ = 0;
    bool cursorMoved_ = true;
    bool wrapPending_ = false;

    TAdTerminalCharAttrs charAttrs_ = 0;
    TColor foreColor_ = 0xC0C0C0;
    TColor backColor_ = 0x000000;
    std::uint8_t charSet_ = 0;
    std::uint8_t defaultChar_ = 0x20;
    TAdTerminalCharAttrs defaultAttrs_ = 0;
    std::uint8_t defaultCharSet_ = 0;
    TColor defaultForeColor_ = 0xC0C0C0;
    TColor defaultBackColor_ = 0x000000;

    bool absAddressing_ = true;
    bool autoWrap_ = true;
    bool autoWrapDelay_ = true;
    bool insertMode_ = false;
    bool newLineMode_ = false;
    bool blankWithPenAttrs_ = true;
    bool regionBindsOnlyInside_ = false;
    bool resizeAroundCursor_ = false;
    TAdHalfWidthRows* halfWidthRows_ = nullptr;
    bool scrollRegionActive_ = false;
    bool scrollbackKept_ = false;
    int regionTop_ = 0;
    int regionBottom_ = 0;
    int areaTop_ = 0;
    int areaHeight_ = 0;

    std::vector<bool> horzTabStops_;
    std::vector<bool> vertTabStops_;

    TAdChangedRectNode* changed_ = nullptr;  // the running bounding rectangle, pooled
    HWND window_ = 0;
    bool changedPosted_ = false;
    bool trackScrolls_ = false;
    int scrolledRows_ = 0;  // whole-screen scrolls since TakeScrolledRows, while tracked
    // Counts the operations that move rows in the cell arrays or reallocate them, so
    // WriteChars knows its row pointers still hold after a cursor-moved handler ran.
    std::uint32_t layout_ = 0;

    bool unicode_ = false;
    // Characters with their marks, each stored once: cells hold an index.
    std::vector<std::u32string> clusters_;
    std::unordered_map<std::u32string, std::uint32_t> clusterIndex_;
};

}  // namespace velmora
