// Emulator throughput on generated streams, against libvterm in the same run, with the
// VT100 emulator's screen checked against libvterm's.
//
//   bench_emulator [--mib N] [--reps N] [--stream NAME] [--streams DIR] [--screens DIR]
//                  [--engine vt100|tty|libvterm|vt100-text]
//   bench_emulator --write-streams DIR [--mib N]
//
// Streams of N MiB (32 by default; see emulator_streams.cpp): text, sgr, cursor, region,
// mix, and lines (short lines) for the scrollback-depth figures. Each is fed in 4 KiB
// blocks, as a serial read hands them over, to the VT100 emulator, the TTY emulator (80 x
// 24, 200 rows in all) and a libvterm screen of the same size that keeps its scrolled-off
// rows as the buffer does. --write-streams writes each stream to DIR/NAME.vt and stops;
// --streams reads them from there instead of generating them, so that other programs can
// be measured on the very same bytes. --screens writes each engine's last screen to
// DIR/ENGINE-NAME.screen. --engine times one engine alone, without the screen check (for
// profiling it); on the utf8 stream "vt100" decodes it as UTF-8, "vt100-text" decodes the
// ASCII text stream as UTF-8.
//
// Times are the CPU seconds of this thread (best of --reps runs, the engines interleaved):
// figures read "MiB per CPU second" and hold on a machine that other work shares.
//
// Before timing, the VT100 emulator and libvterm read each compared stream side by side
// and their screens (characters and cursor, and the rows kept above the screen) are
// compared after every block.
// A difference is printed and the program ends with status 1: an emulator that got faster
// by losing characters must fail here, not win.
//
// The TTY emulator shows the escape sequences of the non-text streams as text, so its
// figures on them are its own cost only ("tty_escapes_as_text"), never set beside an
// engine that interprets them.
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench/emulator.h"
#include "terminal/ADTrmEmu.h"
#include "vt100/ADTrmVT100.h"

using namespace velmora;
using namespace velmora::bench;

namespace {

constexpr int kDeepScrollback = 10000;

struct TOptions {
    std::size_t mib = 32;
    int reps = 5;
    std::string only;        // one stream alone, for profiling
    std::string streamsDir;  // read the streams from here
    std::string writeDir;    // write the streams here and stop
    std::string screensDir;  // write the last screens here
    std::string engine;      // time this engine alone, without the screen check: profiling
};

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
double CpuSeconds(F&& run) {
    const double start = ThreadCpuSeconds();
    run();
    return ThreadCpuSeconds() - start;
}

// One of our emulators at the benchmark's size.
template <class TEmulator>
struct TOurEngine {
    TEmulator emulator;
    explicit TOurEngine(int svRows, TAdCharEncoding encoding = TAdCharEncoding::ceEightBit) {
        emulator.SetEncoding(encoding);
        TAdTerminalBuffer* b = emulator.Buffer();
        b->tbSetSVRowCount(svRows);
        b->tbSetRowCount(kRows);
        b->tbSetColCount(kCols);
    }
    void Write(const std::uint8_t* data, std::size_t count) {
        emulator.ProcessBlock(data, static_cast<int>(count), csPortData);
    }
    TScreen Screen() const {
        const TAdTerminalBuffer& b = *emulator.Buffer();
        TScreen s;
        for (int row = 1; row <= kRows; ++row)
            s.Rows.emplace_back(reinterpret_cast<const char*>(b.RowChars(row)), kCols);
        // In origin mode the buffer counts rows from the region's top.
        s.CursorRow = b.AbsAddressing() ? b.CursorRow() : b.CursorRow() + b.OriginRow() - 1;
        s.CursorCol = b.CursorCol();
        return s;
    }
};
using TVT100Engine = TOurEngine<TAdVT100Emulator>;
using TTTYEngine = TOurEngine<TAdTTYEmulator>;
// The VT100 emulator with its xterm extensions, for the colour stream.
struct TXtermEngine : TVT100Engine {
    explicit TXtermEngine(int svRows) : TVT100Engine(svRows) { emulator.SetXtermExtensions(true); }
};

template <class TEngine>
void Feed(TEngine& engine, const std::string& data, std::size_t from, std::size_t to) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    for (std::size_t i = from; i < to; i += kBlock) engine.Write(p + i, std::min(kBlock, to - i));
}

// Best CPU time of one engine over data; the engine is built before the clock starts.
template <class TEngine, class... Args>
double TimeOnce(const std::string& data, std::unique_ptr<TEngine>* keep, Args... args) {
    auto engine = std::make_unique<TEngine>(args...);
    const double s = CpuSeconds([&] { Feed(*engine, data, 0, data.size()); });
    if (keep) *keep = std::move(engine);
    return s;
}

// The VT100 emulator and libvterm read data side by side; "" when their screens agree after
// every block and at the end, otherwise where and how they first differ. With
// sameScrollback the rows kept above the screen are compared too: a block of text is shorter
// than the rows kept, so every row is compared before it is dropped. Only streams that
// scroll by line feeds alone keep the same rows in both: ED 2 moves the screen into the
// buffer's scrollback but not into libvterm's, and libvterm keeps the lines DL deletes at
// the top of the screen.
template <class TEngine>
std::string CheckScreens(const std::string& data, bool sameScrollback) {
    TEngine ours(kScrollback);
    TVtermEngine theirs;
    for (std::size_t at = 0; at < data.size(); at += kBlock) {
        const std::size_t to = std::min(data.size(), at + kBlock);
        Feed(ours, data, at, to);
        Feed(theirs, data, at, to);
        std::string diff = CompareScreens(ours.Screen(), theirs.Screen());
        for (int back = 0; diff.empty() && sameScrollback && back < theirs.ScrollbackRows();
             ++back) {
            const std::string mine(
                reinterpret_cast<const char*>(ours.emulator.Buffer()->RowChars(-back)), kCols);
            if (mine != theirs.ScrollbackRow(back)) {
                diff = "scrollback row " + std::to_string(back + 1) +
                       " from the newest:\n  ours   |" + mine + "|\n  theirs |" +
                       theirs.ScrollbackRow(back) + "|";
            }
        }
        if (!diff.empty()) return "after byte " + std::to_string(to) + ", " + diff;
    }
    return "";
}

bool LoadStream(const TOptions& o, const std::string& kind, std::string& data) {
    if (o.streamsDir.empty()) {
        data = GenerateStream(kind, o.mib << 20);
        return true;
    }
    const std::string path = o.streamsDir + "/" + kind + ".vt";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bench_emulator: cannot read %s\n", path.c_str());
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "bench_emulator: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

double MiB(const std::string& data) {
    return static_cast<double>(data.size()) / static_cast<double>(1 << 20);
}

// The compared streams: throughput of each engine and the screen check. False when the
// screens differ or a stream cannot be read.
template <class TEngine>
bool RunCompared(const TOptions& o, const std::string& kind) {
    std::string data;
    if (!LoadStream(o, kind, data)) return false;
    if (!o.engine.empty()) {
        double best = 1e30;
        for (int rep = 0; rep < o.reps; ++rep) {
            if (o.engine == "vt100")
                best = std::min(best, TimeOnce<TEngine>(data, nullptr, kScrollback));
            if (o.engine == "tty")
                best = std::min(best, TimeOnce<TTTYEngine>(data, nullptr, kScrollback));
            if (o.engine == "libvterm")
                best = std::min(best, TimeOnce<TVtermEngine>(data, nullptr));
        }
        std::printf("%s_%s_mib_s: %.1f\n", kind.c_str(), o.engine.c_str(), MiB(data) / best);
        return true;
    }
    const std::string diff =
        CheckScreens<TEngine>(data, kind == "text" || kind == "sgr" || kind == "colour");
    std::printf("%s_screen_vt100_vs_libvterm: %s\n", kind.c_str(),
                diff.empty() ? "same" : "DIFFERENT");
    if (!diff.empty()) std::fprintf(stderr, "%s: screens differ %s\n", kind.c_str(), diff.c_str());

    double vt100 = 1e30, vterm = 1e30, tty = 1e30;
    std::unique_ptr<TEngine> lastVT100;
    std::unique_ptr<TVtermEngine> lastVterm;
    std::unique_ptr<TTTYEngine> lastTty;
    for (int rep = 0; rep < o.reps; ++rep) {
        vt100 = std::min(vt100, TimeOnce<TEngine>(data, &lastVT100, kScrollback));
        vterm = std::min(vterm, TimeOnce<TVtermEngine>(data, &lastVterm));
        tty = std::min(tty, TimeOnce<TTTYEngine>(data, &lastTty, kScrollback));
    }
    const double size = MiB(data);
    const char* k = kind.c_str();
    std::printf("%s_vt100_mib_s: %.1f\n", k, size / vt100);
    std::printf("%s_libvterm_mib_s: %.1f\n", k, size / vterm);
    std::printf("%s_vt100_vs_libvterm: %.2f\n", k, vterm / vt100);
    if (kind == "text") {
        std::printf("text_tty_mib_s: %.1f\n", size / tty);
        std::printf("text_tty_vs_vt100: %.2f\n", vt100 / tty);
    } else {
        std::printf("%s_tty_escapes_as_text_mib_s: %.1f\n", k, size / tty);
    }
    std::fflush(stdout);
    bool ok = diff.empty();
    if (!o.screensDir.empty()) {
        const std::string base = o.screensDir + "/";
        ok &= WriteFile(base + "vt100-" + kind + ".screen", ScreenText(lastVT100->Screen()));
        ok &= WriteFile(base + "libvterm-" + kind + ".screen", ScreenText(lastVterm->Screen()));
    }
    return ok;
}

// A line feed at the bottom of a full scrollback, with 200 rows and with 10,000: the
// short-line stream makes line feeds most of the work. More runs than the other figures,
// the two depths interleaved, so that a 10% difference stands above the noise.
template <class TEngine>
void RunDepth(const std::string& data, int reps, const char* name) {
    double shallow = 1e30, deep = 1e30;
    for (int rep = 0; rep < reps; ++rep) {
        shallow = std::min(shallow, TimeOnce<TEngine>(data, nullptr, kScrollback));
        deep = std::min(deep, TimeOnce<TEngine>(data, nullptr, kDeepScrollback));
    }
    const double size = MiB(data);
    std::printf("lines_%s_200_rows_mib_s: %.1f\n", name, size / shallow);
    std::printf("lines_%s_10000_rows_mib_s: %.1f\n", name, size / deep);
    std::printf("lines_%s_10000_rows_vs_200: %.2f\n", name, shallow / deep);
    std::fflush(stdout);
}

// UTF-8: the VT100 emulator decoding the utf8 stream against libvterm decoding it, ASCII
// text decoded as UTF-8 against the same text in 8-bit (the two interleaved), and the
// heap the cells take with 10,000 rows in each encoding.
bool RunUtf8(const TOptions& o) {
    std::string utf8, text;
    if (!LoadStream(o, "utf8", utf8) || !LoadStream(o, "text", text)) return false;
    constexpr auto kUtf8 = TAdCharEncoding::ceUtf8;
    constexpr auto kEightBit = TAdCharEncoding::ceEightBit;
    if (!o.engine.empty()) {
        // One engine alone, for profiling: the VT100 emulator on the utf8 stream
        // ("vt100") or on ASCII text ("vt100-text"), decoding UTF-8; libvterm in UTF-8.
        double best = 1e30;
        const std::string& data = o.engine == "vt100-text" ? text : utf8;
        for (int rep = 0; rep < o.reps; ++rep) {
            if (o.engine == "vt100" || o.engine == "vt100-text")
                best = std::min(best, TimeOnce<TVT100Engine>(data, nullptr, kScrollback, kUtf8));
            if (o.engine == "libvterm")
                best = std::min(best, TimeOnce<TVtermEngine>(data, nullptr, true));
        }
        if (best < 1e30) std::printf("utf8_%s_mib_s: %.1f\n", o.engine.c_str(), MiB(data) / best);
        return true;
    }
    double vt100 = 1e30, vterm = 1e30, tty = 1e30, asciiUtf8 = 1e30, ascii8 = 1e30;
    for (int rep = 0; rep < o.reps; ++rep) {
        vt100 = std::min(vt100, TimeOnce<TVT100Engine>(utf8, nullptr, kScrollback, kUtf8));
        vterm = std::min(vterm, TimeOnce<TVtermEngine>(utf8, nullptr, true));
        tty = std::min(tty, TimeOnce<TTTYEngine>(utf8, nullptr, kScrollback, kUtf8));
    }
    for (int rep = 0; rep < 3 * o.reps; ++rep) {
        asciiUtf8 = std::min(asciiUtf8, TimeOnce<TVT100Engine>(text, nullptr, kScrollback, kUtf8));
        ascii8 = std::min(ascii8, TimeOnce<TVT100Engine>(text, nullptr, kScrollback, kEightBit));
    }
    std::printf("utf8_vt100_mib_s: %.1f\n", MiB(utf8) / vt100);
    std::printf("utf8_libvterm_mib_s: %.1f\n", MiB(utf8) / vterm);
    std::printf("utf8_vt100_vs_libvterm: %.2f\n", vterm / vt100);
    std::printf("utf8_tty_mib_s: %.1f\n", MiB(utf8) / tty);
    std::printf("text_vt100_in_utf8_mib_s: %.1f\n", MiB(text) / asciiUtf8);
    std::printf("text_vt100_in_8bit_mib_s: %.1f\n", MiB(text) / ascii8);
    std::printf("text_vt100_utf8_vs_8bit: %.2f\n", ascii8 / asciiUtf8);

    // The heap an emulator holds with 10,000 rows, after the utf8 stream went through it.
    const auto heapWith = [&](TAdCharEncoding encoding) {
        // Blocks this large are mapped, not taken from the heap's arenas: both count.
        const auto inUse = [] {
            const struct mallinfo2 m = mallinfo2();
            return m.uordblks + m.hblkhd;
        };
        const std::size_t before = inUse();
        auto engine = std::make_unique<TVT100Engine>(kDeepScrollback, encoding);
        Feed(*engine, utf8, 0, std::min<std::size_t>(utf8.size(), 1 << 20));
        return static_cast<double>(inUse() - before) / 1024.0;
    };
    const double eight = heapWith(kEightBit);
    const double wide = heapWith(kUtf8);
    std::printf("memory_10000_rows_8bit_kib: %.0f\n", eight);
    std::printf("memory_10000_rows_utf8_kib: %.0f\n", wide);
    std::printf("memory_10000_rows_utf8_vs_8bit: %.2f\n", wide / eight);
    std::fflush(stdout);
    return true;
}

bool ParseOptions(int argc, char** argv, TOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        if (a == "--mib") {
            o.mib = std::strtoul(v, nullptr, 10);
        } else if (a == "--reps") {
            o.reps = std::atoi(v);
        } else if (a == "--stream") {
            o.only = v;
        } else if (a == "--streams") {
            o.streamsDir = v;
        } else if (a == "--write-streams") {
            o.writeDir = v;
        } else if (a == "--screens") {
            o.screensDir = v;
        } else if (a == "--engine") {
            o.engine = v;
        } else {
            return false;
        }
    }
    const bool engineKnown = o.engine.empty() || o.engine == "vt100" || o.engine == "tty" ||
                             o.engine == "libvterm" || o.engine == "vt100-text";
    return o.mib > 0 && o.reps >= 1 && (o.only.empty() || IsStream(o.only)) && engineKnown;
}

}  // namespace

int main(int argc, char** argv) {
    TOptions o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(
            stderr,
            "usage: bench_emulator [--mib N] [--reps N] [--stream NAME] [--streams DIR] "
            "[--screens DIR] [--engine vt100|tty|libvterm|vt100-text]\n       bench_emulator "
            "--write-streams DIR [--mib N]\n");
        return 2;
    }
    if (!o.writeDir.empty()) {
        bool ok = true;
        for (const char* kind : kComparedStreams)
            ok &= WriteFile(o.writeDir + "/" + kind + ".vt", GenerateStream(kind, o.mib << 20));
        ok &= WriteFile(o.writeDir + "/lines.vt", GenerateStream("lines", o.mib << 20));
        ok &= WriteFile(o.writeDir + "/utf8.vt", GenerateStream("utf8", o.mib << 20));
        return ok ? 0 : 1;
    }
    bool ok = true;
    for (const char* kind : kComparedStreams) {
        if (!o.only.empty() && o.only != kind) continue;
        ok &= std::string_view(kind) == "colour" ? RunCompared<TXtermEngine>(o, kind)
                                                 : RunCompared<TVT100Engine>(o, kind);
    }
    if ((o.only.empty() || o.only == "lines") && o.engine.empty()) {
        std::string lines;
        if (!LoadStream(o, "lines", lines)) return 1;
        RunDepth<TVT100Engine>(lines, 3 * o.reps, "vt100");
        RunDepth<TTTYEngine>(lines, 3 * o.reps, "tty");
    }
    if (o.only.empty() || o.only == "utf8") ok &= RunUtf8(o);
    return ok ? 0 : 1;
}
