// velmora-screen: feeds a byte stream through an emulator and prints the screen.
//
//   velmora-screen [--tty|--vt100|--xterm] [--cols N] [--rows N] [--attrs]
//                  [--encoding auto|utf-8|8bit] [FILE]
//
// Reads FILE (standard input when absent or "-"), runs the bytes through the
// emulator with a screen of the given size (80 x 24 by default) and prints rows
// 1..Rows, one line each with trailing blanks removed, then "cursor: ROW,COL".
// With --attrs every row line is followed by a line
//   |<one character per cell>| <runs>
// where a cell shows '.' without attributes, B bold, U underline, S strike line,
// K blink, R reverse, I invisible, L selected, T italic, '+' for more than one; and each
// run of equal colours and attributes is FIRST-LAST:#FOREGROUND/#BACKGROUND, with
// ":" and the attribute letters appended when it has any. Colours are #RRGGBB, or
// sys:N for a system colour. With --vt100 the line also names the row's line
// attribute (line=single, double-top, double-bottom or double-width) before the
// runs, runs also end where the character set changes, and each run ends with
// "@" and its set (USASCII, UK, linedraw, ROM1, ROM2, or the set's number when it
// has no name). --xterm is --vt100 with the emulator's xterm extensions on; a window
// title the stream set is printed last, as "title: TEXT". With --encoding utf-8 or
// auto (8bit is the default) the bytes are decoded as the port's setting would and
// rows are printed as UTF-8: a wide character once, its continuation cell not at all,
// marks right after their base; in the --attrs line a continuation cell shows '~'.
// This output is meant to stay stable.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/ADTrmEmu.h"
#include "vt100/ADTrmVT100.h"

using namespace velmora;

namespace {

constexpr const char* kUsage =
    "usage: velmora-screen [--tty|--vt100|--xterm] [--cols N] [--rows N] [--attrs]\n"
    "                      [--encoding auto|utf-8|8bit] [FILE]\n";

// A screen size the buffer takes: at least 2, and small enough that a mistyped
// number does not ask for gigabytes.
constexpr int kMaxCols = 1000;
constexpr int kMaxRows = 1000;

bool ParseCount(const char* text, int max, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 2 || v > max) return false;
    out = static_cast<int>(v);
    return true;
}

const char kAttrLetters[] = {'B', 'U', 'S', 'K', 'R', 'I', 'L', 'T'};

std::string AttrLetters(TAdTerminalCharAttrs a) {
    std::string s;
    for (int bit = 0; bit < 8; ++bit)
        if (a & (1u << bit)) s += kAttrLetters[bit];
    return s;
}

char CellAttrChar(TAdTerminalCharAttrs a) {
    if (a == 0) return '.';
    if ((a & (a - 1)) != 0) return '+';
    for (int bit = 0; bit < 8; ++bit)
        if (a == (1u << bit)) return kAttrLetters[bit];
    return '+';
}

std::string ColorText(TColor c) {
    char buf[16];
    if (c & 0xFF000000u) {
        std::snprintf(buf, sizeof buf, "sys:%u", c & 0x00FFFFFFu);
    } else {
        std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF,
                      (c >> 16) & 0xFF);
    }
    return buf;
}

const char* LineAttrName(std::uint8_t attr) {
    switch (attr) {
        case laDoubleTop:
            return "double-top";
        case laDoubleBottom:
            return "double-bottom";
        case laDoubleWidth:
            return "double-width";
        default:
            return "single";
    }
}

std::string CharSetText(std::uint8_t set) {
    std::string_view name = VT100CharSetName(set);
    if (name.empty()) return std::to_string(set);
    name.remove_prefix(name.find('-') + 1);
    return std::string(name);
}

// lineAttrs: the VT100 emulator's line attributes, or null for the TTY emulator.
void PrintRow(const TAdTerminalBuffer& b, int row, bool attrs, TAdLineAttrArray* lineAttrs) {
    const int cols = b.ColCount();
    std::string text = b.UnicodeCells()
                           ? b.RowTextUtf8(row, 1, cols)
                           : std::string(reinterpret_cast<const char*>(b.RowChars(row)),
                                         static_cast<std::size_t>(cols));
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
    if (!attrs) return;
    const TAdTerminalCharAttrs* a = b.RowAttrs(row);
    const TColor* fore = b.RowForeColors(row);
    const TColor* back = b.RowBackColors(row);
    std::string line = "|";
    const std::uint32_t* codes = b.RowCodes(row);
    for (int c = 0; c < cols; ++c)
        line += codes && (codes[c] & kCellContinuation) ? '~' : CellAttrChar(a[c]);
    line += "|";
    const std::uint8_t* sets = b.RowCharSets(row);
    if (lineAttrs) line += std::string(" line=") + LineAttrName(lineAttrs->GetAttr(row));
    for (int c = 0; c < cols;) {
        int e = c;
        while (e + 1 < cols && fore[e + 1] == fore[c] && back[e + 1] == back[c] &&
               a[e + 1] == a[c] && (!lineAttrs || sets[e + 1] == sets[c]))
            ++e;
        line += " " + std::to_string(c + 1) + "-" + std::to_string(e + 1) + ":" +
                ColorText(fore[c]) + "/" + ColorText(back[c]);
        if (a[c]) line += ":" + AttrLetters(a[c]);
        if (lineAttrs) line += "@" + CharSetText(sets[c]);
        c = e + 1;
    }
    std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    bool vt100 = false;
    bool xterm = false;
    bool attrs = false;
    TAdCharEncoding encoding = TAdCharEncoding::ceEightBit;
    int cols = 80;
    int rows = 24;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tty") {
            vt100 = xterm = false;
        } else if (arg == "--vt100") {
            vt100 = true;
            xterm = false;
        } else if (arg == "--xterm") {
            vt100 = xterm = true;
        } else if (arg == "--attrs") {
            attrs = true;
        } else if (arg == "--encoding") {
            if (i + 1 >= argc || !ParseEncodingName(argv[i + 1], encoding)) {
                std::fprintf(stderr, "velmora-screen: --encoding takes auto, utf-8 or 8bit\n%s",
                             kUsage);
                return 2;
            }
            ++i;
        } else if (arg == "--cols" || arg == "--rows") {
            const bool isCols = arg == "--cols";
            if (i + 1 >= argc ||
                !ParseCount(argv[i + 1], isCols ? kMaxCols : kMaxRows, isCols ? cols : rows)) {
                std::fprintf(stderr, "velmora-screen: %s needs a number from 2 to %d\n%s",
                             arg.c_str(), isCols ? kMaxCols : kMaxRows, kUsage);
                return 2;
            }
            ++i;
        } else if (arg == "--help" || arg == "-h") {
            std::printf("%s", kUsage);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            std::fprintf(stderr, "velmora-screen: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else if (file) {
            std::fprintf(stderr, "velmora-screen: only one input file\n%s", kUsage);
            return 2;
        } else {
            file = argv[i];
        }
    }
    std::FILE* in = stdin;
    if (file && std::strcmp(file, "-") != 0) {
        in = std::fopen(file, "rb");
        if (!in) {
            std::fprintf(stderr, "velmora-screen: cannot read %s: %s\n", file,
                         std::strerror(errno));
            return 1;
        }
    }

    TAdTTYEmulator tty;
    TAdVT100Emulator vt;
    vt.SetXtermExtensions(xterm);
    TAdTerminalEmulator& emulator = vt100 ? static_cast<TAdTerminalEmulator&>(vt) : tty;
    TAdLineAttrArray* lineAttrs = vt100 ? &vt.LineAttrs() : nullptr;
    emulator.SetEncoding(encoding);
    TAdTerminalBuffer& b = *emulator.Buffer();
    // The order the terminal control uses: all rows, screen rows, columns.
    b.tbSetSVRowCount(std::max(b.SVRowCount(), rows));
    b.tbSetRowCount(rows);
    b.tbSetColCount(cols);

    std::vector<std::uint8_t> chunk(65536);
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        if (n > 0) emulator.ProcessBlock(chunk.data(), static_cast<int>(n), csPortData);
        if (n < chunk.size()) break;
    }
    const bool failed = std::ferror(in) != 0;
    if (in != stdin) std::fclose(in);
    if (failed) {
        std::fprintf(stderr, "velmora-screen: read error\n");
        return 1;
    }

    for (int row = 1; row <= b.RowCount(); ++row) PrintRow(b, row, attrs, lineAttrs);
    std::printf("cursor: %d,%d\n", b.CursorRow(), b.CursorCol());
    if (xterm && !vt.Title().empty()) std::printf("title: %s\n", vt.Title().c_str());
    return 0;
}
