// Reading the buffer's cells as lines of text.
#include "terminal/TerminalText.h"

#include <algorithm>

namespace velmora {

namespace {

bool IsBlank(std::uint8_t ch, std::uint8_t blank) {
    return ch == blank || ch == 0 || ch == ' ';
}

}  // namespace

void AppendCellText(const TAdTerminalBuffer& b, int row, int fromCol, int toCol, std::string& text,
                    std::vector<TTextCell>* cells) {
    fromCol = std::max(fromCol, 1);
    toCol = std::min(toCol, b.ColCount());
    if (toCol < fromCol) return;
    const std::size_t at = text.size();
    if (b.UnicodeCells()) {
        // UTF-8, one character per cell that starts one: a wide character once (a range
        // that starts on its second half still gives it), marks after their base.
        const std::uint32_t* codes = b.RowCodes(row);
        int c = fromCol;
        if (c > 1 && (codes[c - 1] & kCellContinuation)) --c;
        for (const int start = c; c <= toCol; ++c) {
            if (c > start && (codes[c - 1] & kCellContinuation)) continue;
            if (cells != nullptr)
                cells->push_back(TTextCell{static_cast<std::uint32_t>(text.size()), row, c});
            text += b.RowTextUtf8(row, c, c);
        }
    } else {
        const std::uint8_t* chars = b.RowChars(row);
        if (cells != nullptr) {
            for (int c = fromCol; c <= toCol; ++c)
                cells->push_back(
                    TTextCell{static_cast<std::uint32_t>(text.size() + (c - fromCol)), row, c});
        }
        text.append(reinterpret_cast<const char*>(chars) + fromCol - 1,
                    static_cast<std::size_t>(toCol - fromCol + 1));
    }
    // A cell that never held a character reads as a blank, so that text never carries a
    // zero byte into a file or the clipboard.
    std::replace(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), '\0', ' ');
}

int RowTextWidth(const TAdTerminalBuffer& b, int row) {
    const std::uint8_t* chars = b.RowChars(row);
    const std::uint32_t* codes = b.UnicodeCells() ? b.RowCodes(row) : nullptr;
    int n = b.ColCount();
    // A cell with a character code is never blank: its byte is only a stand-in.
    while (n > 0 && (!codes || codes[n - 1] == 0) && IsBlank(chars[n - 1], b.DefaultChar())) --n;
    return n;
}

void ReadLineAt(const TAdTerminalBuffer& b, int row, TTextLine& line, bool withCells) {
    line.Text.clear();
    line.Cells.clear();
    const int oldest = OldestRow(b);
    while (row > oldest && b.RowWrapped(row - 1)) --row;
    line.FirstRow = row;
    std::vector<TTextCell>* cells = withCells ? &line.Cells : nullptr;
    // A wrapped row is full to its last cell (a blank written there included); only the
    // line's last row loses its trailing blanks.
    while (row < b.RowCount() && b.RowWrapped(row)) {
        AppendCellText(b, row, 1, b.ColCount(), line.Text, cells);
        ++row;
    }
    AppendCellText(b, row, 1, RowTextWidth(b, row), line.Text, cells);
    line.LastRow = row;
}

std::string SpanText(const TAdTerminalBuffer& b, int startRow, int startCol, int endRow, int endCol,
                     const std::string& lineEnd) {
    std::string text;
    const int first = std::max(startRow, OldestRow(b));
    const int last = std::min(endRow, b.RowCount());
    for (int r = first; r <= last; ++r) {
        const int from = r == startRow ? startCol : 1;
        const int to = r == endRow ? endCol : b.ColCount();
        const bool wrapped = b.RowWrapped(r) && r != last;
        // A row that goes on in the next keeps its blanks: they are inside the line.
        AppendCellText(b, r, from, wrapped ? to : std::min(to, RowTextWidth(b, r)), text, nullptr);
        if (r != last && !wrapped) text += lineEnd;
    }
    return text;
}

std::string AllText(const TAdTerminalBuffer& b, const std::string& lineEnd) {
    std::string text;
    std::size_t keep = 0;  // the end of the last line that had text
    ForEachLine(b, OldestRow(b), b.RowCount(), false, [&](const TTextLine& line) {
        // The scrollback's rows that nothing has reached yet are blank: a file or a copy
        // starts with the first line that has text.
        if (keep == 0 && line.Text.empty()) return;
        text += line.Text;
        text += lineEnd;
        if (!line.Text.empty()) keep = text.size();
    });
    text.resize(keep);
    return text;
}

}  // namespace velmora
