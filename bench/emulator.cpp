// Emulator throughput on generated streams, against libvterm in the same run.
//
//   bench_emulator [--mib N] [--reps N] [--stream NAME]
//
// Five deterministic streams of N MiB each (32 by default): text (80-column lines
// with CR LF), sgr (attributes and colours every few characters), cursor (cursor
// positioning, erases, save/restore), region (scroll margins with LF/RI/IND,
// insert/delete line and character, insert and origin modes) and mix (all of
// these). Each is fed in 4 KiB blocks, as a serial read hands them over, to the
// TTY emulator and the VT100 emulator (80 x 24, 200 rows in all) and to a
// libvterm screen of the same size that keeps 200 scrollback rows through its
// push-line callback. Best of --reps runs (5), the emulators interleaved. The TTY
// emulator shows the escape sequences of the non-text streams as text: it is the
// emulator in use when none is assigned, and the figures show what it costs.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "terminal/ADTrmEmu.h"
#include "vt100/ADTrmVT100.h"

using namespace velmora;

namespace {

constexpr int kCols = 80;
constexpr int kRows = 24;
constexpr int kScrollback = 200;
constexpr std::size_t kBlock = 4096;

// A small deterministic generator (xorshift), so every run sees the same bytes.
struct TRandom {
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    std::uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<std::uint32_t>(s >> 11);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
};

void Text(std::string& out, TRandom& r, int n) {
    for (int i = 0; i < n; ++i) out += static_cast<char>(0x20 + r.Below(95));
}

void TextLine(std::string& out, TRandom& r) {
    Text(out, r, kCols);
    out += "\r\n";
}

void SgrPiece(std::string& out, TRandom& r) {
    static const char* kSgr[] = {"\033[0m",  "\033[1m",  "\033[4m",  "\033[5m",   "\033[7m",
                                 "\033[22m", "\033[24m", "\033[27m", "\033[1;4m", "\033[0;7m"};
    out += kSgr[r.Below(10)];
    out += "\033[" + std::to_string(30 + r.Below(8)) + ";" + std::to_string(40 + r.Below(8)) + "m";
    Text(out, r, 3 + r.Below(6));
    if (r.Below(12) == 0) out += "\r\n";
}

void CursorPiece(std::string& out, TRandom& r) {
    switch (r.Below(6)) {
        case 0:
            out += "\033[" + std::to_string(1 + r.Below(kRows)) + ";" +
                   std::to_string(1 + r.Below(kCols)) + "H";
            break;
        case 1:
            out += "\033[" + std::to_string(r.Below(3)) + "K";
            break;
        case 2:
            out += "\033[" + std::to_string(r.Below(3)) + "J";
            break;
        case 3:
            out += "\0337";
            break;
        case 4:
            out += "\0338";
            break;
        default:
            out += "\033[" + std::to_string(1 + r.Below(5)) + "ABCD"[r.Below(4)];
            break;
    }
    Text(out, r, 4 + r.Below(12));
}

void RegionPiece(std::string& out, TRandom& r) {
    switch (r.Below(10)) {
        case 0: {
            const int top = 1 + r.Below(10);
            out +=
                "\033[" + std::to_string(top) + ";" + std::to_string(top + 2 + r.Below(12)) + "r";
            break;
        }
        case 1:
            out += "\n";
            break;
        case 2:
            out += "\033M";
            break;  // RI
        case 3:
            out += "\033D";
            break;  // IND
        case 4:
            out += "\033[" + std::to_string(1 + r.Below(3)) + "L";
            break;
        case 5:
            out += "\033[" + std::to_string(1 + r.Below(3)) + "M";
            break;
        case 6:
            out += "\033[" + std::to_string(1 + r.Below(4)) + "@";
            break;
        case 7:
            out += "\033[" + std::to_string(1 + r.Below(4)) + "P";
            break;
        case 8:
            out += r.Below(2) ? "\033[4h" : "\033[4l";
            break;
        default:
            out += r.Below(2) ? "\033[?6h" : "\033[?6l";
            break;
    }
    Text(out, r, 2 + r.Below(10));
}

std::string Generate(const std::string& kind, std::size_t size) {
    TRandom r;
    std::string out;
    out.reserve(size + 256);
    while (out.size() < size) {
        if (kind == "text") {
            TextLine(out, r);
        } else if (kind == "sgr") {
            SgrPiece(out, r);
        } else if (kind == "cursor") {
            CursorPiece(out, r);
        } else if (kind == "region") {
            RegionPiece(out, r);
        } else {
            switch (r.Below(4)) {
                case 0:
                    TextLine(out, r);
                    break;
                case 1:
                    SgrPiece(out, r);
                    break;
                case 2:
                    CursorPiece(out, r);
                    break;
                default:
                    RegionPiece(out, r);
                    break;
            }
        }
    }
    out.resize(size);
    return out;
}

double Seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Run(TAdTerminalEmulator& e, const std::string& data, int svRows) {
    e.Buffer()->tbSetSVRowCount(svRows);
    e.Buffer()->tbSetRowCount(kRows);
    e.Buffer()->tbSetColCount(kCols);
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    return Seconds([&] {
        for (std::size_t i = 0; i < data.size(); i += kBlock) {
            const int n = static_cast<int>(std::min(kBlock, data.size() - i));
            e.ProcessBlock(p + i, n, csPortData);
        }
    });
}

double RunTty(const std::string& data, int svRows) {
    TAdTTYEmulator e;
    return Run(e, data, svRows);
}

double RunVT100(const std::string& data) {
    TAdVT100Emulator e;
    return Run(e, data, kScrollback);
}

// libvterm's screen hands rows leaving the top to the application; a terminal
// keeps them, so the benchmark keeps the last 200 as our buffer does.
struct TVtermScrollback {
    std::vector<VTermScreenCell> cells =
        std::vector<VTermScreenCell>(static_cast<std::size_t>(kScrollback) * kCols);
    int next = 0;
};

int PushLine(int cols, const VTermScreenCell* cells, void* user) {
    auto* sb = static_cast<TVtermScrollback*>(user);
    const int n = std::min(cols, kCols);
    std::memcpy(&sb->cells[static_cast<std::size_t>(sb->next) * kCols], cells,
                static_cast<std::size_t>(n) * sizeof(VTermScreenCell));
    sb->next = (sb->next + 1) % kScrollback;
    return 1;
}

double RunVterm(const std::string& data) {
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    static VTermScreenCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.sb_pushline = PushLine;
    TVtermScrollback sb;
    vterm_screen_set_callbacks(screen, &callbacks, &sb);
    vterm_screen_reset(screen, 1);
    const double s = Seconds([&] {
        for (std::size_t i = 0; i < data.size(); i += kBlock) {
            const std::size_t n = std::min(kBlock, data.size() - i);
            vterm_input_write(vt, data.data() + i, n);
        }
    });
    vterm_free(vt);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t mib = 32;
    int reps = 5;
    const char* only = nullptr;  // one stream alone, for profiling
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoul(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--reps") == 0) reps = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--stream") == 0) only = argv[i + 1];
    }
    if (mib == 0 || reps < 1) {
        std::fprintf(stderr, "usage: bench_emulator [--mib N] [--reps N] [--stream NAME]\n");
        return 2;
    }
    const double size = static_cast<double>(mib);
    const char* kinds[] = {"text", "sgr", "cursor", "region", "mix"};
    double ttyText200 = 0;
    for (const char* kind : kinds) {
        if (only && std::strcmp(only, kind) != 0) continue;
        const std::string data = Generate(kind, mib << 20);
        double tty = 1e30, vt100 = 1e30, vterm = 1e30;
        for (int rep = 0; rep < reps; ++rep) {
            tty = std::min(tty, RunTty(data, kScrollback));
            vt100 = std::min(vt100, RunVT100(data));
            vterm = std::min(vterm, RunVterm(data));
        }
        std::printf("%s_tty_mib_s: %.1f\n", kind, size / tty);
        std::printf("%s_vt100_mib_s: %.1f\n", kind, size / vt100);
        std::printf("%s_libvterm_mib_s: %.1f\n", kind, size / vterm);
        std::printf("%s_ratio_vs_libvterm: %.2f\n", kind, vterm / tty);
        std::printf("%s_vt100_ratio_vs_libvterm: %.2f\n", kind, vterm / vt100);
        if (std::strcmp(kind, "text") == 0) {
            ttyText200 = size / tty;
            double deep = 1e30;
            for (int rep = 0; rep < reps; ++rep) deep = std::min(deep, RunTty(data, 10000));
            std::printf("text_tty_10000_rows_mib_s: %.1f\n", size / deep);
            std::printf("text_tty_10000_rows_vs_200: %.2f\n", (size / deep) / ttyText200);
        }
        std::fflush(stdout);
    }
    return 0;
}
