// The byte trace: a ring of (direction, byte) entries, written out as a transcript.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "comm/AwUser.h"
#include "platform/SystemError.h"

namespace velmora {

// Recording resumes from an empty ring whether the ring is new or kept; the size limit is checked
// only when a new one is allocated.
int TApdBaseDispatcher::StartTrace(std::uint32_t entries) {
    CriticalSectionGuard general(GeneralLock);
    if (!TraceBuffer.empty()) {
        // An existing ring is emptied and keeps its size.
        TraceIndex = 0;
        TraceWrapped = false;
    } else {
        if (entries > MaxTraceEntries) return errBadArgument;
        // Two bytes per entry, direction then byte: 1000 entries take 2000 bytes. The size is
        // therefore even, which AddTraceEntry and FormatTrace rely on when they touch index + 1.
        TraceBuffer.assign(static_cast<std::size_t>(entries) * 2, 0);
        TraceIndex = 0;
        TraceWrapped = false;
    }
    TraceActive = true;
    return 0;
}

// Old bytes stay in the ring but are out of reach, since WriteTraceFile derives its range from
// these two fields. Recording goes on if it was active.
int TApdBaseDispatcher::ClearTrace() {
    CriticalSectionGuard general(GeneralLock);
    TraceIndex = 0;
    TraceWrapped = false;
    return 0;
}

void TApdBaseDispatcher::StopTrace() {
    CriticalSectionGuard general(GeneralLock);
    TraceActive = false;
    TraceBuffer.clear();
    TraceBuffer.shrink_to_fit();
    TraceIndex = 0;
    TraceWrapped = false;
}

void TApdBaseDispatcher::PauseTrace() {
    CriticalSectionGuard general(GeneralLock);
    TraceActive = false;
}

void TApdBaseDispatcher::ResumeTrace() {
    CriticalSectionGuard general(GeneralLock);
    // After StopTrace there is no ring to record into, so resuming does nothing until StartTrace
    // allocates one.
    if (!TraceBuffer.empty()) TraceActive = true;
}

// SendBytes and ReceiveBytes call this with GeneralLock already held, so the lock has to be
// re-entrant.
void TApdBaseDispatcher::AddTraceEntry(char kind, std::uint8_t byte) {
    CriticalSectionGuard general(GeneralLock);
    if (TraceBuffer.empty()) return;
    TraceBuffer[TraceIndex] = static_cast<std::uint8_t>(kind);
    TraceBuffer[TraceIndex + 1] = byte;
    TraceIndex += 2;
    if (TraceIndex >= TraceBuffer.size()) {
        TraceIndex = 0;
        // From here on TraceIndex marks the oldest entry, the next to be overwritten.
        TraceWrapped = true;
    }
}

namespace {

void FormatTrace(TTextFile& file, const std::vector<std::uint8_t>& ring, std::size_t start,
                 std::size_t count, bool hex, bool allHex) {
    const std::size_t size = ring.size();
    // No stored byte equals -1, so the first entry gets a heading without a blank line before it.
    int previousKind = -1;
    std::uint32_t column = 0;
    for (std::size_t k = 0; k < count; k += 2) {
        const std::size_t at = (start + k) % size;
        const int kind = ring[at];
        const std::uint8_t byte = ring[at + 1];
        if (kind != previousKind) {
            if (previousKind != -1) {
                file.EndLine();
                file.EndLine();
            }
            if (kind == 'R')
                file.Write("Receive: ");
            else if (kind == 'T')
                file.Write("Transmit: ");
            else
                file.Write(std::string("Special-") + static_cast<char>(kind) + ": ");
            file.EndLine();
            column = 0;
            previousKind = kind;
        }
        const std::string item = FormatByteItem(byte, hex, allHex);
        column += static_cast<std::uint32_t>(item.size());
        // An item is never split: at column 76 a 3-character item would reach 79, so it opens a
        // new line and column becomes 3.
        if (column > 78) {
            file.EndLine();
            column = static_cast<std::uint32_t>(item.size());
        }
        file.Write(item);
    }
}

}  // namespace

int TApdBaseDispatcher::WriteTraceFile(const std::string& name, bool append, bool hex, bool allHex,
                                       bool sharedConfirmed) {
    auto file = std::make_unique<TTextFile>();
    auto ring = std::make_shared<std::vector<std::uint8_t>>();
    std::size_t start = 0;
    std::size_t count = 0;
    {
        CriticalSectionGuard general(GeneralLock);
        if (TraceBuffer.empty()) return 0;
        TraceActive = false;

        // Must be read before StopTrace zeroes the index. In a 4-entry ring (8 bytes), five
        // entries leave TraceIndex at 2: output starts at 2, covers 8 bytes and ends with the
        // newest entry at 0.
        start = TraceWrapped ? TraceIndex : 0;
        count = TraceWrapped ? TraceBuffer.size() : TraceIndex;
        if (count == 0) {
            // Nothing recorded: the file is left as it is.
            StopTrace();
            return 0;
        }
        if (const int err = file->Open(name, append, sharedConfirmed); err != 0) {
            // A failed open also ends the trace and drops what was recorded.
            StopTrace();
            return -err;
        }
        // The ring leaves the dispatcher whole: formatting it may take long, and
        // neither the dispatch thread nor the caller waits for that.
        ring->swap(TraceBuffer);
        StopTrace();
    }
    // The lambda shares ownership of the ring, keeping it alive if the writing happens after this
    // call returns.
    return WriteTextFileNowOrLater(std::move(file), count,
                                   [ring, start, count, hex, allHex](TTextFile& out) {
                                       FormatTrace(out, *ring, start, count, hex, allHex);
                                   });
}

}  // namespace velmora
