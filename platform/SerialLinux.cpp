// Serial devices on a Linux tty: open and close, line settings, queues and
// time-outs, the event mask, purge, escapes, error and modem status. The waits,
// reads and writes are in SerialLinuxIo.cpp.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

#include "platform/SerialLinux.h"
#include "platform/SystemError.h"

namespace velmora {

using namespace serial_linux;

namespace {

bool Fail(std::uint32_t error) {
    SetLastError(error);
    return false;
}

bool FailErrno(int err, ErrnoContext context) {
    SetLastErrorFromErrno(err, context);
    return false;
}

}  // namespace

void KickEventFd(int fd) {
    const std::uint64_t one = 1;
    // Only fails when the counter is about to overflow, and then a wake-up is
    // already pending anyway.
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void DrainEventFd(int fd) {
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

std::unique_ptr<SerialBackend> MakePlatformSerialBackend() {
    return std::make_unique<TtyBackend>();
}

TtyBackend::TtyBackend() : impl_(std::make_unique<Impl>()) {}

TtyBackend::~TtyBackend() {
    Close();
}

bool TtyBackend::Open(const std::string& path) {
    if (path.empty() || path[0] != '/') return Fail(ERROR_FILE_NOT_FOUND);
    std::unique_lock lock(impl_->life);
    return impl_->OpenPath(path);
}

bool TtyBackend::Impl::OpenPath(const std::string& devicePath) {
    if (fd >= 0) return Fail(ERROR_ACCESS_DENIED);
    if (!UartPresent(devicePath)) return Fail(ERROR_FILE_NOT_FOUND);

    int f;
    do {
        f = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (f < 0 && errno == EINTR);
    if (f < 0) return FailErrno(errno, ErrnoContext::Open);

    bool exclusiveSet = false;
    auto undo = [&](std::uint32_t error) {
        if (exclusiveSet) RetryIoctl(f, TIOCNXCL);
        ::close(f);  // also drops the lock
        return Fail(error);
    };

    // The lock keeps out every other opener that locks too (our own second open as
    // well, since the lock belongs to the open file, and root as well).
    int r;
    do {
        r = ::flock(f, LOCK_EX | LOCK_NB);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        return undo(errno == EWOULDBLOCK ? ERROR_ACCESS_DENIED
                                         : SystemErrorFromErrno(errno, ErrnoContext::Open));
    }
    // A program that holds the port exclusively without locking it: root's open
    // passes the exclusive flag, so look at it rather than rely on open failing.
    int exclusive = 0;
    if (RetryIoctl(f, TIOCGEXCL, &exclusive) == 0) {
        if (exclusive) return undo(ERROR_ACCESS_DENIED);
    } else if (errno == ENOTTY) {
        return undo(ERROR_INVALID_FUNCTION);
    }

    termios2 found{};
    if (RetryIoctl(f, TCGETS2, &found) < 0) {
        return undo(SystemErrorFromErrno(errno, ErrnoContext::Open));
    }
    if (RetryIoctl(f, TIOCEXCL) == 0) exclusiveSet = true;

    termios2 raw = found;
    MakeRaw(raw);
    if (std::memcmp(&raw, &found, sizeof raw) != 0 && RetryIoctl(f, TCSETS2, &raw) < 0) {
        return undo(SystemErrorFromErrno(errno, ErrnoContext::Open));
    }

    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    const int ek = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int ok = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    bool added = ep >= 0 && ek >= 0 && ok >= 0;
    const int err = errno;
    if (added) {
        // Edge-triggered: a level-triggered wait would spin while the receive queue
        // is full (nobody reads until the engine has room) or the tty is hung up.
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLET | EPOLLRDHUP;
        ev.data.u32 = 0;
        added = ::epoll_ctl(ep, EPOLL_CTL_ADD, f, &ev) == 0;
        ev.events = EPOLLIN;
        ev.data.u32 = 1;
        added = added && ::epoll_ctl(ep, EPOLL_CTL_ADD, ek, &ev) == 0;
    }
    if (!added) {
        const int e = errno ? errno : err;
        if (ep >= 0) ::close(ep);
        if (ek >= 0) ::close(ek);
        if (ok >= 0) ::close(ok);
        RetryIoctl(f, TCSETS2, &found);
        return undo(SystemErrorFromErrno(e, ErrnoContext::Other));
    }

    fd = f;
    epollFd = ep;
    eventKick = ek;
    outputKick = ok;
    path = devicePath;
    ttyInEpoll = true;
    {
        std::lock_guard state(stateMutex);
        foundAtOpen = found;
        lineWritten = false;
        kept = ControlBlockFromTermios(found, DeviceControlBlock{});
        timeouts = CommTimeouts{};
        inQueue = outQueue = 0;
        rs485Saved = false;
        rs485Kernel = false;
    }
    {
        std::lock_guard wait(waitMutex);
        mask = 0;
        waitPending = waitKicked = false;
    }
    {
        std::lock_guard output(outputMutex);
        outputBusy = outputAborted = false;
        pendingData = nullptr;
        pendingLeft = pendingDone = 0;
    }
    // Starting points for the change and error counts. Where the driver has no
    // counters or modem lines (a pseudo-terminal) that source is simply absent.
    waitCounts = serial_icounter_struct{};
    icountAbsent = RetryIoctl(fd, TIOCGICOUNT, &waitCounts) < 0;
    errorCounts = waitCounts;
    errorCountsAbsent = icountAbsent;
    waitLines = 0;
    modemLinesAbsent = RetryIoctl(fd, TIOCMGET, &waitLines) < 0;
    SetLastError(ERROR_SUCCESS);
    return true;
}

void TtyBackend::Impl::ReleaseLocked() {
    if (rs485Saved) RetryIoctl(fd, TIOCSRS485, &rs485Original);
    // A port that was only looked at (the port probe) goes back exactly as it was,
    // so a console on it keeps working; once the line was written it stays written.
    if (!lineWritten) RetryIoctl(fd, TCSETS2, &foundAtOpen);
    // Clear the exclusive flag before closing: on a pseudo-terminal it would
    // otherwise outlive us and lock the next user out.
    RetryIoctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    ::close(epollFd);
    ::close(eventKick);
    ::close(outputKick);
    fd = epollFd = eventKick = outputKick = -1;
    path.clear();
    ttyInEpoll = false;
    rs485Saved = false;
    rs485Kernel = false;
    std::lock_guard wait(waitMutex);
    waitPending = waitKicked = false;
    mask = 0;
    std::lock_guard output(outputMutex);
    outputBusy = outputAborted = false;
    pendingData = nullptr;
    pendingLeft = pendingDone = 0;
}

bool TtyBackend::Close() {
    // Wake whatever waits on the device, then wait for every call to leave.
    // Open and Close both run on the owner thread, so the descriptors read here
    // cannot change under us.
    impl_->closing = true;
    if (impl_->fd >= 0) {
        KickEventFd(impl_->eventKick);
        KickEventFd(impl_->outputKick);
    }
    std::unique_lock lock(impl_->life);
    if (impl_->fd >= 0) impl_->ReleaseLocked();
    impl_->closing = false;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool TtyBackend::IsOpen() const {
    std::shared_lock lock(impl_->life);
    return impl_->fd >= 0;
}

std::string TtyBackend::Path() const {
    std::shared_lock lock(impl_->life);
    return impl_->path;
}

bool TtyBackend::GetState(DeviceControlBlock& block) {
    std::shared_lock lock(impl_->life);
    if (impl_->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    termios2 t{};
    if (RetryIoctl(impl_->fd, TCGETS2, &t) < 0) return FailErrno(errno, ErrnoContext::Transfer);
    std::lock_guard state(impl_->stateMutex);
    block = ControlBlockFromTermios(t, impl_->kept);
    return true;
}

bool TtyBackend::SetState(const DeviceControlBlock& block) {
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (d.fd < 0) return Fail(ERROR_INVALID_HANDLE);
    if (!ControlBlockValid(block)) return Fail(ERROR_INVALID_PARAMETER);

    termios2 before{};
    if (RetryIoctl(d.fd, TCGETS2, &before) < 0) return FailErrno(errno, ErrnoContext::SetLine);
    termios2 t = before;
    ControlBlockToTermios(block, t);
    // TCSETS2 takes effect at once; the draining variant would block this thread
    // until the transmitter is empty, which a stopped peer can make forever.
    if (RetryIoctl(d.fd, TCSETS2, &t) < 0) return FailErrno(errno, ErrnoContext::SetLine);
    termios2 after{};
    if (RetryIoctl(d.fd, TCGETS2, &after) < 0) return FailErrno(errno, ErrnoContext::SetLine);
    if (ControlBlockFromTermios(after, block).BaudRate != block.BaudRate) {
        // The driver rounded the speed to one it can make: refuse, as a driver that
        // cannot make a rate does, and leave the line as it was.
        RetryIoctl(d.fd, TCSETS2, &before);
        return Fail(ERROR_INVALID_PARAMETER);
    }

    // The control fields drive the lines; a driver without modem lines (a
    // pseudo-terminal) has nothing to drive.
    const int dtr = TIOCM_DTR;
    const int rts = TIOCM_RTS;
    switch (DtrControlOf(block.Flags)) {
        case DTR_CONTROL_ENABLE:
            RetryIoctl(d.fd, TIOCMBIS, &dtr);
            break;
        case DTR_CONTROL_DISABLE:
            RetryIoctl(d.fd, TIOCMBIC, &dtr);
            break;
        default:  // handshake: Linux has none for DTR; the line stays as it is
            break;
    }
    switch (RtsControlOf(block.Flags)) {
        case RTS_CONTROL_ENABLE:
            RetryIoctl(d.fd, TIOCMBIS, &rts);
            break;
        case RTS_CONTROL_DISABLE:
            RetryIoctl(d.fd, TIOCMBIC, &rts);
            break;
        default:  // handshake: CRTSCTS drives it; toggle: below
            break;
    }
    if (RtsControlOf(block.Flags) == RTS_CONTROL_TOGGLE) {
        d.ApplyRs485(true);
    } else if (d.rs485Saved) {
        d.ApplyRs485(false);
    }

    std::lock_guard state(d.stateMutex);
    d.kept = block;
    d.lineWritten = true;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool TtyBackend::Impl::ApplyRs485(bool on) {
    if (!on) {
        if (rs485Saved) RetryIoctl(fd, TIOCSRS485, &rs485Original);
        rs485Saved = false;
        rs485Kernel = false;
        return true;
    }
    serial_rs485 current{};
    if (RetryIoctl(fd, TIOCGRS485, &current) < 0) {
        rs485Kernel = false;  // no RS-485 in this driver: the engine toggles RTS
        return false;
    }
    if (!rs485Saved) {
        rs485Original = current;
        rs485Saved = true;
    }
    serial_rs485 wanted = current;
    wanted.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    wanted.flags &= ~SER_RS485_RTS_AFTER_SEND;
    serial_rs485 got{};
    // Drivers adjust what they cannot do, so only the read-back tells.
    const bool set = RetryIoctl(fd, TIOCSRS485, &wanted) == 0 &&
                     RetryIoctl(fd, TIOCGRS485, &got) == 0 && (got.flags & SER_RS485_ENABLED) &&
                     (got.flags & SER_RS485_RTS_ON_SEND);
    rs485Kernel = set;
    return set;
}

bool TtyBackend::Rs485InKernel() const {
    return impl_->rs485Kernel;
}

bool TtyBackend::SetupQueues(DWORD inSize, DWORD outSize) {
    std::shared_lock lock(impl_->life);
    if (impl_->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    if (inSize == 0 || outSize == 0) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard state(impl_->stateMutex);
    impl_->inQueue = inSize;
    impl_->outQueue = outSize;
    return true;
}

bool TtyBackend::SetTimeouts(const CommTimeouts& timeouts) {
    std::shared_lock lock(impl_->life);
    if (impl_->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard state(impl_->stateMutex);
    impl_->timeouts = timeouts;
    return true;
}

bool TtyBackend::GetTimeouts(CommTimeouts& timeouts) {
    std::shared_lock lock(impl_->life);
    if (impl_->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard state(impl_->stateMutex);
    timeouts = impl_->timeouts;
    return true;
}

bool TtyBackend::SetMask(DWORD mask) {
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (d.fd < 0) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard wait(d.waitMutex);
    d.mask = mask;
    if (d.waitPending) {
        d.waitKicked = true;
        KickEventFd(d.eventKick);
    }
    return true;
}

DWORD TtyBackend::Mask() const {
    return impl_->mask;
}

bool TtyBackend::Purge(DWORD flags) {
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (d.fd < 0) return Fail(ERROR_INVALID_HANDLE);
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // The pending write gives up first, so it cannot put bytes into the queue the
    // flush is about to empty.
    if (flags & PURGE_TXABORT) d.KickOutput();
    if ((flags & (PURGE_TXABORT | PURGE_TXCLEAR)) && RetryIoctl(d.fd, TCFLSH, TCOFLUSH) < 0) {
        return FailErrno(errno, ErrnoContext::Transfer);
    }
    // Reads never pend, so a receive abort has nothing to end.
    if ((flags & PURGE_RXCLEAR) && RetryIoctl(d.fd, TCFLSH, TCIFLUSH) < 0) {
        return FailErrno(errno, ErrnoContext::Transfer);
    }
    return true;
}

bool TtyBackend::Escape(DWORD code) {
    std::shared_lock lock(impl_->life);
    const int fd = impl_->fd;
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
    const int dtr = TIOCM_DTR;
    const int rts = TIOCM_RTS;
    int r;
    switch (code) {
        case SETXOFF:
            r = RetryIoctl(fd, TCXONC, TCOOFF);
            break;
        case SETXON:
            r = RetryIoctl(fd, TCXONC, TCOON);
            break;
        case SETRTS:
            r = RetryIoctl(fd, TIOCMBIS, &rts);
            break;
        case CLRRTS:
            r = RetryIoctl(fd, TIOCMBIC, &rts);
            break;
        case SETDTR:
            r = RetryIoctl(fd, TIOCMBIS, &dtr);
            break;
        case CLRDTR:
            r = RetryIoctl(fd, TIOCMBIC, &dtr);
            break;
        case SETBREAK:
            r = RetryIoctl(fd, TIOCSBRK);
            break;
        case CLRBREAK:
            r = RetryIoctl(fd, TIOCCBRK);
            break;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
    // A driver without modem lines or break has nothing to do: that is not a failure.
    if (r < 0 && !NotSupportedErrno(errno)) return FailErrno(errno, ErrnoContext::Transfer);
    return true;
}

bool TtyBackend::GetModemStatus(DWORD& status) {
    std::shared_lock lock(impl_->life);
    status = 0;
    if (impl_->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    // Asked on every receive pass: a driver without modem lines is asked once.
    if (impl_->modemStatusAbsent) return true;
    int lines = 0;
    if (RetryIoctl(impl_->fd, TIOCMGET, &lines) < 0) {
        if (!NotSupportedErrno(errno)) return FailErrno(errno, ErrnoContext::Transfer);
        impl_->modemStatusAbsent = true;
        return true;  // no modem lines: all off
    }
    if (lines & TIOCM_CTS) status |= MS_CTS_ON;
    if (lines & TIOCM_DSR) status |= MS_DSR_ON;
    if (lines & TIOCM_RI) status |= MS_RING_ON;
    if (lines & TIOCM_CD) status |= MS_RLSD_ON;
    return true;
}

bool TtyBackend::ReadLineErrors(DWORD& errors) {
    std::shared_lock lock(impl_->life);
    errors = 0;
    if (impl_->fd < 0) return Fail(ERROR_INVALID_HANDLE);
    impl_->CollectLineErrors(errors);
    return true;
}

void TtyBackend::Impl::CollectLineErrors(DWORD& errors) {
    if (errorCountsAbsent) return;
    serial_icounter_struct now{};
    if (RetryIoctl(fd, TIOCGICOUNT, &now) == 0) {
        const serial_icounter_struct& was = errorCounts;
        if (now.buf_overrun != was.buf_overrun) errors |= CE_RXOVER;
        if (now.overrun != was.overrun) errors |= CE_OVERRUN;
        if (now.parity != was.parity) errors |= CE_RXPARITY;
        if (now.frame != was.frame) errors |= CE_FRAME;
        if (now.brk != was.brk) errors |= CE_BREAK;
        errorCounts = now;
    } else if (NotSupportedErrno(errno)) {
        errorCountsAbsent = true;
    }
}

bool TtyBackend::ClearError(DWORD& errors, CommStatus& status) {
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    errors = 0;
    status = CommStatus{};
    if (d.fd < 0) return Fail(ERROR_INVALID_HANDLE);
    d.CollectLineErrors(errors);
    int inQueue = 0;
    if (RetryIoctl(d.fd, TIOCINQ, &inQueue) < 0 && !NotSupportedErrno(errno)) {
        return FailErrno(errno, ErrnoContext::Transfer);
    }
    int outQueue = 0;
    if (RetryIoctl(d.fd, TIOCOUTQ, &outQueue) < 0 && !NotSupportedErrno(errno)) {
        return FailErrno(errno, ErrnoContext::Transfer);
    }
    status.InQueue = inQueue > 0 ? static_cast<DWORD>(inQueue) : 0;
    status.OutQueue = outQueue > 0 ? static_cast<DWORD>(outQueue) : 0;
    return true;
}

}  // namespace velmora
