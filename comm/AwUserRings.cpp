// The two rings: DispatchBuffer (received bytes, filled by the dispatch thread) and
// OutputRing (bytes to send, drained by the output thread).
#include <algorithm>
#include <cstring>

#include "comm/AwUser.h"
#include "platform/SystemError.h"

namespace velmora {

namespace {

// Bytes used in a ring of size S with head H, tail T and full flag F.
std::uint32_t RingUsed(std::uint32_t head, std::uint32_t tail, bool full, std::uint32_t size) {
    if (head == tail) return full ? size : 0;
    if (head > tail) return head - tail;
    return head + size - tail;
}

}  // namespace

std::uint32_t TApdBaseDispatcher::DispatchUsedLocked() const {
    if (!DispatchBuffer) return 0;  // released: nothing is there to read
    return RingUsed(DispatchHead, DispatchTail, DispatchFull, DispatchBufferSize);
}

std::uint32_t TApdBaseDispatcher::OutputUsedLocked() const {
    if (!OutputRing) return 0;
    return RingUsed(OutputHead, OutputTail, OutputFull, OutQueueSize);
}

// ---- Sending --------------------------------------------------------------------------

int TApdBaseDispatcher::SendBytes(const void* buffer, std::uint32_t count) {
    if (count == 0) return 0;
    // After the device went away nothing reaches the line: say so instead of
    // queueing bytes the output thread can only drop.
    if (const std::uint32_t lost = LostError; lost != 0) return -static_cast<int>(lost);
    int result = 0;
    std::uint32_t n;
    {
        CriticalSectionGuard output(OutputLock);
        CommStatus status;
        // Added to the errors not taken yet: replacing them would lose what the
        // dispatch thread collected since the last TakeLineError.
        LineErrors |= CountLineErrors(ReadDeviceErrors(status)) & 0x1F;
        DeviceStatus = status;
        const std::uint32_t room = OutputRing ? OutQueueSize - OutputUsedLocked() : 0;
        // Blocks are never split: either all of it is queued or nothing is.
        if (count > room) return errOutputBufferTooSmall;
        const bool fills = count == room;
        if (fills) OutputFull = true;
        const int queued = QueueOutput(buffer, count);
        if (queued <= 0) {
            n = static_cast<std::uint32_t>(-queued);
            result = errPutBlockFail;
            // Nothing went in, so the ring is not full after all.
            if (fills) OutputFull = false;
            LineErrors |= CountLineErrors(ReadDeviceErrors(status)) & 0x1F;
            DeviceStatus = status;
        } else {
            n = static_cast<std::uint32_t>(queued);
            BytesSentTotal.fetch_add(n, std::memory_order_relaxed);
        }
        OutputSent = true;
    }
    if (Flight && n > 0) Flight->Record(TFlightKind::Sent, buffer, n);
    if (LogActive || TraceActive) {
        CriticalSectionGuard general(GeneralLock);
        if (LogActive) AddLogEntry(dtDispatch, dstWriteCom, n, n > 0 ? buffer : nullptr, n);
        if (TraceActive) {
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            for (std::uint32_t i = 0; i < n; ++i) AddTraceEntry('T', bytes[i]);
        }
    }
    return result;
}

std::uint32_t TApdBaseDispatcher::OutputCount() {
    CriticalSectionGuard output(OutputLock);
    CommStatus status;
    RefreshLineErrors(&status);
    return status.OutQueue;
}

std::uint32_t TApdBaseDispatcher::OutputRoom() {
    return OutQueueSize - OutputCount();
}

int TApdBaseDispatcher::DiscardOutput() {
    return DevicePurge(0);
}

// ---- Receiving ------------------------------------------------------------------------

int TApdBaseDispatcher::CopyReceived(void* dest, std::uint32_t offset, std::uint32_t count,
                                     std::uint32_t& newTail) {
    CriticalSectionGuard dispatch(DispatchLock);
    newTail = DispatchTail;
    // The ring is gone once the port has been released; a late reader gets nothing.
    if (!DispatchBuffer) return errBufferIsEmpty;
    const std::uint32_t used = DispatchUsedLocked();
    if (offset > used || count > used - offset) return errBufferIsEmpty;
    std::uint32_t pos = (DispatchTail + offset) % DispatchBufferSize;
    auto* out = static_cast<std::uint8_t*>(dest);
    const std::uint32_t first = std::min(count, DispatchBufferSize - pos);
    std::memcpy(out, DispatchBuffer.get() + pos, first);
    std::memcpy(out + first, DispatchBuffer.get(), count - first);
    pos += count;
    if (pos >= DispatchBufferSize) pos -= DispatchBufferSize;
    newTail = pos;
    return static_cast<int>(count);
}

int TApdBaseDispatcher::ReceiveBytes(void* buffer, std::uint32_t count) {
    int r;
    {
        CriticalSectionGuard dispatch(DispatchLock);
        std::uint32_t newTail;
        if (InAvailMessage) {
            // Shared read: every handler of the running notification sees the same
            // bytes; the notification's end gives up as many as the most any took.
            r = CopyReceived(buffer, ReadByHandler, count, newTail);
            if (r > 0) ReadByHandler += static_cast<std::uint32_t>(r);
        } else {
            r = CopyReceived(buffer, 0, count, newTail);
            if (r > 0) {
                DispatchTail = newTail;
                DispatchFull = false;
            }
        }
    }
    if (r > 0 && TraceActive) {
        CriticalSectionGuard general(GeneralLock);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        for (int i = 0; i < r; ++i) AddTraceEntry('R', bytes[i]);
    }
    return r;
}

std::uint32_t TApdBaseDispatcher::InputCount() {
    CriticalSectionGuard dispatch(DispatchLock);
    const std::uint32_t used = DispatchUsedLocked();
    return InAvailMessage ? used - std::min(used, ReadByHandler) : used;
}

int TApdBaseDispatcher::DiscardInput() {
    CriticalSectionGuard dispatch(DispatchLock);
    const int r = DevicePurge(1);
    if (InAvailMessage) {
        // The running notification's end moves the tail over everything.
        MaxReadByHandlers = DispatchUsedLocked();
    } else {
        DispatchTail = DispatchHead;
        ReadByHandler = 0;
    }
    DispatchFull = false;
    ResetMatchStates();
    return r;
}

void TApdBaseDispatcher::LogDeviceRead(std::uint32_t position, int count) {
    CriticalSectionGuard general(GeneralLock);
    if (!LogActive) return;
    const auto n = static_cast<std::uint32_t>(count);
    AddLogEntry(dtDispatch, dstReadCom, n, n > 0 ? DispatchBuffer.get() + position : nullptr, n);
}

bool TApdBaseDispatcher::FillDispatchBuffer() {
    bool result;
    {
        CriticalSectionGuard dispatch(DispatchLock);
        result = FillDispatchBufferLocked();
    }
    // The flight recorder (and the rules it tells) takes what this pass read once the
    // lock is given up, so that handlers reading the ring never wait for it.
    if (!FlightPending.empty()) {
        Flight->Record(TFlightKind::Received, FlightPending.data(), FlightPending.size());
        FlightPending.clear();
    }
    return result;
}

bool TApdBaseDispatcher::FillDispatchBufferLocked() {
    if (!DispatchBuffer) return false;
    // A full ring reads nothing: the bytes wait in the driver, where flow control (if
    // set) holds the sender off. Nothing spins meanwhile: the device wait is
    // edge-triggered and the dispatch thread only polls every 50 ms.
    if (DispatchFull) {
        LastReadShort = false;
        LastReadFull = true;  // the driver may hold more
        return true;
    }
    // The device wait reports an arrival once, not again for bytes already queued, and
    // a driver may hand out less per read than it holds (a pseudo-terminal: 4 KiB). So
    // the pass goes on reading until the ring is full or the driver has nothing more.
    bool any = false;
    for (;;) {
        bool drained = false;
        const int got = FillOnce(drained);
        if (got < 0) return any;
        any = true;
        if (got == 0 || drained || DispatchFull) return true;
    }
}

void TApdBaseDispatcher::NoteReadResult(std::uint32_t count, int got) {
    // Only a read that came back well short counts: under a fast stream a tty's
    // buffer is refilled while it is read, and a read of most of a piece is better
    // followed by another read than by another device event.
    const std::uint32_t piece = Device ? Device->ReadPiece() : 0;
    LastReadShort =
        piece != 0 && got >= 0 && static_cast<std::uint32_t>(got) < std::min(count, piece) / 4;
    // Nearly a whole piece says the same: a pty hands out 4,095 of its 4,096 bytes.
    const std::uint32_t most = std::min(count, piece);
    LastReadFull = piece != 0 && got > 0 && static_cast<std::uint32_t>(got) >= most - most / 4;
}

int TApdBaseDispatcher::FillOnce(bool& drained) {
    // The driver's input count is not asked for before reading: a tty takes a lock
    // for it that its sending side contends for, and a non-blocking read hands out
    // what the driver holds up to what is asked anyway. So the first read tells what
    // "avail" would have: nothing there (or a read that fails) ends the fill with
    // nothing read and nothing logged, and the second read goes on where the first
    // filled the ring to its end.
    LineErrors |= CountLineErrors(ReadDeviceLineErrors()) & 0x1F;

    const std::uint32_t used = DispatchUsedLocked();
    const std::uint32_t freeBytes = DispatchBufferSize - used;
    const std::uint32_t contiguous = DispatchTail <= DispatchHead
                                         ? DispatchBufferSize - DispatchHead
                                         : DispatchTail - DispatchHead;
    if (contiguous == 0) return -1;
    std::uint32_t second = contiguous < freeBytes ? freeBytes - contiguous : 0;

    const int n = ReadDevice(DispatchBuffer.get() + DispatchHead, contiguous);
    NoteReadResult(contiguous, n);
    if (n < 0) {
        // A read that fails (rather than finding nothing) is the device failing: a
        // hang-up, an adapter pulled out. Logged and reported once, unless the port
        // is being closed under the read.
        const std::uint32_t error = GetLastError();
        NoteReadError(-1);
        if (!KillThreads && error != ERROR_OPERATION_ABORTED && error != ERROR_INVALID_HANDLE)
            NoteDeviceLost(error);
        return -1;
    }
    if (n == 0) return -1;
    if (LogActive) LogDeviceRead(DispatchHead, n);
    if (Flight)
        FlightPending.append(reinterpret_cast<const char*>(DispatchBuffer.get() + DispatchHead),
                             static_cast<std::size_t>(n));
    DispatchHead += static_cast<std::uint32_t>(n);
    DispatchHeadPosition += static_cast<std::uint32_t>(n);
    if (static_cast<std::uint32_t>(n) < contiguous) {
        second = 0;
        drained = true;  // a zero-wait read that came short emptied the driver
    }
    if (DispatchHead == DispatchBufferSize) DispatchHead = 0;
    DispatchFull = DispatchHead == DispatchTail;

    int m = 0;
    if (second > 0) {
        m = ReadDevice(DispatchBuffer.get() + DispatchHead, second);
        NoteReadResult(second, m);
        if (m < 0) {
            NoteReadError(-1);
            m = 0;
        }
        // An empty second read only says that the first took everything.
        if (m > 0 && LogActive) LogDeviceRead(DispatchHead, m);
        if (m > 0 && Flight)
            FlightPending.append(reinterpret_cast<const char*>(DispatchBuffer.get() + DispatchHead),
                                 static_cast<std::size_t>(m));
        DispatchHead += static_cast<std::uint32_t>(m);
        DispatchHeadPosition += static_cast<std::uint32_t>(m);
        if (DispatchHead == DispatchBufferSize) DispatchHead = 0;
        if (m > 0) DispatchFull = DispatchHead == DispatchTail;
        if (static_cast<std::uint32_t>(m) < second) drained = true;
    }
    BytesReceivedTotal.fetch_add(static_cast<std::uint32_t>(n + m), std::memory_order_relaxed);
    return n + m;
}

}  // namespace velmora
