#include "VirtualDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmora::vdev {

namespace {

// Bytes held per direction while the other side does not take them. Past this we
// stop reading the source, so a stalled reader slows the writer down instead of
// growing our memory.
constexpr std::size_t kDirectionLimit = 64 * 1024;
// The unfinished line kept for the replay after a purge: longer than any prompt.
constexpr std::size_t kLineTailLimit = 1024;
// A shell that ends sooner than this after its start counts as failing to start;
// after kMaxQuickDeaths of those in a row we give up rather than restart forever.
constexpr long long kQuickDeathMs = 2000;
constexpr int kMaxQuickDeaths = 3;
// After a program has opened the port we hold our output back this long. Velmora
// opens, purges, and only then (once its window's loop runs) lets its terminal take
// data from the port; bytes that come in between wait, unshown, until more arrive.
// Half a second covers a window coming up on a slow machine and is hardly noticed.
constexpr long long kListenDelayMs = 500;

long long NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A pty master, non-blocking and closed on exec; its slave's path in slavePath.
int OpenMaster(std::string& slavePath) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0) return -1;
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        const int saved = errno;
        ::close(master);
        errno = saved;
        return -1;
    }
    slavePath = name;
    return master;
}

void SetCloseOnExec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// In a freshly forked child: the signal state a new program expects.
void ResetSignalsForExec() {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGQUIT}) ::signal(sig, SIG_DFL);
}

int ExitStatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace

TVirtualDevice::TVirtualDevice() = default;

TVirtualDevice::~TVirtualDevice() {
    StopShell();
    if (child_ > 0) {
        // We are ending before the program we started (a signal, a broken shell):
        // ask it to end too rather than leave it talking to a port that is gone.
        ::kill(child_, SIGTERM);
        ::waitpid(child_, nullptr, WNOHANG);
    }
    if (portSlave_ >= 0) ::close(portSlave_);
    if (portMaster_ >= 0) ::close(portMaster_);
}

bool TVirtualDevice::CreatePort() {
    portMaster_ = OpenMaster(portPath_);
    if (portMaster_ < 0) return false;
    portSlave_ = ::open(portPath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (portSlave_ < 0) return false;
    // Raw until the program sets its own line: a cooked slave would echo the shell's
    // output back to us, and we would feed it to the shell as typed input.
    termios t{};
    if (::tcgetattr(portSlave_, &t) != 0) return false;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(portSlave_, TCSANOW, &t) != 0) return false;
    // Packet mode: reads of the master report the slave's purges (see the header).
    int on = 1;
    return ::ioctl(portMaster_, TIOCPKT, &on) == 0;
}

bool TVirtualDevice::StartShell(const TDeviceOptions& options) {
    std::string slavePath;
    const int master = OpenMaster(slavePath);
    if (master < 0) return false;
    winsize size{};
    size.ws_row = options.Rows;
    size.ws_col = options.Columns;
    ::ioctl(master, TIOCSWINSZ, &size);

    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(master);
        return false;
    }
    if (pid == 0) {
        // The shell's own session, with the slave as its controlling terminal, so
        // job control and Ctrl+C work as on any terminal.
        ResetSignalsForExec();
        ::setsid();
        const int slave = ::open(slavePath.c_str(), O_RDWR);
        if (slave < 0) ::_exit(127);
        ::ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd <= 2; ++fd) ::dup2(slave, fd);
        if (slave > 2) ::close(slave);
        ::setenv("TERM", options.Term.c_str(), 1);
        ::execl(options.Shell.c_str(), options.Shell.c_str(), "-i", static_cast<char*>(nullptr));
        std::fprintf(stderr, "velmora-vdev: cannot run %s: %s\n", options.Shell.c_str(),
                     std::strerror(errno));
        ::_exit(127);
    }
    shellMaster_ = master;
    shell_ = pid;
    shellStartedMs_ = NowMs();
    return true;
}

void TVirtualDevice::StopShell() {
    if (shell_ > 0) {
        // The whole session: the shell and whatever it started in the foreground.
        ::kill(-shell_, SIGHUP);
        ::kill(shell_, SIGHUP);
        ::waitpid(shell_, nullptr, WNOHANG);
        shell_ = -1;
    }
    if (shellMaster_ >= 0) {
        ::close(shellMaster_);
        shellMaster_ = -1;
    }
    toShell_.clear();
}

bool TVirtualDevice::StartChild(const TDeviceOptions& options) {
    std::vector<char*> argv;
    for (const std::string& a : options.Child) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ResetSignalsForExec();
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "velmora-vdev: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    child_ = pid;
    return true;
}

void TVirtualDevice::NoteDelivered(const char* bytes, std::size_t count) {
    if (count == 0) return;
    // New bytes reached the port after an input purge: a replay would now come out
    // of order.
    lostLine_.clear();
    const std::string_view chunk(bytes, count);
    const std::size_t lf = chunk.rfind('\n');
    if (lf == std::string_view::npos) {
        lineTail_.append(chunk);
    } else {
        lineTail_.assign(chunk.substr(lf + 1));
    }
    if (lineTail_.size() > kLineTailLimit) lineTail_.erase(0, lineTail_.size() - kLineTailLimit);
}

void TVirtualDevice::ReadPort() {
    char buffer[4097];
    const ssize_t n = ::read(portMaster_, buffer, sizeof buffer);
    if (n <= 0) return;  // EAGAIN, EINTR: poll again
    if (buffer[0] == TIOCPKT_DATA) {
        toShell_.append(buffer + 1, static_cast<std::size_t>(n - 1));
        return;
    }
    // A status byte. An input purge throws away what we delivered; the output purge
    // that follows it in an open sequence is the moment the program listens.
    const unsigned char status = static_cast<unsigned char>(buffer[0]);
    if (status & TIOCPKT_FLUSHREAD) {
        lostLine_ = lineTail_;
        inputPurged_ = true;
    }
    if ((status & TIOCPKT_FLUSHWRITE) && inputPurged_) {
        inputPurged_ = false;
        holdUntilMs_ = NowMs() + kListenDelayMs;
        if (!lostLine_.empty()) {
            toPort_.insert(0, lostLine_);
            lineTail_.clear();  // rebuilt as the replay is delivered
            lostLine_.clear();
        }
    }
}

void TVirtualDevice::WritePort() {
    const ssize_t n = ::write(portMaster_, toPort_.data(), toPort_.size());
    if (n <= 0) return;
    NoteDelivered(toPort_.data(), static_cast<std::size_t>(n));
    toPort_.erase(0, static_cast<std::size_t>(n));
}

void TVirtualDevice::ReadShell() {
    char buffer[4096];
    const ssize_t n = ::read(shellMaster_, buffer, sizeof buffer);
    if (n > 0) {
        toPort_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // EIO: every holder of the slave has gone (the shell ended). Stop reading it;
        // the shell's end, seen through SIGCHLD, decides what comes next.
        ::close(shellMaster_);
        shellMaster_ = -1;
        toShell_.clear();
    }
}

void TVirtualDevice::WriteShell() {
    const ssize_t n = ::write(shellMaster_, toShell_.data(), toShell_.size());
    if (n > 0) toShell_.erase(0, static_cast<std::size_t>(n));
}

int TVirtualDevice::Run(const TDeviceOptions& options) {
    sigset_t signals;
    sigemptyset(&signals);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&signals, sig);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) return 1;
    SetCloseOnExec(portMaster_);

    int result = -1;
    if (!StartShell(options)) {
        std::fprintf(stderr, "velmora-vdev: cannot start the shell: %s\n", std::strerror(errno));
        result = 1;
    } else if (!options.Child.empty() && !StartChild(options)) {
        std::fprintf(stderr, "velmora-vdev: cannot start %s: %s\n", options.Child[0].c_str(),
                     std::strerror(errno));
        result = 1;
    }

    while (result < 0) {
        pollfd fds[3];
        fds[0] = {signalFd, POLLIN, 0};
        short portEvents = 0;
        if (toShell_.size() < kDirectionLimit) portEvents |= POLLIN;
        const long long holdMs = holdUntilMs_ - NowMs();
        if (!toPort_.empty() && holdMs <= 0) portEvents |= POLLOUT;
        fds[1] = {portMaster_, portEvents, 0};
        nfds_t count = 2;
        if (shellMaster_ >= 0) {
            short shellEvents = 0;
            if (toPort_.size() < kDirectionLimit) shellEvents |= POLLIN;
            if (!toShell_.empty()) shellEvents |= POLLOUT;
            fds[2] = {shellMaster_, shellEvents, 0};
            count = 3;
        }
        const int timeout = !toPort_.empty() && holdMs > 0 ? static_cast<int>(holdMs) : -1;
        if (::poll(fds, count, timeout) < 0) {
            if (errno == EINTR) continue;
            std::perror("velmora-vdev: poll");
            result = 1;
            break;
        }

        if (fds[1].revents & POLLIN) ReadPort();
        if (fds[1].revents & POLLOUT) WritePort();
        // We hold the slave, so a hang-up here means the pty itself failed; going on
        // would spin on it.
        if ((fds[1].revents & (POLLERR | POLLNVAL)) ||
            ((fds[1].revents & POLLHUP) && !(fds[1].revents & POLLIN))) {
            std::fprintf(stderr, "velmora-vdev: the port side failed\n");
            result = 1;
            break;
        }
        if (count == 3 && shellMaster_ >= 0) {
            if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) ReadShell();
            if (shellMaster_ >= 0 && (fds[2].revents & POLLOUT)) WriteShell();
        }

        if (!(fds[0].revents & POLLIN)) continue;
        signalfd_siginfo info{};
        while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo != SIGCHLD) {
                result = 128 + static_cast<int>(info.ssi_signo);
                break;
            }
        }
        // Reap every child that has ended (SIGCHLD coalesces).
        int status = 0;
        pid_t pid;
        while (result < 0 && (pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (pid == child_) {
                child_ = -1;
                result = ExitStatusOf(status);
            } else if (pid == shell_) {
                shell_ = -1;
                // Pass on what the shell said last before its side goes.
                while (shellMaster_ >= 0 && toPort_.size() < kDirectionLimit) {
                    const std::size_t before = toPort_.size();
                    ReadShell();
                    if (toPort_.size() == before) break;
                }
                StopShell();
                quickDeaths_ = NowMs() - shellStartedMs_ < kQuickDeathMs ? quickDeaths_ + 1 : 0;
                if (quickDeaths_ >= kMaxQuickDeaths) {
                    std::fprintf(stderr, "velmora-vdev: the shell %s keeps ending at once\n",
                                 options.Shell.c_str());
                    result = 1;
                } else {
                    toPort_ += "\r\n[velmora-vdev: the shell ended; a new one starts]\r\n";
                    if (!StartShell(options)) result = 1;
                }
            }
        }
    }
    ::close(signalFd);
    return result;
}

}  // namespace velmora::vdev
