// The simulated UART: one line, shared by the devices opened on it, all of its state
// under one mutex except the line-error snapshot (see the header).
#include "support/SimulatedUart.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/SystemError.h"

namespace velmora::test {

namespace {

// Sets the error and returns false, so that a call can refuse in a single return statement.
bool Fail(std::uint32_t error) {
    SetLastError(error);
    return false;
}

}  // namespace

// One open of the line. Its calls follow the SerialDevice contract.
class SimulatedUartBackend final : public SerialBackend {
  public:
    // The shared pointer keeps the line alive as long as a backend refers to it. Creating a
    // backend doesn't claim the line; Open does.
    explicit SimulatedUartBackend(std::shared_ptr<SimulatedUart> line) : line_(std::move(line)) {}
    ~SimulatedUartBackend() override { Close(); }

    bool Open(const std::string& path) override {
        SimulatedUart& u = *line_;
        std::lock_guard lock(u.mutex_);
        // One owner at a time: a second Open is refused, even from the backend that already has
        // the line.
        if (u.owner_ != nullptr) return Fail(ERROR_ACCESS_DENIED);
        u.owner_ = this;
        ++u.opens_;
        // A new open starts without the hang-up, input, events, mask and queued output of the last
        // one. The control block, time-outs, modem lines and record of sent bytes belong to the
        // line and stay.
        u.hungUp_ = false;
        u.hangUpReported_ = false;
        u.rx_.clear();
        u.pendingEvents_ = 0;
        u.mask_ = 0;
        u.txQueue_.clear();
        u.pendingData_ = nullptr;
        u.pendingLeft_ = 0;
        // The counters are never set back. Taking them as already seen keeps errors from before
        // this open out of its first report.
        u.countersSeen_ = u.counters_;
        path_ = path;
        SetLastError(ERROR_SUCCESS);
        return true;
    }

    bool Close() override {
        SimulatedUart& u = *line_;
        std::unique_lock lock(u.mutex_);
        // Closing without owning the line does nothing, so the destructor may call this after an
        // explicit Close.
        if (u.owner_ != this) return true;
        u.owner_ = nullptr;
        // This points into the writer's own buffer, which may be gone once the write has been
        // given up.
        u.pendingData_ = nullptr;
        u.pendingLeft_ = 0;
        u.readStalled_ = false;
        u.changed_.notify_all();
        // Every waiting call sees that the line is no longer ours and leaves.
        u.changed_.wait(lock, [&] { return u.activeWaits_ == 0; });
        return true;
    }

    bool IsOpen() const override {
        std::lock_guard lock(line_->mutex_);
        return line_->owner_ == this;
    }
    std::string Path() const override { return path_; }

    bool GetState(DeviceControlBlock& block) override {
        std::lock_guard lock(line_->mutex_);
        if (!MineLocked()) return Fail(ERROR_INVALID_HANDLE);
        block = line_->state_;
        return true;
    }

    bool SetState(const DeviceControlBlock& block) override {
        std::lock_guard lock(line_->mutex_);
        if (!MineLocked()) return Fail(ERROR_INVALID_HANDLE);
        // Checked before anything is stored, so a refused block leaves the old state and the write
        // count alone.
        if (block.BaudRate == 0 || block.ByteSize < 5 || block.ByteSize > 8 ||
            block.Parity > SPACEPARITY || block.StopBits > TWOSTOPBITS)
            return Fail(ERROR_INVALID_PARAMETER);
        line_->state_ = block;
        ++line_->stateWrites_;
        return true;
    }

    bool SetupQueues(DWORD inSize, DWORD outSize) override {
        // The sizes are only checked for zero. The transmit queue's real limit comes from
        // SetTransmitQueueSize.
        if (inSize == 0 || outSize == 0) return Fail(ERROR_INVALID_PARAMETER);
        return IsOpen() || Fail(ERROR_INVALID_HANDLE);
    }
    bool SetTimeouts(const CommTimeouts& timeouts) override {
        std::lock_guard lock(line_->mutex_);
        if (!MineLocked()) return Fail(ERROR_INVALID_HANDLE);
        line_->timeouts_ = timeouts;
        return true;
    }
    bool GetTimeouts(CommTimeouts& timeouts) override {
        std::lock_guard lock(line_->mutex_);
        if (!MineLocked()) return Fail(ERROR_INVALID_HANDLE);
        timeouts = line_->timeouts_;
        return true;
    }

    bool SetMask(DWORD mask) override {
        SimulatedUart& u = *line_;
        std::lock_guard lock(u.mutex_);
        if (!MineLocked()) return Fail(ERROR_INVALID_HANDLE);
        u.mask_ = mask;
        // Ends a WaitEvent in progress with success and no events. Without a waiter no kick is
        // stored, so the next wait isn't cut short. Pending events are kept and will be tested
        // against the new mask.
        if (u.waitPending_) u.waitKicked_ = true;
        u.changed_.notify_all();
        return true;
    }
    DWORD Mask() const override {
        std::lock_guard lock(line_->mutex_);
        return line_->mask_;
    }

    bool WaitEvent(DWORD& events) override {
        events = 0;
        SimulatedUart& u = *line_;
        std::unique_lock lock(u.mutex_);
        if (!MineLocked()) return Fail(ERROR_INVALID_HANDLE);
        // With an empty mask no event could end the wait, so it is refused at once.
        if (u.mask_ == 0) return Fail(ERROR_INVALID_PARAMETER);
        u.waitPending_ = true;
        u.waitKicked_ = false;
        ++u.activeWaits_;
        // Every way out of the loop goes through here. Close waits for activeWaits_ to reach 0, so
        // an exit that skipped the decrement and the notify would leave it hanging.
        auto leave = [&](bool ok, std::uint32_t error) {
            u.waitPending_ = false;
            u.waitKicked_ = false;
            --u.activeWaits_;
            u.changed_.notify_all();
            SetLastError(error);
            return ok;
        };
        for (;;) {
            // The order decides when several things are true at once: a closed line comes before a
            // new mask, and both come before a hang-up or events.
            if (!MineLocked()) return leave(false, ERROR_OPERATION_ABORTED);
            if (u.waitKicked_) return leave(true, ERROR_SUCCESS);
            // Reported once for each hang-up. A later wait sleeps until Close or SetMask ends it,
            // since events are no longer handed out on a dead line.
            if (u.hungUp_ && !u.hangUpReported_) {
                u.hangUpReported_ = true;
                return leave(false, ERROR_DEVICE_NOT_CONNECTED);
            }
            if (const std::uint32_t bits = u.pendingEvents_ & u.mask_; bits != 0 && !u.hungUp_) {
                // Clears the events outside the mask as well: with EV_RXCHAR and EV_CTS pending
                // and a mask of EV_CTS, the caller gets EV_CTS and the EV_RXCHAR is dropped. If
                // nothing matches the mask, all stay pending.
                u.pendingEvents_ = 0;
                ++u.eventsHanded_;
                events = bits;
                return leave(true, ERROR_SUCCESS);
            }
            u.changed_.wait(lock);
        }
    }

    // Doesn't wait for data: an empty queue gives success with 0 bytes. Only a stall asked for by
    // the test can block it.
    bool Read(void* buffer, DWORD count, DWORD& bytesRead) override {
        bytesRead = 0;
        SimulatedUart& u = *line_;
        std::unique_lock lock(u.mutex_);
        if (!MineLocked()) return Fail(ERROR_INVALID_HANDLE);
        ++u.readCalls_;
        u.changed_.notify_all();
        if (u.stallNextRead_) {
            // The request is used up by this one read, which then sits here until ReleaseRead or
            // Close. It counts as an active wait so that Close doesn't finish while it is inside.
            u.stallNextRead_ = false;
            u.readStalled_ = true;
            ++u.activeWaits_;
            u.changed_.notify_all();
            u.changed_.wait(lock, [&] { return !u.readStalled_ || !MineLocked(); });
            --u.activeWaits_;
            u.changed_.notify_all();
            // The line may have been closed during the stall, so ownership is tested again before
            // the queue is touched. Bytes that came in meanwhile are returned by this same read.
            if (!MineLocked()) return Fail(ERROR_OPERATION_ABORTED);
        }
        if (u.failNextRead_ != 0) {
            const std::uint32_t error = u.failNextRead_;
            // Fails one read only. The queued bytes are not touched, so the next read still gets
            // them.
            u.failNextRead_ = 0;
            return Fail(error);
        }
        // Bytes received before a hang-up can still be read; the error comes once they are gone.
        if (u.rx_.empty()) return u.hungUp_ ? Fail(ERROR_DEVICE_NOT_CONNECTED) : true;
        std::size_t n = std::min<std::size_t>(count, u.rx_.size());
        // With 10 bytes queued, room for 8 and a piece of 3, this read returns 3 and leaves 7. A
        // piece of 0 sets no limit.
        if (u.readPiece_ != 0) n = std::min<std::size_t>(n, u.readPiece_);
        std::copy_n(u.rx_.begin(), n, static_cast<char*>(buffer));
        u.rx_.erase(u.rx_.begin(), u.rx_.begin() + static_cast<long>(n));
        bytesRead = static_cast<DWORD>(n);
        return true;
    }

    // A write is done when its bytes are in the transmit queue, not when they are sent. What
    // doesn't fit stays in the caller's buffer, which must remain valid until WaitWriteDone
    // returns or the line is closed.
    bool Write(const void* buffer, DWORD count, DWORD& written) override {
        written = 0;
        SimulatedUart& u = *line_;
        std::lock_guard lock(u.mutex_);
        if (!MineLocked()) return Fail(ERROR_INVALID_HANDLE);
        // One unfinished write at a time: there is a single pending pointer and count.
        if (u.pendingData_ != nullptr) return Fail(ERROR_INVALID_PARAMETER);
        if (u.hungUp_) return Fail(ERROR_DEVICE_NOT_CONNECTED);
        // An abort meant for an earlier write must not end this one.
        u.writeAborted_ = false;
        u.pendingData_ = static_cast<const unsigned char*>(buffer);
        u.pendingLeft_ = count;
        u.pendingDone_ = 0;
        u.TransmitLocked();
        if (u.pendingLeft_ == 0) {
            written = u.pendingDone_;
            u.pendingData_ = nullptr;
            return true;
        }
        written = u.pendingDone_;
        // With output held, an empty queue of size 4 and a write of 10 bytes, 4 are taken: written
        // is 4 and 6 stay pending for WaitWriteDone.
        return Fail(ERROR_IO_PENDING);
    }

    bool WaitWriteDone(DWORD& written) override {
        written = 0;
        SimulatedUart& u = *line_;
        std::unique_lock lock(u.mutex_);
        // Nothing is pending when Write finished by itself or Close dropped the rest, so there is
        // nothing to wait for.
        if (u.pendingData_ == nullptr || !MineLocked()) return true;
        ++u.activeWaits_;
        auto leave = [&](bool ok, std::uint32_t error) {
            // Counts from the start of the write, including what Write itself had already taken,
            // and also when the write is aborted or the line hangs up.
            written = u.pendingDone_;
            u.pendingData_ = nullptr;
            u.pendingLeft_ = 0;
            --u.activeWaits_;
            u.changed_.notify_all();
            SetLastError(error);
            return ok;
        };
        for (;;) {
            if (!MineLocked()) return leave(false, ERROR_OPERATION_ABORTED);
            // While StickPendingWrites is on, neither an abort nor a hang-up ends the wait;
            // closing the line or finishing the write still does.
            if (u.writeAborted_ && !u.stuck_) return leave(false, ERROR_OPERATION_ABORTED);
            if (u.hungUp_ && !u.stuck_) return leave(false, ERROR_DEVICE_NOT_CONNECTED);
            u.TransmitLocked();
            if (u.pendingLeft_ == 0) return leave(true, ERROR_SUCCESS);
            // A negative value means that time alone moves nothing, as with held output, so only a
            // notify can help. Otherwise sleep until the next byte is due and look again.
            const int ms = u.MsToNextByteLocked();
            if (ms < 0)
                u.changed_.wait(lock);
            else
                u.changed_.wait_for(lock, std::chrono::milliseconds(ms));
        }
    }

    void AbortWrite() override {
        std::lock_guard lock(line_->mutex_);
        ++line_->abortCalls_;
        // Only raises a flag for the waiting call to act on. Without a pending write the call is
        // counted but has no other effect.
        if (line_->pendingData_ != nullptr) line_->writeAborted_ = true;
        line_->changed_.notify_all();
    }

    // Waits until the queue has drained and no write is pending. A write that no longer has bytes
    // left still counts as pending until WaitWriteDone has collected it.
    bool WaitTransmitDone() override {
        SimulatedUart& u = *line_;
        std::unique_lock lock(u.mutex_);
        ++u.activeWaits_;
        bool ok = true;
        for (;;) {
            if (!MineLocked() || u.writeAborted_) {
                ok = false;
                break;
            }
            u.TransmitLocked();
            if (u.txQueue_.empty() && u.pendingData_ == nullptr) break;
            const int ms = u.MsToNextByteLocked();
            // Held output gives no time for the next byte, so look again every 10 ms.
            u.changed_.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 10 : ms));
        }
        --u.activeWaits_;
        u.changed_.notify_all();
        return ok || Fail(ERROR_OPERATION_ABORTED);
    }

    bool ClearError(DWORD& errors, CommStatus& status) override {
        errors = 0;
        status = CommStatus{};
        SimulatedUart::LineCounters now;
        {
            std::lock_guard lock(line_->mutex_);
            if (!MineLocked()) return Fail(ERROR_INVALID_HANDLE);
            // The transmitter has no thread, so it is brought up to date before its queue is
            // measured. OutQueue leaves out the bytes of a pending write that are not queued yet.
            line_->TransmitLocked();
            now = line_->counters_;
            status.InQueue = static_cast<DWORD>(line_->rx_.size());
            status.OutQueue = static_cast<DWORD>(line_->txQueue_.size());
        }
        // Compared after the mutex is released. Under the mutex two callers could never meet in
        // CompareWithSeen, and its overlap count would stay at 0.
        errors = CompareWithSeen(now);
        return true;
    }

    bool ReadLineErrors(DWORD& errors) override {
        errors = 0;
        SimulatedUart::LineCounters now;
        {
            std::lock_guard lock(line_->mutex_);
            if (!MineLocked()) return Fail(ERROR_INVALID_HANDLE);
            now = line_->counters_;
        }
        // Uses the same snapshot as ClearError, so an error reported by one of them is not
        // reported again by the other.
        errors = CompareWithSeen(now);
        return true;
    }

    bool Purge(DWORD flags) override {
        SimulatedUart& u = *line_;
        std::lock_guard lock(u.mutex_);
        if (!MineLocked()) return Fail(ERROR_INVALID_HANDLE);
        // The pending write isn't dropped here: its WaitWriteDone sees the flag, reports what was
        // taken and clears it.
        if ((flags & PURGE_TXABORT) && u.pendingData_ != nullptr) u.writeAborted_ = true;
        // Queued bytes vanish without being recorded as sent. An EV_RXCHAR already raised survives
        // the clearing of the input below, so a wait may report it with nothing left to read.
        if (flags & PURGE_TXCLEAR) u.txQueue_.clear();
        if (flags & PURGE_RXCLEAR) u.rx_.clear();
        u.changed_.notify_all();
        return true;
    }

    bool Escape(DWORD code) override {
        SimulatedUart& u = *line_;
        std::lock_guard lock(u.mutex_);
        if (!MineLocked()) return Fail(ERROR_INVALID_HANDLE);
        switch (code) {
            case SETXOFF:
            case SETXON:
                // Settles the time up to now under the old setting. Before a hold, bytes already
                // due still go out; before a release, the credit and clock are reset so that the
                // held time isn't made up for in a burst.
                u.TransmitLocked();
                u.held_ = code == SETXOFF;
                break;
            case SETRTS:
            case CLRRTS:
            case SETDTR:
            case CLRDTR:
            case SETBREAK:
            case CLRBREAK:
                // Accepted but without effect on the simulated line; modem lines change only
                // through the test's calls.
                break;
            default:
                return Fail(ERROR_INVALID_PARAMETER);
        }
        u.changed_.notify_all();
        return true;
    }

    bool GetModemStatus(DWORD& status) override {
        std::lock_guard lock(line_->mutex_);
        status = 0;
        if (!MineLocked()) return Fail(ERROR_INVALID_HANDLE);
        ++line_->modemReads_;
        line_->changed_.notify_all();
        // Reports the current levels, including changes whose events are still held back by
        // SetModemLines.
        status = line_->modemLines_ & 0xF0;
        return true;
    }

    bool Rs485InKernel() const override { return true; }
    // Reads hand out at most the piece: one that returns less took everything.
    DWORD ReadPiece() const override {
        std::lock_guard lock(line_->mutex_);
        return line_->readPiece_;
    }

  private:
    // The mutex must be held. Waiting calls ask again after each wake-up, because Close may have
    // taken the line away while they slept.
    bool MineLocked() const { return line_->owner_ == this; }

    // The error bits since the last look. The snapshot is the caller's to serialise.
    std::uint32_t CompareWithSeen(const SimulatedUart::LineCounters& now) {
        SimulatedUart& u = *line_;
        // A value other than 0 before the add means another thread is inside right now. Such
        // meetings are counted so that a test can see whether its callers serialise these looks.
        if (u.errorReaders_.fetch_add(1) != 0) ++u.errorReadOverlaps_;
        SimulatedUart::LineCounters& seen = u.countersSeen_;
        std::uint32_t errors = 0;
        // Only whether a counter moved matters: three parity errors since the last look give one
        // CE_RXPARITY.
        if (now.RxOver != seen.RxOver) errors |= CE_RXOVER;
        if (now.Overrun != seen.Overrun) errors |= CE_OVERRUN;
        if (now.Parity != seen.Parity) errors |= CE_RXPARITY;
        if (now.Frame != seen.Frame) errors |= CE_FRAME;
        if (now.Break != seen.Break) errors |= CE_BREAK;
        seen = now;
        u.errorReaders_.fetch_sub(1);
        return errors;
    }

    std::shared_ptr<SimulatedUart> line_;
    std::string path_;
};

// ---- The line ---------------------------------------------------------------------

std::unique_ptr<SerialBackend> SimulatedUart::NewBackend() {
    // shared_from_this works only when the line itself is held by a shared_ptr; otherwise it
    // throws.
    return std::make_unique<SimulatedUartBackend>(shared_from_this());
}

std::unique_ptr<SerialDevice> SimulatedUart::NewDevice() {
    return std::make_unique<SerialDevice>(NewBackend());
}

void SimulatedUart::RaiseLocked(std::uint32_t events) {
    // Events collect whatever the mask says, because WaitEvent applies the mask when it hands them
    // out. The caller holds the mutex.
    pendingEvents_ |= events;
    changed_.notify_all();
}

void SimulatedUart::Receive(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (owner_ == nullptr || hungUp_) return;  // nobody listens: the bytes are lost
    rx_.insert(rx_.end(), bytes.begin(), bytes.end());
    // One event stands for the whole batch, so a reader has to go on until the queue is empty.
    RaiseLocked(EV_RXCHAR);
}

void SimulatedUart::SetReadPiece(std::uint32_t bytes) {
    std::lock_guard lock(mutex_);
    readPiece_ = bytes;
}

void SimulatedUart::FailNextRead(std::uint32_t error) {
    std::lock_guard lock(mutex_);
    failNextRead_ = error;
}

void SimulatedUart::StallNextRead() {
    std::lock_guard lock(mutex_);
    stallNextRead_ = true;
}

bool SimulatedUart::ReadStalled() {
    std::lock_guard lock(mutex_);
    return readStalled_;
}

void SimulatedUart::ReleaseRead() {
    std::lock_guard lock(mutex_);
    // Frees a read that is stalled now and also withdraws a stall that no read has met yet.
    readStalled_ = false;
    stallNextRead_ = false;
    changed_.notify_all();
}

namespace {

// Takes the lines that changed, not their levels: a line going off gives the same event as one
// going on.
std::uint32_t EventsOfLines(std::uint32_t lines) {
    std::uint32_t events = 0;
    if (lines & MS_CTS_ON) events |= EV_CTS;
    if (lines & MS_DSR_ON) events |= EV_DSR;
    if (lines & MS_RLSD_ON) events |= EV_RLSD;
    if (lines & MS_RING_ON) events |= EV_RING;
    return events;
}

}  // namespace

void SimulatedUart::SetModemLines(std::uint32_t msBits, bool report) {
    std::lock_guard lock(mutex_);
    // With CTS on and a new value of CTS and DSR, the XOR leaves DSR alone, so only EV_DSR
    // follows. Setting the same levels again raises nothing.
    const std::uint32_t changed = (msBits ^ modemLines_) & 0xF0;
    modemLines_ = msBits & 0xF0;
    if (!changed) return;
    if (report)
        RaiseLocked(EventsOfLines(changed));
    else
        unreportedEvents_ |= EventsOfLines(changed);
}

void SimulatedUart::ReportLineEvents() {
    std::lock_guard lock(mutex_);
    if (unreportedEvents_) RaiseLocked(unreportedEvents_);
    unreportedEvents_ = 0;
}

void SimulatedUart::PulseModemLines(std::uint32_t msBits) {
    std::lock_guard lock(mutex_);
    // Raises the events without touching the levels, as if the lines had moved and come back
    // before anyone looked.
    if (msBits & 0xF0) RaiseLocked(EventsOfLines(msBits & 0xF0));
}

void SimulatedUart::InjectLineErrors(std::uint32_t ceBits) {
    std::lock_guard lock(mutex_);
    std::uint32_t events = 0;
    // Each bit adds one to its counter per call. The counters move even while the line is closed,
    // but the snapshot taken in Open hides those errors from the next owner.
    if (ceBits & CE_RXOVER) ++counters_.RxOver;
    if (ceBits & CE_OVERRUN) ++counters_.Overrun;
    if (ceBits & CE_RXPARITY) ++counters_.Parity;
    if (ceBits & CE_FRAME) ++counters_.Frame;
    if (ceBits & (CE_RXOVER | CE_OVERRUN | CE_RXPARITY | CE_FRAME)) events |= EV_ERR;
    if (ceBits & CE_BREAK) {
        ++counters_.Break;
        events |= EV_BREAK;
    }
    if (events) RaiseLocked(events);
}

// The whole transmitter. No thread drives it: each call works out what should have left since the
// last one and moves bytes from the pending write to the queue and from there to sent_. The caller
// holds the mutex.
void SimulatedUart::TransmitLocked() {
    const auto now = Clock::now();
    std::size_t moved = 0;
    auto fillFromPending = [&] {
        if (pendingData_ == nullptr || pendingLeft_ == 0) return;
        // The queue may be longer than its limit after the limit was lowered, so the unsigned
        // subtraction is guarded.
        const std::size_t room =
            txQueueSize_ > txQueue_.size() ? txQueueSize_ - txQueue_.size() : 0;
        const std::size_t n = std::min<std::size_t>(room, pendingLeft_);
        txQueue_.append(reinterpret_cast<const char*>(pendingData_), n);
        pendingData_ += n;
        pendingLeft_ -= static_cast<std::uint32_t>(n);
        pendingDone_ += static_cast<std::uint32_t>(n);
    };
    auto send = [&](std::size_t n) {
        sent_.append(txQueue_, 0, n);
        txQueue_.erase(0, n);
        // Counts for the life of the line. TakeSent empties sent_ but leaves this total, which
        // WaitSent relies on.
        sentTotal_ += n;
        moved += n;
    };
    fillFromPending();
    if (held_) {
        txCredit_ = 0;
    } else if (rate_ == 0) {
        // An instant transmitter: everything goes, pending bytes included.
        for (;;) {
            // The queue's size bounds each round: with a size of 4, a write of 10 bytes goes as 4,
            // 4 and 2. The loop ends because each round makes room for at least one more byte.
            send(txQueue_.size());
            if (pendingData_ == nullptr || pendingLeft_ == 0) break;
            fillFromPending();
        }
    } else {
        // Credit is in bytes and keeps its fraction. At 100 bytes a second, 25 ms earn 2.5: with
        // enough queued, 2 bytes go and 0.5 is carried over, so frequent calls don't slow the line
        // down.
        txCredit_ += std::chrono::duration<double>(now - txClock_).count() * rate_;
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(txCredit_), txQueue_.size());
        send(n);
        txCredit_ -= static_cast<double>(n);
        if (txQueue_.empty()) txCredit_ = 0;  // an idle transmitter earns nothing
        // Fills the room just made. These bytes wait for later credit.
        fillFromPending();
    }
    txClock_ = now;
    // Only when something moved: the waiting calls run this in their loops and would otherwise
    // keep waking each other.
    if (moved) changed_.notify_all();
}

int SimulatedUart::MsToNextByteLocked() const {
    if (held_ || rate_ == 0 || txQueue_.empty()) return -1;
    const double need = std::max(0.0, 1.0 - txCredit_);
    // At 100 bytes a second with a credit of 0.5, half a byte is missing, which takes 5 ms. The
    // minimum of 1 keeps a waiter from spinning without sleep.
    return std::max(1, static_cast<int>(std::ceil(need * 1000.0 / rate_)));
}

void SimulatedUart::SetOutputRate(std::uint32_t bytesPerSecond) {
    std::lock_guard lock(mutex_);
    // The time so far is charged at the old rate before the new one applies. A rate of 0 means
    // instant sending.
    TransmitLocked();
    rate_ = bytesPerSecond;
    changed_.notify_all();
}

void SimulatedUart::SetTransmitQueueSize(std::uint32_t bytes) {
    std::lock_guard lock(mutex_);
    // At least 1, or a pending write could never enter the queue and the instant transmitter would
    // loop for ever. Bytes already queued beyond a smaller limit are kept.
    txQueueSize_ = std::max<std::uint32_t>(1, bytes);
}

void SimulatedUart::HoldOutput(bool held) {
    std::lock_guard lock(mutex_);
    TransmitLocked();
    // The same flag that SETXOFF and SETXON set through Escape, so the latest of these calls wins.
    held_ = held;
    txClock_ = Clock::now();
    changed_.notify_all();
}

void SimulatedUart::StickPendingWrites(bool stuck) {
    std::lock_guard lock(mutex_);
    // Letting go wakes the waiting write, which then acts on an abort or hang-up that came in the
    // meantime.
    stuck_ = stuck;
    changed_.notify_all();
}

std::string SimulatedUart::TakeSent() {
    std::lock_guard lock(mutex_);
    TransmitLocked();
    std::string out;
    out.swap(sent_);
    return out;
}

std::string SimulatedUart::Sent() {
    std::lock_guard lock(mutex_);
    TransmitLocked();
    return sent_;
}

bool SimulatedUart::WaitSent(std::size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        TransmitLocked();
        // count is the total since the line was made, not since TakeSent: after 5 bytes were sent
        // and taken, waiting for 3 more means asking for 8.
        if (sentTotal_ >= count) return true;
        if (Clock::now() >= deadline) return false;
        // The transmitter moves only when someone looks: look again soon.
        changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

void SimulatedUart::HangUp() {
    std::lock_guard lock(mutex_);
    // The owner keeps the line and must still close it; the next Open clears this flag.
    hungUp_ = true;
    changed_.notify_all();
}

bool SimulatedUart::IsOpen() {
    std::lock_guard lock(mutex_);
    return owner_ != nullptr;
}

int SimulatedUart::Opens() {
    // Counts successful opens; refused ones are not included.
    std::lock_guard lock(mutex_);
    return opens_;
}

DeviceControlBlock SimulatedUart::LastState() {
    std::lock_guard lock(mutex_);
    return state_;
}

int SimulatedUart::StateWrites() {
    std::lock_guard lock(mutex_);
    return stateWrites_;
}

std::uint32_t SimulatedUart::EventsHanded() {
    // Counts waits that returned events, not single event bits. A wait ended by SetMask is left
    // out.
    std::lock_guard lock(mutex_);
    return eventsHanded_;
}

std::uint32_t SimulatedUart::ModemReads() {
    std::lock_guard lock(mutex_);
    return modemReads_;
}

std::uint32_t SimulatedUart::ReadCalls() {
    std::lock_guard lock(mutex_);
    return readCalls_;
}

std::uint32_t SimulatedUart::AbortCalls() {
    std::lock_guard lock(mutex_);
    return abortCalls_;
}

std::uint32_t SimulatedUart::PendingTransmit() {
    std::lock_guard lock(mutex_);
    TransmitLocked();
    // Bytes of a pending write that haven't entered the queue are not counted.
    return static_cast<std::uint32_t>(txQueue_.size());
}

}  // namespace velmora::test
