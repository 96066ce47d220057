// Remote serial ports: the event wait, zero-wait reads, writes that pend until the
// socket takes them, and what moves bytes between the socket and the session.
#include <algorithm>
#include <chrono>

#include "platform/SerialRfc2217.h"
#include "platform/SystemError.h"

namespace velmora {

using namespace rfc2217;

namespace {

bool Fail(std::uint32_t error) {
    SetLastError(error);
    return false;
}

// Telnet commands a Read may decode without finding a byte of data before it hands
// the rest to the next pass: a server sending nothing but commands cannot hold it.
constexpr std::size_t kCommandBudget = 64 * 1024;

// Reads of at least this much go from the socket straight into the caller's buffer.
constexpr std::size_t kDirectRead = 4096;

bool Broken(IoResult r) {
    return r == IoResult::Closed || r == IoResult::Failed;
}

}  // namespace

// ---- Between the socket and the session ---------------------------------------------

IoResult Rfc2217Backend::Impl::ReceiveIntoBufferLocked() {
    if (drained) return IoResult::Closed;
    if (receivedStart == received.size()) {
        received.clear();
        receivedStart = 0;
    }
    IoResult r = IoResult::Done;
    bool data = false;
    std::size_t wire = 0;
    receiveMore = false;
    while (received.size() - receivedStart < kReceiveLimit && !drained) {
        if (wire >= kReceiveBudget) {
            receiveMore = true;
            break;
        }
        std::uint8_t chunk[16384];
        std::size_t got = 0;
        r = connection.Receive(chunk, sizeof chunk, got);
        if (r != IoResult::Done) break;
        wire += got;
        const std::size_t n = session->Receive(chunk, got);
        received.append(reinterpret_cast<const char*>(chunk), n);
        data = data || n > 0;
        HarvestLocked(false);
    }
    if (data) Notify(EV_RXCHAR);
    if (Broken(r)) MarkDrained(ERROR_DEVICE_NOT_CONNECTED);
    CheckFinishedLocked();
    return r;
}

void Rfc2217Backend::Impl::HarvestLocked(bool dataQueued) {
    if (const char* why = session->ProtocolError()) MarkLost(ERROR_UNEXP_NET_ERR, why);
    std::string out = session->TakeOutput();
    {
        std::lock_guard send(sendMutex);
        if (!out.empty()) QueueControlLocked(std::move(out));
        const bool suspended = session->SuspendedByServer();
        if (suspended != serverSuspended) {
            serverSuspended = suspended;
            if (!suspended && outputBusy) outputKick.Kick();
        }
    }
    const DWORD events = session->TakeEvents() | (dataQueued ? EV_RXCHAR : 0);
    if (events) Notify(events);
}

void Rfc2217Backend::Impl::SendCommand(const std::string& message) {
    session->SendComPort(message);
    HarvestLocked(false);
}

void Rfc2217Backend::Impl::QueueControlLocked(std::string bytes) {
    if (lost) return;
    control += bytes;
    FlushLocked();
    if (AnswersWaitingLocked() > kControlLimit) {
        control.clear();
        MarkLost(ERROR_UNEXP_NET_ERR,
                 "the server does not take the answers its option negotiation asks for");
    }
}

void Rfc2217Backend::Impl::NoteSentLocked(std::size_t bytes, bool controlBytes) {
    if (bytes == 0) return;
    const std::uint64_t start = wireSent;
    wireSent += bytes;
    if (!controlBytes) return;
    if (!answersOnWire.empty() && answersOnWire.back().second == start) {
        answersOnWire.back().second = wireSent;
    } else {
        answersOnWire.emplace_back(start, wireSent);
    }
}

std::size_t Rfc2217Backend::Impl::AnswersWaitingLocked() {
    std::size_t waiting = control.size();
    const long long unacknowledged = connection.Unacknowledged();
    if (unacknowledged < 0) {
        answersOnWire.clear();  // not told: only what waits here counts
        return waiting;
    }
    const std::uint64_t acknowledged =
        wireSent - std::min<std::uint64_t>(wireSent, static_cast<std::uint64_t>(unacknowledged));
    while (!answersOnWire.empty() && answersOnWire.front().second <= acknowledged)
        answersOnWire.pop_front();
    for (const auto& [start, end] : answersOnWire)
        waiting += static_cast<std::size_t>(end - std::max(start, acknowledged));
    return waiting;
}

bool Rfc2217Backend::Impl::MidEscapeLocked() const {
    // Escaped data has its 0xFF bytes in pairs, so an odd run of them just before
    // the send position means the pair is cut.
    if (!telnet) return false;
    std::size_t run = 0;
    for (std::size_t i = encodedSent; i > 0 && static_cast<std::uint8_t>(encoded[i - 1]) == kIac;
         --i) {
        ++run;
    }
    return run % 2 == 1;
}

void Rfc2217Backend::Impl::DropUnsentLocked() {
    // The second half of a cut pair still goes, or the server would read the next
    // byte as a command.
    if (encodedSent < encoded.size() && MidEscapeLocked()) {
        control.insert(control.begin(), static_cast<char>(kIac));
    }
    encoded.clear();
    encodedSent = 0;
}

IoResult Rfc2217Backend::Impl::FlushLocked() {
    if (lost) return IoResult::Closed;
    std::size_t sent = 0;
    IoResult r = IoResult::Done;
    // Commands go between whole data bytes only: first finish a cut escape pair.
    if (encodedSent < encoded.size() && MidEscapeLocked()) {
        r = connection.Send(encoded.data() + encodedSent, 1, sent);
        encodedSent += sent;
        NoteSentLocked(sent, false);
        if (r != IoResult::Done) {
            if (Broken(r)) MarkLost(ERROR_DEVICE_NOT_CONNECTED);
            return r;
        }
    }
    if (!control.empty()) {
        r = connection.Send(control.data(), control.size(), sent);
        control.erase(0, sent);
        NoteSentLocked(sent, true);
        if (r != IoResult::Done) {
            if (Broken(r)) MarkLost(ERROR_DEVICE_NOT_CONNECTED);
            return r;
        }
    }
    if (encodedSent < encoded.size() && !localXoff && !serverSuspended) {
        r = connection.Send(encoded.data() + encodedSent, encoded.size() - encodedSent, sent);
        encodedSent += sent;
        NoteSentLocked(sent, false);
        if (Broken(r)) MarkLost(ERROR_DEVICE_NOT_CONNECTED);
    }
    return r;
}

DWORD Rfc2217Backend::Impl::UserBytesSentLocked() const {
    if (!telnet) return static_cast<DWORD>(std::min<std::size_t>(encodedSent, writeCount));
    std::size_t user = 0, wire = 0;
    while (user < writeCount) {
        const std::size_t size = writeData[user] == kIac ? 2 : 1;
        if (wire + size > encodedSent) break;
        wire += size;
        ++user;
    }
    return static_cast<DWORD>(user);
}

bool Rfc2217Backend::Impl::WaitForAnswers(std::unique_lock<std::mutex>& proto,
                                          std::uint64_t lineTarget, int timeoutMs) {
    auto answered = [&] { return session->LineAnswers() >= lineTarget; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (answered()) return true;
        if (lost || openCancelled) return false;
        // The dispatch thread may be reading too; whoever reads hands the answers to
        // the session.
        ReceiveIntoBufferLocked();
        if (answered()) return true;
        if (lost) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        // Data fills our buffer: the server serves us, and its answers are somewhere
        // behind the data. They are taken as the reader reaches them.
        if (received.size() - receivedStart >= kReceiveLimit) return false;
        proto.unlock();
        Readiness ready;
        connection.Wait(true, false, &cancelKick, static_cast<int>(left), ready);
        proto.lock();
    }
}

// ---- The event wait -----------------------------------------------------------------

bool Rfc2217Backend::WaitEvent(DWORD& events) {
    events = 0;
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (!d.connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    if (d.closing) return Fail(ERROR_OPERATION_ABORTED);
    {
        std::lock_guard wait(d.waitMutex);
        if (d.mask == 0) return Fail(ERROR_INVALID_PARAMETER);
        d.waitPending = true;
        d.waitKicked = false;
    }
    auto finish = [&](bool ok, DWORD bits, std::uint32_t error) {
        d.waitPending = false;
        d.waitKicked = false;
        events = bits;
        SetLastError(error);
        return ok;
    };
    bool again = false;
    for (;;) {
        {
            std::lock_guard wait(d.waitMutex);
            const DWORD bits = d.pendingEvents & d.mask;
            if (bits) {
                d.pendingEvents &= ~bits;
                return finish(true, bits, ERROR_SUCCESS);
            }
            if (d.lost && !d.hangUpReported) {
                // The socket leaves the set, so a connection that stays broken cannot
                // wake later waits; from now on only the wake-up ends them.
                d.eventWait.DropSocket();
                // Nobody reads data: what the socket still holds is of no use.
                if (!(d.mask & EV_RXCHAR)) d.drained = true;
                if (d.finished || !(d.mask & EV_RXCHAR)) {
                    // Reported once, after the last byte before the end was read.
                    d.hangUpReported = true;
                    return finish(false, 0, d.lostError);
                }
                if (!d.lostDataAnnounced) {
                    // The reader is sent for the rest; it wakes this wait when it has
                    // read the last of it.
                    d.lostDataAnnounced = true;
                    return finish(true, EV_RXCHAR, ERROR_SUCCESS);
                }
            }
        }
        Readiness ready;
        if (!d.eventWait.Wait(again ? 0 : -1, ready)) {
            std::lock_guard wait(d.waitMutex);
            return finish(false, 0, GetLastError());
        }
        if (ready.woken) {
            std::lock_guard wait(d.waitMutex);
            if (d.closing) return finish(false, 0, ERROR_OPERATION_ABORTED);
            if (d.waitKicked) return finish(true, 0, ERROR_SUCCESS);  // SetMask: no events
        }
        if (again) ready.input = true;  // the socket has more than one pass took
        again = false;
        // The peer is gone, but what it sent before is still to be read.
        if (ready.hangUp) d.MarkLost(ERROR_DEVICE_NOT_CONNECTED);
        if (d.lost) continue;
        if (ready.output) {
            // Commands the socket could not take at once go now.
            std::lock_guard send(d.sendMutex);
            if (!d.control.empty()) d.FlushLocked();
        }
        if (ready.input) {
            if (d.mask & EV_RXCHAR) {
                // One arrival is one event, however many bytes came: the reader takes
                // them all, and with them the commands among them.
                std::lock_guard wait(d.waitMutex);
                d.pendingEvents |= EV_RXCHAR;
            } else {
                // Nobody reads data now, but the line and modem notifications are in
                // the same stream.
                std::lock_guard proto(d.protoMutex);
                d.ReceiveIntoBufferLocked();
                again = d.receiveMore;
            }
        }
    }
}

// ---- Reads --------------------------------------------------------------------------

bool Rfc2217Backend::Read(void* buffer, DWORD count, DWORD& bytesRead) {
    bytesRead = 0;
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (!d.connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    if (count == 0) return true;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::lock_guard proto(d.protoMutex);
    std::size_t n = std::min<std::size_t>(count, d.received.size() - d.receivedStart);
    if (n) {
        std::copy_n(d.received.data() + d.receivedStart, n, out);
        d.receivedStart += n;
        if (d.receivedStart == d.received.size()) {
            d.received.clear();
            d.receivedStart = 0;
        }
    }
    if (n < count && count < kDirectRead && !d.drained) {
        // A small read still takes what the socket has, or a stream of commands
        // would be read a few bytes at a time: the rest waits in our buffer.
        const IoResult r = d.ReceiveIntoBufferLocked();
        const std::size_t more =
            std::min<std::size_t>(count - n, d.received.size() - d.receivedStart);
        std::copy_n(d.received.data() + d.receivedStart, more, out + n);
        d.receivedStart += more;
        n += more;
        if (d.receivedStart == d.received.size()) {
            d.received.clear();
            d.receivedStart = 0;
        }
        // Commands alone filled the budget: the reader must come back for the rest.
        if (n == 0 && r == IoResult::Done && d.receiveMore) d.Notify(EV_RXCHAR);
    }
    std::size_t commandBytes = 0;
    while (n < count && count >= kDirectRead && !d.drained) {
        // Straight into the caller's buffer, decoded in place: data never grows.
        std::size_t got = 0;
        const IoResult r = d.connection.Receive(out + n, count - n, got);
        if (r == IoResult::WouldBlock) break;
        if (Broken(r)) {
            d.MarkDrained(ERROR_DEVICE_NOT_CONNECTED);
            break;
        }
        const std::size_t data = d.session->Receive(out + n, got);
        n += data;
        d.HarvestLocked(false);
        if (data == 0) {
            commandBytes += got;
            if (commandBytes >= kCommandBudget) {
                // More may wait: make sure the reader comes back for it.
                d.Notify(EV_RXCHAR);
                break;
            }
        }
    }
    bytesRead = static_cast<DWORD>(n);
    d.CheckFinishedLocked();
    if (n == 0 && d.finished) return Fail(d.lostError);
    return true;
}

// ---- Writes -------------------------------------------------------------------------

bool Rfc2217Backend::Write(const void* buffer, DWORD count, DWORD& written) {
    written = 0;
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (!d.connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard send(d.sendMutex);
    if (d.writePending) return Fail(ERROR_INVALID_PARAMETER);  // one write at a time
    if (d.finished) return Fail(d.lostError);
    d.outputBusy = true;
    d.outputAborted = false;
    d.writeData = static_cast<const unsigned char*>(buffer);
    d.writeCount = count;
    d.encoded.clear();
    d.encodedSent = 0;
    if (d.telnet) {
        AppendEscaped(d.writeData, count, d.encoded);
    } else {
        d.encoded.assign(reinterpret_cast<const char*>(buffer), count);
    }
    d.FlushLocked();
    auto end = [&](bool ok, std::uint32_t error) {
        written = d.UserBytesSentLocked();
        d.DropUnsentLocked();
        d.writeData = nullptr;
        d.writeCount = 0;
        d.outputBusy = false;
        SetLastError(error);
        return ok;
    };
    if (d.encodedSent == d.encoded.size()) return end(true, ERROR_SUCCESS);
    if (d.finished) return end(false, d.lostError);
    if (d.outputAborted || d.closing) return end(false, ERROR_OPERATION_ABORTED);
    // A connection that is gone while its last data is still being read: the write
    // pends, and fails only when the end is told (WaitWriteDone), so that nobody
    // learns of the loss before everything received has been read.
    d.writePending = true;
    written = d.UserBytesSentLocked();
    return Fail(ERROR_IO_PENDING);
}

bool Rfc2217Backend::WaitWriteDone(DWORD& written) {
    written = 0;
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (!d.connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    {
        std::lock_guard send(d.sendMutex);
        if (!d.writePending) return true;
    }
    auto finish = [&](bool ok, std::uint32_t error) {
        written = d.UserBytesSentLocked();
        d.DropUnsentLocked();
        d.writeData = nullptr;
        d.writeCount = 0;
        d.writePending = false;
        d.outputBusy = false;
        SetLastError(error);
        return ok;
    };
    for (;;) {
        bool suspended;
        {
            std::lock_guard send(d.sendMutex);
            if (d.outputAborted || d.closing) return finish(false, ERROR_OPERATION_ABORTED);
            if (d.finished) return finish(false, d.lostError);
            if (!d.lost) {
                d.FlushLocked();
                if (d.encodedSent == d.encoded.size()) return finish(true, ERROR_SUCCESS);
            }
            // Lost: nothing more goes out; the wake-up comes when the end is told.
            suspended = d.lost || ((d.localXoff || d.serverSuspended) && d.control.empty());
        }
        // Suspended, only the wake-up (resume, abort, close, the end) ends the wait;
        // the socket's room is of no use then.
        Readiness ready;
        if (!d.connection.Wait(false, !suspended, &d.outputKick, -1, ready)) {
            std::lock_guard send(d.sendMutex);
            return finish(false, GetLastError());
        }
        if (ready.hangUp) d.MarkLost(ERROR_DEVICE_NOT_CONNECTED);
    }
}

bool Rfc2217Backend::Impl::KickOutput() {
    std::lock_guard send(sendMutex);
    if (!outputBusy) return false;
    outputAborted = true;
    outputKick.Kick();
    return true;
}

void Rfc2217Backend::AbortWrite() {
    std::shared_lock lock(impl_->life);
    if (impl_->connection.Connected()) impl_->KickOutput();
}

bool Rfc2217Backend::WaitTransmitDone() {
    // The far end's transmitter cannot be seen from here: done is when the socket
    // has taken everything (commands that follow reach the server after the data).
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (!d.connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    {
        std::lock_guard send(d.sendMutex);
        d.outputBusy = true;
        d.outputAborted = false;
    }
    for (;;) {
        bool wantRoom;
        {
            std::lock_guard send(d.sendMutex);
            auto finish = [&](bool ok, std::uint32_t error) {
                if (!d.writePending) d.outputBusy = false;
                SetLastError(error);
                return ok;
            };
            if (d.outputAborted || d.closing) return finish(false, ERROR_OPERATION_ABORTED);
            if (d.lost) return finish(false, d.lostError);
            d.FlushLocked();
            if (d.control.empty() && d.encodedSent == d.encoded.size()) {
                return finish(true, ERROR_SUCCESS);
            }
            // Suspended data waits for the wake-up that resumes it, not for room.
            wantRoom = !d.control.empty() || !(d.localXoff || d.serverSuspended);
        }
        Readiness ready;
        if (!d.connection.Wait(false, wantRoom, &d.outputKick, -1, ready)) return false;
        if (ready.hangUp) d.MarkLost(ERROR_DEVICE_NOT_CONNECTED);
    }
}

}  // namespace velmora
