#include "comm/FlightRecorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace velmora {

namespace {

struct EntryHeader {
    std::int64_t time = 0;
    std::uint32_t length = 0;
    std::uint32_t value = 0;
    std::uint8_t kind = 0;
    std::uint64_t sequence = 0;
};

// The header is stored field by field so that its size in the ring is fixed
// whatever the compiler pads the struct to.
void PutHeader(std::uint8_t* out, const EntryHeader& h) {
    std::memcpy(out, &h.time, 8);
    std::memcpy(out + 8, &h.length, 4);
    std::memcpy(out + 12, &h.value, 4);
    out[16] = h.kind;
    out[17] = out[18] = out[19] = 0;
    std::memcpy(out + 20, &h.sequence, 8);
}

EntryHeader GetHeader(const std::uint8_t* in) {
    EntryHeader h;
    std::memcpy(&h.time, in, 8);
    std::memcpy(&h.length, in + 8, 4);
    std::memcpy(&h.value, in + 12, 4);
    h.kind = in[16];
    std::memcpy(&h.sequence, in + 20, 8);
    return h;
}

}  // namespace

std::int64_t FlightClockUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TFlightRecorder::TFlightRecorder(std::size_t capacity, std::chrono::milliseconds window)
    : capacity_(std::max<std::size_t>(capacity, 4 * kEntryHeader)), window_(window) {}

void TFlightRecorder::Record(TFlightKind kind, const void* data, std::size_t length,
                             std::uint32_t value) {
    // The time is taken under the lock, so that entries from different threads are
    // stored in the order of their times.
    std::int64_t time;
    {
        std::lock_guard lock(mutex_);
        time = std::max(FlightClockUs(), lastTime_);
        RecordLocked(time, kind, data, length, value);
    }
    if (observer_)
        observer_->Observed(kind, time, static_cast<const std::uint8_t*>(data), length, value);
}

void TFlightRecorder::RecordAt(std::int64_t timeUs, TFlightKind kind, const void* data,
                               std::size_t length, std::uint32_t value) {
    std::int64_t time;
    {
        std::lock_guard lock(mutex_);
        time = std::max(timeUs, lastTime_);
        RecordLocked(time, kind, data, length, value);
    }
    if (observer_)
        observer_->Observed(kind, time, static_cast<const std::uint8_t*>(data), length, value);
}

void TFlightRecorder::RecordLocked(std::int64_t timeUs, TFlightKind kind, const void* data,
                                   std::size_t length, std::uint32_t value) {
    if (!ring_) ring_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity_);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (kEntryHeader + length > capacity_) {
        // Larger than the whole ring: its newest bytes are what the ring can show.
        const std::size_t keep = capacity_ - kEntryHeader;
        truncated_ += length - keep;
        bytes += length - keep;
        length = keep;
    }
    lastTime_ = timeUs;
    DropOlderThanLocked(timeUs -
                        std::chrono::duration_cast<std::chrono::microseconds>(window_).count());
    while (capacity_ - used_ < kEntryHeader + length) DropOldestLocked();

    std::uint8_t header[kEntryHeader];
    PutHeader(header, {timeUs, static_cast<std::uint32_t>(length), value,
                       static_cast<std::uint8_t>(kind), ++sequence_});
    if (used_ == 0) {
        oldestTime_ = timeUs;
        oldestSequence_ = sequence_;
    }
    CopyIn(header, kEntryHeader);
    if (length > 0) CopyIn(bytes, length);
}

void TFlightRecorder::CopyIn(const void* data, std::size_t length) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    const std::size_t first = std::min(length, capacity_ - head_);
    std::memcpy(ring_.get() + head_, in, first);
    std::memcpy(ring_.get(), in + first, length - first);
    head_ = (head_ + length) % capacity_;
    used_ += length;
}

void TFlightRecorder::CopyOut(std::size_t at, void* data, std::size_t length) const {
    auto* out = static_cast<std::uint8_t*>(data);
    at %= capacity_;
    const std::size_t first = std::min(length, capacity_ - at);
    std::memcpy(out, ring_.get() + at, first);
    std::memcpy(out + first, ring_.get(), length - first);
}

void TFlightRecorder::DropOldestLocked() {
    std::uint8_t header[kEntryHeader];
    CopyOut(tail_, header, kEntryHeader);
    const std::size_t size = kEntryHeader + GetHeader(header).length;
    tail_ = (tail_ + size) % capacity_;
    used_ -= size;
    if (used_ > 0) {
        CopyOut(tail_, header, kEntryHeader);
        oldestTime_ = GetHeader(header).time;
        oldestSequence_ = GetHeader(header).sequence;
    }
}

void TFlightRecorder::DropOlderThanLocked(std::int64_t timeUs) {
    while (used_ > 0 && oldestTime_ < timeUs) DropOldestLocked();
}

template <class Keep>
void TFlightRecorder::CollectLocked(std::size_t at, std::size_t left, Keep keep,
                                    std::vector<TFlightEntry>& out) const {
    while (left > 0) {
        std::uint8_t raw[kEntryHeader];
        CopyOut(at, raw, kEntryHeader);
        const EntryHeader h = GetHeader(raw);
        const TKeep verdict = keep(h.time, h.sequence);
        if (verdict == TKeep::Stop) break;
        if (verdict == TKeep::Take) {
            TFlightEntry& e = out.emplace_back();
            e.TimeUs = h.time;
            e.Kind = static_cast<TFlightKind>(h.kind);
            e.Value = h.value;
            e.Sequence = h.sequence;
            e.Bytes.resize(h.length);
            CopyOut(at + kEntryHeader, e.Bytes.data(), h.length);
        }
        at = (at + kEntryHeader + h.length) % capacity_;
        left -= kEntryHeader + h.length;
    }
}

std::vector<TFlightEntry> TFlightRecorder::Between(std::int64_t fromUs, std::int64_t toUs) const {
    std::vector<TFlightEntry> entries;
    std::lock_guard lock(mutex_);
    const std::int64_t windowStart =
        lastTime_ - std::chrono::duration_cast<std::chrono::microseconds>(window_).count();
    CollectLocked(
        tail_, used_,
        [&](std::int64_t time, std::uint64_t) {
            if (time > toUs) return TKeep::Stop;
            return time >= fromUs && time >= windowStart ? TKeep::Take : TKeep::Skip;
        },
        entries);
    return entries;
}

std::vector<TFlightEntry> TFlightRecorder::After(std::uint64_t sequence) const {
    std::vector<TFlightEntry> entries;
    std::lock_guard lock(mutex_);
    if (used_ == 0 || sequence >= sequence_) return entries;
    std::size_t at = tail_;
    std::size_t left = used_;
    if (sequence + 1 == nextSequence_ && nextSequence_ >= oldestSequence_) {
        // Where the last call stopped is still held: go on from there.
        at = nextAt_;
        left = (head_ + capacity_ - nextAt_) % capacity_;
        if (left == 0) left = used_;  // the ring is full and nextAt_ is its oldest entry
    }
    CollectLocked(
        at, left,
        [&](std::int64_t, std::uint64_t number) {
            return number > sequence ? TKeep::Take : TKeep::Skip;
        },
        entries);
    nextSequence_ = sequence_ + 1;
    nextAt_ = head_;
    return entries;
}

std::uint64_t TFlightRecorder::NewestSequence() const {
    std::lock_guard lock(mutex_);
    return sequence_;
}

std::size_t TFlightRecorder::Used() const {
    std::lock_guard lock(mutex_);
    return used_;
}

std::size_t TFlightRecorder::Allocated() const {
    std::lock_guard lock(mutex_);
    return ring_ ? capacity_ : 0;
}

std::uint64_t TFlightRecorder::Truncated() const {
    std::lock_guard lock(mutex_);
    return truncated_;
}

// ---- Writing a recording -------------------------------------------------------------

namespace {

std::string WallClockText(std::chrono::system_clock::time_point t, bool withDate) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[48];
    const int millis = static_cast<int>(((ms.count() % 1000) + 1000) % 1000);
    if (withDate)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      millis);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                      local.tm_sec, millis);
    return text;
}

std::string LinePrefix(std::int64_t timeUs, const TFlightRecordingInfo& info) {
    const std::int64_t sinceUs = timeUs - info.TriggerUs;
    const auto wall = info.TriggerWallClock + std::chrono::microseconds(sinceUs);
    char rel[32];
    std::snprintf(rel, sizeof rel, "%+11.3f", static_cast<double>(sinceUs) / 1000.0);
    return std::string(rel) + "  " + WallClockText(wall, false) + "  ";
}

std::string ModemText(std::uint32_t value) {
    static constexpr struct {
        std::uint32_t bit;
        const char* name;
    } kLines[] = {{0x10, "CTS"}, {0x20, "DSR"}, {0x40, "RI"}, {0x80, "DCD"}};
    const std::uint32_t before = (value >> 8) & 0xF0;
    const std::uint32_t after = value & 0xF0;
    std::string text;
    for (const auto& line : kLines) {
        if (((before ^ after) & line.bit) == 0) continue;
        if (!text.empty()) text += ", ";
        text += line.name;
        text += (after & line.bit) ? " on" : " off";
    }
    return text.empty() ? "no change" : text;
}

std::string LineErrorText(std::uint32_t value) {
    static constexpr struct {
        std::uint32_t bit;
        const char* name;
    } kErrors[] = {{0x01, "receive overrun"},
                   {0x02, "overrun"},
                   {0x04, "parity error"},
                   {0x08, "framing error"},
                   {0x10, "break"}};
    std::string text;
    for (const auto& e : kErrors) {
        if ((value & e.bit) == 0) continue;
        if (!text.empty()) text += ", ";
        text += e.name;
    }
    return text.empty() ? "line error" : text;
}

// Control characters and bytes past ASCII as '.', so the text column stays one
// character per byte whatever arrived.
std::string PrintableText(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += (b >= 0x20 && b < 0x7F) ? c : '.';
    }
    return text;
}

void AppendBytes(std::string& out, const TFlightEntry& e, const TFlightRecordingInfo& info) {
    const char* dir = e.Kind == TFlightKind::Received ? "RX" : "TX";
    static constexpr std::size_t kPerLine = 16;
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string prefix = LinePrefix(e.TimeUs, info);
    if (e.Bytes.empty()) return;
    for (std::size_t at = 0; at < e.Bytes.size(); at += kPerLine) {
        const std::string_view piece =
            std::string_view(e.Bytes).substr(at, std::min(kPerLine, e.Bytes.size() - at));
        std::string hex;
        for (const char c : piece) {
            const auto b = static_cast<unsigned char>(c);
            hex += kHex[b >> 4];
            hex += kHex[b & 15];
            hex += ' ';
        }
        hex.resize(kPerLine * 3, ' ');
        out += prefix;
        out += dir;
        out += "  ";
        out += hex;
        out += " |";
        out += PrintableText(piece);
        out += "|\n";
    }
}

std::string NameWord(std::string_view text) {
    std::string word;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
            c == '_') {
            word += c;
        } else if (!word.empty() && word.back() != '-') {
            word += '-';
        }
        if (word.size() >= 40) break;
    }
    while (!word.empty() && word.back() == '-') word.pop_back();
    return word;
}

}  // namespace

std::string FormatFlightRecording(const std::vector<TFlightEntry>& entries,
                                  const TFlightRecordingInfo& info) {
    std::string text;
    FormatFlightRecording(entries, info, [&text](std::string_view piece) { text += piece; });
    return text;
}

void FormatFlightRecording(const std::vector<TFlightEntry>& entries,
                           const TFlightRecordingInfo& info,
                           const std::function<void(std::string_view)>& sink) {
    constexpr std::size_t kPiece = 64 * 1024;
    std::string out;
    out += "Velmora flight recording\n";
    out += "Port: " + info.Port + "\n";
    out += "Trigger: " + info.Trigger + " at " + WallClockText(info.TriggerWallClock, true) + "\n";
    char span[96];
    std::snprintf(span, sizeof span, "From %.3f s before to %.3f s after the trigger\n",
                  static_cast<double>(info.Before.count()) / 1000.0,
                  static_cast<double>(info.After.count()) / 1000.0);
    out += span;
    out +=
        "Times: milliseconds from the trigger and the local time. A line's time is when "
        "its device read returned (received) or when it was queued (sent): bytes that "
        "arrived together share it, and an adapter that batches bytes (a USB chip's "
        "latency timer) batches their times too.\n\n";
    bool triggerShown = false;
    const auto showTrigger = [&] {
        out += LinePrefix(info.TriggerUs, info) + "**  TRIGGER: " + info.Trigger + "\n";
        triggerShown = true;
    };
    for (const TFlightEntry& e : entries) {
        if (out.size() >= kPiece) {
            sink(out);
            out.clear();
        }
        if (!triggerShown && e.TimeUs > info.TriggerUs) showTrigger();
        switch (e.Kind) {
            case TFlightKind::Received:
            case TFlightKind::Sent:
                AppendBytes(out, e, info);
                break;
            case TFlightKind::ModemChange:
                out += LinePrefix(e.TimeUs, info) + "--  modem: " + ModemText(e.Value) + "\n";
                break;
            case TFlightKind::LineError:
                out += LinePrefix(e.TimeUs, info) + "!!  line: " + LineErrorText(e.Value) + "\n";
                break;
            case TFlightKind::PortEvent:
                out += LinePrefix(e.TimeUs, info) + "--  port: " + PrintableText(e.Bytes) + "\n";
                break;
            case TFlightKind::Mark:
                // The recording's own mark is its trigger line.
                if (!triggerShown && e.TimeUs == info.TriggerUs) {
                    showTrigger();
                    break;
                }
                out += LinePrefix(e.TimeUs, info) + "**  mark: " + PrintableText(e.Bytes) + "\n";
                break;
        }
    }
    if (!triggerShown) showTrigger();
    sink(out);
}

std::string FlightRecordingFileName(const TFlightRecordingInfo& info) {
    const auto seconds = std::chrono::system_clock::to_time_t(info.TriggerWallClock);
    std::tm local{};
    localtime_r(&seconds, &local);
    char when[32];
    std::snprintf(when, sizeof when, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string port = NameWord(info.Port);
    if (port.empty()) port = "port";
    std::string name = "velmora-" + port + "-" + when;
    if (const std::string trigger = NameWord(info.Trigger); !trigger.empty()) name += "-" + trigger;
    return name + ".flight";
}

}  // namespace velmora
