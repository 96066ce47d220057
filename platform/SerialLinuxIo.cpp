// Serial devices on a Linux tty: the event wait, zero-wait reads, writes that pend
// until the driver takes them, and the wait for an empty transmitter.
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <ctime>

#include "platform/SerialLinux.h"
#include "platform/SystemError.h"

namespace velmora {

using namespace serial_linux;

namespace {

// While modem or line events are asked for, the wait looks at the counters this
// often: the kernel has no wake-up for them, and the counters keep pulses shorter
// than the interval.
constexpr int kLinePollMs = 15;

constexpr DWORD kLineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_RING_TE | EV_BREAK | EV_ERR;

bool Fail(std::uint32_t error) {
    SetLastError(error);
    return false;
}

}  // namespace

DWORD TtyBackend::Impl::PollLineChanges(DWORD wanted) {
    DWORD events = 0;
    if (!icountAbsent) {
        serial_icounter_struct now{};
        if (RetryIoctl(fd, TIOCGICOUNT, &now) == 0) {
            if (now.cts != waitCounts.cts) events |= EV_CTS;
            if (now.dsr != waitCounts.dsr) events |= EV_DSR;
            if (now.dcd != waitCounts.dcd) events |= EV_RLSD;
            if (now.rng != waitCounts.rng) events |= EV_RING;
            if (now.brk != waitCounts.brk) events |= EV_BREAK;
            if (now.frame != waitCounts.frame || now.overrun != waitCounts.overrun ||
                now.parity != waitCounts.parity || now.buf_overrun != waitCounts.buf_overrun) {
                events |= EV_ERR;
            }
            waitCounts = now;
        } else if (NotSupportedErrno(errno)) {
            icountAbsent = true;
        }
    }
    if (!modemLinesAbsent) {
        // Drivers without counters (many USB adapters) still report the levels.
        int lines = 0;
        if (RetryIoctl(fd, TIOCMGET, &lines) == 0) {
            const int changed = lines ^ waitLines;
            if (changed & TIOCM_CTS) events |= EV_CTS;
            if (changed & TIOCM_DSR) events |= EV_DSR;
            if (changed & TIOCM_CD) events |= EV_RLSD;
            if (changed & TIOCM_RI) events |= EV_RING;
            waitLines = lines;
        } else if (NotSupportedErrno(errno)) {
            modemLinesAbsent = true;
        }
    }
    if (events & EV_RING) {
        // One ring, reported under whichever of the two ring bits is asked for.
        events &= ~EV_RING;
        events |= (wanted & EV_RING) ? EV_RING : EV_RING_TE;
    }
    return events & wanted;
}

bool TtyBackend::WaitEvent(DWORD& events) {
    events = 0;
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (d.fd < 0) return Fail(ERROR_INVALID_HANDLE);
    if (d.closing) return Fail(ERROR_OPERATION_ABORTED);
    {
        std::lock_guard wait(d.waitMutex);
        if (d.mask == 0) return Fail(ERROR_INVALID_PARAMETER);
        d.waitPending = true;
        d.waitKicked = false;
    }
    auto finish = [&](bool ok, DWORD bits, std::uint32_t error) {
        std::lock_guard wait(d.waitMutex);
        d.waitPending = false;
        d.waitKicked = false;
        events = bits;
        SetLastError(error);
        return ok;
    };

    for (;;) {
        const DWORD wanted = d.mask;
        const bool watchLines =
            (wanted & kLineEvents) && d.ttyInEpoll && !(d.icountAbsent && d.modemLinesAbsent);
        epoll_event ready[2];
        const int n = ::epoll_wait(d.epollFd, ready, 2, watchLines ? kLinePollMs : -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return finish(false, 0, SystemErrorFromErrno(errno));
        }
        bool received = false;
        for (int i = 0; i < n; ++i) {
            if (ready[i].data.u32 == 1) {
                DrainEventFd(d.eventKick);
                if (d.closing) return finish(false, 0, ERROR_OPERATION_ABORTED);
                std::lock_guard wait(d.waitMutex);
                if (d.waitKicked) {
                    d.waitPending = false;
                    d.waitKicked = false;
                    SetLastError(ERROR_SUCCESS);
                    return true;  // SetMask ended the wait: no events
                }
                continue;  // a kick meant for an earlier wait
            }
            if (ready[i].events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)) {
                // Reported once: the tty leaves the set, so a later wait cannot spin
                // on a hang-up that stays signalled.
                ::epoll_ctl(d.epollFd, EPOLL_CTL_DEL, d.fd, nullptr);
                d.ttyInEpoll = false;
                return finish(false, 0, ERROR_DEVICE_NOT_CONNECTED);
            }
            if (ready[i].events & EPOLLIN) received = true;
        }
        DWORD bits = 0;
        // One edge is one event, however many bytes came: the reader takes them all.
        if (received) bits |= wanted & EV_RXCHAR;
        if (watchLines) bits |= d.PollLineChanges(wanted);
        if (bits) return finish(true, bits, ERROR_SUCCESS);
    }
}

bool TtyBackend::Read(void* buffer, DWORD count, DWORD& bytesRead) {
    bytesRead = 0;
    std::shared_lock lock(impl_->life);
    const int fd = impl_->fd;
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
    if (count == 0) return true;
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        bytesRead = static_cast<DWORD>(n);
        return true;
    }
    if (n == 0) return Fail(ERROR_DEVICE_NOT_CONNECTED);  // a hung-up tty reads as end of file
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    SetLastErrorFromErrno(errno, ErrnoContext::Transfer);
    return false;
}

namespace {

// Writes until everything went, the driver is full (EAGAIN) or an error comes.
// Returns 0 when done, else the errno.
int WriteSome(int fd, const unsigned char* data, DWORD count, DWORD& done) {
    while (done < count) {
        const ssize_t n = ::write(fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 ? errno : EAGAIN;
        }
    }
    return 0;
}

}  // namespace

bool TtyBackend::Write(const void* buffer, DWORD count, DWORD& written) {
    written = 0;
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (d.fd < 0) return Fail(ERROR_INVALID_HANDLE);
    // The mutex is held across the (non-blocking) writes, so that once a purge has
    // marked the write aborted no byte of it can reach the driver after the flush.
    std::lock_guard output(d.outputMutex);
    if (d.pendingData) return Fail(ERROR_INVALID_PARAMETER);  // one write at a time
    d.outputBusy = true;
    d.outputAborted = false;
    const auto* data = static_cast<const unsigned char*>(buffer);
    DWORD done = 0;
    const int err = WriteSome(d.fd, data, count, done);
    written = done;
    if (err == EAGAIN || err == EWOULDBLOCK) {
        if (d.outputAborted || d.closing) {
            d.outputBusy = false;
            return Fail(ERROR_OPERATION_ABORTED);
        }
        d.pendingData = data + done;
        d.pendingLeft = count - done;
        d.pendingDone = done;
        return Fail(ERROR_IO_PENDING);
    }
    d.outputBusy = false;
    if (err != 0) {
        SetLastErrorFromErrno(err, ErrnoContext::Transfer);
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool TtyBackend::WaitWriteDone(DWORD& written) {
    written = 0;
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (d.fd < 0) return Fail(ERROR_INVALID_HANDLE);
    {
        std::lock_guard output(d.outputMutex);
        if (!d.pendingData) return true;
    }
    auto finish = [&](bool ok, std::uint32_t error) {
        std::lock_guard output(d.outputMutex);
        written = d.pendingDone;
        d.pendingData = nullptr;
        d.pendingLeft = 0;
        d.pendingDone = 0;
        d.outputBusy = false;
        SetLastError(error);
        return ok;
    };
    for (;;) {
        bool aborted;
        {
            std::lock_guard output(d.outputMutex);
            aborted = d.outputAborted || d.closing;
        }
        if (aborted) return finish(false, ERROR_OPERATION_ABORTED);
        pollfd fds[2] = {{d.fd, POLLOUT, 0}, {d.outputKick, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return finish(false, SystemErrorFromErrno(errno));
        }
        if (fds[1].revents & POLLIN) {
            DrainEventFd(d.outputKick);
            continue;  // the loop head tells an abort from a stale kick
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return finish(false, ERROR_DEVICE_NOT_CONNECTED);
        }
        if (fds[0].revents & POLLOUT) {
            int err;
            {
                // Checked and written under the mutex: see Write.
                std::lock_guard output(d.outputMutex);
                if (d.outputAborted || d.closing) continue;
                DWORD done = 0;
                err = WriteSome(d.fd, d.pendingData, d.pendingLeft, done);
                d.pendingData += done;
                d.pendingLeft -= done;
                d.pendingDone += done;
            }
            if (err == 0) return finish(true, ERROR_SUCCESS);
            if (err != EAGAIN && err != EWOULDBLOCK) {
                return finish(false, SystemErrorFromErrno(err, ErrnoContext::Transfer));
            }
        }
    }
}

bool TtyBackend::Impl::KickOutput() {
    std::lock_guard output(outputMutex);
    if (!outputBusy) return false;
    outputAborted = true;
    KickEventFd(outputKick);
    return true;
}

void TtyBackend::AbortWrite() {
    std::shared_lock lock(impl_->life);
    if (impl_->fd >= 0) impl_->KickOutput();
}

bool TtyBackend::WaitTransmitDone() {
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (d.fd < 0) return Fail(ERROR_INVALID_HANDLE);
    {
        std::lock_guard output(d.outputMutex);
        d.outputBusy = true;
        d.outputAborted = false;
    }
    auto finish = [&](bool ok, std::uint32_t error) {
        std::lock_guard output(d.outputMutex);
        if (!d.pendingData) d.outputBusy = false;
        SetLastError(error);
        return ok;
    };
    bool lastCharacter = false;
    for (;;) {
        {
            std::lock_guard output(d.outputMutex);
            if (d.outputAborted || d.closing) {
                d.outputBusy = false;
                SetLastError(ERROR_OPERATION_ABORTED);
                return false;
            }
        }
        // Polled, not drained with tcdrain: a purge must be able to end this wait.
        int queued = 0;
        if (RetryIoctl(d.fd, TIOCOUTQ, &queued) < 0 && !NotSupportedErrno(errno)) {
            return finish(false, SystemErrorFromErrno(errno, ErrnoContext::Transfer));
        }
        timespec pause{0, 1000000};  // 1 ms between looks while the queue empties
        if (queued <= 0) {
            if (lastCharacter) return finish(true, ERROR_SUCCESS);
            unsigned int lsr = 0;
            if (RetryIoctl(d.fd, TIOCSERGETLSR, &lsr) == 0) {
                if (lsr & TIOCSER_TEMT) return finish(true, ERROR_SUCCESS);
            } else {
                // No line status register: allow one character time for the shift
                // register to empty.
                termios2 t{};
                DWORD baud = 9600;
                if (RetryIoctl(d.fd, TCGETS2, &t) == 0) {
                    baud = ControlBlockFromTermios(t, DeviceControlBlock{}).BaudRate;
                }
                if (baud == 0) baud = 9600;
                const long ns = static_cast<long>(12ull * 1000000000ull / baud);
                pause = timespec{ns / 1000000000, ns % 1000000000};
                lastCharacter = true;
            }
        }
        pollfd kick{d.outputKick, POLLIN, 0};
        if (::ppoll(&kick, 1, &pause, nullptr) > 0) DrainEventFd(d.outputKick);
    }
}

}  // namespace velmora
