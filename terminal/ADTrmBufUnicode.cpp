// TAdTerminalBuffer: Unicode cells. Wide characters in two cells, marks joined to the
// character before them, and the store of characters with marks.
#include <algorithm>
#include <cstring>

#include "platform/CharWidth.h"
#include "terminal/ADTrmBuf.h"
#include "terminal/Utf8Decoder.h"

namespace velmora {

namespace {

// Distinct characters-with-marks a buffer keeps: far more than any text uses (each one a
// letter with its accents), and a bound on the memory a stream of ever new combinations
// can take (a few MB); past it, new combinations drop their marks.
constexpr std::size_t kMaxClusters = 1 << 16;
static_assert(kMaxClusters <= kCellClusterIndexMask + 1, "every kept one has an index");

// What legacy readers of RowChars see in a Unicode cell: Latin-1 as itself, the rest '?'.
std::uint8_t ByteStandIn(char32_t ch) {
    return ch < 0x100 ? static_cast<std::uint8_t>(ch) : '?';
}

}  // namespace

void TAdTerminalBuffer::SetUnicodeCells(bool on) {
    if (on == unicode_) return;
    ++layout_;
    if (on) {
        const std::uint32_t none = 0;
        codes_.SetFillItem(&none);
        codes_.SetFillOnShift(false);  // a row scrolled in is marked not live instead
        codes_.SetColCount(colCount_);
        codes_.SetRowCount(svRowCount_);
        codeRows_.SetFillItem(&none);
        codeRows_.SetColCount(1);
        codeRows_.SetRowCount(svRowCount_);
        codeRows_.Clear();
        zeroCodes_.assign(static_cast<std::size_t>(colCount_), 0);
    } else {
        codes_ = TadTerminalArray(4);
        codeRows_ = TadTerminalArray(1);
        zeroCodes_.clear();
        clusters_.clear();
        clusterIndex_.clear();
    }
    unicode_ = on;
}

const std::uint32_t* TAdTerminalBuffer::RowCodes(int row) const {
    if (!unicode_) return nullptr;
    const int index = row - 1 + ScreenTop();
    return tbRowHasCodes(index) ? tbRowCodes(index) : zeroCodes_.data();
}

std::uint32_t* TAdTerminalBuffer::tbLiveCodes(int row) {
    std::uint8_t& live = codeRows_.RowItems(row)[0];
    if (!live) {
        codes_.FillItems(row, 0, colCount_ - 1);
        live = 1;
    }
    return tbRowCodes(row);
}

std::u32string TAdTerminalBuffer::CodeCharacters(std::uint32_t code) const {
    if (code & kCellContinuation) return {};
    if (code & kCellCluster) {
        const std::size_t index = code & kCellClusterIndexMask;
        return index < clusters_.size() ? clusters_[index] : std::u32string();
    }
    return std::u32string(1, static_cast<char32_t>(code & kCellScalarMask));
}

std::string TAdTerminalBuffer::RowTextUtf8(int row, int fromCol, int toCol) const {
    std::string text;
    fromCol = std::max(fromCol, 1);
    toCol = std::min(toCol, colCount_);
    const std::uint8_t* chars = RowChars(row);
    const std::uint32_t* codes = RowCodes(row);
    if (!chars) return text;
    // A range that starts on a continuation still gives its character.
    if (codes && fromCol > 1 && (codes[fromCol - 1] & kCellContinuation)) --fromCol;
    for (int c = fromCol; c <= toCol; ++c) {
        const std::uint32_t code = codes ? codes[c - 1] : 0;
        if (code == 0) {
            AppendUtf8(text, chars[c - 1]);
            continue;
        }
        for (char32_t ch : CodeCharacters(code)) AppendUtf8(text, ch);
    }
    return text;
}

void TAdTerminalBuffer::WidenToCharacters(int row, int& fromCol, int& toCol) const {
    const std::uint32_t* codes = RowCodes(row);
    if (!codes) return;
    if (fromCol > 1 && fromCol <= colCount_ && (codes[fromCol - 1] & kCellContinuation)) --fromCol;
    if (toCol >= 1 && toCol < colCount_ && (codes[toCol - 1] & kCellWideLead)) ++toCol;
}

std::uint32_t TAdTerminalBuffer::tbClusterCode(const std::u32string& characters) {
    const auto found = clusterIndex_.find(characters);
    if (found != clusterIndex_.end()) return kCellCluster | found->second;
    if (clusters_.size() >= kMaxClusters) return characters[0];
    const auto index = static_cast<std::uint32_t>(clusters_.size());
    clusters_.push_back(characters);
    clusterIndex_.emplace(characters, index);
    return kCellCluster | index;
}

void TAdTerminalBuffer::WriteCodePoint(char32_t ch) {
    if (ch > 0x10FFFF) ch = 0xFFFD;
    if (ch < 0x80 || !unicode_) {
        WriteChar(ch < 0x100 ? static_cast<std::uint8_t>(ch) : '?');
        return;
    }
    const int width = CharCellWidth(ch);
    if (width == 0) {
        tbAttachMark(ch);
        return;
    }
    tbWriteUnicodeCell(static_cast<std::uint32_t>(ch), ByteStandIn(ch), width);
}

void TAdTerminalBuffer::tbWriteUnicodeCell(std::uint32_t code, std::uint8_t byte, int width) {
    if (wrapPending_) tbWrapToNextRow();
    // A double-width row ends half-way: its last column is the row's, not the screen's.
    if (width == 2 && curCol_ == tbRowLastCol(curRow_)) {
        if (autoWrap_) {
            tbWrapToNextRow();  // the last column stays as it was
        } else if (curCol_ > 0) {
            --curCol_;  // no room to wrap: the character takes the last two columns
            tbMoved();
        }
    }
    const int row = curRow_;
    const int col = curCol_;
    const int rowLast = tbRowLastCol(row);
    // A row one column wide (a double-width row of a two-column screen) has room for half.
    if (col + width - 1 > rowLast) width = 1;
    std::uint32_t* codes = tbLiveCodes(row);
    if (insertMode_) {
        tbSplitWideAt(row, col);
        tbSplitWideAt(row, rowLast + 1 - width);
        for (TadTerminalArray* a : CellArrays()) a->OpenItems(width, row, col);
        tbDropHiddenCells(row);
    } else {
        // A wide character cut by this one, on either side, goes whole.
        if (col > 0 && (codes[col] & kCellContinuation)) tbBlank(row, col - 1, col);
        if (col + width < colCount_ && (codes[col + width] & kCellContinuation))
            tbBlank(row, col + width - 1, col + width);
    }
    const int last = col + width - 1;
    std::uint8_t* chars = chars_.RowItems(row);
    std::uint8_t* sets = charSets_.RowItems(row);
    std::uint8_t* attrs = attrs_.RowItems(row);
    std::uint8_t* fores = foreColors_.RowItems(row);
    std::uint8_t* backs = backColors_.RowItems(row);
    codes[col] = width == 2 ? code | kCellWideLead : code;
    chars[col] = byte;
    if (width == 2) {
        codes[last] = kCellContinuation;
        chars[last] = ' ';
    }
    for (int c = col; c <= last; ++c) {
        sets[c] = charSet_;
        attrs[c] = charAttrs_;
        std::memcpy(fores + 4 * c, &foreColor_, 4);
        std::memcpy(backs + 4 * c, &backColor_, 4);
    }
    if (insertMode_) {
        tbMarkChanged(row, col, row, LastCol());
    } else {
        tbMarkCell(row, col);
        tbMarkCell(row, last);
    }
    // As WriteChar: the row's end written afresh goes on only if a wrap follows.
    if (insertMode_ || last >= rowLast) tbSetRowWrapped(row, false);
    if (last < rowLast) {
        curCol_ = last + 1;
        tbMoved();
        return;
    }
    if (curCol_ != rowLast) {
        curCol_ = rowLast;
        tbMoved();
    }
    if (autoWrapDelay_) {
        wrapPending_ = true;
    } else {
        tbWrapToNextRow();
    }
}

void TAdTerminalBuffer::tbAttachMark(char32_t mark) {
    const int row = curRow_;
    int col = wrapPending_ ? curCol_ : curCol_ - 1;
    if (col < 0) {
        // Nothing before it on this row: the mark is shown on a blank of its own, so
        // that what arrived is seen.
        tbWriteUnicodeCell(tbClusterCode(std::u32string{U' ', mark}), ' ', 1);
        return;
    }
    std::uint32_t* codes = tbLiveCodes(row);
    if ((codes[col] & kCellContinuation) && col > 0) --col;
    const std::uint32_t code = codes[col];
    if (code & kCellContinuation) return;  // an orphan half: nothing to join
    std::u32string cluster;
    if (code == 0) {
        const std::uint8_t byte = chars_.RowItems(row)[col];
        if (byte >= 0x80) return;  // an 8-bit byte's character is the font's, not Unicode's
        cluster.assign(1, byte);
    } else {
        cluster = CodeCharacters(code);
    }
    if (cluster.empty() || cluster.size() > static_cast<std::size_t>(kMaxMarksPerCell)) return;
    cluster += mark;
    const std::uint32_t joined = tbClusterCode(cluster);
    if (!(joined & kCellCluster)) return;  // the store is full: the mark is dropped
    codes[col] = joined | (code & kCellWideLead);
    tbMarkCell(row, col);
}

}  // namespace velmora
