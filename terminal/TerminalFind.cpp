// TTerminalFind: matches over the lines of the screen and the scrollback.
#include "terminal/TerminalFind.h"

#include <algorithm>
#include <optional>
#include <regex>
#include <thread>
#include <utility>

#include "terminal/TerminalText.h"

namespace velmora {

namespace {

// Case folding of the cells' bytes: the letters of ASCII, which is what the 8-bit code
// pages the screen is painted in share.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void FoldInto(const std::string& text, std::string& out) {
    out.resize(text.size());
    std::transform(text.begin(), text.end(), out.begin(), FoldAscii);
}

std::regex::flag_type RegexFlags(bool matchCase) {
    std::regex::flag_type flags = std::regex::ECMAScript;
    if (!matchCase) flags |= std::regex::icase;
#if defined(__GLIBCXX__)
    // The polynomial matcher of the GNU library (both programs are built with it): no
    // exponential backtracking and no recursion per character matched.
    flags |= std::regex_constants::__polynomial;
#endif
    return flags;
}

std::string RegexErrorText(const std::regex_error& e) {
    switch (e.code()) {
        case std::regex_constants::error_paren:
            return "Regular expression: unmatched ( or )";
        case std::regex_constants::error_brack:
            return "Regular expression: unmatched [ or ]";
        case std::regex_constants::error_brace:
            return "Regular expression: unmatched { or }";
        case std::regex_constants::error_badbrace:
            return "Regular expression: bad count in { }";
        case std::regex_constants::error_range:
            return "Regular expression: bad range in [ ]";
        case std::regex_constants::error_escape:
            return "Regular expression: bad escape or trailing \\";
        case std::regex_constants::error_backref:
            return "Regular expression: back-references are not supported";
        case std::regex_constants::error_badrepeat:
            return "Regular expression: * + ? or { } with nothing to repeat";
        case std::regex_constants::error_complexity:
        case std::regex_constants::error_stack:
            return "Regular expression: too complex";
        default:
            return "Regular expression: not valid";
    }
}

bool StartsBefore(const TFindMatch& a, std::int64_t row, int col) {
    return a.StartRow < row || (a.StartRow == row && a.StartCol < col);
}

}  // namespace

struct TTerminalFind::TCompiled {
    std::regex Expression;
};

TTerminalFind::TTerminalFind() = default;
TTerminalFind::~TTerminalFind() = default;

bool TTerminalFind::SetPattern(const std::string& pattern, TFindOptions options) {
    pattern_ = pattern;
    options_ = options;
    regex_.reset();
    error_.clear();
    matches_.clear();
    current_ = -1;
    searched_ = nullptr;
    longestSpan_ = 0;
    if (options.MatchCase)
        folded_ = pattern;
    else
        FoldInto(pattern, folded_);
    if (!options.Regex || pattern.empty()) return true;
    if (pattern.size() > kMaxPattern) {
        error_ = "Regular expression: longer than " + std::to_string(kMaxPattern) + " characters";
        return false;
    }
    try {
        regex_ = std::make_unique<TCompiled>(
            TCompiled{std::regex(pattern, RegexFlags(options.MatchCase))});
    } catch (const std::regex_error& e) {
        error_ = RegexErrorText(e);
        return false;
    }
    return true;
}

void TTerminalFind::FindInLine(const std::string& text, std::vector<std::size_t>& starts,
                               std::vector<std::size_t>& ends) const {
    if (!regex_) {
        // Every position where the text begins, so overlapping matches count each.
        static thread_local std::string folded;
        const std::string* haystack = &text;
        if (!options_.MatchCase) {
            FoldInto(text, folded);
            haystack = &folded;
        }
        for (std::size_t at = haystack->find(folded_); at != std::string::npos;
             at = haystack->find(folded_, at + 1)) {
            starts.push_back(at);
            ends.push_back(at + folded_.size());
        }
        return;
    }
    // Every position where a match begins (the longest there), searched piece by piece.
    for (std::size_t piece = 0; piece < text.size() || piece == 0; piece += kMaxRegexLine) {
        const auto begin = text.begin() + static_cast<std::ptrdiff_t>(piece);
        const auto end = text.begin() +
                         static_cast<std::ptrdiff_t>(std::min(text.size(), piece + kMaxRegexLine));
        for (auto from = begin; from < end || (from == begin && begin == end);) {
            std::smatch m;
            const auto flags = from == text.begin() ? std::regex_constants::match_default
                                                    : std::regex_constants::match_prev_avail;
            if (!std::regex_search(from, end, m, regex_->Expression, flags)) break;
            const auto at = static_cast<std::size_t>(m[0].first - text.begin());
            if (m.length(0) > 0) {
                starts.push_back(at);
                ends.push_back(at + static_cast<std::size_t>(m.length(0)));
            }
            if (m[0].first == end) break;
            from = m[0].first + 1;
        }
        if (text.empty()) break;
    }
}

namespace {

// Where a match was found before its cells are known: the line (its first row) and the
// byte range in the line's text.
struct TLineMatch {
    int FirstRow;
    std::size_t Start;
    std::size_t End;
};

// Below this much text one thread is quicker than starting more.
constexpr std::size_t kParallelBytes = 64 * 1024;
// The regular expression's matcher takes some 70 ns a byte; four threads bring 10,000
// full rows well under the 50 ms a find bar may take, and leave cores to the rest.
constexpr unsigned kMaxSearchThreads = 4;

}  // namespace

void TTerminalFind::SearchRows(const TAdTerminalBuffer& b, int firstRow,
                               std::vector<TFindMatch>& out) {
    if (pattern_.empty() || !error_.empty()) return;
    std::vector<TLineMatch> found;
    std::vector<std::size_t> starts, ends;
    const auto collect = [&](int row, std::vector<TLineMatch>& into) {
        for (std::size_t i = 0; i < starts.size(); ++i) into.push_back({row, starts[i], ends[i]});
    };
    if (!regex_) {
        ForEachLine(b, firstRow, b.RowCount(), false, [&](const TTextLine& line) {
            if (line.Text.size() < folded_.size()) return;
            starts.clear();
            ends.clear();
            FindInLine(line.Text, starts, ends);
            collect(line.FirstRow, found);
        });
    } else {
        // The lines are read on this thread (the buffer's) and matched on a few: the
        // workers see only this copy of the text, and this thread waits for them.
        std::vector<std::pair<int, std::string>> lines;
        std::size_t bytes = 0;
        ForEachLine(b, firstRow, b.RowCount(), false, [&](const TTextLine& line) {
            bytes += line.Text.size();
            lines.emplace_back(line.FirstRow, line.Text);
        });
        const unsigned threads =
            bytes < kParallelBytes
                ? 1u
                : std::max(1u, std::min(kMaxSearchThreads, std::thread::hardware_concurrency()));
        std::vector<std::vector<TLineMatch>> parts(threads);
        std::vector<std::string> errors(threads);
        const auto work = [&](unsigned part) {
            std::vector<std::size_t> s, e;
            const std::size_t from = lines.size() * part / threads;
            const std::size_t to = lines.size() * (part + 1) / threads;
            try {
                for (std::size_t i = from; i < to; ++i) {
                    s.clear();
                    e.clear();
                    FindInLine(lines[i].second, s, e);
                    for (std::size_t k = 0; k < s.size(); ++k)
                        parts[part].push_back({lines[i].first, s[k], e[k]});
                }
            } catch (const std::regex_error& error) {
                // The matcher gave up on a line (too complex for its limits).
                errors[part] = RegexErrorText(error);
            }
        };
        std::vector<std::thread> workers;
        for (unsigned part = 1; part < threads; ++part) workers.emplace_back(work, part);
        work(0);
        for (std::thread& w : workers) w.join();
        for (unsigned part = 0; part < threads; ++part) {
            if (!errors[part].empty()) {
                error_ = errors[part];
                out.clear();
                return;
            }
            found.insert(found.end(), parts[part].begin(), parts[part].end());
        }
    }
    // The cells of the lines that matched, read again with where each character came from.
    const std::int64_t offset = b.RowsScrolledOff();
    TTextLine line;
    int lineRow = 0;
    const auto cellOf = [&](std::size_t at) -> const TTextCell& {
        auto it = std::upper_bound(
            line.Cells.begin(), line.Cells.end(), at,
            [](std::size_t value, const TTextCell& cell) { return value < cell.Offset; });
        return *(it - 1);
    };
    for (const TLineMatch& m : found) {
        if (line.Cells.empty() || lineRow != m.FirstRow) {
            ReadLineAt(b, m.FirstRow, line, true);
            lineRow = m.FirstRow;
        }
        const TTextCell& first = cellOf(m.Start);
        const TTextCell& last = cellOf(m.End - 1);
        // A wide character at the end is marked in both its cells.
        int lastFrom = last.Col, lastTo = last.Col;
        b.WidenToCharacters(last.Row, lastFrom, lastTo);
        out.push_back(TFindMatch{first.Row + offset, first.Col, last.Row + offset, lastTo});
    }
}

void TTerminalFind::KeepCurrent(const TFindMatch* previous) {
    if (matches_.empty()) {
        current_ = -1;
        return;
    }
    if (previous == nullptr) {
        current_ = static_cast<int>(matches_.size()) - 1;  // the newest: what arrived last
        return;
    }
    const auto it = std::find_if(matches_.begin(), matches_.end(), [&](const TFindMatch& m) {
        return !StartsBefore(m, previous->StartRow, previous->StartCol);
    });
    current_ = it == matches_.end() ? static_cast<int>(matches_.size()) - 1
                                    : static_cast<int>(it - matches_.begin());
}

namespace {

// The stable row where the line that touches the screen's top row begins: lines from
// there on may still change, those above it are in the scrollback for good.
std::int64_t FirstOpenRow(const TAdTerminalBuffer& b) {
    int row = 1;
    while (row > OldestRow(b) && b.RowWrapped(row - 1)) --row;
    return TTerminalFind::StableRow(b, row);
}

}  // namespace

void TTerminalFind::Search(const TAdTerminalBuffer& b) {
    std::optional<TFindMatch> previous;
    if (current_ >= 0) previous = matches_[static_cast<std::size_t>(current_)];
    matches_.clear();
    SearchRows(b, OldestRow(b), matches_);
    searched_ = &b;
    resets_ = b.ContentResets();
    openFrom_ = FirstOpenRow(b);
    KeepCurrent(previous ? &*previous : nullptr);
    NoteLongestSpan();
}

void TTerminalFind::Update(const TAdTerminalBuffer& b) {
    if (searched_ != &b || resets_ != b.ContentResets()) {
        Search(b);
        return;
    }
    std::optional<TFindMatch> previous;
    if (current_ >= 0) previous = matches_[static_cast<std::size_t>(current_)];
    const std::int64_t oldest = StableRow(b, OldestRow(b));
    const std::int64_t open = openFrom_;
    std::erase_if(matches_,
                  [&](const TFindMatch& m) { return m.StartRow < oldest || m.StartRow >= open; });
    SearchRows(b, static_cast<int>(std::max<std::int64_t>(ScreenRow(b, open), OldestRow(b))),
               matches_);
    openFrom_ = FirstOpenRow(b);
    KeepCurrent(previous ? &*previous : nullptr);
    NoteLongestSpan();
}

void TTerminalFind::NoteLongestSpan() {
    longestSpan_ = 0;
    for (const TFindMatch& m : matches_)
        longestSpan_ = std::max(longestSpan_, m.EndRow - m.StartRow);
}

void TTerminalFind::Next() {
    if (matches_.empty()) return;
    current_ = (current_ + 1) % static_cast<int>(matches_.size());
}

void TTerminalFind::Previous() {
    if (matches_.empty()) return;
    const int n = static_cast<int>(matches_.size());
    current_ = (current_ - 1 + n) % n;
}

std::string TTerminalFind::Status() const {
    if (!error_.empty()) return error_;
    if (pattern_.empty()) return {};
    if (matches_.empty()) return "No matches";
    return std::to_string(current_ + 1) + " of " + std::to_string(matches_.size());
}

int TTerminalFind::CellMatch(const TAdTerminalBuffer& b, int row, int col) const {
    const std::int64_t stable = StableRow(b, row);
    // Matches are in reading order; those that can cover the cell start at or before it.
    auto it = std::upper_bound(
        matches_.begin(), matches_.end(), std::make_pair(stable, col),
        [](const std::pair<std::int64_t, int>& cell, const TFindMatch& m) {
            return StartsBefore(TFindMatch{cell.first, cell.second, 0, 0}, m.StartRow, m.StartCol);
        });
    int found = 0;
    while (it != matches_.begin()) {
        --it;
        const TFindMatch& m = *it;
        const bool covers = (m.EndRow > stable || (m.EndRow == stable && m.EndCol >= col));
        if (covers) {
            if (it - matches_.begin() == current_) return 2;
            found = 1;
        }
        if (m.StartRow < stable - longestSpan_) break;  // nothing further up reaches here
    }
    return found;
}

}  // namespace velmora
