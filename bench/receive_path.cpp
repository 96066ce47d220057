// Receive path: pty -> dispatcher -> method handler, against a plain poll()+read() loop
// on a second pty, in the same run.
//
// A writer thread pushes a generated stream (8-byte little-endian counters) into the
// master side of a pseudo-terminal. On the first pty an open dispatcher reads the slave
// side; its method handler takes every byte each WM_TRIGGERAVAIL announces. On the
// second pty the reference loop polls the slave and reads it into a buffer as large as
// the dispatcher's receive ring (8192 bytes). Both check the stream as it comes.
//
// Prints, one per line:
//   dispatcher_mib_s   MiB/s through the dispatcher, first byte written to last taken
//   plain_read_mib_s   MiB/s through the plain loop, measured the same way
//   ratio              dispatcher_mib_s / plain_read_mib_s
//   cpu_s_per_gib      CPU seconds the receiving side used per GiB through the
//                      dispatcher (the process's CPU time less the writer thread's)
//   plain_read_cpu_s_per_gib  the same for the plain loop, measured the same way
//   cpu_ratio          cpu_s_per_gib / plain_read_cpu_s_per_gib
//   sleeps_per_mib     times a thread of the receiving side went to sleep per MiB (each
//                      one a wake-up later: what hand-offs cost, steadier than time on a
//                      busy machine)
//   plain_read_sleeps_per_mib  the same for the plain loop
//   lost_bytes         bytes written to the dispatcher's pty that never reached the handler
//   reordered          counters that arrived out of order, over both paths
//   stalled            1 when a path took nothing for 5 s: the run ends there, with
//                      what was lost, instead of waiting for ever
//
// The amount is pushed through each path in rounds that alternate between the two,
// so that both see the same load from whatever else the machine is doing; a rate is
// the path's bytes over the sum of its rounds' times.
//
// Then the same for a remote port, each figure prefixed "rfc2217_": a pty served by a
// real ser2net over RFC 2217 into the dispatcher, against a plain socket read of
// ser2net's raw TCP port serving a second pty (a quarter of the amount; skipped when
// ser2net is not installed).
//
// Usage: bench_receive_path [MiB [rounds]]   (default 256 MiB in 8 rounds)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/AwWin32.h"

using namespace velmora;

namespace {

constexpr std::size_t kChunk = 64 * 1024;  // writer's block: what a fast sender hands the pty

double Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Checks a stream of 8-byte counters as it arrives in pieces of any size.
class StreamCheck {
  public:
    void Take(const std::uint8_t* data, std::size_t n) {
        received_ += n;
        for (std::size_t i = 0; i < n; ++i) {
            partial_ |= static_cast<std::uint64_t>(data[i]) << (8 * fill_);
            if (++fill_ < 8) continue;
            if (partial_ < expected_) {
                ++reordered_;
            } else {
                expected_ = partial_ + 1;
            }
            partial_ = 0;
            fill_ = 0;
        }
    }
    std::uint64_t Received() const { return received_; }
    std::uint64_t Reordered() const { return reordered_; }

  private:
    std::uint64_t received_ = 0;
    std::uint64_t expected_ = 0;
    std::uint64_t reordered_ = 0;
    std::uint64_t partial_ = 0;
    unsigned fill_ = 0;
};

// Writes total bytes of counters to fd (non-blocking), going on from counter, unless
// stop is set meanwhile; returns the thread's own CPU seconds.
double WriteStream(int fd, std::uint64_t total, std::uint64_t& counter,
                   const std::atomic<bool>& stop) {
    std::vector<std::uint8_t> block(kChunk);
    std::uint64_t sent = 0;
    while (sent < total) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, total - sent));
        for (std::size_t i = 0; i < n; i += 8) {
            std::memcpy(block.data() + i, &counter, 8);
            ++counter;
        }
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd, block.data() + done, n - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
            } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
                std::perror("write");
                return Seconds(CLOCK_THREAD_CPUTIME_ID);
            } else if (stop) {
                return Seconds(CLOCK_THREAD_CPUTIME_ID);  // the reader gave up
            } else {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
        sent += n;
    }
    return Seconds(CLOCK_THREAD_CPUTIME_ID);
}

struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
};

Pty MakePty(bool rawSlave) {
    Pty p;
    char name[256];
    if (openpty(&p.master, &p.slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        std::exit(1);
    }
    p.path = name;
    // The writer never blocks: a reader that stalls must not hold it in a write.
    ::fcntl(p.master, F_SETFL, ::fcntl(p.master, F_GETFL) | O_NONBLOCK);
    if (rawSlave) {
        termios t{};
        tcgetattr(p.slave, &t);
        cfmakeraw(&t);
        tcsetattr(p.slave, TCSANOW, &t);
    } else {
        // The dispatcher opens the slave by path; our descriptor must not hold it.
        ::close(p.slave);
        p.slave = -1;
    }
    return p;
}

// The handler of the dispatcher side: takes everything announced.
struct Receiver {
    TApdBaseDispatcher* dispatcher = nullptr;
    StreamCheck check;
    std::mutex mutex;
    std::condition_variable arrived;
    std::atomic<std::uint64_t> progress{0};
    std::atomic<std::uint64_t> target{0};
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(DispatchBufferSize);

    void Handle(UINT msg, WPARAM wParam, LPARAM) {
        if (msg != WM_TRIGGERAVAIL) return;
        const auto n = static_cast<std::uint32_t>(wParam);
        if (dispatcher->ReceiveBytes(buffer.data(), n) != static_cast<int>(n)) return;
        check.Take(buffer.data(), n);
        progress = check.Received();
        // Only the end of a round wakes the waiting thread: a wake-up per chunk would
        // put the benchmark's own cost on the path it measures.
        if (progress >= target) {
            std::lock_guard lock(mutex);
            arrived.notify_all();
        }
    }

    // Waits until target bytes have come; false after 5 s without progress.
    bool WaitFor(std::uint64_t until) {
        std::unique_lock lock(mutex);
        target = until;
        std::uint64_t seen = progress;
        while (
            !arrived.wait_for(lock, std::chrono::seconds(5), [&] { return progress >= target; })) {
            if (progress == seen) return false;
            seen = progress;
        }
        return true;
    }
};

// Voluntary context switches of every thread of the process so far.
std::uint64_t Sleeps() {
    std::uint64_t total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        FILE* f = std::fopen((task.path() / "status").c_str(), "r");
        if (!f) continue;
        char line[256];
        unsigned long long n = 0;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &n) == 1) total += n;
        std::fclose(f);
    }
    return total;
}

struct Totals {
    double seconds = 0;
    double receiveCpuSeconds = 0;
    std::uint64_t sleeps = 0;
    std::uint64_t received = 0;
    bool stalled = false;
};

// Runs the writer while receive() takes the round's bytes; adds the round's time
// and the receiving side's CPU (the process's less the writer thread's) to totals.
// receive() returns false when it gave up (nothing for 5 s); the writer is then
// stopped rather than waited for.
template <typename Receive>
void TimedRound(int master, std::uint64_t bytes, std::uint64_t& counter, Totals& totals,
                Receive receive) {
    // The writer thread lives inside the round only: these counts leave it out.
    const std::uint64_t sleeps0 = Sleeps();
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<bool> stop{false};
    double writerCpu0 = 0, writerCpu1 = 0;
    std::thread writer([&] {
        writerCpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
        writerCpu1 = WriteStream(master, bytes, counter, stop);
    });
    if (!receive()) totals.stalled = true;
    const auto t1 = std::chrono::steady_clock::now();
    stop = true;
    writer.join();
    totals.sleeps += Sleeps() - sleeps0;
    totals.seconds += std::chrono::duration<double>(t1 - t0).count();
    totals.receiveCpuSeconds +=
        Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - (writerCpu1 - writerCpu0);
}

class DispatcherPath {
  public:
    // device: what the dispatcher opens (the pty's slave unless given: a remote
    // port's address whose server serves that slave).
    explicit DispatcherPath(Pty pty, const std::string& device = {})
        : pty_(std::move(pty)), d_(nullptr) {
        d_.DeviceName = "COM1";
        receiver_.dispatcher = &d_;
        d_.AddMethodHandler(MakeNotifyEvent<&Receiver::Handle>(&receiver_));
        const int r = d_.StartPort(device.empty() ? pty_.path : device, 115200, NOPARITY, 8, 1,
                                   4096, 4096, poDtrOn | poRtsOn);
        if (r != 0) {
            std::fprintf(stderr, "StartPort failed: %d\n", r);
            std::exit(1);
        }
        // A tty starts out obeying XON/XOFF, which would swallow the counters' 0x11 and
        // 0x13 bytes; the port's owner switches it off as software flow control "none".
        d_.StopSoftwareFlow();
        d_.SetAvailThreshold(1);
    }
    ~DispatcherPath() {
        d_.StopPort();
        while (d_.ThreadsStarted) ProcessOneMessage();
        ::close(pty_.master);
    }

    void Round(std::uint64_t bytes, Totals& totals) {
        target_ += bytes;
        TimedRound(pty_.master, bytes, counter_, totals,
                   [&] { return receiver_.WaitFor(target_); });
        totals.received = receiver_.progress;
    }
    std::uint64_t Reordered() const { return receiver_.check.Reordered(); }

  private:
    Pty pty_;
    TApdWin32Dispatcher d_;
    Receiver receiver_;
    std::uint64_t counter_ = 0;
    std::uint64_t target_ = 0;
};

class PlainPath {
  public:
    // source: where the stream is read (the pty's slave unless given: a socket).
    explicit PlainPath(Pty pty, int source = -1)
        : pty_(std::move(pty)),
          source_(source >= 0 ? source : pty_.slave),
          buffer_(DispatchBufferSize) {}
    ~PlainPath() {
        if (source_ != pty_.slave) ::close(source_);
        if (pty_.slave >= 0) ::close(pty_.slave);
        ::close(pty_.master);
    }

    void Round(std::uint64_t bytes, Totals& totals) {
        target_ += bytes;
        TimedRound(pty_.master, bytes, counter_, totals, [&] {
            while (check_.Received() < target_) {
                pollfd p{source_, POLLIN, 0};
                if (::poll(&p, 1, 5000) <= 0) return false;  // nothing for 5 s: the rest is lost
                const ssize_t n = ::read(source_, buffer_.data(), buffer_.size());
                if (n == 0) return false;
                if (n > 0) check_.Take(buffer_.data(), static_cast<std::size_t>(n));
            }
            return true;
        });
        totals.received = check_.Received();
    }
    std::uint64_t Reordered() const { return check_.Reordered(); }

  private:
    Pty pty_;
    int source_;
    std::vector<std::uint8_t> buffer_;
    StreamCheck check_;
    std::uint64_t counter_ = 0;
    std::uint64_t target_ = 0;
};

// ---- ser2net, for the remote rows -----------------------------------------------------

constexpr const char* kSer2net = "/usr/sbin/ser2net";
// The running server, so that a run that ends early does not leave it behind.
pid_t runningSer2net = -1;

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(s);
    return ntohs(a.sin_port);
}

bool Listening(int port) {
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    FILE* table = std::fopen("/proc/net/tcp", "r");
    if (!table) return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, table)) {
        char local[64] = {}, remote[64] = {}, state[8] = {};
        if (std::sscanf(line, "%*s %63s %63s %7s", local, remote, state) == 3) {
            const std::string l = local;
            found = std::string(state) == "0A" && l.size() >= 5 && l.substr(l.size() - 5) == wanted;
        }
    }
    std::fclose(table);
    return found;
}

int ConnectTo(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

// ser2net serving one pty over RFC 2217 and another as raw TCP.
class Ser2net {
  public:
    Ser2net(const std::string& remoteSlave, const std::string& rawSlave) {
        char dir[] = "/tmp/velmora-bench-XXXXXX";
        if (!::mkdtemp(dir)) return;
        dir_ = dir;
        remotePort_ = FreePort();
        rawPort_ = FreePort();
        // ser2net's defaults (64-byte buffers, a wait of two characters' time before
        // sending) are made for real UARTs; a pty has no character time.
        static constexpr const char* kOptions =
            "  options:\n    chardelay: false\n    dev-to-net-bufsize: 65536\n"
            "    net-to-dev-bufsize: 65536\n";
        const std::string config = dir_ + "/ser2net.yaml";
        FILE* f = std::fopen(config.c_str(), "w");
        if (!f) return;
        std::fprintf(f,
                     "%%YAML 1.1\n---\n"
                     "connection: &remote\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                     "  connector: serialdev,%s,115200n81,local\n%s"
                     "connection: &raw\n  accepter: tcp,127.0.0.1,%d\n"
                     "  connector: serialdev,%s,115200n81,local\n%s",
                     remotePort_, remoteSlave.c_str(), kOptions, rawPort_, rawSlave.c_str(),
                     kOptions);
        std::fclose(f);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(kSer2net, kSer2net, "-n", "-d", "-c", config.c_str(), "-P",
                    (dir_ + "/pid").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        runningSer2net = pid_;
        for (int i = 0; i < 1000 && !(Listening(remotePort_) && Listening(rawPort_)); ++i) {
            ::usleep(10000);
        }
        started_ = Listening(remotePort_) && Listening(rawPort_);
    }
    ~Ser2net() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            runningSer2net = -1;
        }
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    bool Started() const { return started_; }
    int RemotePort() const { return remotePort_; }
    int RawPort() const { return rawPort_; }

  private:
    std::string dir_;
    int remotePort_ = 0, rawPort_ = 0;
    pid_t pid_ = -1;
    bool started_ = false;
};

double MiBPerSecond(const Totals& t) {
    return t.seconds > 0 ? static_cast<double>(t.received) / (1024.0 * 1024.0) / t.seconds : 0;
}

// Runs both paths in alternating rounds and prints their figures under a prefix;
// returns whether nothing was lost or reordered.
template <typename MakeDispatcherPath, typename MakePlainPath>
bool Compare(const char* prefix, std::uint64_t total, std::uint64_t rounds,
             MakeDispatcherPath makeDispatcherPath, MakePlainPath makePlainPath) {
    const std::uint64_t perRound = total / rounds / 8 * 8;
    Totals viaDispatcher, plain;
    std::uint64_t reordered = 0;
    std::uint64_t sent = 0;
    auto dispatcherPath = makeDispatcherPath();
    auto plainPath = makePlainPath();
    for (std::uint64_t i = 0; i < rounds && !viaDispatcher.stalled && !plain.stalled; ++i) {
        const std::uint64_t bytes = i + 1 < rounds ? perRound : total - perRound * (rounds - 1);
        sent += bytes;
        dispatcherPath->Round(bytes, viaDispatcher);
        if (!viaDispatcher.stalled) plainPath->Round(bytes, plain);
    }
    reordered = dispatcherPath->Reordered() + plainPath->Reordered();
    const double gib = static_cast<double>(sent) / (1024.0 * 1024.0 * 1024.0);
    const double x = MiBPerSecond(viaDispatcher);
    const double y = MiBPerSecond(plain);
    const double cpuX = viaDispatcher.receiveCpuSeconds / gib;
    const double cpuY = plain.receiveCpuSeconds / gib;
    const std::uint64_t lost = sent - viaDispatcher.received;
    const bool stalled = viaDispatcher.stalled || plain.stalled;
    std::printf("%sdispatcher_mib_s: %.1f\n", prefix, x);
    std::printf("%splain_read_mib_s: %.1f\n", prefix, y);
    std::printf("%sratio: %.3f\n", prefix, y > 0 ? x / y : 0.0);
    std::printf("%scpu_s_per_gib: %.3f\n", prefix, cpuX);
    std::printf("%splain_read_cpu_s_per_gib: %.3f\n", prefix, cpuY);
    std::printf("%scpu_ratio: %.3f\n", prefix, cpuY > 0 ? cpuX / cpuY : 0.0);
    const double mibSent = static_cast<double>(sent) / (1024.0 * 1024.0);
    std::printf("%ssleeps_per_mib: %.1f\n", prefix,
                static_cast<double>(viaDispatcher.sleeps) / mibSent);
    std::printf("%splain_read_sleeps_per_mib: %.1f\n", prefix,
                static_cast<double>(plain.sleeps) / mibSent);
    std::printf("%slost_bytes: %llu\n", prefix, static_cast<unsigned long long>(lost));
    std::printf("%sreordered: %llu\n", prefix, static_cast<unsigned long long>(reordered));
    std::printf("%sstalled: %d\n", prefix, stalled ? 1 : 0);
    if (stalled) {
        // A dispatcher that stopped taking bytes may also never let its port close:
        // the figures are out, and the run ends here rather than in a join.
        std::fflush(stdout);
        if (runningSer2net > 0) ::kill(runningSer2net, SIGKILL);
        std::_Exit(1);
    }
    return lost == 0 && reordered == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const std::uint64_t rounds =
        std::max<std::uint64_t>(1, argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 8);
    const std::uint64_t total = mib * 1024 * 1024;

    bool ok = Compare(
        "", total, rounds, [] { return std::make_unique<DispatcherPath>(MakePty(false)); },
        [] { return std::make_unique<PlainPath>(MakePty(true)); });

    // The same stream from a pty served by ser2net: over RFC 2217 into the dispatcher,
    // against a plain socket read of ser2net's raw TCP port serving a second pty.
    if (::access(kSer2net, X_OK) != 0) {
        std::printf("rfc2217: skipped, no %s\n", kSer2net);
        return ok ? 0 : 1;
    }
    Pty remotePty = MakePty(false);
    Pty rawPty = MakePty(false);
    Ser2net server(remotePty.path, rawPty.path);
    if (!server.Started()) {
        std::fprintf(stderr, "rfc2217: ser2net did not start\n");
        return 1;
    }
    const std::string address = "rfc2217://127.0.0.1:" + std::to_string(server.RemotePort());
    const int rawPort = server.RawPort();
    ok = Compare(
             "rfc2217_", total / 4, rounds,
             [&] { return std::make_unique<DispatcherPath>(std::move(remotePty), address); },
             [&] { return std::make_unique<PlainPath>(std::move(rawPty), ConnectTo(rawPort)); }) &&
         ok;
    return ok ? 0 : 1;
}
