// Remote serial ports: connecting and the opening negotiation, close, line settings,
// queues and time-outs, the event mask, purge, escapes, error and modem status. The
// waits, reads and writes are in SerialRfc2217Io.cpp.
#include "platform/SerialRfc2217.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>

#include "platform/SystemError.h"

namespace velmora {

using namespace rfc2217;

namespace {

std::atomic<int> gTimeoutMs{5000};

bool Fail(std::uint32_t error) {
    SetLastError(error);
    return false;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The block the server's answers stand for; what it did not report, or has not
// answered for since it was asked, comes from block.
struct Settled {
    bool baud = true, dataSize = true, parity = true, stopBits = true, flow = true;
};
DeviceControlBlock BlockFromServer(const ServerLine& line, DeviceControlBlock block,
                                   Settled settled = {}) {
    if (line.baud && settled.baud) block.BaudRate = *line.baud;
    if (line.dataSize && settled.dataSize) block.ByteSize = *line.dataSize;
    if (line.parity && settled.parity) block.Parity = *line.parity;
    if (line.stopBits && settled.stopBits) block.StopBits = *line.stopBits;
    if (line.outboundFlow && settled.flow) {
        block.Flags &= ~(dcbOutxCtsFlow | dcbOutX);
        if (*line.outboundFlow == kControlXonXoff) block.Flags |= dcbOutX;
        if (*line.outboundFlow == kControlHardware) block.Flags |= dcbOutxCtsFlow;
    }
    // The inbound flow answer is not used: ser2net answers it with the setting before
    // the one just made. The block keeps what was written.
    return block;
}

std::uint8_t OutboundFlow(const DeviceControlBlock& block) {
    if (block.Flags & dcbOutxCtsFlow) return kControlHardware;
    if (block.Flags & dcbOutX) return kControlXonXoff;
    return kControlNoFlow;
}

std::uint8_t InboundFlow(const DeviceControlBlock& block) {
    if (RtsControlOf(block.Flags) == RTS_CONTROL_HANDSHAKE) return kControlInboundHardware;
    if (block.Flags & dcbInX) return kControlInboundXonXoff;
    return kControlInboundNoFlow;
}

}  // namespace

void SetRemotePortTimeout(int milliseconds) {
    gTimeoutMs = std::max(1, milliseconds);
}

int RemotePortTimeout() {
    return gTimeoutMs;
}

namespace {

// A few addresses are remembered, not every one ever tried: the record is for the
// window's diagnosis of the latest failure.
constexpr std::size_t kRememberedFailures = 64;
std::mutex gFailuresMutex;
std::map<std::string, std::uint32_t> gFailures;

void RememberOpenResult(const std::string& address, std::uint32_t error) {
    std::lock_guard lock(gFailuresMutex);
    if (error == 0) {
        gFailures.erase(address);
        return;
    }
    if (gFailures.size() >= kRememberedFailures) gFailures.clear();
    gFailures[address] = error;
}

}  // namespace

std::uint32_t LastRemoteOpenError(const std::string& address) {
    std::lock_guard lock(gFailuresMutex);
    const auto found = gFailures.find(address);
    return found == gFailures.end() ? 0 : found->second;
}

std::unique_ptr<SerialBackend> MakeRemoteSerialBackend() {
    return std::make_unique<Rfc2217Backend>();
}

Rfc2217Backend::Rfc2217Backend() : impl_(std::make_unique<Impl>()) {}

Rfc2217Backend::~Rfc2217Backend() {
    Close();
}

bool Rfc2217Backend::Open(const std::string& path) {
    if (!IsRemoteAddress(path)) return Fail(ERROR_FILE_NOT_FOUND);
    const std::optional<RemoteAddress> address = ParseRemoteAddress(path);
    if (!address) {
        RememberOpenResult(path, ERROR_INVALID_NETNAME);
        return Fail(ERROR_INVALID_NETNAME);
    }
    std::unique_lock lock(impl_->life);
    Impl& d = *impl_;
    if (d.openCancelled) return Fail(ERROR_OPERATION_ABORTED);
    if (d.connection.Connected()) return Fail(ERROR_ACCESS_DENIED);
    if (!d.eventKick.Valid() || !d.outputKick.Valid() || !d.cancelKick.Valid())
        return Fail(ERROR_TOO_MANY_OPEN_FILES);
    d.path = path;
    if (!d.Connect(*address)) {
        const std::uint32_t error = GetLastError();
        d.Release();
        // A cancelled open says nothing about the address.
        if (error != ERROR_OPERATION_ABORTED) RememberOpenResult(path, error);
        return Fail(error);
    }
    RememberOpenResult(path, 0);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool Rfc2217Backend::Impl::Connect(const RemoteAddress& address) {
    // Fresh state for this connection.
    {
        std::lock_guard proto(protoMutex);
        telnet = address.scheme == Scheme::Rfc2217;
        session = std::make_unique<Session>(telnet);
        received.clear();
        receivedStart = 0;
        lineErrors = 0;
        kept = DeviceControlBlock{};
        lineWritten = false;
        std::fill(std::begin(awaited), std::end(awaited), 0);
        awaitedFlow = 0;
        timeouts = CommTimeouts{};
        inQueue = outQueue = 0;
    }
    {
        std::lock_guard send(sendMutex);
        control.clear();
        wireSent = 0;
        answersOnWire.clear();
        encoded.clear();
        encodedSent = 0;
        writeData = nullptr;
        writeCount = 0;
        writePending = outputBusy = outputAborted = localXoff = serverSuspended = false;
    }
    {
        std::lock_guard wait(waitMutex);
        mask = 0;
        waitPending = waitKicked = false;
        pendingEvents = 0;
        lost = false;
        lostError = 0;
        drained = false;
        finished = false;
        lostDataAnnounced = false;
        hangUpReported = false;
    }
    eventKick.Drain();
    outputKick.Drain();

    // One budget for the name lookup, the connect and the negotiation together: the
    // caller (the owner's thread) is held for at most that long.
    const int timeoutMs = gTimeoutMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!connection.Connect(address, timeoutMs, &cancelKick)) return false;

    if (telnet) {
        std::unique_lock proto(protoMutex);
        session->Start();
        HarvestLocked(false);
        // The server agrees to the COM-PORT-OPTION, refuses it, or says nothing.
        while (session->ComPort() == Session::ComPortAnswer::Pending) {
            if (openCancelled) return Fail(ERROR_OPERATION_ABORTED);
            if (IsLost() || session->ProtocolError()) return Fail(ERROR_BAD_NET_RESP);
            if (received.size() - receivedStart >= kReceiveLimit) return Fail(ERROR_BAD_NET_RESP);
            const int left = MillisecondsLeft(deadline);
            if (left == 0) return Fail(ERROR_BAD_NET_RESP);
            Readiness ready;
            proto.unlock();
            const bool waited = connection.Wait(true, false, &cancelKick, left, ready);
            proto.lock();
            if (!waited) return false;
            if (ready.input || ready.hangUp) {
                if (ReceiveIntoBufferLocked() == IoResult::Failed) return false;
            }
        }
        if (session->ComPort() == Session::ComPortAnswer::Refused) return Fail(ERROR_BAD_NET_RESP);

        // What the line is now, and the notifications we want. Nothing is changed:
        // merely looking at a port (the port list) leaves it as it was.
        SendCommand(
            ComPortMessage(kSetLineStateMask, CE_OVERRUN | CE_RXPARITY | CE_FRAME | CE_BREAK));
        SendCommand(ComPortMessage(kSetModemStateMask, 0xFF));
        const std::uint64_t before = session->LineAnswers();
        // Questions are requests like any other: their answers may come after the
        // open (behind data), and must not be taken for the answers to later changes.
        AskLocked(kSetBaudRate, BaudRateMessage(0));
        AskLocked(kSetDataSize, ComPortMessage(kSetDataSize, 0));
        AskLocked(kSetParity, ComPortMessage(kSetParity, 0));
        AskLocked(kSetStopSize, ComPortMessage(kSetStopSize, 0));
        SendCommand(ComPortMessage(kSetControl, kControlAskOutboundFlow));
        SendCommand(ComPortMessage(kSetControl, kControlAskInboundFlow));
        awaitedFlow = session->FlowAnswers() + 2;
        // Some servers leave the baud rate question unanswered: three answers will do.
        // A server that closes the connection before answering turns us away (ser2net
        // does so when another client holds the port); one that answered, or streams
        // data at us, served us, and what it sent is delivered before its end is.
        const bool answered = WaitForAnswers(proto, before + 3, MillisecondsLeft(deadline));
        const bool streaming = received.size() - receivedStart >= kReceiveLimit;
        if (openCancelled) return Fail(ERROR_OPERATION_ABORTED);
        if (session->ProtocolError()) return Fail(ERROR_BAD_NET_RESP);
        if (IsLost() && !answered && !streaming) return Fail(ERROR_ACCESS_DENIED);
        kept = BlockNowLocked(DeviceControlBlock{});
    }
    if (!eventWait.Attach(connection, eventKick)) return false;
    {
        std::lock_guard proto(protoMutex);
        if (received.size() > receivedStart) Notify(EV_RXCHAR);
    }
    return true;
}

void Rfc2217Backend::Impl::Release() {
    eventWait.Detach();
    connection.Close();
    path.clear();
    std::lock_guard proto(protoMutex);
    session.reset();
    received.clear();
    received.shrink_to_fit();
    receivedStart = 0;
    std::lock_guard send(sendMutex);
    control.clear();
    wireSent = 0;
    answersOnWire.clear();
    encoded.clear();
    encoded.shrink_to_fit();
    encodedSent = 0;
    writeData = nullptr;
    writePending = outputBusy = outputAborted = false;
    std::lock_guard wait(waitMutex);
    mask = 0;
    waitPending = waitKicked = false;
    pendingEvents = 0;
}

bool Rfc2217Backend::Close() {
    // Wake whatever waits on the device, then wait for every call to leave. Open and
    // Close both run on the owner thread, so the connection cannot change under us.
    Impl& d = *impl_;
    d.closing = true;
    if (d.connection.Connected()) {
        d.eventKick.Kick();
        d.outputKick.Kick();
    }
    std::unique_lock lock(d.life);
    if (d.connection.Connected()) {
        // Whatever control bytes are still queued go out if the socket takes them.
        {
            std::lock_guard send(d.sendMutex);
            d.FlushLocked();
        }
        d.Release();
    }
    d.closing = false;
    SetLastError(ERROR_SUCCESS);
    return true;
}

void Rfc2217Backend::CancelOpen() {
    // Takes no lock: the open holds life for as long as it runs.
    impl_->openCancelled = true;
    impl_->cancelKick.Kick();
}

bool Rfc2217Backend::IsOpen() const {
    std::shared_lock lock(impl_->life);
    return impl_->connection.Connected();
}

std::string Rfc2217Backend::Path() const {
    std::shared_lock lock(impl_->life);
    return impl_->path;
}

bool Rfc2217Backend::GetState(DeviceControlBlock& block) {
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (!d.connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard proto(d.protoMutex);
    if (!d.telnet) {
        block = d.kept;
        return true;
    }
    // Answers already in the socket are taken first (no waiting), so the block is as
    // fresh as the server has made it.
    if (!d.UnreadLocked()) d.ReceiveIntoBufferLocked();
    block = d.BlockNowLocked(d.kept);
    return true;
}

bool Rfc2217Backend::SetState(const DeviceControlBlock& block) {
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (!d.connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    if (!ControlBlockSendable(block)) return Fail(ERROR_INVALID_PARAMETER);
    std::unique_lock proto(d.protoMutex);
    if (d.telnet && !d.IsLost()) {
        // Only what changed goes out (the engine writes the whole block for any
        // property). Nothing waits for the answers: the server's answer may sit behind
        // any amount of data, and this runs on the owner's thread. A field reads back
        // as written until the answer to it comes, then as the server made it (a rate
        // the server's driver rounded, say).
        const bool all = !d.lineWritten;
        const DeviceControlBlock& was = d.kept;
        if (all || block.BaudRate != was.BaudRate)
            d.AskLocked(kSetBaudRate, BaudRateMessage(block.BaudRate));
        if (all || block.ByteSize != was.ByteSize)
            d.AskLocked(kSetDataSize, ComPortMessage(kSetDataSize, block.ByteSize));
        if (all || block.Parity != was.Parity)
            d.AskLocked(kSetParity, ComPortMessage(kSetParity, WireParity(block.Parity)));
        if (all || block.StopBits != was.StopBits)
            d.AskLocked(kSetStopSize, ComPortMessage(kSetStopSize, WireStopSize(block.StopBits)));
        const std::uint8_t outbound = OutboundFlow(block), inbound = InboundFlow(block);
        if (all || outbound != OutboundFlow(was) || inbound != InboundFlow(was)) {
            // Servers on Linux have one switch for hardware flow in both directions:
            // switching off goes first, so that it cannot undo the switching on.
            std::uint8_t order[2] = {outbound, inbound};
            if (outbound != kControlNoFlow && inbound == kControlInboundNoFlow) {
                std::swap(order[0], order[1]);
            }
            for (std::uint8_t value : order) d.SendCommand(ComPortMessage(kSetControl, value));
            d.awaitedFlow += 2;
        }
        // DTR and RTS are not waited for: a server whose line has no modem lines (ser2net
        // on a pty) does not answer them.
        const DWORD dtr = DtrControlOf(block.Flags), rts = RtsControlOf(block.Flags);
        if (dtr != DTR_CONTROL_HANDSHAKE && (all || dtr != DtrControlOf(was.Flags))) {
            d.SendCommand(ComPortMessage(
                kSetControl, dtr == DTR_CONTROL_ENABLE ? kControlDtrOn : kControlDtrOff));
        }
        if ((rts == RTS_CONTROL_ENABLE || rts == RTS_CONTROL_DISABLE) &&
            (all || rts != RtsControlOf(was.Flags))) {
            d.SendCommand(ComPortMessage(
                kSetControl, rts == RTS_CONTROL_ENABLE ? kControlRtsOn : kControlRtsOff));
        }
        d.kept = block;
        d.lineWritten = true;
    } else {
        d.kept = block;
        d.lineWritten = true;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool Rfc2217Backend::Rs485InKernel() const {
    return false;  // RTS toggling, if wanted, is done by the engine through Escape
}

bool Rfc2217Backend::SetupQueues(DWORD inSize, DWORD outSize) {
    std::shared_lock lock(impl_->life);
    if (!impl_->connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    if (inSize == 0 || outSize == 0) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard proto(impl_->protoMutex);
    impl_->inQueue = inSize;
    impl_->outQueue = outSize;
    return true;
}

bool Rfc2217Backend::SetTimeouts(const CommTimeouts& timeouts) {
    std::shared_lock lock(impl_->life);
    if (!impl_->connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard proto(impl_->protoMutex);
    impl_->timeouts = timeouts;
    return true;
}

bool Rfc2217Backend::GetTimeouts(CommTimeouts& timeouts) {
    std::shared_lock lock(impl_->life);
    if (!impl_->connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard proto(impl_->protoMutex);
    timeouts = impl_->timeouts;
    return true;
}

bool Rfc2217Backend::SetMask(DWORD mask) {
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (!d.connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    // Data that came while nobody asked for it (during the opening, say) is announced
    // to the first wait that asks: the socket will not signal it again.
    std::lock_guard proto(d.protoMutex);
    std::lock_guard wait(d.waitMutex);
    d.mask = mask;
    if ((mask & EV_RXCHAR) && d.received.size() > d.receivedStart) d.pendingEvents |= EV_RXCHAR;
    if (d.waitPending) {
        d.waitKicked = true;
        d.eventKick.Kick();
    }
    return true;
}

DWORD Rfc2217Backend::Mask() const {
    return impl_->mask;
}

bool Rfc2217Backend::Purge(DWORD flags) {
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (!d.connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (flags & PURGE_TXABORT) d.KickOutput();
    std::uint8_t server = 0;
    std::lock_guard proto(d.protoMutex);
    if (flags & PURGE_RXCLEAR) {
        // What we hold and what the socket has now: data is dropped, commands in it
        // are still obeyed. Bounded, so a server that never stops cannot hold us.
        d.received.clear();
        d.receivedStart = 0;
        for (int i = 0; i < 8 && !d.drained; ++i) {
            if (d.ReceiveIntoBufferLocked() != IoResult::Done) break;
            d.received.clear();
            d.receivedStart = 0;
        }
        d.received.clear();
        d.CheckFinishedLocked();
        server |= kPurgeServerReceive;
    }
    if (flags & (PURGE_TXABORT | PURGE_TXCLEAR)) server |= kPurgeServerTransmit;
    if (server && d.telnet) d.SendCommand(ComPortMessage(kPurgeData, server));
    return true;
}

bool Rfc2217Backend::Escape(DWORD code) {
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    if (!d.connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    std::uint8_t value = 0;
    switch (code) {
        case SETXOFF:
        case SETXON: {
            std::lock_guard send(d.sendMutex);
            d.localXoff = code == SETXOFF;
            if (code == SETXON && d.outputBusy) d.outputKick.Kick();
            return true;
        }
        case SETRTS:
            value = kControlRtsOn;
            break;
        case CLRRTS:
            value = kControlRtsOff;
            break;
        case SETDTR:
            value = kControlDtrOn;
            break;
        case CLRDTR:
            value = kControlDtrOff;
            break;
        case SETBREAK:
            value = kControlBreakOn;
            break;
        case CLRBREAK:
            value = kControlBreakOff;
            break;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
    // A raw TCP port has no lines to drive: as a pseudo-terminal, that is no failure.
    std::lock_guard proto(d.protoMutex);
    if (d.telnet) d.SendCommand(ComPortMessage(kSetControl, value));
    return true;
}

bool Rfc2217Backend::GetModemStatus(DWORD& status) {
    std::shared_lock lock(impl_->life);
    status = 0;
    if (!impl_->connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard proto(impl_->protoMutex);
    status = impl_->session->ModemStatus();
    return true;
}

bool Rfc2217Backend::ReadLineErrors(DWORD& errors) {
    std::shared_lock lock(impl_->life);
    errors = 0;
    if (!impl_->connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard proto(impl_->protoMutex);
    errors = impl_->lineErrors | impl_->session->TakeLineErrors();
    impl_->lineErrors = 0;
    return true;
}

bool Rfc2217Backend::ClearError(DWORD& errors, CommStatus& status) {
    std::shared_lock lock(impl_->life);
    Impl& d = *impl_;
    errors = 0;
    status = CommStatus{};
    if (!d.connection.Connected()) return Fail(ERROR_INVALID_HANDLE);
    {
        std::lock_guard proto(d.protoMutex);
        errors = d.lineErrors | d.session->TakeLineErrors();
        d.lineErrors = 0;
        status.InQueue = static_cast<DWORD>(d.received.size() - d.receivedStart);
    }
    std::lock_guard send(d.sendMutex);
    status.OutQueue = static_cast<DWORD>(d.control.size() + d.encoded.size() - d.encodedSent);
    return true;
}

void Rfc2217Backend::Impl::AskLocked(std::uint8_t command, const std::string& message) {
    SendCommand(message);
    ++awaited[command];
}

DeviceControlBlock Rfc2217Backend::Impl::BlockNowLocked(const DeviceControlBlock& written) const {
    // A field the server has answered every request for reads as the server has it;
    // one with a request still unanswered reads as written. (A server that never
    // answers a question leaves that field as written for good.)
    Settled settled;
    auto answered = [&](std::uint8_t command) {
        return session->AnswersFor(command) >= awaited[command];
    };
    settled.baud = answered(kSetBaudRate);
    settled.dataSize = answered(kSetDataSize);
    settled.parity = answered(kSetParity);
    settled.stopBits = answered(kSetStopSize);
    settled.flow = session->FlowAnswers() >= awaitedFlow;
    return BlockFromServer(session->Line(), written, settled);
}

void Rfc2217Backend::Impl::MarkLost(std::uint32_t error, const char* why) {
    if (why) {
        // Nothing after a protocol fault means anything: the socket is not read again.
        drained = true;
    }
    if (lost.exchange(true)) return;
    lostError = error;
    // A fault of the peer is worth a line where the user can find it; a closed
    // connection is reported as a hang-up and needs none.
    if (why) std::fprintf(stderr, "velmora: %s: %s; connection closed\n", path.c_str(), why);
    eventKick.Kick();
    outputKick.Kick();
}

void Rfc2217Backend::Impl::MarkDrained(std::uint32_t error) {
    MarkLost(error);
    drained = true;
}

void Rfc2217Backend::Impl::CheckFinishedLocked() {
    // The end is told only after the last byte before it was read.
    if (!lost || !drained || UnreadLocked() || finished.exchange(true)) return;
    eventKick.Kick();
    outputKick.Kick();
}

void Rfc2217Backend::Impl::Notify(DWORD events) {
    std::lock_guard wait(waitMutex);
    // As a driver does: only the events asked for are kept for the next wait, and a
    // ring under whichever of the two ring bits is asked for.
    const DWORD wanted = mask;
    if (events & EV_RING) {
        events &= ~EV_RING;
        events |= (wanted & EV_RING) ? EV_RING : EV_RING_TE;
    }
    events &= wanted;
    const DWORD before = pendingEvents;
    pendingEvents |= events;
    if (pendingEvents != before && waitPending) eventKick.Kick();
}

}  // namespace velmora
