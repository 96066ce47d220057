// Find in the screen and the scrollback: every match of a plain text (case-insensitive
// unless asked) or of a regular expression, in the lines as the user sees them
// (TerminalText: a line that autowrap carried over several rows is one line), with the
// current match and "3 of 17".
//
// Regular expressions are std::regex in its ECMAScript grammar: it comes with the
// compiler on both platforms (no library to build for the Windows program), and the
// grammar is the one users know from editors and browsers. Its backtracking matcher can
// take exponential time and recurses once per character, so the expression is run in
// the library's polynomial mode (which refuses back-references, reported as an error
// like any other), one line at a time, and a line longer than kMaxRegexLine is searched
// in pieces of that size: the time of a search is bounded whatever is typed.
//
// Matches are kept by "stable rows" (a row plus the buffer's RowsScrolledOff), which do
// not change while output scrolls the rows up, so the current match stays the current
// one as lines arrive. Update() searches only what may have changed since the last
// search: the lines that touch the screen and those that scrolled in since.
//
// Threading: the GUI thread, with the buffer it reads. A regular expression over much
// text is matched on up to four threads of its own, which read a copy of the lines and
// are joined before Search or Update returns; nothing of theirs outlives the call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "terminal/ADTrmBuf.h"

namespace velmora {

struct TFindOptions {
    bool Regex = false;
    bool MatchCase = false;
};

// A match from its first cell to its last, inclusive; rows are stable rows.
struct TFindMatch {
    std::int64_t StartRow = 0;
    int StartCol = 0;
    std::int64_t EndRow = 0;
    int EndCol = 0;
    bool operator==(const TFindMatch&) const = default;
};

class TTerminalFind {
  public:
    // Longer lines are searched by the regular expression in pieces of this many bytes:
    // about 50 rows of 80 columns, far longer than anything one looks for, and short
    // enough that the polynomial matcher stays within milliseconds per piece.
    static constexpr std::size_t kMaxRegexLine = 4096;
    // A longer expression is refused: its compilation recurses with its length.
    static constexpr std::size_t kMaxPattern = 1000;

    TTerminalFind();
    ~TTerminalFind();
    TTerminalFind(const TTerminalFind&) = delete;
    TTerminalFind& operator=(const TTerminalFind&) = delete;

    // False when a regular expression does not compile: Error() then says why, and
    // there are no matches until a good pattern is set. An empty pattern matches nothing.
    bool SetPattern(const std::string& pattern, TFindOptions options);
    const std::string& Error() const { return error_; }
    const std::string& Pattern() const { return pattern_; }

    // Searches the whole buffer afresh. The current match stays if it is still found,
    // otherwise the nearest one after it; on a first search it is the newest match.
    void Search(const TAdTerminalBuffer& b);
    // Searches what may have changed since the last search (a whole search when the
    // scrollback was cleared or the buffer is another one); drops the matches whose
    // rows have left the scrollback.
    void Update(const TAdTerminalBuffer& b);

    const std::vector<TFindMatch>& Matches() const { return matches_; }
    // Index into Matches(), or -1 when there is none.
    int Current() const { return current_; }
    // Moves to the next match in reading order (towards the newest), or the previous;
    // both wrap around.
    void Next();
    void Previous();
    // "3 of 17", "No matches", or the error of a bad expression; empty for no pattern.
    std::string Status() const;

    // Row conversions between a buffer's screen coordinates and stable rows.
    static std::int64_t StableRow(const TAdTerminalBuffer& b, int row) {
        return row + b.RowsScrolledOff();
    }
    static std::int64_t ScreenRow(const TAdTerminalBuffer& b, std::int64_t stable) {
        return stable - b.RowsScrolledOff();
    }
    // Whether a cell (screen coordinates) lies in a match: 0 no, 1 a match, 2 the current.
    int CellMatch(const TAdTerminalBuffer& b, int row, int col) const;

  private:
    void SearchRows(const TAdTerminalBuffer& b, int firstRow, std::vector<TFindMatch>& out);
    void FindInLine(const std::string& text, std::vector<std::size_t>& starts,
                    std::vector<std::size_t>& ends) const;
    void KeepCurrent(const TFindMatch* previous);
    void NoteLongestSpan();

    struct TCompiled;
    std::string pattern_;
    std::string folded_;  // the plain pattern, case-folded unless MatchCase
    TFindOptions options_;
    std::unique_ptr<TCompiled> regex_;
    std::string error_;
    std::vector<TFindMatch> matches_;
    int current_ = -1;
    // What the last search covered: the buffer, its ContentResets(), and the stable row
    // from which lines may still change (the first line that touches the screen).
    const TAdTerminalBuffer* searched_ = nullptr;
    std::uint32_t resets_ = 0;
    std::int64_t openFrom_ = 0;
    std::int64_t longestSpan_ = 0;  // rows between a match's first and last, at most
};

}  // namespace velmora
