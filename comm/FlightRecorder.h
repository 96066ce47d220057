// The flight recorder: what went over the line lately, both directions, kept in one
// bounded ring so that the moment something broke can be written out afterwards.
//
// Unlike the byte trace, which counts entries and stops when it is written out, the
// recorder never stops: it keeps the last Window of time and at most Capacity bytes
// (whichever is less), and a recording is a copy of a stretch of it. Entries are whole
// device reads and writes with the time they happened (microseconds on the monotonic
// clock), modem line changes, line errors and breaks, port events and marks.
//
// Threads: Record may be called from any thread (the dispatch thread for reads, any
// sender for writes, the owner for marks); every call takes the recorder's own mutex,
// a leaf lock: nothing else is locked while it is held, so it may be called with any
// dispatcher lock held. The ring is allocated once, at its full size, on first use.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class TFlightKind : std::uint8_t {
    Received,     // bytes read from the device
    Sent,         // bytes queued for the device
    ModemChange,  // Value: the old levels << 8 | the new levels (CTS 0x10 DSR 0x20 RI 0x40 DCD
                  // 0x80)
    LineError,    // Value: the line error bits (overrun 0x01/0x02, parity 0x04, framing 0x08, break
                  // 0x10)
    PortEvent,    // Bytes: what happened ("opened", "device lost", ...)
    Mark,         // Bytes: a mark put in by the user or a rule
};

struct TFlightEntry {
    std::int64_t TimeUs = 0;  // monotonic microseconds (FlightClockUs)
    TFlightKind Kind = TFlightKind::Received;
    std::uint32_t Value = 0;
    std::string Bytes;
    std::uint64_t Sequence = 0;  // 1 for the recorder's first entry, then one more each
};

// The recorder's time base: microseconds on the monotonic clock.
std::int64_t FlightClockUs();

// Told of every entry as it is recorded, on the recording thread (the dispatch thread
// for reads), after the recorder's lock is released: for work that must see the bytes
// where they already pass, with no second pass over them (the window's rules).
class TFlightObserver {
  public:
    virtual ~TFlightObserver() = default;
    virtual void Observed(TFlightKind kind, std::int64_t timeUs, const std::uint8_t* data,
                          std::size_t length, std::uint32_t value) = 0;
};

class TFlightRecorder {
  public:
    static constexpr std::size_t kDefaultCapacity = 16u * 1024 * 1024;
    static constexpr std::chrono::seconds kDefaultWindow{60};
    // What one entry costs in the ring besides its bytes.
    static constexpr std::size_t kEntryHeader = 28;

    explicit TFlightRecorder(std::size_t capacity = kDefaultCapacity,
                             std::chrono::milliseconds window = kDefaultWindow);
    TFlightRecorder(const TFlightRecorder&) = delete;
    TFlightRecorder& operator=(const TFlightRecorder&) = delete;

    void Record(TFlightKind kind, const void* data, std::size_t length, std::uint32_t value = 0);
    void RecordAt(std::int64_t timeUs, TFlightKind kind, const void* data, std::size_t length,
                  std::uint32_t value = 0);
    void Mark(std::string_view text) { Record(TFlightKind::Mark, text.data(), text.size()); }
    // Set before the recorder is first fed (before the port opens) and kept while it is
    // fed: the recording threads read it without a lock.
    void SetObserver(std::shared_ptr<TFlightObserver> observer) { observer_ = std::move(observer); }

    // Every entry held whose time lies in [fromUs, toUs], oldest first. A device read
    // longer than the ring can hold is kept by its newest bytes.
    std::vector<TFlightEntry> Between(std::int64_t fromUs, std::int64_t toUs) const;
    // Every entry held that came after the one numbered sequence (0: all), oldest
    // first: for a reader that follows the recording as it grows.
    std::vector<TFlightEntry> After(std::uint64_t sequence) const;
    // The number of the newest entry (0 before the first).
    std::uint64_t NewestSequence() const;

    std::size_t Capacity() const { return capacity_; }
    std::chrono::milliseconds Window() const { return window_; }
    // Bytes of the ring in use (headers included) and the memory it took (0 until the
    // first entry, then Capacity, never more).
    std::size_t Used() const;
    std::size_t Allocated() const;
    // Bytes thrown away because a single entry was larger than the whole ring.
    std::uint64_t Truncated() const;

  private:
    void RecordLocked(std::int64_t timeUs, TFlightKind kind, const void* data, std::size_t length,
                      std::uint32_t value);
    void DropOldestLocked();
    void CopyIn(const void* data, std::size_t length);
    void CopyOut(std::size_t at, void* data, std::size_t length) const;
    void DropOlderThanLocked(std::int64_t timeUs);
    // Walks the entries from ring offset at over left bytes, copying out those keep
    // takes (by their time and number) until it says stop.
    enum class TKeep : std::uint8_t { Take, Skip, Stop };
    template <class Keep>
    void CollectLocked(std::size_t at, std::size_t left, Keep keep,
                       std::vector<TFlightEntry>& out) const;

    const std::size_t capacity_;
    const std::chrono::milliseconds window_;
    mutable std::mutex mutex_;
    std::unique_ptr<std::uint8_t[]> ring_;
    std::size_t head_ = 0;  // where the next entry goes
    std::size_t tail_ = 0;  // the oldest entry
    std::size_t used_ = 0;
    std::int64_t oldestTime_ = 0;
    std::int64_t lastTime_ = 0;
    std::uint64_t truncated_ = 0;
    std::uint64_t sequence_ = 0;  // the newest entry's
    std::uint64_t oldestSequence_ = 0;
    // Where the entry after the last one After handed out starts, so that a reader
    // that follows the recording never walks the whole ring.
    mutable std::uint64_t nextSequence_ = 0;
    mutable std::size_t nextAt_ = 0;
    std::shared_ptr<TFlightObserver> observer_;
};

// ---- Writing a recording -------------------------------------------------------------

struct TFlightRecordingInfo {
    std::string Port;     // "COM5", a device path or a remote address
    std::string Trigger;  // what asked for the recording ("Ctrl+Shift+R", a rule's name)
    std::int64_t TriggerUs = 0;
    std::chrono::milliseconds Before{30000};
    std::chrono::milliseconds After{10000};
    // The wall clock at TriggerUs, for the times the file shows.
    std::chrono::system_clock::time_point TriggerWallClock{};
};

// The text of a recording: a header naming the port, the trigger and its time, then
// one line per up to 16 bytes (time relative to the trigger in milliseconds, the
// wall-clock time, the direction, hex and printable text), modem changes, line errors,
// port events and marks on lines of their own, the trigger marked where it happened.
// The text goes to out in pieces of some kilobytes, so a recording of the whole ring
// is never held twice in memory.
void FormatFlightRecording(const std::vector<TFlightEntry>& entries,
                           const TFlightRecordingInfo& info,
                           const std::function<void(std::string_view)>& out);
std::string FormatFlightRecording(const std::vector<TFlightEntry>& entries,
                                  const TFlightRecordingInfo& info);

// "velmora-COM5-20261231-010203-ctrl-shift-r.flight": port, trigger time and trigger,
// each reduced to letters, digits, '-' and '_' so that no name can reach another folder.
std::string FlightRecordingFileName(const TFlightRecordingInfo& info);

}  // namespace velmora
