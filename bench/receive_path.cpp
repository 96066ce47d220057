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
//   lost_bytes         bytes written to the dispatcher's pty that never reached the handler
//   reordered          counters that arrived out of order, over both paths
//
// Usage: bench_receive_path [MiB]   (default 256)
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Writes total bytes of counters to fd; returns the thread's own CPU seconds.
double WriteStream(int fd, std::uint64_t total) {
    std::vector<std::uint8_t> block(kChunk);
    std::uint64_t counter = 0;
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
    std::uint64_t target = 0;
    std::mutex mutex;
    std::condition_variable done;
    std::atomic<bool> finished{false};
    std::atomic<std::uint64_t> progress{0};
    std::chrono::steady_clock::time_point lastByte;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(DispatchBufferSize);

    void Handle(UINT msg, WPARAM wParam, LPARAM) {
        if (msg != WM_TRIGGERAVAIL) return;
        const auto n = static_cast<std::uint32_t>(wParam);
        if (dispatcher->ReceiveBytes(buffer.data(), n) != static_cast<int>(n)) return;
        check.Take(buffer.data(), n);
        progress = check.Received();
        if (check.Received() >= target && !finished) {
            lastByte = std::chrono::steady_clock::now();
            std::lock_guard lock(mutex);
            finished = true;
            done.notify_all();
        }
    }
};

struct Result {
    double mibPerSecond = 0;
    double receiveCpuSeconds = 0;
    std::uint64_t lost = 0;
    std::uint64_t reordered = 0;
};

Result RunDispatcher(std::uint64_t total) {
    Pty pty = MakePty(false);
    TApdWin32Dispatcher d(nullptr);
    d.DeviceName = "COM1";
    Receiver receiver;
    receiver.dispatcher = &d;
    receiver.target = total;
    d.AddMethodHandler(MakeNotifyEvent<&Receiver::Handle>(&receiver));
    const int r = d.StartPort(pty.path, 115200, NOPARITY, 8, 1, 4096, 4096, poDtrOn | poRtsOn);
    if (r != 0) {
        std::fprintf(stderr, "StartPort failed: %d\n", r);
        std::exit(1);
    }
    // A tty starts out obeying XON/XOFF, which would swallow the counters' 0x11 and 0x13
    // bytes; the port's owner switches it off as software flow control "none".
    d.StopSoftwareFlow();
    d.SetAvailThreshold(1);

    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = std::chrono::steady_clock::now();
    double writerCpu = 0;
    std::thread writer([&] { writerCpu = WriteStream(pty.master, total); });
    {
        std::unique_lock lock(receiver.mutex);
        // Bytes that never come end the run after a quiet spell of 5 s, not never.
        std::uint64_t seen = 0;
        while (!receiver.done.wait_for(lock, std::chrono::seconds(5),
                                       [&] { return receiver.finished.load(); })) {
            if (receiver.progress == seen) break;
            seen = receiver.progress;
        }
    }
    writer.join();
    const double cpu1 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto end = receiver.finished ? receiver.lastByte : std::chrono::steady_clock::now();
    d.StopPort();
    while (d.ThreadsStarted) ProcessOneMessage();
    ::close(pty.master);

    Result out;
    const double wall = std::chrono::duration<double>(end - t0).count();
    out.mibPerSecond = static_cast<double>(receiver.progress) / (1024.0 * 1024.0) / wall;
    out.receiveCpuSeconds = cpu1 - cpu0 - writerCpu;
    out.lost = total - receiver.progress;
    out.reordered = receiver.check.Reordered();
    return out;
}

Result RunPlain(std::uint64_t total) {
    Pty pty = MakePty(true);
    StreamCheck check;
    std::vector<std::uint8_t> buffer(DispatchBufferSize);
    const auto t0 = std::chrono::steady_clock::now();
    std::thread writer([&] { WriteStream(pty.master, total); });
    while (check.Received() < total) {
        pollfd p{pty.slave, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;  // nothing for 5 s: the rest is lost
        const ssize_t n = ::read(pty.slave, buffer.data(), buffer.size());
        if (n > 0) check.Take(buffer.data(), static_cast<std::size_t>(n));
    }
    const auto end = std::chrono::steady_clock::now();
    writer.join();
    ::close(pty.slave);
    ::close(pty.master);
    Result out;
    const double wall = std::chrono::duration<double>(end - t0).count();
    out.mibPerSecond = static_cast<double>(check.Received()) / (1024.0 * 1024.0) / wall;
    out.lost = total - check.Received();
    out.reordered = check.Reordered();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const std::uint64_t total = mib * 1024 * 1024;
    const Result viaDispatcher = RunDispatcher(total);
    const Result plain = RunPlain(total);
    std::printf("dispatcher_mib_s: %.1f\n", viaDispatcher.mibPerSecond);
    std::printf("plain_read_mib_s: %.1f\n", plain.mibPerSecond);
    std::printf("ratio: %.3f\n",
                plain.mibPerSecond > 0 ? viaDispatcher.mibPerSecond / plain.mibPerSecond : 0.0);
    std::printf("cpu_s_per_gib: %.3f\n", viaDispatcher.receiveCpuSeconds /
                                             (static_cast<double>(total) / (1024.0 * 1024 * 1024)));
    std::printf("lost_bytes: %llu\n", static_cast<unsigned long long>(viaDispatcher.lost));
    std::printf("reordered: %llu\n",
                static_cast<unsigned long long>(viaDispatcher.reordered + plain.reordered));
    return viaDispatcher.lost == 0 && viaDispatcher.reordered == 0 ? 0 : 1;
}
