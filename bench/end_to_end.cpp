// The receive road end to end; see end_to_end.h.
//
// A writer thread stands for the device: it writes the stream into the master side
// of a pseudo-terminal whose slave is linked as COM1. Everything else is the
// program's own road on the GUI thread and the dispatcher's threads. CPU time is
// the process's less the writer thread's, so it is what the program itself spent.
#include "bench/end_to_end.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/AdPort.h"
#include "terminal/ADTrmEmu.h"
#include "vt100/ADTrmVT100.h"

namespace velmora::bench {

namespace {

constexpr std::size_t kBlock = 64 * 1024;  // the full-speed writer's block
constexpr int kScreenRows = 24;
constexpr int kScreenCols = 80;
constexpr int kStallMs = 5000;  // no byte reaching the emulator for this long ends a run

double Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// ---- Streams --------------------------------------------------------------------------

// One line of the counter pattern: ten digits of its number, a space, 67 letters
// that shift with the number, CR LF: 80 bytes, 78 of them shown, so no line wraps.
constexpr std::size_t kLineBytes = 80;

void CounterLine(std::uint64_t n, char* out, const char* tag = "") {
    std::snprintf(out, 12, "%010llu ", static_cast<unsigned long long>(n % 10000000000ULL));
    const std::size_t tagLength = std::strlen(tag);
    std::memcpy(out + 11, tag, tagLength);
    for (std::size_t i = 11 + tagLength; i < 78; ++i)
        out[i] = static_cast<char>('a' + (n + i) % 26);
    out[78] = '\r';
    out[79] = '\n';
}

std::string ShownLine(std::uint64_t n, const char* tag = "") {
    char line[kLineBytes];
    CounterLine(n, line, tag);
    return std::string(line, 78);
}

class TStreamSource {
  public:
    virtual ~TStreamSource() = default;
    virtual std::uint64_t Total() const = 0;
    // The next bytes of the stream, at most max; 0 at its end.
    virtual std::size_t Fill(std::uint8_t* out, std::size_t max) = 0;
    // The screen's rows 1 to 24 once the whole stream is shown.
    virtual std::vector<std::string> LastScreen() const = 0;
};

// Counter lines, as many as fit the amount.
class TTextStream : public TStreamSource {
  public:
    explicit TTextStream(std::uint64_t bytes)
        : lines_(std::max<std::uint64_t>(bytes / kLineBytes, 30)) {}
    std::uint64_t Total() const override { return lines_ * kLineBytes; }
    std::size_t Fill(std::uint8_t* out, std::size_t max) override {
        std::size_t done = 0;
        while (done < max && next_ < lines_) {
            if (offset_ == 0) CounterLine(next_, line_);
            const std::size_t n = std::min(max - done, kLineBytes - offset_);
            std::memcpy(out + done, line_ + offset_, n);
            done += n;
            offset_ += n;
            if (offset_ == kLineBytes) {
                offset_ = 0;
                ++next_;
            }
        }
        return done;
    }
    std::vector<std::string> LastScreen() const override {
        std::vector<std::string> rows;
        for (std::uint64_t n = lines_ - (kScreenRows - 1); n < lines_; ++n)
            rows.push_back(ShownLine(n));
        rows.emplace_back();  // the cursor's row, after the last CR LF
        return rows;
    }

  private:
    std::uint64_t lines_;
    std::uint64_t next_ = 0;
    std::size_t offset_ = 0;
    char line_[kLineBytes];
};

// What a full-screen program sends: cursor addressing, colours and attributes,
// erasing, runs of text, scrolling inside a region and at the bottom. A block of
// whole pieces is made once and repeated; a trailer of counter lines makes the
// last screen known (and scrolls away whatever a TTY made of the sequences).
class TMixStream : public TStreamSource {
  public:
    explicit TMixStream(std::uint64_t bytes) {
        std::string block;
        for (std::uint64_t i = 0; block.size() < kBlock - 256; ++i) {
            char piece[256];
            int n = 0;
            const int row = static_cast<int>(i * 7 % kScreenRows) + 1;
            const int col = static_cast<int>(i * 13 % 40) + 1;
            switch (i % 4) {
                case 0:
                    n = std::snprintf(piece, sizeof piece,
                                      "\x1b[%d;%dH\x1b[%d;3%d;4%dm%010llu colour run \x1b[0m", row,
                                      col, i % 3 == 0 ? 1 : 4, static_cast<int>(i % 8),
                                      static_cast<int>((i + 3) % 8),
                                      static_cast<unsigned long long>(i));
                    break;
                case 1:
                    n = std::snprintf(piece, sizeof piece,
                                      "\x1b[24;1H\x1b[K\r\nline %06llu of plain text at the "
                                      "bottom, scrolling up",
                                      static_cast<unsigned long long>(i));
                    break;
                case 2:
                    n = std::snprintf(piece, sizeof piece,
                                      "\x1b[%d;1H\x1b[2A\x1b[5C\x1b[7mmoved\x1b[m\x1b[2K", row);
                    break;
                default:
                    n = std::snprintf(piece, sizeof piece,
                                      "\x1b[5;20r\x1b[20;1H\n\n\x1b[r\x1b[%d;%dHregion", row, col);
                    break;
            }
            block.append(piece, static_cast<std::size_t>(n));
        }
        block_ = std::move(block);
        repeats_ = std::max<std::uint64_t>(1, bytes / block_.size());
        // Back to a whole screen and plain attributes, at the bottom row; then
        // enough lines to scroll every row.
        trailer_ = "\x1b[r\x1b[0m\x1b[24;1H";
        char line[kLineBytes];
        for (int i = 0; i < kTrailerLines; ++i) {
            CounterLine(static_cast<std::uint64_t>(i), line, "end ");
            trailer_.append(line, kLineBytes);
        }
    }
    std::uint64_t Total() const override { return repeats_ * block_.size() + trailer_.size(); }
    std::size_t Fill(std::uint8_t* out, std::size_t max) override {
        std::size_t done = 0;
        while (done < max) {
            const std::string* part = nullptr;
            if (repeat_ < repeats_)
                part = &block_;
            else if (repeat_ == repeats_)
                part = &trailer_;
            else
                break;
            const std::size_t n = std::min(max - done, part->size() - offset_);
            std::memcpy(out + done, part->data() + offset_, n);
            done += n;
            offset_ += n;
            if (offset_ == part->size()) {
                offset_ = 0;
                ++repeat_;
            }
        }
        return done;
    }
    std::vector<std::string> LastScreen() const override {
        std::vector<std::string> rows;
        for (int i = kTrailerLines - (kScreenRows - 1); i < kTrailerLines; ++i)
            rows.push_back(ShownLine(static_cast<std::uint64_t>(i), "end "));
        rows.emplace_back();
        return rows;
    }

  private:
    static constexpr int kTrailerLines = 30;
    std::string block_;
    std::string trailer_;
    std::uint64_t repeats_ = 1;
    std::uint64_t repeat_ = 0;
    std::size_t offset_ = 0;
};

// ---- The emulators, counting what reaches them ------------------------------------------

template <typename Emulator>
class TCounting : public Emulator {
  public:
    using Emulator::Emulator;
    void ProcessBlock(const std::uint8_t* data, int count, TAdCharSource source) override {
        Taken += static_cast<std::uint64_t>(count);
        Emulator::ProcessBlock(data, count, source);
    }
    std::uint64_t Taken = 0;
};
using TCountingVT100 = TCounting<TAdVT100Emulator>;
using TCountingTTY = TCounting<TAdTTYEmulator>;

// ---- COM1 on a pseudo-terminal ----------------------------------------------------------

std::string& ComFolderRoot() {
    static std::string root;
    return root;
}

void RemoveComFolder() {
    if (!ComFolderRoot().empty()) std::filesystem::remove_all(ComFolderRoot());
}

// A pty whose slave is COM1 while it lives; the master is non-blocking, so the
// writer can give up on a road that stopped reading.
class TLinkedPty {
  public:
    TLinkedPty() {
        char name[256];
        int slave = -1;
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            std::exit(1);
        }
        // The port opens the slave by its path; no descriptor of ours may hold it.
        ::close(slave);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        link_ = ComFolderRoot() + "/Velmora/dosdevices/com1";
        std::filesystem::remove(link_);
        std::filesystem::create_symlink(name, link_);
    }
    ~TLinkedPty() {
        std::filesystem::remove(link_);
        ::close(master_);
    }
    int Master() const { return master_; }

  private:
    int master_ = -1;
    std::string link_;
};

// Writes all of data unless stop is set; false when it was.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t n, const std::atomic<bool>& stop) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (stop) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    return true;
}

long VoluntarySwitches(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_nvcsw;
}

// The device: the whole stream, at full speed or in paced pieces. Returns the
// thread's own CPU seconds; sleeps gets the times it went to sleep.
double WriteStream(int fd, TStreamSource& source, TPacing pacing, const std::atomic<bool>& stop,
                   long& sleeps) {
    const long sleeps0 = VoluntarySwitches(RUSAGE_THREAD);
    const double cpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
    std::vector<std::uint8_t> block(pacing.IntervalMs == 0 ? kBlock : pacing.PieceBytes);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        const std::size_t n = source.Fill(block.data(), block.size());
        if (n == 0 || !WriteAll(fd, block.data(), n, stop)) break;
        if (pacing.IntervalMs != 0) {
            next.tv_nsec += static_cast<long>(pacing.IntervalMs) * 1000000L;
            while (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
        }
    }
    sleeps = VoluntarySwitches(RUSAGE_THREAD) - sleeps0;
    return Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
}

std::string RowText(const TAdTerminalBuffer& b, int row) {
    std::string s(reinterpret_cast<const char*>(b.RowChars(row)),
                  static_cast<std::size_t>(b.ColCount()));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

}  // namespace

void PrepareComFolder() {
    if (!ComFolderRoot().empty()) return;
    char dir[] = "/tmp/velmora-e2e-XXXXXX";
    if (!::mkdtemp(dir)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    ComFolderRoot() = dir;
    std::filesystem::create_directories(ComFolderRoot() + "/Velmora/dosdevices");
    ::setenv("XDG_CONFIG_HOME", dir, 1);
    std::atexit(RemoveComFolder);
}

TRoadResult RunRoad(TRoadDisplay& display, TStream stream, TEmulatorKind emulator,
                    std::uint64_t bytes, TPacing pacing, int scrollbackRows,
                    const std::function<void(TApdComPort&)>& preparePort) {
    PrepareComFolder();
    std::unique_ptr<TStreamSource> source;
    if (stream == TStream::Text)
        source = std::make_unique<TTextStream>(bytes);
    else
        source = std::make_unique<TMixStream>(bytes);
    const std::uint64_t total = source->Total();

    TLinkedPty pty;
    TRoadResult result;
    {
        TComponent form;
        auto* port = new TApdComPort(&form);
        port->SetComNumber(1);
        port->SetAutoOpen(false);
        port->SetBaud(115200);
        auto* term = new TAdTerminal(&form);
        TCountingVT100* vt100 = nullptr;
        TCountingTTY* tty = nullptr;
        if (emulator == TEmulatorKind::VT100) {
            vt100 = new TCountingVT100(&form);
            term->SetEmulator(vt100);
        } else {
            tty = new TCountingTTY(&form);
            term->SetEmulator(tty);
        }
        auto taken = [&] { return vt100 ? vt100->Taken : tty->Taken; };
        term->SetColumns(kScreenCols);
        term->SetRows(kScreenRows);
        term->SetScrollback(true);
        term->SetScrollbackRows(scrollbackRows);
        term->SetColor(clWhite);
        TFont font;
        font.Name = "Courier New";
        font.Height = -13;
        font.Color = clBlack;
        term->SetFont(font);
        term->SetComPort(port);
        term->SetWindowHost(display.MakeHost());
        if (preparePort) preparePort(*port);
        port->SetOpen(true);
        if (!display.Pump([&] { return term->Attached(); }, 5000)) {
            std::fprintf(stderr, "the terminal did not attach to COM1\n");
            std::exit(1);
        }
        display.Pump([] { return false; }, 200);  // the open settles

        std::atomic<bool> stop{false};
        std::atomic<bool> written{false};
        double writerCpu = 0;
        long writerSleeps = 0;
        const long sleeps0 = VoluntarySwitches(RUSAGE_SELF);
        const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto t0 = std::chrono::steady_clock::now();
        std::thread writer([&] {
            writerCpu = WriteStream(pty.Master(), *source, pacing, stop, writerSleeps);
            written = true;
        });

        std::uint64_t lastTaken = 0;
        auto lastMove = std::chrono::steady_clock::now();
        unsigned looks = 0;
        auto done = [&] {
            if ((++looks & 1023) == 0) display.Trim();
            const std::uint64_t now = taken();
            if (result.RssBeforeKiB == 0 && now >= total / 8) result.RssBeforeKiB = ResidentKiB();
            return now >= total;
        };
        auto t1 = t0;
        for (;;) {
            const bool finished = display.Pump(done, 500);
            t1 = std::chrono::steady_clock::now();
            if (finished) break;
            if (taken() != lastTaken) {
                lastTaken = taken();
                lastMove = t1;
            } else if (t1 - lastMove > std::chrono::milliseconds(kStallMs)) {
                break;  // the road stopped: what did not come is reported lost
            }
        }
        const double cpu1 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        stop = true;
        writer.join();
        const long sleeps1 = VoluntarySwitches(RUSAGE_SELF);
        if (pacing.IntervalMs != 0)
            result.SleepsPerPiece = static_cast<double>(sleeps1 - sleeps0 - writerSleeps) /
                                    (static_cast<double>(total) / pacing.PieceBytes);

        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        const double mib = static_cast<double>(total) / (1024.0 * 1024.0);
        result.Lost = total - std::min(total, taken());
        result.MiBPerSecond =
            seconds > 0 ? static_cast<double>(taken()) / (1024.0 * 1024.0) / seconds : 0;
        result.CpuSecondsPerMiB = (cpu1 - cpu0 - writerCpu) / mib;
        result.RssAfterKiB = ResidentKiB();

        const TAdTerminalBuffer& buffer = *term->ActiveEmulator()->Buffer();
        const std::vector<std::string> expected = source->LastScreen();
        result.ScreenRight = result.Lost == 0 && buffer.RowCount() == kScreenRows;
        for (int row = 1; result.ScreenRight && row <= kScreenRows; ++row) {
            if (RowText(buffer, row) != expected[static_cast<std::size_t>(row - 1)]) {
                std::fprintf(stderr, "row %d: \"%s\", expected \"%s\"\n", row,
                             RowText(buffer, row).c_str(),
                             expected[static_cast<std::size_t>(row - 1)].c_str());
                result.ScreenRight = false;
            }
        }

        port->SetOpen(false);
        display.Pump([&] { return !port->Open() && !term->Attached(); }, 2000);
        term->SetWindowHost(nullptr);
        display.Pump([] { return false; }, 50);
    }
    return result;
}

bool PrintRoad(TRoadDisplay& display, const std::string& name, const TRoadResult& r, bool withRate,
               bool withRss) {
    const std::string p = display.Prefix() + name;
    if (withRate) std::printf("%s_mib_s: %.1f\n", p.c_str(), r.MiBPerSecond);
    std::printf("%s_cpu_s_per_mib: %.4f\n", p.c_str(), r.CpuSecondsPerMiB);
    if (r.SleepsPerPiece > 0)
        std::printf("%s_sleeps_per_piece: %.2f\n", p.c_str(), r.SleepsPerPiece);
    std::printf("%s_lost_bytes: %llu\n", p.c_str(), static_cast<unsigned long long>(r.Lost));
    std::printf("%s_screen_right: %d\n", p.c_str(), r.ScreenRight ? 1 : 0);
    if (withRss) {
        std::printf("%s_rss_before_mib: %.1f\n", p.c_str(),
                    static_cast<double>(r.RssBeforeKiB) / 1024.0);
        std::printf("%s_rss_after_mib: %.1f\n", p.c_str(),
                    static_cast<double>(r.RssAfterKiB) / 1024.0);
    }
    std::fflush(stdout);
    return r.Lost == 0 && r.ScreenRight;
}

}  // namespace velmora::bench
