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

// What one emulator shows after the bytes.
struct Expected {
    std::map<int, std::string> rows;  // the rows not blank; every other row is blank
    int row = 0, col = 0;             // the cursor afterwards (as CursorRow, CursorCol)
    std::string sent;                 // what the emulator answered on the port
    bool given = false;               // for the exact VT100 of an xterm case: any line at all
};

// A cell's colours and attributes, as velmora-screen --attrs writes them.
struct CellCheck {
    std::string where;
    int row = 0, col = 0;
    std::string look;  // #RRGGBB/#RRGGBB, then ":" and the attribute letters when any
};

struct ScreenCase {
    std::string where;  // file:line of the case's first line
    std::string what;
    std::string bytes;
    bool xterm = false;  // the case runs with the xterm extensions on (xterm-*.txt)
    Expected screen;
    Expected exact;  // xterm cases: what the exact VT100 makes of the same bytes
    std::vector<CellCheck> cells;
    std::string title;  // xterm cases: the window title afterwards
};

std::string CellLook(TAdTerminalBuffer& b, int row, int col) {
    static const char kLetters[] = "BUSKRILT";
    const auto hex = [](TColor c) {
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

// Decodes the escape notation. Returns false (and says why in error) on a malformed escape.
bool Decode(const std::string& text, std::string& out, std::string& error) {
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
            case 's':
                out += ' ';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x': {
                const auto hex = [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c));
                };
                if (i + 2 >= text.size() || !hex(text[i + 1]) || !hex(text[i + 2])) {
                    error = "\\x needs two hex digits";
                    return false;
                }
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
                break;
            }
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
    std::ifstream in(path);
    std::string line;
    const std::string file = path.filename().string();
    bool hasSend = false, hasCursor = false;
    const auto finish = [&] {
        if (cases.empty()) return;
        EXPECT_TRUE(hasSend && hasCursor)
            << cases.back().where << ": a case needs a send line and a cursor line";
    };
    const bool xterm = file.rfind("xterm-", 0) == 0;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = file + ":" + std::to_string(number);
        if (line.empty() || line[0] == '#') continue;
        // "exact ROW/CURSOR/SENT ...": the line is about the exact VT100 (xterm cases only).
        bool forExact = false;
        if (xterm && line.rfind("exact ", 0) == 0) {
            forExact = true;
            line.erase(0, line.find_first_not_of(' ', 6));
        }
        const std::size_t space = line.find(' ');
        const std::string keyword = line.substr(0, space);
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
        ScreenCase& whole = cases.back();
        Expected& c = forExact ? whole.exact : whole.screen;
        c.given = true;
        if (keyword == "cell" && xterm && !forExact) {
            CellCheck check{where, 0, 0, {}};
            char look[64] = {};
            if (std::sscanf(rest.c_str(), "%d,%d %63s", &check.row, &check.col, look) != 3)
                ADD_FAILURE() << where << ": expected cell ROW,COL #RRGGBB/#RRGGBB[:LETTERS]";
            check.look = look;
            whole.cells.push_back(check);
        } else if (keyword == "title" && xterm && !forExact) {
            if (!Decode(rest, whole.title, error)) ADD_FAILURE() << where << ": " << error;
        } else if ((keyword == "send" && !forExact) || keyword == "sent") {
            std::string& target = keyword == "send" ? whole.bytes : c.sent;
            if (!Decode(rest, target, error)) ADD_FAILURE() << where << ": " << error;
            hasSend = hasSend || keyword == "send";
        } else if (keyword == "row") {
            const std::size_t bar = rest.find('|');
            int first = 0, last = 0;
            const std::string numbers = rest.substr(0, bar);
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
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no case files in " << VT100_TEST_CASES_DIR;
    for (const auto& path : files) {
        const std::vector<ScreenCase> cases = ReadCases(path);
        EXPECT_FALSE(cases.empty()) << path << " holds no case";
        for (const ScreenCase& c : cases) {
            SCOPED_TRACE(c.where + " " + c.what);
            const auto check = [&](bool xterm, const Expected& e) {
                SCOPED_TRACE(xterm ? "with the xterm extensions" : "the exact VT100");
                VT100Rig rig;
                rig.emu.SetXtermExtensions(xterm);
                rig.Feed(c.bytes);
                TAdTerminalBuffer& b = rig.Buf();
                for (int r = 1; r <= b.RowCount(); ++r) {
                    const auto it = e.rows.find(r);
                    EXPECT_EQ(RowText(b, r), it == e.rows.end() ? "" : it->second) << "row " << r;
                }
                for (const auto& [r, text] : e.rows)
                    EXPECT_LE(r, b.RowCount()) << "the case expects row " << r << " off the screen";
                EXPECT_EQ(b.CursorRow(), e.row);
                EXPECT_EQ(b.CursorCol(), e.col);
                EXPECT_EQ(rig.port.sent, e.sent);
                if (!xterm) return;
                for (const CellCheck& cell : c.cells)
                    EXPECT_EQ(CellLook(b, cell.row, cell.col), cell.look) << cell.where;
                EXPECT_EQ(rig.emu.Title(), c.title);
            };
            check(c.xterm, c.screen);
            if (c.xterm) {
                EXPECT_TRUE(c.exact.given) << "an xterm case says what the exact VT100 shows";
                check(false, c.exact);
            }
        }
    }
}

}  // namespace
}  // namespace velmora
