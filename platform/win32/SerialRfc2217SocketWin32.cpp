// Remote serial ports on Windows: the TCP connection on Winsock (getaddrinfo, a
// non-blocking connect bounded by select), select for the waits of the reading and
// writing threads, and WSAEventSelect for the com thread's wait, whose network
// events are recorded once per arrival as the backend wants. A wake-up is a UDP
// socket on the loopback interface sending to itself, so it can sit in a select
// beside the connection and be signalled through the same event as the connection.
//
// The header keeps handles in an int: kernel handles, sockets among them, carry only
// 32 significant bits on 64-bit Windows, which the system guarantees so that 32-bit
// and 64-bit programs can share them.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/SerialRfc2217Socket.h"
#include "platform/SystemError.h"
// After every project header: the system's headers define macros of our names.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/Win32Api.h"

namespace velmora::rfc2217 {

namespace {

bool Fail(std::uint32_t error) {
    SetLastError(error);
    return false;
}

// Winsock is started once for the process and never stopped: sockets may live until
// the process ends.
bool WinsockStarted() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET ToSocket(int handle) {
    return handle < 0 ? INVALID_SOCKET : static_cast<SOCKET>(static_cast<unsigned>(handle));
}

int FromSocket(SOCKET s) {
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

HANDLE ToEvent(int handle) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

int FromEvent(HANDLE event) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(event));
}

// A failed connect or transfer in the terms the user reads; other Winsock errors
// stay the system's own numbers.
std::uint32_t NetworkError(int err, bool connecting) {
    switch (err) {
        case WSAECONNREFUSED:
            return ERROR_CONNECTION_REFUSED;
        case WSAETIMEDOUT:
            return connecting ? ERROR_TIMEOUT : ERROR_DEVICE_NOT_CONNECTED;
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH:
        case WSAENETDOWN:
        case WSAEHOSTDOWN:
            return connecting ? ERROR_HOST_UNREACHABLE : ERROR_DEVICE_NOT_CONNECTED;
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAENOTCONN:
        case WSAESHUTDOWN:
        case WSAENETRESET:
            return ERROR_DEVICE_NOT_CONNECTED;
        case WSA_NOT_ENOUGH_MEMORY:
        case WSAENOBUFS:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return static_cast<std::uint32_t>(err);
    }
}

long MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<long>(left.count()) : 0;
}

timeval ToTimeval(int timeoutMs) {
    timeval t{};
    t.tv_sec = timeoutMs / 1000;
    t.tv_usec = (timeoutMs % 1000) * 1000;
    return t;
}

bool SetNonBlocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

void SetOption(SOCKET s, int level, int name, int value) {
    // Best effort: a connection without them still works.
    ::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

// ---- Wakeup -------------------------------------------------------------------------

Wakeup::Wakeup() {
    if (!WinsockStarted()) return;
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    // Bound to a port of its own and connected to it: only its own kicks arrive.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !SetNonBlocking(s)) {
        ::closesocket(s);
        return;
    }
    handle_ = FromSocket(s);
}

Wakeup::~Wakeup() {
    if (handle_ >= 0) ::closesocket(ToSocket(handle_));
}

void Wakeup::Kick() {
    const char one = 1;
    // Fails only when the socket's queue is full: a wake-up is pending then.
    ::send(ToSocket(handle_), &one, 1, 0);
}

void Wakeup::Drain() {
    char buffer[64];
    while (::recv(ToSocket(handle_), buffer, sizeof buffer, 0) > 0) {
    }
}

// ---- Connection ---------------------------------------------------------------------

Connection::~Connection() {
    Close();
}

void Connection::Close() {
    if (socket_ >= 0) ::closesocket(ToSocket(socket_));
    socket_ = -1;
}

bool Connection::Connect(const RemoteAddress& address, int timeoutMs, Wakeup* cancel) {
    Close();
    if (!WinsockStarted()) return Fail(ERROR_NOT_SUPPORTED);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    // Name resolution is the system's and not bounded by our time-out.
    const int r = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
    if (r != 0) {
        if (r == WSA_NOT_ENOUGH_MEMORY || r == EAI_MEMORY) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        if (r == WSATRY_AGAIN) return Fail(ERROR_TIMEOUT);
        return Fail(ERROR_BAD_NETPATH);
    }
    std::uint32_t error = ERROR_BAD_NETPATH;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            error = NetworkError(::WSAGetLastError(), true);
            continue;
        }
        int err = 0;
        if (!SetNonBlocking(s)) {
            err = ::WSAGetLastError();
        } else if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            err = ::WSAGetLastError();
        }
        if (err == WSAEWOULDBLOCK) {
            // Connected: writable. Refused or unreachable: in the exception set.
            fd_set readable, writable, failed;
            FD_ZERO(&readable);
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            if (cancel) FD_SET(ToSocket(cancel->Handle()), &readable);
            timeval wait = ToTimeval(static_cast<int>(MillisecondsLeft(deadline)));
            const int n = ::select(0, &readable, &writable, &failed, &wait);
            if (n > 0 && cancel && FD_ISSET(ToSocket(cancel->Handle()), &readable)) {
                ::closesocket(s);
                ::freeaddrinfo(found);
                return Fail(ERROR_OPERATION_ABORTED);
            }
            if (n == 0) {
                err = WSAETIMEDOUT;
            } else if (n < 0) {
                err = ::WSAGetLastError();
            } else {
                int size = sizeof err;
                if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &size) !=
                    0)
                    err = ::WSAGetLastError();
                else if (err == 0 && FD_ISSET(s, &failed))
                    err = WSAECONNREFUSED;
            }
        }
        if (err != 0) {
            ::closesocket(s);
            error = NetworkError(err, true);
            if (MillisecondsLeft(deadline) == 0) break;
            continue;
        }
        SetOption(s, IPPROTO_TCP, TCP_NODELAY, 1);
        SetOption(s, SOL_SOCKET, SO_KEEPALIVE, 1);
        // A peer that vanished without a word: first probe after 15 s, then every 5 s.
        tcp_keepalive keepAlive{1, 15000, 5000};
        ::DWORD returned = 0;
        ::WSAIoctl(s, SIO_KEEPALIVE_VALS, &keepAlive, sizeof keepAlive, nullptr, 0, &returned,
                   nullptr, nullptr);
        socket_ = FromSocket(s);
        break;
    }
    ::freeaddrinfo(found);
    if (socket_ < 0) return Fail(error);
    SetLastError(ERROR_SUCCESS);
    return true;
}

IoResult Connection::Receive(void* buffer, std::size_t count, std::size_t& received) {
    received = 0;
    const int want = static_cast<int>(std::min<std::size_t>(count, 1 << 30));
    const int n = ::recv(ToSocket(socket_), static_cast<char*>(buffer), want, 0);
    if (n > 0) {
        received = static_cast<std::size_t>(n);
        return IoResult::Done;
    }
    if (n == 0) return count ? IoResult::Closed : IoResult::Done;
    const int err = ::WSAGetLastError();
    if (err == WSAEWOULDBLOCK) return IoResult::WouldBlock;
    const std::uint32_t error = NetworkError(err, false);
    SetLastError(error);
    return error == ERROR_DEVICE_NOT_CONNECTED ? IoResult::Closed : IoResult::Failed;
}

IoResult Connection::Send(const void* buffer, std::size_t count, std::size_t& sent) {
    sent = 0;
    while (sent < count) {
        const int want = static_cast<int>(std::min<std::size_t>(count - sent, 1 << 30));
        const int n = ::send(ToSocket(socket_), static_cast<const char*>(buffer) + sent, want, 0);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int err = n < 0 ? ::WSAGetLastError() : WSAECONNRESET;
        if (err == WSAEWOULDBLOCK) return IoResult::WouldBlock;
        const std::uint32_t error = NetworkError(err, false);
        SetLastError(error);
        return error == ERROR_DEVICE_NOT_CONNECTED ? IoResult::Closed : IoResult::Failed;
    }
    return IoResult::Done;
}

long long Connection::Unacknowledged() const {
    // Winsock has no count of a socket's queued bytes that every version (and Wine)
    // answers: the caller goes by what it holds itself.
    return -1;
}

bool Connection::Wait(bool input, bool output, Wakeup* wakeup, int timeoutMs, Readiness& ready) {
    ready = Readiness{};
    if (!input && !output && !wakeup) {
        // Nothing to watch: a pause (select refuses empty sets).
        ::Sleep(timeoutMs < 0 ? INFINITE : static_cast<::DWORD>(timeoutMs));
        return true;
    }
    const SOCKET s = ToSocket(socket_);
    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    if (input) FD_SET(s, &readable);
    if (output) FD_SET(s, &writable);
    if (wakeup) FD_SET(ToSocket(wakeup->Handle()), &readable);
    timeval wait = ToTimeval(timeoutMs < 0 ? 0 : timeoutMs);
    const int n = ::select(0, &readable, &writable, nullptr, timeoutMs < 0 ? nullptr : &wait);
    if (n < 0) return Fail(NetworkError(::WSAGetLastError(), false));
    // A peer that closed or a broken connection makes the socket readable (and
    // writable): the receive or send that follows tells which. (The exception set
    // means urgent data here, not a hang-up.)
    ready.input = input && FD_ISSET(s, &readable);
    ready.output = output && FD_ISSET(s, &writable);
    if (wakeup && FD_ISSET(ToSocket(wakeup->Handle()), &readable)) {
        wakeup->Drain();
        ready.woken = true;
    }
    return true;
}

// ---- EventWait ----------------------------------------------------------------------
//
// poll_ is the event both sockets record their network events on; socket_ and
// wakeup_ the two sockets. A socket records FD_READ once until somebody receives from
// it, FD_WRITE after a send that could not go out at once finds room again, and
// FD_CLOSE when the peer closes or the connection breaks.

EventWait::~EventWait() {
    Detach();
}

bool EventWait::Attach(const Connection& connection, const Wakeup& wakeup) {
    Detach();
    WSAEVENT event = ::WSACreateEvent();
    if (event == WSA_INVALID_EVENT) return Fail(::WSAGetLastError());
    poll_ = FromEvent(event);
    if (::WSAEventSelect(ToSocket(connection.Handle()), event, FD_READ | FD_WRITE | FD_CLOSE) !=
        0) {
        const int err = ::WSAGetLastError();
        Detach();
        return Fail(static_cast<std::uint32_t>(err));
    }
    socket_ = connection.Handle();
    if (::WSAEventSelect(ToSocket(wakeup.Handle()), event, FD_READ) != 0) {
        const int err = ::WSAGetLastError();
        Detach();
        return Fail(static_cast<std::uint32_t>(err));
    }
    wakeup_ = wakeup.Handle();
    return true;
}

void EventWait::Detach() {
    // The sockets stay non-blocking, as both ends of the backend want them.
    if (socket_ >= 0) ::WSAEventSelect(ToSocket(socket_), nullptr, 0);
    if (wakeup_ >= 0) ::WSAEventSelect(ToSocket(wakeup_), nullptr, 0);
    if (poll_ != -1) ::WSACloseEvent(ToEvent(poll_));
    poll_ = socket_ = wakeup_ = -1;
}

void EventWait::DropSocket() {
    if (socket_ >= 0) ::WSAEventSelect(ToSocket(socket_), nullptr, 0);
    socket_ = -1;
}

bool EventWait::Wait(int timeoutMs, Readiness& ready) {
    ready = Readiness{};
    const HANDLE event = ToEvent(poll_);
    const DWORD r = ::WaitForSingleObject(event, timeoutMs < 0 ? INFINITE : timeoutMs);
    if (r == WAIT_TIMEOUT) return true;
    if (r != WAIT_OBJECT_0) return Fail(::GetLastError());
    // Reset first: whatever either socket records from now on sets it again.
    ::WSAResetEvent(event);
    WSANETWORKEVENTS happened{};
    if (socket_ >= 0 && ::WSAEnumNetworkEvents(ToSocket(socket_), nullptr, &happened) == 0) {
        if (happened.lNetworkEvents & FD_READ) ready.input = true;
        if (happened.lNetworkEvents & FD_WRITE) ready.output = true;
        // The stream's end is read like any input; a broken connection is a hang-up.
        if (happened.lNetworkEvents & FD_CLOSE) {
            ready.input = true;
            if (happened.iErrorCode[FD_CLOSE_BIT] != 0) ready.hangUp = true;
        }
    }
    happened = WSANETWORKEVENTS{};
    if (wakeup_ >= 0 && ::WSAEnumNetworkEvents(ToSocket(wakeup_), nullptr, &happened) == 0 &&
        (happened.lNetworkEvents & FD_READ)) {
        char buffer[64];
        while (::recv(ToSocket(wakeup_), buffer, sizeof buffer, 0) > 0) {
        }
        ready.woken = true;
    }
    return true;
}

}  // namespace velmora::rfc2217
