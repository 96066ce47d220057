// The text of the screen and the scrollback as the user sees it: the rows that autowrap
// carried on joined into one line, each line without its trailing blanks. Find, copy and
// save read the cells only through here, so that what a cell stands for as text is
// decided in one place.
//
// Threading: reads the buffer, so it runs where the buffer lives (the GUI thread).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/ADTrmBuf.h"

namespace velmora {

// Where a character of a line's text came from: its first byte in the text, and its
// cell (row in screen coordinates as RowChars, column 1-based).
struct TTextCell {
    std::uint32_t Offset = 0;
    std::int32_t Row = 0;
    std::int32_t Col = 0;
};

// One line as the user sees it.
struct TTextLine {
    std::string Text;
    // One entry per character of Text, in order (only filled when asked for).
    std::vector<TTextCell> Cells;
    int FirstRow = 0;  // the rows it spans, in screen coordinates
    int LastRow = 0;
};

// The oldest row the buffer holds: 1 - (SVRowCount - RowCount).
inline int OldestRow(const TAdTerminalBuffer& b) {
    return b.RowCount() - b.SVRowCount() + 1;
}

// Appends the characters of cells fromCol..toCol (1-based, clipped to the row) of a row
// to text, and, when cells is given, where each came from. In 8-bit cells a cell's
// character is its byte as stored (the code page the screen is painted in); in Unicode
// cells the text is UTF-8 (an 8-bit cell's byte as the Latin-1 character of that number)
// and a wide character is one character, recorded at its first cell.
void AppendCellText(const TAdTerminalBuffer& b, int row, int fromCol, int toCol, std::string& text,
                    std::vector<TTextCell>* cells);

// The number of cells of a row up to its last one that is not blank (0: all blank).
int RowTextWidth(const TAdTerminalBuffer& b, int row);

// The line that holds `row`'s text, begun at the nearest row above that is not wrapped
// into it. With cells, records where each character came from.
void ReadLineAt(const TAdTerminalBuffer& b, int row, TTextLine& line, bool withCells);

// Calls visit(line) for each line that begins in rows firstRow..lastRow, in order. The
// same TTextLine is refilled for each, so the visitor copies what it keeps.
template <typename Visit>
void ForEachLine(const TAdTerminalBuffer& b, int firstRow, int lastRow, bool withCells,
                 Visit&& visit) {
    TTextLine line;
    int row = std::max(firstRow, OldestRow(b));
    lastRow = std::min(lastRow, b.RowCount());
    // A line that begins above firstRow is read whole from its start.
    while (row > OldestRow(b) && b.RowWrapped(row - 1)) --row;
    while (row <= lastRow) {
        ReadLineAt(b, row, line, withCells);
        visit(static_cast<const TTextLine&>(line));
        row = line.LastRow + 1;
    }
}

// The text of cells from (startRow, startCol) to (endRow, endCol) inclusive, in reading
// order, as a terminal copies it: each row without its trailing blanks, a row wrapped
// into the next joined to it, other rows ended with lineEnd; a span within one row has
// no line end, and neither has the last row.
std::string SpanText(const TAdTerminalBuffer& b, int startRow, int startCol, int endRow, int endCol,
                     const std::string& lineEnd);

// Every line of the scrollback and the screen, each followed by lineEnd, from the first
// line that has text to the last.
std::string AllText(const TAdTerminalBuffer& b, const std::string& lineEnd);

}  // namespace velmora
