// The emulator's screen-after-bytes cases, kept as text in cases/*.txt (the notation is in
// cases/README.md): each case's bytes go into a fresh VT100 emulator, then its screen, its
// cursor and what it answered on the port are compared with the case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "vt100/VT100TestSupport.h"

namespace velmora {
namespace {

using test::RowText;
using test::VT100Rig;

// One step of a case: bytes to the emulator, or a new screen height.
struct CaseStep {
    // Already decoded, and handed to the emulator in one Feed call. It counts only while resizeTo
    // is 0, which marks a send step.
    std::string bytes;
    int resizeTo = 0;  // rows, when the step is a resize
};

// What one emulator shows after the steps.
struct Expected {
    // Keys count from 1 at the top of the screen. Row 0 is the scrollback row just above it, and
    // negative rows lie further up.
    std::map<int, std::string> rows;  // the rows not blank; every other row is blank
    int row = 0, col = 0;             // the cursor afterwards (as CursorRow, CursorCol)
    std::string sent;                 // what the emulator answered on the port
    // Cells not listed here are not compared, unlike lineAttrs, where a row without an entry has
    // to be "single".
    std::map<std::pair<int, int>, std::string> charSets;  // (row, col) -> the cell's set
    std::map<int, std::string> lineAttrs;                 // row -> its line attribute
    // ReadCases sets this on whichever Expected a line belongs to, but the test reads it only for
    // the exact half.
    bool given = false;  // for the exact VT100 of an xterm case: any line at all
};

// A cell's colours and attributes, as velmora-screen --attrs writes them.
struct CellCheck {
    std::string where;
    int row = 0, col = 0;
    std::string look;  // #RRGGBB/#RRGGBB, then ":" and the attribute letters when any
};

// One case as ReadCases gathers it. The steps, in file order, and the encoding are shared by both
// runs of an xterm case; screen and exact hold what each run has to show.
struct ScreenCase {
    std::string where;  // file:line of the case's first line
    std::string what;
    std::vector<CaseStep> steps;
    bool xterm = false;  // the case runs with the xterm extensions on (xterm-*.txt)
    Expected screen;
    Expected exact;  // xterm cases: what the exact VT100 makes of the same bytes
    std::vector<CellCheck> cells;
    std::string title;  // xterm cases: the window title afterwards
    TAdCharEncoding encoding = TAdCharEncoding::ceEightBit;
};

// Row and col count from 1, while the row accessors point at the row's first cell, hence col - 1.
// The result has to match the text of a cell line character for character: lower-case hex digits,
// and no ":" when no attribute is set.
std::string CellLook(TAdTerminalBuffer& b, int row, int col) {
    // The position of a letter is the number of its attribute bit, and letters come out from the
    // lowest bit up: attributes 0x11 (bits 0 and 4) give ":BR", so a case that writes ":RB" would
    // fail.
    static const char kLetters[] = "BUSKRILT";
    const auto hex = [](TColor c) {
        // Eight bytes hold "#", six digits and the terminating zero. Red is the low byte of a
        // TColor, so 0x800000 is written as "#000080".
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF,
                      (c >> 16) & 0xFF);
        return std::string(text);
    };
    std::string look =
        hex(b.RowForeColors(row)[col - 1]) + "/" + hex(b.RowBackColors(row)[col - 1]);
    const TAdTerminalCharAttrs attrs = b.RowAttrs(row)[col - 1];
    if (attrs != 0) look += ":";
    for (int bit = 0; bit < 8; ++bit)
        if (attrs & (1u << bit)) look += kLetters[bit];
    return look;
}

// Indexed by the low two bits of the emulator's line attribute, so the order matters. The same
// table decides which names a line entry may use.
const char* const kLineAttrNames[] = {"single", "double-top", "double-bottom", "double-width"};

// Decodes the escape notation. Returns false (and says why in error) on a malformed escape.
bool Decode(const std::string& text, std::string& out, std::string& error) {
    // Emptying out first also matters to \*N, which looks at out for a byte to repeat. On failure
    // out keeps what was decoded before the bad escape.
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            error = "a lone \\ at the end";
            return false;
        }
        switch (text[i]) {
            case 'e':
                out += '\033';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'a':
                out += '\a';
                break;
            // ReadCases drops the spaces between a keyword and its text, so bytes that begin with
            // a space need this escape.
            case 's':
                out += ' ';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x': {
                // The cast keeps bytes above 0x7F from reaching isxdigit as negative values, for
                // which its behaviour is undefined.
                const auto hex = [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c));
                };
                // Here i stands on the x, so i + 2 has to be a valid index. Exactly two digits are
                // taken: \x41B decodes to "AB".
                if (i + 2 >= text.size() || !hex(text[i + 1]) || !hex(text[i + 2])) {
                    error = "\\x needs two hex digits";
                    return false;
                }
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                // Stops on the second digit, because the loop's own ++i moves past it.
                i += 2;
                break;
            }
            // \*N makes a run of N in total out of the last decoded byte: a\*80 gives 80 letters,
            // one already in out and 79 appended here. All the digits that follow belong to the
            // count, so a literal digit after a run has to be written as \x3N.
            case '*': {
                std::size_t end = i + 1;
                while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                    ++end;
                if (out.empty() || end == i + 1) {
                    error = "\\*N needs a byte before it and a count after it";
                    return false;
                }
                const int count = std::stoi(text.substr(i + 1, end - i - 1));
                if (count < 1) {
                    error = "\\*N needs a count of at least 1";
                    return false;
                }
                out.append(static_cast<std::size_t>(count - 1), out.back());
                i = end - 1;
                break;
            }
            default:
                error = std::string("unknown escape \\") + text[i];
                return false;
        }
    }
    return true;
}

// Reads one case file; a malformed line fails the test with its file and line.
std::vector<ScreenCase> ReadCases(const std::filesystem::path& path) {
    std::vector<ScreenCase> cases;
    // A file that cannot be opened yields no lines and so an empty list, which the test reports as
    // holding no case.
    std::ifstream in(path);
    std::string line;
    const std::string file = path.filename().string();
    bool hasSend = false, hasCursor = false;
    // Checks the case that has just ended, so it runs at the next case line and once more after
    // the loop. Before the first case it does nothing.
    const auto finish = [&] {
        if (cases.empty()) return;
        EXPECT_TRUE(hasSend && hasCursor)
            << cases.back().where << ": a case needs a send line and a cursor line";
    };
    const bool xterm = file.rfind("xterm-", 0) == 0;
    // Blank and comment lines are counted too, so the number in a failure message is the real line
    // of the file.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = file + ":" + std::to_string(number);
        if (line.empty() || line[0] == '#') continue;
        // "exact ROW/CURSOR/SENT ...": the line is about the exact VT100 (xterm cases only).
        bool forExact = false;
        if (xterm && line.rfind("exact ", 0) == 0) {
            forExact = true;
            // Removes "exact" and the spaces after it, so the rest of the line is parsed like any
            // other. In a file without the xterm- prefix the word stays and is reported as an
            // unknown line.
            line.erase(0, line.find_first_not_of(' ', 6));
        }
        const std::size_t space = line.find(' ');
        const std::string keyword = line.substr(0, space);
        // A keyword without a space leaves space at npos; the search then finds nothing and rest
        // is empty.
        const std::size_t start = line.find_first_not_of(' ', space);
        std::string rest = start == std::string::npos ? "" : line.substr(start);
        std::string error;
        if (keyword == "case") {
            finish();
            cases.push_back({});
            cases.back().where = where;
            cases.back().what = rest;
            cases.back().xterm = xterm;
            hasSend = hasCursor = false;
            continue;
        }
        if (cases.empty()) {
            ADD_FAILURE() << where << ": \"" << keyword << "\" before the first case line";
            continue;
        }
        // The reference holds until the next case line, the only place where the vector grows.
        ScreenCase& whole = cases.back();
        Expected& c = forExact ? whole.exact : whole.screen;
        c.given = true;
        if (forExact && (keyword == "send" || keyword == "resize")) {
            ADD_FAILURE() << where << ": both emulators take the same steps";
        } else if (keyword == "cell" && xterm && !forExact) {
            // In other files, or after "exact", a cell or title line matches no branch and ends as
            // an unknown line.
            CellCheck check{where, 0, 0, {}};
            // The width 63 in the format leaves room for the terminating zero; the charset and
            // line entries pair 31 with 32 in the same way.
            char look[64] = {};
            if (std::sscanf(rest.c_str(), "%d,%d %63s", &check.row, &check.col, look) != 3)
                ADD_FAILURE() << where << ": expected cell ROW,COL #RRGGBB/#RRGGBB[:LETTERS]";
            check.look = look;
            whole.cells.push_back(check);
        } else if (keyword == "title" && xterm && !forExact) {
            if (!Decode(rest, whole.title, error)) ADD_FAILURE() << where << ": " << error;
        } else if (keyword == "encoding" && !forExact) {
            if (!ParseEncodingName(rest, whole.encoding))
                ADD_FAILURE() << where << ": expected encoding auto, utf-8 or 8bit";
        } else if (keyword == "send") {
            std::string bytes;
            if (!Decode(rest, bytes, error)) ADD_FAILURE() << where << ": " << error;
            whole.steps.push_back({bytes, 0});
            hasSend = true;
        } else if (keyword == "sent") {
            std::string bytes;
            if (!Decode(rest, bytes, error)) ADD_FAILURE() << where << ": " << error;
            // Several sent lines add up to one expected answer, which lets a long one be split.
            c.sent += bytes;
        } else if (keyword == "resize") {
            int rows = 0;
            if (std::sscanf(rest.c_str(), "%d", &rows) != 1 || rows < 2)
                ADD_FAILURE() << where << ": expected resize ROWS (at least 2)";
            whole.steps.push_back({{}, rows});
        } else if (keyword == "charset") {
            int r = 0, col = 0;
            char name[32] = {};
            if (std::sscanf(rest.c_str(), "%d,%d %31s", &r, &col, name) != 3)
                ADD_FAILURE() << where << ": expected charset ROW,COL NAME";
            c.charSets[{r, col}] = name;
        } else if (keyword == "line") {
            int r = 0;
            char name[32] = {};
            if (std::sscanf(rest.c_str(), "%d %31s", &r, name) != 2 ||
                std::find(std::begin(kLineAttrNames), std::end(kLineAttrNames),
                          std::string(name)) == std::end(kLineAttrNames))
                ADD_FAILURE() << where << ": expected line ROW " << kLineAttrNames[3]
                              << " (or single, double-top, double-bottom)";
            c.lineAttrs[r] = name;
        } else if (keyword == "row") {
            // Only the first bar separates the numbers from the text, so the text may hold bars of
            // its own.
            const std::size_t bar = rest.find('|');
            int first = 0, last = 0;
            const std::string numbers = rest.substr(0, bar);
            // "5" gives one field and "5-8" two. A leading minus is read as a sign: "-3" is the
            // single scrollback row -3, and "-3--1" the rows -3 to -1.
            const int fields = std::sscanf(numbers.c_str(), "%d-%d", &first, &last);
            std::string text;
            if (bar == std::string::npos || fields < 1 ||
                !Decode(rest.substr(bar + 1), text, error)) {
                ADD_FAILURE() << where << ": expected row N |text or row N-M |text " << error;
                continue;
            }
            if (fields == 1) last = first;
            for (int r = first; r <= last; ++r) c.rows[r] = text;
        } else if (keyword == "cursor") {
            if (std::sscanf(rest.c_str(), "%d,%d", &c.row, &c.col) != 2)
                ADD_FAILURE() << where << ": expected cursor ROW,COL";
            // An exact cursor line does not count here: the case still needs one for its main
            // screen.
            hasCursor = hasCursor || !forExact;
        } else {
            ADD_FAILURE() << where << ": unknown line \"" << keyword << "\"";
        }
    }
    finish();
    return cases;
}

TEST(VT100Cases, ScreenAfterBytes) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(VT100_TEST_CASES_DIR))
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    // Directory iteration has no fixed order; sorting makes the cases run in the same order
    // everywhere.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no case files in " << VT100_TEST_CASES_DIR;
    for (const auto& path : files) {
        const std::vector<ScreenCase> cases = ReadCases(path);
        EXPECT_FALSE(cases.empty()) << path << " holds no case";
        for (const ScreenCase& whole : cases) {
            SCOPED_TRACE(whole.where + " " + whole.what);
            // Each call builds its own rig, so the two runs of an xterm case share nothing but the
            // steps and the encoding. A failed ASSERT inside leaves only this lambda, and the
            // remaining runs and cases go on.
            const auto check = [&](bool xterm, const Expected& c) {
                SCOPED_TRACE(xterm ? "with the xterm extensions" : "the exact VT100");
                VT100Rig rig;
                rig.emu.SetXtermExtensions(xterm);
                rig.emu.SetEncoding(whole.encoding);
                TAdTerminalBuffer& b = rig.Buf();
                // SVRowCount includes the screen's rows, so the difference is the scrollback
                // alone, which each resize keeps constant.
                const int scrollback = b.SVRowCount() - b.RowCount();
                for (const CaseStep& step : whole.steps) {
                    if (step.resizeTo == 0) {
                        rig.Feed(step.bytes);
                        continue;
                    }
                    // As the window resizes it: the depth first, so that no row is lost.
                    b.tbSetSVRowCount(scrollback + std::max(step.resizeTo, b.RowCount()));
                    b.tbSetRowCount(step.resizeTo);
                    // Trims the total after a shrink. With 200 rows of scrollback, going from 30
                    // rows to 24 keeps 230 in total until the screen has shrunk, then sets 224.
                    // When growing, the total is already right.
                    b.tbSetSVRowCount(scrollback + step.resizeTo);
                }
                for (int r = 1; r <= b.RowCount(); ++r) {
                    const auto it = c.rows.find(r);
                    std::string text =
                        b.UnicodeCells() ? b.RowTextUtf8(r, 1, b.ColCount()) : RowText(b, r);
                    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so
                    // the whole text is erased and equals the "" expected of an unlisted row.
                    if (b.UnicodeCells()) text.erase(text.find_last_not_of(' ') + 1);
                    EXPECT_EQ(text, it == c.rows.end() ? "" : it->second) << "row " << r;
                    const auto line = c.lineAttrs.find(r);
                    EXPECT_EQ(kLineAttrNames[rig.emu.LineAttrs().GetAttr(r) & 3],
                              line == c.lineAttrs.end() ? "single" : line->second)
                        << "line attribute of row " << r;
                }
                // Rows of the scrollback (0 and above it) are compared only where named.
                for (const auto& [r, text] : c.rows) {
                    // The loop above stops at the last screen row, so an expectation below it
                    // would otherwise go unnoticed.
                    EXPECT_LE(r, b.RowCount()) << "the case expects row " << r << " off the screen";
                    // With 24 screen rows and 224 in total, the scrollback is rows -199 to 0.
                    if (r <= 0 && r > b.RowCount() - b.SVRowCount()) {
                        EXPECT_EQ(RowText(b, r), text) << "scrollback row " << r;
                    }
                }
                for (const auto& [at, name] : c.charSets) {
                    const auto [r, col] = at;
                    // Has to be an ASSERT: the next line indexes the row's cells with these
                    // numbers.
                    ASSERT_TRUE(r >= 1 && r <= b.RowCount() && col >= 1 && col <= b.ColCount())
                        << "charset " << r << "," << col << " is off the screen";
                    EXPECT_EQ(VT100CharSetName(b.RowCharSets(r)[col - 1]), name)
                        << "character set of " << r << "," << col;
                }
                EXPECT_EQ(b.CursorRow(), c.row);
                EXPECT_EQ(b.CursorCol(), c.col);
                EXPECT_EQ(rig.port.sent, c.sent);
                // Cell looks and the title are stated for the xterm run only.
                if (!xterm) return;
                for (const CellCheck& cell : whole.cells)
                    EXPECT_EQ(CellLook(b, cell.row, cell.col), cell.look) << cell.where;
                // A case without a title line expects an empty title.
                EXPECT_EQ(rig.emu.Title(), whole.title);
            };
            check(whole.xterm, whole.screen);
            if (whole.xterm) {
                EXPECT_TRUE(whole.exact.given) << "an xterm case says what the exact VT100 shows";
                // Same bytes with the extensions off. Nothing is inherited from the main screen,
                // so the exact lines have to give their own rows, cursor and answers.
                check(false, whole.exact);
            }
        }
    }
}

}  // namespace
}  // namespace velmora
