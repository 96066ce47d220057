// The generated streams of the emulator benchmark. Every stream uses only what both the
// VT100 emulator and libvterm carry out the same way, so that their screens can be
// compared after it: printable ASCII, CR LF, SGR, cursor moves, erases, DECSC/DECRC,
// scroll margins with LF/RI/IND, insert/delete line and character, insert and origin
// modes.
#include <algorithm>
#include <string>

#include "bench/emulator.h"

namespace velmora::bench {

namespace {

// A small deterministic generator (xorshift), so every run sees the same bytes.
struct TRandom {
    explicit TRandom(std::uint64_t seed = 0x9E3779B97F4A7C15ull) : s(seed) {}
    std::uint64_t s;
    std::uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<std::uint32_t>(s >> 11);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
};

// Writes the pieces of the streams and follows where each leaves the cursor, so that a
// piece never relies on a corner where terminals part ways: no sequence while a write
// waits at the right margin for the next character (some cancel that wait, some keep it),
// the cursor always inside the scroll region (sequences outside it act or not, depending
// on the terminal), cursor positions in origin mode inside the region, cursor moves up and
// down that do not reach a margin, and DECRC only back to a DECSC made under the same
// margins and origin mode.
class TStreamWriter {
  public:
    explicit TStreamWriter(std::string& out) : out_(out) {}

    void TextLine() {
        // 80 characters and CR LF: the write that waits at the margin is ended by CR.
        Text(kCols, true);
        out_ += "\r\n";
        col_ = 1;
        Down(1);
    }

    void Utf8Line() {
        // Pieces of ASCII words and of other scripts, as a log line in UTF-8 would have
        // them; each piece's cells are counted so the line stops short of the margin.
        struct TPiece {
            const char* text;
            int cells;
        };
        static const TPiece kPieces[] = {
            {"caf\xC3\xA9 ", 5},
            {"23 \xC2\xB0"
             "C ",
             5},
            {"\xCE\xB1\xCE\xBB\xCF\x86\xCE\xB1 ", 5},                  // Greek
            {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ", 7},  // Cyrillic
            {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ", 7},              // CJK, wide
            {"\xF0\x9F\x98\x80 ", 3},                                  // emoji, wide
            {"e\xCC\x81 ", 2},                                         // e + acute
            {"\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 ", 4},              // box drawing
            {"\xE2\x80\x9Cok\xE2\x80\x9D \xE2\x80\x94 ", 7},
        };
        int cells = 0;
        for (;;) {
            if (r_.Below(4) != 0) {
                const int n = 2 + r_.Below(8);
                if (cells + n + 1 > kCols - 2) break;
                for (int i = 0; i < n; ++i) out_ += static_cast<char>('a' + r_.Below(26));
                out_ += ' ';
                cells += n + 1;
            } else {
                const TPiece& p = kPieces[r_.Below(9)];
                if (cells + p.cells > kCols - 2) break;
                out_ += p.text;
                cells += p.cells;
            }
        }
        out_ += "\r\n";
        col_ = 1;
        Down(1);
    }

    void ShortLine() {
        Text(r_.Below(8), false);
        out_ += "\r\n";
        col_ = 1;
        Down(1);
    }

    void SgrPiece() {
        static const char* const kSgr[] = {"\033[0m",   "\033[1m",  "\033[4m",  "\033[5m",
                                           "\033[7m",   "\033[22m", "\033[24m", "\033[27m",
                                           "\033[1;4m", "\033[0;7m"};
        out_ += kSgr[r_.Below(10)];
        Csi(30 + r_.Below(8), 40 + r_.Below(8), 'm');
        Text(3 + r_.Below(6), false);
        if (r_.Below(12) == 0) {
            out_ += "\r\n";
            col_ = 1;
            Down(1);
        }
    }

    // What programs written for xterm send: colours of the 256-colour palette and true
    // colours (semicolon and colon forms), bright colours, the attributes' "off" values.
    void ColourPiece() {
        switch (r_.Below(5)) {
            case 0:
                out_ += "\033[38;5;" + std::to_string(r_.Below(256)) + ";48;5;" +
                        std::to_string(r_.Below(256)) + "m";
                break;
            case 1:
                out_ += "\033[38;2;" + std::to_string(r_.Below(256)) + ";" +
                        std::to_string(r_.Below(256)) + ";" + std::to_string(r_.Below(256)) + "m";
                break;
            case 2:
                out_ += "\033[48:2::" + std::to_string(r_.Below(256)) + ":" +
                        std::to_string(r_.Below(256)) + ":" + std::to_string(r_.Below(256)) + "m";
                break;
            case 3:
                Csi(90 + r_.Below(8), 100 + r_.Below(8), 'm');
                break;
            default:
                out_ += r_.Below(2) == 0 ? "\033[1;3m" : "\033[22;23;39;49m";
                break;
        }
        Text(3 + r_.Below(6), false);
        if (r_.Below(12) == 0) {
            out_ += "\r\n";
            col_ = 1;
            Down(1);
        }
    }

    void CursorPiece() {
        switch (r_.Below(6)) {
            case 0:
                Position(top_ + r_.Below(bottom_ - top_ + 1), 1 + r_.Below(kCols));
                break;
            case 1:  // EL
                Csi(r_.Below(3), 'K');
                break;
            case 2:  // ED
                Csi(r_.Below(3), 'J');
                break;
            case 3:  // DECSC
                SaveCursor();
                break;
            case 4:  // DECRC
                if (saved_) {
                    out_ += "\0338";
                    row_ = savedRow_;
                    col_ = savedCol_;
                } else {
                    SaveCursor();
                }
                break;
            default: {  // CUU, CUD, CUF, CUB
                // Up and down stay inside the region: whether a move stops at a margin
                // or goes on to the screen's edge differs between terminals.
                int n = 1 + r_.Below(5);
                int which = r_.Below(4);
                if (which == 0 && row_ - n < top_) which = 2;
                if (which == 1 && row_ + n > bottom_) which = 3;
                Csi(n, "ABCD"[which]);
                if (which == 0) row_ -= n;
                if (which == 1) row_ += n;
                if (which == 2) col_ = std::min(kCols, col_ + n);
                if (which == 3) col_ = std::max(1, col_ - n);
                break;
            }
        }
        Text(4 + r_.Below(12), false);
    }

    void RegionPiece() {
        switch (r_.Below(10)) {
            case 0: {  // DECSTBM, which homes the cursor
                top_ = 1 + r_.Below(10);
                bottom_ = top_ + 2 + r_.Below(12);
                Csi(top_, bottom_, 'r');
                Homed();
                break;
            }
            case 1:  // LF
                out_ += "\n";
                Down(1);
                break;
            case 2:  // RI
                out_ += "\033M";
                row_ = std::max(top_, row_ - 1);
                break;
            case 3:  // IND
                out_ += "\033D";
                Down(1);
                break;
            case 4:  // IL
                Csi(1 + r_.Below(3), 'L');
                break;
            case 5:  // DL
                Csi(1 + r_.Below(3), 'M');
                break;
            case 6:  // ICH
                Csi(1 + r_.Below(4), '@');
                break;
            case 7:  // DCH
                Csi(1 + r_.Below(4), 'P');
                break;
            case 8:  // IRM set or reset
                out_ += r_.Below(2) ? "\033[4h" : "\033[4l";
                break;
            default:  // DECOM set or reset, which homes the cursor
                origin_ = r_.Below(2) != 0;
                out_ += origin_ ? "\033[?6h" : "\033[?6l";
                Homed();
                break;
        }
        Text(2 + r_.Below(10), false);
    }

  private:
    void Csi(int a, char final) {
        out_ += "\033[";
        out_ += std::to_string(a);
        out_ += final;
    }

    void Csi(int a, int b, char final) {
        out_ += "\033[";
        out_ += std::to_string(a);
        out_ += ';';
        out_ += std::to_string(b);
        out_ += final;
    }

    // n printable characters. Unless mayWait, one more when the last would leave the
    // cursor waiting at the right margin.
    void Text(int n, bool mayWait) {
        if (n > 0 && !mayWait && (col_ - 1 + n) % kCols == 0) ++n;
        for (int i = 0; i < n; ++i) out_ += static_cast<char>(0x20 + r_.Below(95));
        if (n == 0) return;
        const int cells = col_ - 1 + n;
        if (cells % kCols == 0) {  // waits at the margin (only with mayWait)
            Down(cells / kCols - 1);
            col_ = kCols;
        } else {
            Down(cells / kCols);
            col_ = cells % kCols + 1;
        }
    }

    // Line feeds inside the region: at its bottom the region scrolls.
    void Down(int n) { row_ = std::min(bottom_, row_ + n); }

    // CUP to a row of the screen inside the region, counted from the region's top in
    // origin mode.
    void Position(int row, int col) {
        Csi(origin_ ? row - top_ + 1 : row, col, 'H');
        row_ = row;
        col_ = col;
    }

    // After DECSTBM or DECOM the cursor is at the origin, above the region when origin
    // mode is off: it is put back inside, and a cursor saved before no longer counts.
    void Homed() {
        row_ = origin_ ? top_ : 1;
        col_ = 1;
        saved_ = false;
        if (!origin_) Position(top_ + r_.Below(bottom_ - top_ + 1), 1 + r_.Below(kCols));
    }

    void SaveCursor() {
        out_ += "\0337";
        saved_ = true;
        savedRow_ = row_;
        savedCol_ = col_;
    }

    std::string& out_;
    TRandom r_;
    int row_ = 1, col_ = 1;
    int top_ = 1, bottom_ = kRows;
    bool origin_ = false;
    bool saved_ = false;
    int savedRow_ = 1, savedCol_ = 1;
};

}  // namespace

const char* const kComparedStreams[kComparedStreamCount] = {"text",   "sgr", "cursor",
                                                            "region", "mix", "colour"};

bool IsStream(std::string_view kind) {
    for (const char* k : kComparedStreams)
        if (kind == k) return true;
    return kind == "lines" || kind == "utf8";
}

std::string GenerateStream(std::string_view kind, std::size_t size) {
    TRandom choice(0xD1B54A32D192ED03ull);  // which piece comes next in the mix
    std::string out;
    out.reserve(size + 256);
    TStreamWriter w(out);
    std::size_t pieceEnd = 0;
    while (out.size() <= size) {
        pieceEnd = out.size();
        if (kind == "text") {
            w.TextLine();
        } else if (kind == "lines") {
            w.ShortLine();
        } else if (kind == "utf8") {
            w.Utf8Line();
        } else if (kind == "sgr") {
            w.SgrPiece();
        } else if (kind == "colour") {
            w.ColourPiece();
        } else if (kind == "cursor") {
            w.CursorPiece();
        } else if (kind == "region") {
            w.RegionPiece();
        } else {
            switch (choice.Below(4)) {
                case 0:
                    w.TextLine();
                    break;
                case 1:
                    w.SgrPiece();
                    break;
                case 2:
                    w.CursorPiece();
                    break;
                default:
                    w.RegionPiece();
                    break;
            }
        }
    }
    // The stream ends with the last piece that fits: cut inside a piece, the tail could
    // leave a sequence unfinished or a write waiting at the margin.
    out.resize(pieceEnd);
    return out;
}

}  // namespace velmora::bench
