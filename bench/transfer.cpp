// 1 MiB by ZMODEM and by YMODEM over a pty line, at full speed and paced to 115200
// baud, each way between the com port and lrzsz, against lrzsz on both ends (sz -> rz,
// sb -> rb) on the same ptys and the same relay in the same run.
//
//   pty A slave: COM1 (or lrzsz's sender) <-> [paced relay] <-> pty B slave: lrzsz
//
// A pty carries bytes at memory speed; the relay paces each direction to the baud
// rate's bytes a second (ten bits a byte) when one is given. Figures: wall time, and
// CPU seconds per MiB of the side under test (this process's time less the relay's
// thread for Velmora; the child's rusage for lrzsz).
//
//   bench_transfer            1 MiB, full speed and 115200
//   BENCH_KIB=256 bench_transfer
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/AdPort.h"
#include "platform/Application.h"
#include "platform/Messages.h"
#include "support/VirtualSerialPort.h"
#include "transfer/PortChannel.h"
#include "transfer/XModem.h"
#include "transfer/ZModem.h"

using namespace velmora;

namespace {

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Copies between two pty masters, each direction paced to bytesPerSecond (0: as fast
// as the ptys go).
class PacedRelay {
  public:
    PacedRelay(int a, int b, double bytesPerSecond)
        : a_(dup(a)), b_(dup(b)), rate_(bytesPerSecond) {
        thread_ = std::thread([this] { Run(); });
    }
    ~PacedRelay() {
        stop_ = true;
        thread_.join();
        close(a_);
        close(b_);
    }
    double CpuSeconds() const { return cpu_; }

  private:
    struct TDirection {
        int from;
        int to;
        std::string pending;
        double sent = 0;
    };
    void Run() {
        TDirection dirs[2] = {{a_, b_, {}, 0}, {b_, a_, {}, 0}};
        const auto start = std::chrono::steady_clock::now();
        char buffer[4096];
        while (!stop_) {
            // A direction whose piece is still waiting for its time is not read: a
            // readable master would otherwise wake the loop without end.
            pollfd fds[2] = {{dirs[0].pending.empty() ? a_ : -1, POLLIN, 0},
                             {dirs[1].pending.empty() ? b_ : -1, POLLIN, 0}};
            poll(fds, 2, 1);
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            for (int i = 0; i < 2; ++i) {
                TDirection& d = dirs[i];
                if (d.pending.empty() && (fds[i].revents & POLLIN)) {
                    const ssize_t n = read(d.from, buffer, sizeof buffer);
                    if (n > 0) d.pending.append(buffer, static_cast<std::size_t>(n));
                }
                if (d.pending.empty()) continue;
                std::size_t allowed = d.pending.size();
                if (rate_ > 0) {
                    // A silent line does not save up credit.
                    d.sent = std::max(d.sent, elapsed * rate_ - 64);
                    const double credit = elapsed * rate_ - d.sent;
                    if (credit < 1) continue;
                    allowed = std::min(allowed, static_cast<std::size_t>(credit));
                }
                const ssize_t w = write(d.to, d.pending.data(), allowed);
                if (w > 0) {
                    d.pending.erase(0, static_cast<std::size_t>(w));
                    d.sent += static_cast<double>(w);
                }
            }
        }
        cpu_ = ThreadCpuSeconds();
    }
    int a_;
    int b_;
    double rate_;
    std::atomic<bool> stop_{false};
    double cpu_ = 0;
    std::thread thread_;
};

// A pty pair whose slave a far-end program opens.
struct TFarPty {
    TFarPty() {
        char name[128];
        termios raw{};
        cfmakeraw(&raw);
        openpty(&master, &holder, name, &raw, nullptr);
        path = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~TFarPty() {
        close(master);
        close(holder);
    }
    int master = -1;
    int holder = -1;
    std::string path;
};

struct TChild {
    pid_t pid = -1;
    double cpu = 0;
    int status = -1;
};

TChild Spawn(const std::string& device, const std::string& folder,
             const std::vector<std::string>& argv) {
    TChild c;
    c.pid = fork();
    if (c.pid == 0) {
        setsid();
        // Not its controlling terminal: a session leader's exit would hang the line
        // up and drop its last bytes ("OO") before the relay carries them.
        const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
        const int null = open("/dev/null", O_WRONLY);
        if (fd < 0 || chdir(folder.c_str()) != 0) _exit(126);
        termios raw{};
        tcgetattr(fd, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return c;
}

void Reap(TChild& c) {
    int st = 0;
    rusage u{};
    wait4(c.pid, &st, 0, &u);
    c.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    c.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
            static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string ReadWhole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TFigure {
    double seconds = 0;
    double cpu = 0;
    bool ok = false;
};

class Bench {
  public:
    Bench(std::size_t bytes) : com_(ports_.Add(1)) {
        Application().SetBackend(backend_);
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bench-xfer-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        for (const char* sub : {"here", "far", "got"})
            std::filesystem::create_directory(folder_ / sub);
        std::mt19937 g(30);
        data_.resize(bytes);
        for (char& c : data_) c = static_cast<char>(g() & 0xFF);
        std::ofstream(folder_ / "here" / "bench.bin", std::ios::binary) << data_;
        std::ofstream(folder_ / "far" / "bench.bin", std::ios::binary) << data_;
    }
    ~Bench() { std::filesystem::remove_all(folder_); }

    // Velmora on COM1 against far (an lrzsz program), sending or receiving.
    TFigure Velmora(double rate, bool sending, TProtocol protocol) {
        Clean();
        TFarPty far;
        PacedRelay relay(com_.MasterFd(), far.master, rate);
        TApdComPort port(nullptr);
        port.SetComNumber(1);
        port.SetAutoOpen(false);
        port.SetBaud(115200);
        // As the command-line runner has it.
        port.SetOutSize(protocol == TProtocol::Zmodem ? 32768 : 8192);
        port.SetOpen(true);
        TFigure f;
        {
            TPortChannel channel(*port.RequireDispatcher());
            const bool z = protocol == TProtocol::Zmodem;
            std::vector<std::string> argv;
            if (sending)
                argv = {z ? "rz" : "rb", "-q"};
            else
                argv = {z ? "sz" : "sb", "-q", "bench.bin"};
            if (!sending && !z) argv.insert(argv.begin() + 2, "-k");
            const double cpu0 = ProcessCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            TChild child = Spawn(far.path, (folder_ / (sending ? "got" : "far")).string(), argv);
            std::string error;
            const auto file = DescribeSendFile((folder_ / "here" / "bench.bin").string(), error);
            // Each end's finish is taken where it happens: the message loop below
            // looks at the worker only now and then.
            std::chrono::steady_clock::time_point childEnd;
            std::chrono::steady_clock::time_point workerEnd;
            std::thread reaper([&] {
                Reap(child);
                childEnd = std::chrono::steady_clock::now();
            });
            std::atomic<bool> done{false};
            TTransferOutcome out;
            std::thread worker([&] {
                const std::string into = (folder_ / "got").string();
                if (z)
                    out = sending ? ZmodemSend(channel, {*file}) : ZmodemReceive(channel, into);
                else
                    out = sending ? YmodemSend(channel, {*file})
                                  : YmodemReceive(channel, into, TExistingFile::NewName);
                workerEnd = std::chrono::steady_clock::now();
                done = true;
            });
            while (!done) PumpMessagesUntil([&] { return done.load(); }, 20);
            worker.join();
            reaper.join();
            f.seconds = std::chrono::duration<double>(std::max(childEnd, workerEnd) - t0).count();
            f.cpu = ProcessCpuSeconds() - cpu0;
            f.ok = out.Ok && ReadWhole(folder_ / "got" / "bench.bin") == data_;
            if (!out.Ok) std::fprintf(stderr, "  failed: %s\n", out.Reason.c_str());
        }
        port.SetOpen(false);
        // The relay's thread is not the transfer's: its CPU comes off.
        f.cpu -= relay.CpuSeconds();
        return f;
    }

    // lrzsz on both ends: the sender on pty A's slave (where COM1 was), the receiver
    // on the far pty; the CPU is the side that matches Velmora's (the sender when
    // Velmora sends, else the receiver).
    std::pair<TFigure, TFigure> Lrzsz(double rate, TProtocol protocol) {
        Clean();
        TFarPty far;
        TFigure send;
        TFigure receive;
        // Held open so that the sender closing its end does not hang the line up
        // before its last bytes ("OO") are carried.
        const int hold = open(com_.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        {
            PacedRelay relay(com_.MasterFd(), far.master, rate);
            const bool z = protocol == TProtocol::Zmodem;
            const auto t0 = std::chrono::steady_clock::now();
            TChild receiver = Spawn(far.path, (folder_ / "got").string(), {z ? "rz" : "rb", "-q"});
            std::vector<std::string> argv{z ? "sz" : "sb", "-q"};
            if (!z) argv.push_back("-k");
            argv.push_back((folder_ / "here" / "bench.bin").string());
            TChild sender = Spawn(com_.SlavePath(), (folder_ / "here").string(), argv);
            // Timed to the sender's end: by then every file is confirmed. rz may
            // then wait out its time-outs for the sender's "OO" (seen at full
            // speed on ptys), which is no part of the transfer.
            Reap(sender);
            send.seconds = receive.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            Reap(receiver);
            send.cpu = sender.cpu;
            receive.cpu = receiver.cpu;
            send.ok = receive.ok = ReadWhole(folder_ / "got" / "bench.bin") == data_;
        }
        close(hold);
        return {send, receive};
    }

  private:
    void Clean() {
        std::filesystem::remove_all(folder_ / "got");
        std::filesystem::create_directory(folder_ / "got");
    }

    std::shared_ptr<HeadlessApplicationBackend> backend_ =
        std::make_shared<HeadlessApplicationBackend>();
    test::VirtualSerialPorts ports_;
    test::VirtualSerialPort& com_;
    std::filesystem::path folder_;
    std::string data_;
};

}  // namespace

int main() {
    std::size_t kib = 1024;
    if (const char* e = std::getenv("BENCH_KIB")) kib = std::strtoul(e, nullptr, 10);
    const double mib = static_cast<double>(kib) / 1024.0;
    Bench bench(kib * 1024);
    std::printf("%zu KiB of random data; lrzsz as the far end and as the baseline\n", kib);
    std::printf("%-8s %-8s %-9s %10s %10s %10s %9s\n", "protocol", "line", "direction", "velmora s",
                "lrzsz s", "ratio", "cpu s/MiB");
    for (double baud : {0.0, 115200.0}) {
        const double rate = baud / 10;
        for (TProtocol p : {TProtocol::Zmodem, TProtocol::Ymodem}) {
            const auto [lsend, lreceive] = bench.Lrzsz(rate, p);
            for (bool sending : {true, false}) {
                const TFigure v = bench.Velmora(rate, sending, p);
                const TFigure& l = sending ? lsend : lreceive;
                std::printf(
                    "%-8s %-8s %-9s %10.2f %10.2f %10.2f %9.3f  (lrzsz %s %.3f s/MiB)%s%s\n",
                    ProtocolName(p), baud == 0 ? "full" : "115200", sending ? "send" : "receive",
                    v.seconds, l.seconds, v.seconds / l.seconds, v.cpu / mib,
                    sending ? (p == TProtocol::Zmodem ? "sz" : "sb")
                            : (p == TProtocol::Zmodem ? "rz" : "rb"),
                    l.cpu / mib, v.ok ? "" : "  VELMORA FAILED", l.ok ? "" : "  LRZSZ FAILED");
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
