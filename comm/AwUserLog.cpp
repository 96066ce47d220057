// The dispatch log: a byte ring of time-stamped entries, written out as a table; and
// the text-file helpers shared with the trace.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "comm/AdStrMap.h"
#include "comm/AwUser.h"
#include "platform/HostSystem.h"
#include "platform/SystemError.h"

namespace velmora {

// ---- Transcript texts -----------------------------------------------------------------

std::string FormatByteItem(std::uint8_t byte, bool hex, bool allHex) {
    // The longest result, "[255]", takes six bytes with its terminator.
    char text[8];
    if (allHex) {
        std::snprintf(text, sizeof text, "[%02X]", byte);
    } else if (byte >= (hex ? 33 : 32) && byte <= 126) {
        text[0] = static_cast<char>(byte);
        text[1] = 0;
    } else if (hex) {
        std::snprintf(text, sizeof text, "[%02X]", byte);
    } else {
        std::snprintf(text, sizeof text, "[%u]", byte);
    }
    return text;
}

std::string DescribeOperatingSystem() {
    return OperatingSystemDescription().substr(0, 80);
}

// Clang defines __GNUC__ as well, so it has to be tested first.
std::string DescribeCompiler() {
#if defined(__clang__)
    std::string text = std::string("Clang ") + __clang_version__;
#elif defined(__GNUC__)
    std::string text = std::string("GCC ") + __VERSION__;
#else
    std::string text = "C++ compiler";
#endif
    return text.substr(0, 80);
}

// ---- The ring -------------------------------------------------------------------------

namespace {

// The offsets are fixed here and in DecodeHeader, so the two must change together. Bytes 2 and 3
// stay zero, and the numbers keep the machine's own byte order.
void EncodeHeader(const TLogEntryHeader& h, std::uint8_t out[LogEntryHeaderSize]) {
    std::memset(out, 0, LogEntryHeaderSize);
    out[0] = h.Type;
    out[1] = h.SubType;
    std::memcpy(out + 4, &h.Time, 4);
    std::memcpy(out + 8, &h.Data, 4);
    std::memcpy(out + 12, &h.Length, 4);
}

TLogEntryHeader DecodeHeader(const std::uint8_t in[LogEntryHeaderSize]) {
    TLogEntryHeader h;
    h.Type = in[0];
    h.SubType = in[1];
    std::memcpy(&h.Time, in + 4, 4);
    std::memcpy(&h.Data, in + 8, 4);
    std::memcpy(&h.Length, in + 12, 4);
    return h;
}

}  // namespace

void TApdBaseDispatcher::StartDispatchLog(std::uint32_t size) {
    CriticalSectionGuard general(GeneralLock);
    // A ring that already exists is only emptied: it keeps its old size whatever size is passed,
    // and LogActive stays as it was.
    if (!LogBuffer.empty()) {
        LogHead = LogTail = 0;
        LogFree = static_cast<std::uint32_t>(LogBuffer.size());
        return;
    }
    LogBuffer.assign(size, 0);
    LogScratch.assign(std::max(InQueueSize, OutQueueSize), 0);
    // LogHead equals LogTail both when the ring is empty and when it is full, so LogFree tells the
    // two apart.
    LogHead = LogTail = 0;
    LogFree = size;
    LogActive = true;
}

void TApdBaseDispatcher::ClearDispatchLog() {
    CriticalSectionGuard general(GeneralLock);
    LogHead = LogTail = 0;
    LogFree = static_cast<std::uint32_t>(LogBuffer.size());
}

void TApdBaseDispatcher::StopDispatchLog() {
    CriticalSectionGuard general(GeneralLock);
    LogActive = false;
    LogBuffer.clear();
    LogBuffer.shrink_to_fit();
    LogScratch.clear();
    LogScratch.shrink_to_fit();
    LogHead = LogTail = LogFree = 0;
}

void TApdBaseDispatcher::PauseDispatchLog() {
    CriticalSectionGuard general(GeneralLock);
    // The ring and its entries stay, so ResumeDispatchLog can go on after them.
    LogActive = false;
}

void TApdBaseDispatcher::ResumeDispatchLog() {
    CriticalSectionGuard general(GeneralLock);
    // Without a ring there is nothing to resume, and the log stays off until StartDispatchLog
    // makes one.
    if (!LogBuffer.empty()) LogActive = true;
}

// Removes the oldest entry, leaving its payload in LogScratch if keepPayload is set. It takes no
// lock itself, and LogAppend calls it with GeneralLock held.
bool TApdBaseDispatcher::LogReadOldest(TLogEntryHeader& header, bool keepPayload) {
    const auto size = static_cast<std::uint32_t>(LogBuffer.size());
    if (size == 0 || LogFree == size) return false;
    auto take = [&](std::uint8_t* dest, std::uint32_t n) {
        // Goes byte by byte because a header or payload may run over the end of the ring. With a
        // null dest the bytes are only skipped, but LogTail must still pass them to land on the
        // next header.
        for (std::uint32_t i = 0; i < n; ++i) {
            if (dest) dest[i] = LogBuffer[LogTail];
            if (++LogTail == size) LogTail = 0;
        }
        LogFree += n;
    };
    std::uint8_t raw[LogEntryHeaderSize];
    take(raw, LogEntryHeaderSize);
    header = DecodeHeader(raw);
    if (header.Length != 0) {
        // A device read may carry more than the scratch area was sized for (the ring
        // holds 8192 bytes, the queues may be smaller): the area grows to fit rather
        // than being written past its end.
        if (keepPayload && LogScratch.size() < header.Length) LogScratch.resize(header.Length);
        take(keepPayload ? LogScratch.data() : nullptr, header.Length);
    }
    return true;
}

// Makes room by dropping whole entries, oldest first, so LogTail stays on a header. n must not
// exceed the ring size; AddLogEntryAt checks that beforehand.
void TApdBaseDispatcher::LogAppend(const std::uint8_t* data, std::uint32_t n) {
    const auto size = static_cast<std::uint32_t>(LogBuffer.size());
    TLogEntryHeader dropped;
    while (LogFree < n && LogReadOldest(dropped, false)) {
    }
    // The copy splits at the end of the ring: with size 100, LogHead 95 and n 12, five bytes go to
    // the end and seven to the start, and LogHead goes from 107 to 7.
    const std::uint32_t first = std::min(n, size - LogHead);
    std::memcpy(LogBuffer.data() + LogHead, data, first);
    std::memcpy(LogBuffer.data(), data + first, n - first);
    LogHead += n;
    if (LogHead >= size) LogHead -= size;
    LogFree -= n;
}

void TApdBaseDispatcher::AddLogEntry(TDispatchType type, TDispatchSubType subType,
                                     std::uint32_t data, const void* payload,
                                     std::uint32_t length) {
    // AddLogEntryAt takes the same lock again, so GeneralLock must allow re-entry by the thread
    // that holds it.
    CriticalSectionGuard general(GeneralLock);
    if (!LogActive) return;
    AddLogEntryAt(MillisecondClock() - StartTime, type, subType, data, payload, length);
}

void TApdBaseDispatcher::AddLogEntryAt(std::uint32_t time, TDispatchType type,
                                       TDispatchSubType subType, std::uint32_t data,
                                       const void* payload, std::uint32_t length) {
    CriticalSectionGuard general(GeneralLock);
    if (!LogActive) return;
    // With no payload the entry is a header alone, and data carries its whole content.
    if (!payload) length = 0;
    // An entry that cannot fit even in an empty ring is not recorded.
    if (std::uint64_t{LogEntryHeaderSize} + length > LogBuffer.size()) return;
    TLogEntryHeader h;
    h.Type = type;
    h.SubType = subType;
    h.Time = time;
    h.Data = data;
    h.Length = length;
    std::uint8_t raw[LogEntryHeaderSize];
    EncodeHeader(h, raw);
    LogAppend(raw, LogEntryHeaderSize);
    // This may drop more old entries but not the header just written: once those are gone, the
    // free space is the ring size less one header, and the check above made sure the payload fits
    // in that.
    if (length > 0) LogAppend(static_cast<const std::uint8_t*>(payload), length);
}

// ---- Writing the file -----------------------------------------------------------------

namespace {

// For example, 5 gives "0000.005" and 1234567 gives "1234.567"; longer times widen the part before
// the point.
std::string FormatEntryTime(std::uint32_t ms) {
    // Seven digits at least, the last three after the point.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%04u.%03u", ms / 1000, ms % 1000);
    return digits;
}

std::string LocalDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%y, %H:%M:%S", &local);
    return text;
}

// Indexed by the first payload byte of a status trigger entry, so the order must match those
// values.
const char* const kStatusTriggerKinds[] = {"(Not active)",         "(Modem status)",
                                           "(Line status)",        "(Output buffer free)",
                                           "(Output buffer used)", "(Output sent)"};

}  // namespace

namespace {

// The ring's entries, oldest first, read from a copy taken off the dispatcher.
class LogRingReader {
  public:
    LogRingReader(std::vector<std::uint8_t> ring, std::uint32_t tail, std::uint32_t used)
        : ring_(std::move(ring)), tail_(tail), left_(used) {}

    // Returns false at the end of the data. The payload vector is reused from call to call, so its
    // content lasts only until the next one.
    bool Next(TLogEntryHeader& header, std::vector<std::uint8_t>& payload) {
        if (left_ < LogEntryHeaderSize) return false;
        std::uint8_t raw[LogEntryHeaderSize];
        Take(raw, LogEntryHeaderSize);
        header = DecodeHeader(raw);
        if (header.Length > left_) return false;  // cannot happen: entries are whole
        payload.resize(header.Length);
        Take(payload.data(), header.Length);
        return true;
    }

  private:
    void Take(std::uint8_t* dest, std::uint32_t n) {
        if (n == 0) return;  // an empty payload has no buffer to copy into
        const auto size = static_cast<std::uint32_t>(ring_.size());
        // Same split as in LogAppend: with size 100, tail_ 90 and n 25, ten bytes come from the
        // end and fifteen from the start, leaving tail_ at 15.
        const std::uint32_t first = std::min(n, size - tail_);
        std::memcpy(dest, ring_.data() + tail_, first);
        std::memcpy(dest + first, ring_.data(), n - first);
        tail_ = (tail_ + n) % size;
        left_ -= n;
    }

    std::vector<std::uint8_t> ring_;
    std::uint32_t tail_;
    // Bytes not yet read. It ends the reading, since tail_ alone cannot tell a full ring from an
    // empty one.
    std::uint32_t left_;
};

void FormatLogTable(TTextFile& file, LogRingReader& reader, bool hex, bool allHex) {
    TLogEntryHeader h;
    std::vector<std::uint8_t> payload;
    while (reader.Next(h, payload)) {
        // Subtype 0 has no name and leaves its column blank; subtype 1 takes message 15101.
        const std::string subType =
            h.SubType == 0 ? std::string()
                           : MessageForCode(static_cast<std::int16_t>(15100 + h.SubType));
        char prefix[160];
        // The columns and the gaps between them add up to 44 characters (8+2+8+2+12+2+8+2), so the
        // payload starts in column 45. The continuation indent below depends on this sum.
        std::snprintf(prefix, sizeof prefix, "%8s  %-8s  %-12s  %08X  ",
                      FormatEntryTime(h.Time).c_str(),
                      MessageForCode(static_cast<std::int16_t>(15001 + h.Type)).c_str(),
                      subType.c_str(), h.Data);
        file.Write(prefix);

        if (h.Length == 0) {
            if (h.Type == dtTelnet) {
                file.Write("[");
                // A larger Data value has no name here and leaves the brackets empty.
                if (h.Data <= 42)
                    file.Write(MessageForCode(static_cast<std::int16_t>(15700 + h.Data)));
                file.Write("]");
            }
        } else if (h.SubType == dstStatusTrigger &&
                   (h.Type == dtTriggerAlloc || h.Type == dtTriggerDispose)) {
            const std::uint8_t kind = payload[0];
            // payload[0] exists because Length is not zero here; a kind of 6 or more writes
            // nothing.
            if (kind < std::size(kStatusTriggerKinds)) file.Write(kStatusTriggerKinds[kind]);
        } else {
            std::uint32_t column = 45;
            for (std::uint32_t i = 0; i < h.Length; ++i) {
                const std::uint8_t byte = payload[i];
                // With allHex, the bytes of a dtUser entry go out as they are, while those of
                // other types become hex items.
                const std::string item = allHex && h.Type == dtUser
                                             ? std::string(1, static_cast<char>(byte))
                                             : FormatByteItem(byte, hex, allHex);
                column += static_cast<std::uint32_t>(item.size());
                // An item moves whole to the next line. Single characters fit 33 to a line, as
                // 45+33 is 78 and the next would make 79; items such as "[0D]" fit eight, as 45+32
                // is 77.
                if (column >= 79) {
                    file.EndLine();
                    file.Write(std::string(44, ' '));
                    column = static_cast<std::uint32_t>(item.size()) + 45;
                }
                file.Write(item);
            }
            if (h.SubType == dstModemStatus) {
                std::string names;
                // Each set bit among the low eight adds its text: Data 0x90 has bits 4 and 7 and
                // takes messages 15605 and 15608. Nothing is put between them, and only the outer
                // spaces are trimmed.
                for (int bit = 0; bit < 8; ++bit)
                    if (h.Data & (1u << bit))
                        names += MessageForCode(static_cast<std::int16_t>(15601 + bit));
                while (!names.empty() && names.back() == ' ') names.pop_back();
                while (!names.empty() && names.front() == ' ') names.erase(0, 1);
                file.Write("(" + names + ")");
            }
        }
        file.EndLine();
    }
}

}  // namespace

int TApdBaseDispatcher::WriteLogFile(const std::string& name, bool append, bool hex, bool allHex,
                                     bool sharedConfirmed) {
    auto file = std::make_unique<TTextFile>();
    std::string header;
    std::vector<std::uint8_t> ring;
    std::uint32_t tail = 0;
    std::uint32_t used = 0;
    {
        CriticalSectionGuard general(GeneralLock);
        if (LogBuffer.empty() || LogFree == LogBuffer.size()) {
            StopDispatchLog();
            return 0;
        }
        LogActive = false;
        // The ring stays when the file cannot be had.
        if (const int err = file->Open(name, append, sharedConfirmed); err != 0) return -err;

        auto line = [&](const std::string& text) { header += text + "\n"; };
        line(std::string("ZOVA ") + ApdVersion);
        line("Compiler : " + DescribeCompiler());
        line("Operating System : " + DescribeOperatingSystem());
        line("Device: " + DeviceName);
        line("Date/time: " + LocalDateTime().substr(0, 80));
        line(MessageForCode(15501));
        line(MessageForCode(15502));

        // The ring leaves the dispatcher whole: formatting it may take long, and
        // neither the dispatch thread nor the caller waits for that.
        used = static_cast<std::uint32_t>(LogBuffer.size()) - LogFree;
        tail = LogTail;
        ring.swap(LogBuffer);
        StopDispatchLog();
    }
    const std::size_t bytes = used;
    return WriteTextFileNowOrLater(
        std::move(file), bytes,
        [header = std::move(header),
         reader = std::make_shared<LogRingReader>(std::move(ring), tail, used), hex,
         allHex](TTextFile& out) {
            out.Write(header);
            FormatLogTable(out, *reader, hex, allHex);
        });
}

}  // namespace velmora
