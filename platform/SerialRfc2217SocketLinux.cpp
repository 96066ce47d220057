// Remote serial ports on Linux: the TCP connection (getaddrinfo bounded on a thread of
// its own, a non-blocking connect bounded by poll), epoll for the com thread's wait
// and an eventfd wake-up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/SerialRfc2217Socket.h"
#include "platform/SystemError.h"

namespace velmora::rfc2217 {

namespace {

// Stores the error and yields false, so a failing path can record its reason and leave in one
// return statement.
bool Fail(std::uint32_t error) {
    SetLastError(error);
    return false;
}

// A failed connect or transfer in the terms the user reads.
std::uint32_t NetworkError(int err, bool connecting) {
    // The same errno reads differently by phase. ETIMEDOUT while connecting is ERROR_TIMEOUT, but
    // on an established connection it becomes ERROR_DEVICE_NOT_CONNECTED, which Receive and Send
    // turn into IoResult::Closed. Moving a code between these groups therefore also changes what
    // those two return.
    switch (err) {
        case ECONNREFUSED:
            return ERROR_CONNECTION_REFUSED;
        case ETIMEDOUT:
            return connecting ? ERROR_TIMEOUT : ERROR_DEVICE_NOT_CONNECTED;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
            return connecting ? ERROR_HOST_UNREACHABLE : ERROR_DEVICE_NOT_CONNECTED;
        case ECONNRESET:
        case ECONNABORTED:
        case EPIPE:
        case ENOTCONN:
            return ERROR_DEVICE_NOT_CONNECTED;
        default:
            return SystemErrorFromErrno(err, ErrnoContext::Other);
    }
}

// Clamped at 0 because poll takes a negative time-out as no limit: a deadline 250 ms in the past
// gives 0, not -250. Fractions are cut, so 0.9 ms left also counts as none.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void SetOption(int s, int level, int name, int value) {
    // Best effort: a connection without them still works.
    ::setsockopt(s, level, name, &value, sizeof value);
}

// A name lookup has no time limit of its own (a resolver that does not answer holds
// it for the resolver's own retries, 30 s and more), and it cannot be cancelled. So
// it runs on a thread of its own that owns everything it touches; a lookup that takes
// longer than the caller may wait is left to finish there and frees its own result.
struct Lookup {
    std::mutex mutex;
    Wakeup done;  // kicked once the result is in: waited on together with the cancel
    bool finished = false;
    bool abandoned = false;
    int result = 0;
    int error = 0;
    addrinfo* found = nullptr;
};

// False with the error stored when the lookup took too long or was cancelled.
bool Resolve(const RemoteAddress& address, const addrinfo& hints, int timeoutMs, Wakeup* cancel,
             addrinfo*& found, int& result) {
    auto lookup = std::make_shared<Lookup>();
    if (!lookup->done.Valid()) return Fail(ERROR_TOO_MANY_OPEN_FILES);
    const std::string host = address.host;
    const std::string port = std::to_string(address.port);
    try {
        std::thread([lookup, host, port, hints] {
            addrinfo* list = nullptr;
            const int r = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
            const int err = errno;
            std::lock_guard lock(lookup->mutex);
            if (lookup->abandoned) {
                if (list) ::freeaddrinfo(list);
                return;
            }
            lookup->result = r;
            lookup->error = err;
            lookup->found = list;
            lookup->finished = true;
            lookup->done.Kick();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the lookup runs here, unbounded, rather than not at all.
        result = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(lookup->mutex);
    while (!lookup->finished) {
        lock.unlock();
        pollfd fds[2] = {{lookup->done.Handle(), POLLIN, 0},
                         {cancel ? cancel->Handle() : -1, POLLIN, 0}};
        int n;
        do {
            n = ::poll(fds, 2, MillisecondsLeft(deadline));
        } while (n < 0 && errno == EINTR);
        lock.lock();
        if (lookup->finished) break;
        if (n > 0 && (fds[1].revents & POLLIN)) {
            lookup->abandoned = true;
            return Fail(ERROR_OPERATION_ABORTED);
        }
        if (n < 0 || (n == 0 && MillisecondsLeft(deadline) == 0)) {
            lookup->abandoned = true;
            return Fail(ERROR_TIMEOUT);
        }
    }
    result = lookup->result;
    errno = lookup->error;
    found = lookup->found;
    return true;
}

}  // namespace

// ---- Wakeup -------------------------------------------------------------------------

Wakeup::Wakeup() : handle_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Wakeup::~Wakeup() {
    if (handle_ >= 0) ::close(handle_);
}

void Wakeup::Kick() {
    const std::uint64_t one = 1;
    // Only fails when the counter is about to overflow: a wake-up is pending then.
    while (::write(handle_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// One read returns the whole counter and resets it to 0, so three kicks before a drain make a
// single wake-up. With nothing pending the non-blocking read fails with EAGAIN and the loop ends.
void Wakeup::Drain() {
    std::uint64_t count = 0;
    while (::read(handle_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// ---- Connection ---------------------------------------------------------------------

Connection::~Connection() {
    Close();
}

void Connection::Close() {
    if (socket_ >= 0) ::close(socket_);
    // The -1 makes a second Close, or the destructor after it, do nothing; otherwise a descriptor
    // number reused elsewhere could be closed.
    socket_ = -1;
}

bool Connection::Connect(const RemoteAddress& address, int timeoutMs, Wakeup* cancel) {
    Close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    int r = 0;
    if (!Resolve(address, hints, MillisecondsLeft(deadline), cancel, found, r)) return false;
    if (r != 0) {
        if (r == EAI_SYSTEM) return Fail(NetworkError(errno, true));
        if (r == EAI_MEMORY) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        if (r == EAI_AGAIN) return Fail(ERROR_TIMEOUT);
        return Fail(ERROR_BAD_NETPATH);
    }
    std::uint32_t error = ERROR_BAD_NETPATH;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int s =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            error = SystemErrorFromErrno(errno);
            continue;
        }
        int c;
        do {
            c = ::connect(s, a->ai_addr, a->ai_addrlen);
        } while (c < 0 && errno == EINTR);
        int err = c == 0 ? 0 : errno;
        if (err == EINPROGRESS) {
            pollfd p[2] = {{s, POLLOUT, 0}, {cancel ? cancel->Handle() : -1, POLLIN, 0}};
            int n;
            do {
                n = ::poll(p, 2, MillisecondsLeft(deadline));
            } while (n < 0 && errno == EINTR);
            if (n > 0 && (p[1].revents & POLLIN)) {
                ::close(s);
                ::freeaddrinfo(found);
                return Fail(ERROR_OPERATION_ABORTED);
            }
            if (n == 0) {
                err = ETIMEDOUT;
            } else {
                socklen_t size = sizeof err;
                if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &size) < 0) err = errno;
            }
        }
        if (err != 0) {
            ::close(s);
            error = NetworkError(err, true);
            if (MillisecondsLeft(deadline) == 0) break;
            continue;
        }
        SetOption(s, IPPROTO_TCP, TCP_NODELAY, 1);
        SetOption(s, SOL_SOCKET, SO_KEEPALIVE, 1);
        SetOption(s, IPPROTO_TCP, TCP_KEEPIDLE, 15);
        SetOption(s, IPPROTO_TCP, TCP_KEEPINTVL, 5);
        SetOption(s, IPPROTO_TCP, TCP_KEEPCNT, 3);
        // Bytes the peer does not acknowledge for this long mean it is gone.
        SetOption(s, IPPROTO_TCP, TCP_USER_TIMEOUT, 30000);
        socket_ = s;
        break;
    }
    ::freeaddrinfo(found);
    if (socket_ < 0) return Fail(error);
    SetLastError(ERROR_SUCCESS);
    return true;
}

IoResult Connection::Receive(void* buffer, std::size_t count, std::size_t& received) {
    received = 0;
    ssize_t n;
    do {
        n = ::recv(socket_, buffer, count, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        received = static_cast<std::size_t>(n);
        return IoResult::Done;
    }
    // recv also returns 0 when asked for 0 bytes, which is not the end of the stream.
    if (n == 0) return count ? IoResult::Closed : IoResult::Done;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IoResult::WouldBlock;
    const std::uint32_t error = NetworkError(errno, false);
    SetLastError(error);
    return error == ERROR_DEVICE_NOT_CONNECTED ? IoResult::Closed : IoResult::Failed;
}

// Keeps writing until everything is handed over or the socket buffer is full. sent is valid with
// every result: if 600 of 1000 bytes fit, the answer is WouldBlock with sent at 600, and the
// caller goes on from there.
IoResult Connection::Send(const void* buffer, std::size_t count, std::size_t& sent) {
    sent = 0;
    while (sent < count) {
        // MSG_NOSIGNAL: a peer that went away is an error here, not a SIGPIPE.
        const ssize_t n =
            ::send(socket_, static_cast<const char*>(buffer) + sent, count - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return IoResult::WouldBlock;
        } else {
            const std::uint32_t error = NetworkError(n < 0 ? errno : EPIPE, false);
            SetLastError(error);
            return error == ERROR_DEVICE_NOT_CONNECTED ? IoResult::Closed : IoResult::Failed;
        }
    }
    return IoResult::Done;
}

long long Connection::Unacknowledged() const {
    int queued = 0;
    if (socket_ < 0 || ::ioctl(socket_, SIOCOUTQ, &queued) != 0) return -1;
    return queued;
}

bool Connection::Wait(bool input, bool output, Wakeup* wakeup, int timeoutMs, Readiness& ready) {
    ready = Readiness{};
    // Asked for neither, the socket is left out: a broken connection reports a hang-up
    // whatever is asked, and a wait for the wake-up alone would return at once.
    pollfd fds[2] = {
        {input || output ? socket_ : -1,
         static_cast<short>((input ? POLLIN | POLLRDHUP : 0) | (output ? POLLOUT : 0)), 0},
        {wakeup ? wakeup->Handle() : -1, POLLIN, 0}};
    int n;
    do {
        n = ::poll(fds, wakeup ? 2 : 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(SystemErrorFromErrno(errno));
    ready.input = fds[0].revents & (POLLIN | POLLRDHUP);
    ready.output = fds[0].revents & POLLOUT;
    ready.hangUp = fds[0].revents & (POLLHUP | POLLERR | POLLNVAL);
    if (wakeup && (fds[1].revents & POLLIN)) {
        wakeup->Drain();
        ready.woken = true;
    }
    return true;
}

// ---- EventWait ----------------------------------------------------------------------

EventWait::~EventWait() {
    Detach();
}

// Only descriptor numbers are kept; the connection and the wake-up still own them, and Detach
// closes nothing but the epoll descriptor.
bool EventWait::Attach(const Connection& connection, const Wakeup& wakeup) {
    Detach();
    poll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (poll_ < 0) return Fail(SystemErrorFromErrno(errno));
    epoll_event ev{};
    // Edge-triggered: readiness that was reported and not used up is not reported again, so the
    // caller has to read or write until WouldBlock or remember that more is left.
    ev.events = EPOLLIN | EPOLLOUT | EPOLLET | EPOLLRDHUP;
    ev.data.u32 = 0;
    bool ok = ::epoll_ctl(poll_, EPOLL_CTL_ADD, connection.Handle(), &ev) == 0;
    // The wake-up is level-triggered: a kick stays signalled until Wait reads the counter.
    ev.events = EPOLLIN;
    ev.data.u32 = 1;
    ok = ok && ::epoll_ctl(poll_, EPOLL_CTL_ADD, wakeup.Handle(), &ev) == 0;
    if (!ok) {
        // Saved first, since the close in Detach may change errno.
        const int err = errno;
        Detach();
        return Fail(SystemErrorFromErrno(err));
    }
    socket_ = connection.Handle();
    wakeup_ = wakeup.Handle();
    return true;
}

void EventWait::Detach() {
    if (poll_ >= 0) ::close(poll_);
    poll_ = socket_ = wakeup_ = -1;
}

void EventWait::DropSocket() {
    // epoll reports EPOLLHUP and EPOLLERR whatever the event mask, so silencing them takes removal
    // from the set. The wake-up stays registered and later waits still serve it.
    if (socket_ >= 0) ::epoll_ctl(poll_, EPOLL_CTL_DEL, socket_, nullptr);
    socket_ = -1;
}

bool EventWait::Wait(int timeoutMs, Readiness& ready) {
    ready = Readiness{};
    epoll_event events[2];
    int n;
    do {
        n = ::epoll_wait(poll_, events, 2, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(SystemErrorFromErrno(errno));
    for (int i = 0; i < n; ++i) {
        // The tags come from Attach: 1 is the wake-up, 0 the socket. Both can arrive in one call,
        // hence two event slots and a loop that merges them into ready.
        if (events[i].data.u32 == 1) {
            std::uint64_t count = 0;
            while (::read(wakeup_, &count, sizeof count) < 0 && errno == EINTR) {
            }
            ready.woken = true;
            continue;
        }
        if (events[i].events & (EPOLLIN | EPOLLRDHUP)) ready.input = true;
        if (events[i].events & EPOLLOUT) ready.output = true;
        if (events[i].events & (EPOLLHUP | EPOLLERR)) ready.hangUp = true;
    }
    return true;
}

}  // namespace velmora::rfc2217
