// TadTerminalArray: one allocation of rows of fixed-size items, with a row-order
// table so that scrolling turns indices instead of moving cells.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Exceptions.h"
#include "terminal/ADTrmBuf.h"

namespace velmora {

// Setters size the block, row edits find their row through taRow and move or fill items inside it,
// and ShiftRows reorders the table before blanking the rows it vacated. The block, order_, base_
// and rowWidth_ have to change together, because taRow computes each address from them. No block
// exists until both the row count and the width are nonzero, and edits made before then do
// nothing. Vacated cells take the fill item as it stands at that moment, so it must be set
// beforehand.
TadTerminalArray::TadTerminalArray(int itemSize)
    : itemSize_(itemSize == 1 || itemSize == 2 || itemSize == 4 ? itemSize : 1) {}

TadTerminalArray::~TadTerminalArray() = default;

int TadTerminalArray::taDeriveWidth(int cols) const {
    // Every row starts on a 4-byte boundary, so fills of small items can run as
    // wide stores.
    switch (itemSize_) {
        case 1:
            return (cols + 3) & ~3;
        case 2:
            return (cols + 1) & ~1;
        default:
            return cols;
    }
}

void TadTerminalArray::SetColCount(int value) {
    if (value == colCount_) return;
    // The -1 asks for a newly derived width. colCount_ is assigned afterwards because taResize
    // still needs the old count to know how much of each row to copy, and a throw then leaves it
    // unchanged.
    taResize(rowCount_, value, -1);
    colCount_ = value;
}

void TadTerminalArray::SetRowCount(int value) {
    if (value == rowCount_) return;
    taResize(value, colCount_, rowWidth_);
    rowCount_ = value;
}

void TadTerminalArray::SetFillItem(const void* item) {
    std::uint32_t v = 0;
    std::memcpy(&v, item, static_cast<std::size_t>(itemSize_));
    fillItem_ = v;
}

void TadTerminalArray::taFillSpan(std::uint8_t* at, int items) const {
    if (items <= 0) return;
    switch (itemSize_) {
        case 1:
            std::memset(at, static_cast<int>(fillItem_ & 0xFF), static_cast<std::size_t>(items));
            break;
        case 2: {
            const auto v = static_cast<std::uint16_t>(fillItem_);
            auto* p = reinterpret_cast<std::uint16_t*>(at);
            std::fill(p, p + items, v);
            break;
        }
        default: {
            auto* p = reinterpret_cast<std::uint32_t*>(at);
            std::fill(p, p + items, fillItem_);
            break;
        }
    }
}

// Rows here are stored rows, not row indices, and toRow is inclusive. Skipping the order table is
// right only for whole blocks, where the order makes no difference.
void TadTerminalArray::taFillRows(std::uint8_t* block, int width, int fromRow, int toRow) const {
    taFillSpan(block + static_cast<std::size_t>(fromRow) * width * itemSize_,
               (toRow - fromRow + 1) * width);
}

void TadTerminalArray::taResize(int newRows, int newCols, int newWidth) {
    if (newWidth == -1) newWidth = taDeriveWidth(newCols);
    if (newRows == 0 || newWidth == 0) return;
    // With 1-byte items, 77 to 80 columns all give a width of 80, so moving between those counts
    // keeps the block as it is.
    if (newRows == rowCount_ && newWidth == rowWidth_) return;

    // Allocate everything first: a failure leaves the array as it was.
    const std::size_t bytes = static_cast<std::size_t>(newRows) * newWidth * itemSize_;
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[bytes]);
    if (!block) throw EOutOfMemory();
    std::vector<std::int32_t> order(static_cast<std::size_t>(newRows));
    for (int i = 0; i < newRows; ++i) order[static_cast<std::size_t>(i)] = i;

    // Filling before copying gives the fill item to whatever the copy doesn't reach: rows added at
    // the top, columns added at the right and the padding.
    taFillRows(block.get(), newWidth, 0, newRows - 1);
    if (block_) {
        // Rows are anchored at the bottom: the last rows of the old block become
        // the last rows of the new one.
        const int rows = std::min(newRows, rowCount_);
        const int cols = std::min(colCount_, newCols);
        if (cols > 0) {
            // Growing from 3 rows to 5 puts old rows 2, 1, 0 at 4, 3, 2 and leaves 0 and 1 blank;
            // shrinking from 5 to 3 keeps old rows 2 to 4.
            for (int i = 1; i <= rows; ++i) {
                std::memcpy(
                    block.get() + static_cast<std::size_t>(newRows - i) * newWidth * itemSize_,
                    taRow(rowCount_ - i), static_cast<std::size_t>(cols) * itemSize_);
            }
        }
    }
    block_ = std::move(block);
    order_ = std::move(order);
    // The copy read the rows in shown order, so the new table starts unturned.
    base_ = 0;
    rowWidth_ = newWidth;
}

void TadTerminalArray::Clear() {
    if (!block_) return;
    taFillRows(block_.get(), rowWidth_, 0, rowCount_ - 1);
}

void TadTerminalArray::FillItems(int row, int fromCol, int toCol) {
    if (!block_ || toCol < fromCol) return;
    taFillSpan(taRow(row) + static_cast<std::size_t>(fromCol) * itemSize_, toCol - fromCol + 1);
}

void TadTerminalArray::RemoveItems(int count, int row, int col) {
    if (!block_) return;
    const int n = std::min(count, colCount_ - col);
    if (n <= 0) return;
    std::uint8_t* p = taRow(row);
    // With 10 columns, removing 3 at column 4 moves items 7..9 to 4..6 and fills 7..9. The ranges
    // can overlap, hence memmove.
    std::memmove(p + static_cast<std::size_t>(col) * itemSize_,
                 p + static_cast<std::size_t>(col + n) * itemSize_,
                 static_cast<std::size_t>(colCount_ - col - n) * itemSize_);
    taFillSpan(p + static_cast<std::size_t>(colCount_ - n) * itemSize_, n);
}

void TadTerminalArray::OpenItems(int count, int row, int col) {
    if (!block_) return;
    const int n = std::min(count, colCount_ - col);
    if (n <= 0) return;
    std::uint8_t* p = taRow(row) + static_cast<std::size_t>(col) * itemSize_;
    // With 10 columns, opening 3 at column 4 moves items 4..6 to 7..9; the old 7..9 are lost.
    std::memmove(p + static_cast<std::size_t>(n) * itemSize_, p,
                 static_cast<std::size_t>(colCount_ - col - n) * itemSize_);
    taFillSpan(p, n);
}

void TadTerminalArray::PutItems(const void* source, int count, int row, int col) {
    if (!block_) return;
    // Items that would pass the last column are dropped, not wrapped to the next row.
    const int n = std::min(count, colCount_ - col);
    if (n <= 0) return;
    std::memcpy(taRow(row) + static_cast<std::size_t>(col) * itemSize_, source,
                static_cast<std::size_t>(n) * itemSize_);
}

// The pointer stays with the stored row: a resize that reallocates invalidates it, and after
// ShiftRows the same memory may show at another row index.
void* TadTerminalArray::GetItemPtr(int row, int col) {
    if (itemSize_ != 1 && itemSize_ != 2 && itemSize_ != 4)
        throw Exception("TadTerminalArray.GetItemPtr: invalid item size");
    if (!block_) return nullptr;
    return taRow(row) + static_cast<std::size_t>(col) * itemSize_;
}

void TadTerminalArray::ReplaceValue(const void* oldItem, const void* newItem) {
    if (!block_) return;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::memcpy(&from, oldItem, static_cast<std::size_t>(itemSize_));
    std::memcpy(&to, newItem, static_cast<std::size_t>(itemSize_));
    for (int r = 0; r < rowCount_; ++r) {
        std::uint8_t* p = taRow(r);
        switch (itemSize_) {
            case 1:
                std::replace(p, p + colCount_, static_cast<std::uint8_t>(from),
                             static_cast<std::uint8_t>(to));
                break;
            case 2: {
                auto* q = reinterpret_cast<std::uint16_t*>(p);
                std::replace(q, q + colCount_, static_cast<std::uint16_t>(from),
                             static_cast<std::uint16_t>(to));
                break;
            }
            default: {
                auto* q = reinterpret_cast<std::uint32_t*>(p);
                std::replace(q, q + colCount_, from, to);
                break;
            }
        }
    }
}

void TadTerminalArray::ShiftRows(int count, int startRow, int endRow) {
    if (!block_ || count == 0) return;
    if (endRow < startRow) std::swap(startRow, endRow);
    const int span = endRow - startRow;  // rows in the range, minus one
    const int n = count > 0 ? count : -count;
    if (n > span) {
        if (fillOnShift_)
            for (int r = startRow; r <= endRow; ++r) taFillRow(r);
        return;
    }

    if (startRow == 0 && endRow == rowCount_ - 1) {
        // The whole block: turn the ring. The stored rows that leave at one end
        // are the ones that enter, blank, at the other.
        // n <= span < RowCount: one step round the ring at most, no division (a line feed
        // at the bottom of a full scrollback comes here, once per line).
        base_ += count > 0 ? n : rowCount_ - n;
        if (base_ >= rowCount_) base_ -= rowCount_;
    } else {
        // Part of the block: turn that part of the order table.
        const int len = span + 1;
        const int first = (base_ + startRow) % rowCount_;
        const int mid = count > 0 ? n : len - n;
        if (first + len <= rowCount_) {
            auto b = order_.begin() + first;
            std::rotate(b, b + mid, b + len);
        } else {
            scratch_.resize(static_cast<std::size_t>(len));
            for (int i = 0; i < len; ++i)
                scratch_[static_cast<std::size_t>(i)] =
                    order_[static_cast<std::size_t>((first + i) % rowCount_)];
            std::rotate(scratch_.begin(), scratch_.begin() + mid, scratch_.end());
            for (int i = 0; i < len; ++i)
                order_[static_cast<std::size_t>((first + i) % rowCount_)] =
                    scratch_[static_cast<std::size_t>(i)];
        }
    }
    if (!fillOnShift_) {
    } else if (count > 0) {
        for (int r = endRow - n + 1; r <= endRow; ++r) taFillRow(r);
    } else {
        for (int r = startRow; r < startRow + n; ++r) taFillRow(r);
    }
    if (fillOnShift_ && startRow == 0 && endRow == rowCount_ - 1 && count > 0) {
        // The oldest row is the one the next line feed blanks. In a deep scrollback it
        // has long left the cache: fetching it now, while the line is being written,
        // keeps a line feed as cheap with 10,000 rows as with 200.
        const std::uint8_t* next = taRow(0);
        const std::size_t bytes = static_cast<std::size_t>(rowWidth_) * itemSize_;
        for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(next + at, 1, 3);
    }
}

}  // namespace velmora
