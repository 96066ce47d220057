// The byte trace: a ring of (direction, byte) entries, written out as a transcript.
#include <cerrno>
#include <cstdio>
#include <string>

#include "comm/AwUser.h"
#include "platform/SystemError.h"

namespace velmora {

int TApdBaseDispatcher::StartTrace(std::uint32_t entries) {
    CriticalSectionGuard general(GeneralLock);
    if (!TraceBuffer.empty()) {
        // An existing ring is emptied and keeps its size.
        TraceIndex = 0;
        TraceWrapped = false;
    } else {
        if (entries > MaxTraceEntries) return errBadArgument;
        TraceBuffer.assign(static_cast<std::size_t>(entries) * 2, 0);
        TraceIndex = 0;
        TraceWrapped = false;
    }
    TraceActive = true;
    return 0;
}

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
    if (!TraceBuffer.empty()) TraceActive = true;
}

void TApdBaseDispatcher::AddTraceEntry(char kind, std::uint8_t byte) {
    CriticalSectionGuard general(GeneralLock);
    if (TraceBuffer.empty()) return;
    TraceBuffer[TraceIndex] = static_cast<std::uint8_t>(kind);
    TraceBuffer[TraceIndex + 1] = byte;
    TraceIndex += 2;
    if (TraceIndex >= TraceBuffer.size()) {
        TraceIndex = 0;
        TraceWrapped = true;
    }
}

int TApdBaseDispatcher::WriteTraceFile(const std::string& name, bool append, bool hex,
                                       bool allHex) {
    CriticalSectionGuard general(GeneralLock);
    if (TraceBuffer.empty()) return 0;
    TraceActive = false;

    const std::size_t size = TraceBuffer.size();
    const std::size_t start = TraceWrapped ? TraceIndex : 0;
    const std::size_t count = TraceWrapped ? size : TraceIndex;
    if (count == 0) {
        // Nothing recorded: the file is left as it is.
        StopTrace();
        return 0;
    }

    TTextFile file;
    if (const int err = file.Open(name, append); err != 0) {
        StopTrace();
        return -err;
    }

    int previousKind = -1;
    std::uint32_t column = 0;
    for (std::size_t k = 0; k < count; k += 2) {
        const std::size_t at = (start + k) % size;
        const int kind = TraceBuffer[at];
        const std::uint8_t byte = TraceBuffer[at + 1];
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
        if (column > 78) {
            file.EndLine();
            column = static_cast<std::uint32_t>(item.size());
        }
        file.Write(item);
    }
    const int closeError = file.Close();
    StopTrace();
    return -closeError;
}

}  // namespace velmora
