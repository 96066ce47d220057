/*
 * Carries bytes between two pty masters on one thread, applying the faults set for each direction,
 * and runs a child process on the second pty's slave. The thread polls both masters and a stop
 * pipe, and passes what it reads through the fault rules before writing it on. Byte counts belong
 * to that thread, while the fault totals and the vanished flag are atomics that a test may read
 * meanwhile.
 */
#include "support/LineRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmora::test {

namespace {

// Both masters are non-blocking, so a full pty gives EAGAIN: wait up to 100 ms for room and retry.
// Any other failure drops the rest without a report.
void WriteAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (w <= 0) return;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

void MakeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return;
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

LineRelay::LineRelay(int portMaster, TRelayFaults towardsPort, TRelayFaults towardsFarEnd)
    : portMaster_(::fcntl(portMaster, F_DUPFD_CLOEXEC, 0)),
      towardsPort_(towardsPort),
      towardsFarEnd_(towardsFarEnd) {
    farMaster_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (farMaster_ < 0 || ::grantpt(farMaster_) != 0 || ::unlockpt(farMaster_) != 0)
        throw std::runtime_error("no pty for the far end");
    farSlavePath_ = ::ptsname(farMaster_);
    farSlaveHold_ = ::open(farSlavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Raw mode keeps pty B from echoing or translating bytes; the held descriptor keeps the
    // setting alive between programs.
    MakeRaw(farSlaveHold_);
    // The port's slave is set up by the engine; its master passes bytes as they are.
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    ::fcntl(portMaster_, F_SETFL, ::fcntl(portMaster_, F_GETFL) | O_NONBLOCK);
    ::fcntl(farMaster_, F_SETFL, ::fcntl(farMaster_, F_GETFL) | O_NONBLOCK);
    // Started last, because Run uses the descriptors and the pipe at once.
    thread_ = std::thread([this] { Run(); });
}

LineRelay::~LineRelay() {
    const char stop = 1;
    (void)::write(stopPipe_[1], &stop, 1);
    // Join before closing, so that no descriptor goes away while Run still uses it.
    thread_.join();
    if (portMaster_ >= 0) ::close(portMaster_);
    ::close(farMaster_);
    ::close(farSlaveHold_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

// Returns false only when the direction vanishes. The count runs on across calls, so faults fall
// at stream positions whatever the piece sizes: with DropEvery 3, pieces "ab" and "cd" lose "c".
bool LineRelay::Carry(int from, int to, TRelayFaults& faults, std::uint64_t& count) {
    char buffer[16384];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return true;  // a slave with nobody on it yet; poll says when it is back
    std::string out;
    out.reserve(static_cast<std::size_t>(n));
    for (ssize_t i = 0; i < n; ++i) {
        ++count;
        // With VanishAfter 10 and 8 bytes counted, a piece of 5 still delivers two bytes; the
        // third ends the relay.
        if (faults.VanishAfter != 0 && count > faults.VanishAfter) {
            if (!out.empty()) WriteAll(to, out.data(), out.size());
            return false;
        }
        char c = buffer[i];
        // Dropping is tested before flipping, so a byte due for both is lost and counts only as
        // dropped.
        if (faults.DropEvery != 0 && count % faults.DropEvery == 0) {
            ++dropped_;
            continue;
        }
        if (faults.FlipEvery != 0 && count % faults.FlipEvery == 0) {
            c = static_cast<char>(c ^ 0x10);
            ++flipped_;
        }
        out += c;
    }
    // This sleeps on the relay's only thread, so the other direction waits too.
    if (faults.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(faults.DelayMs));
    WriteAll(to, out.data(), out.size());
    return true;
}

void LineRelay::Run() {
    for (;;) {
        pollfd fds[3] = {
            {portMaster_, POLLIN, 0}, {farMaster_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 3, 1000) < 0 && errno != EINTR) return;
        if (fds[2].revents) return;
        bool go = true;
        if (fds[0].revents & POLLIN)
            go = Carry(portMaster_, farMaster_, towardsFarEnd_, toFarCount_);
        if (go && (fds[1].revents & POLLIN))
            go = Carry(farMaster_, portMaster_, towardsPort_, toPortCount_);
        if (!go) {
            // The far end vanishes: nothing more is carried either way, and the
            // relay lets go of the port's master so that the test's hang-up is one.
            ::close(portMaster_);
            portMaster_ = -1;
            // Set after the close, so a test that sees Vanished() knows the relay's duplicate is
            // already gone.
            vanished_ = true;
            pollfd stop{stopPipe_[0], POLLIN, 0};
            ::poll(&stop, 1, -1);
            return;
        }
        // A hung-up master (nobody on the slave) polls as POLLHUP without end: give
        // the far end's slave time to be opened rather than spin.
        if ((fds[0].revents | fds[1].revents) & POLLHUP)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

FarEndProgram::FarEndProgram(const std::string& device, const std::string& folder,
                             const std::vector<std::string>& argv) {
    errorFile_ = folder + "/.far-end-stderr";
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setsid();
        const int fd = ::open(device.c_str(), O_RDWR);
        // Opened before the chdir, so a relative folder still resolves from the parent's
        // directory.
        const int err = ::open(errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
        ::dup2(fd, 0);
        ::dup2(fd, 1);
        ::dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
}

FarEndProgram::~FarEndProgram() {
    Kill();
}

int FarEndProgram::Wait(int timeoutMs) {
    if (pid_ <= 0) return status_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            // Death by a signal is reported as a shell does: SIGINT (2) gives 130.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if (std::chrono::steady_clock::now() > until) {
            Kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Reaps the child and forgets its pid, so later calls cannot signal a reused one. The status stays
// -1 for a following Wait.
void FarEndProgram::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
}

void FarEndProgram::Interrupt() {
    if (pid_ > 0) ::kill(pid_, SIGINT);
}

// Reads the file afresh at each call, so a running program may have written only part; an
// unopenable file gives an empty string.
std::string FarEndProgram::ErrorText() const {
    std::ifstream in(errorFile_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace velmora::test
