// The packet view: received (and, when asked, sent) bytes as rows of hex and text
// that break where the line went quiet for longer than a gap, after a delimiter byte,
// or at a fixed length, each row with its arrival time and the time since the row
// before. It reads the flight recorder (comm/FlightRecorder.h), which keeps each
// device read and write with its time, so it shows the bytes as they went over the
// line and never changes them, nor the capture.
//
// Its times are those of the device reads: bytes that one read returned share a time,
// and an adapter that batches bytes (a USB chip's latency timer: 16 ms by default on
// an FTDI chip) batches their times too. TimingNote says so in the view's own words.
//
// GUI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comm/FlightRecorder.h"

namespace velmora {

struct TPacketOptions {
    std::chrono::microseconds Gap{5000};  // a quiet time longer than this starts a row
    int Delimiter = -1;                   // a byte that ends its row (-1: none)
    std::size_t FixedLength = 0;          // rows of at most this many bytes (0: any)
    bool IncludeSent = false;
    friend bool operator==(const TPacketOptions&, const TPacketOptions&) = default;
};

struct TPacketRow {
    std::int64_t TimeUs = 0;           // the first byte's read
    std::int64_t SincePreviousUs = 0;  // from the row before's first byte (0 for the first)
    bool Sent = false;
    std::string Bytes;
    // Line errors and breaks, at the byte they came before (an index into Bytes).
    std::vector<std::pair<std::size_t, std::uint32_t>> LineErrors;
};

class TPacketRows {
  public:
    explicit TPacketRows(TPacketOptions options = {}) : options_(options) {}
    const TPacketOptions& Options() const { return options_; }
    // Starts over with new options; rows made so far stay as they are.
    void SetOptions(const TPacketOptions& options);

    // The recorder's entries, oldest first.
    void Add(const TFlightEntry& entry);
    // Rows that can no longer grow, in time order: those a later byte broke off, and
    // the open one when the line has been quiet past the gap at nowUs.
    std::vector<TPacketRow> Take(std::int64_t nowUs);
    // The open row, for a view that shows it while it fills (null: none).
    const TPacketRow* Open() const { return open_ ? &current_ : nullptr; }

  private:
    void Close();
    void Append(const TFlightEntry& entry);

    TPacketOptions options_;
    TPacketRow current_;
    bool open_ = false;
    std::int64_t lastByteUs_ = 0;
    std::int64_t previousRowUs_ = -1;
    std::uint32_t pendingErrors_ = 0;
    std::vector<TPacketRow> done_;
};

// One row as the view shows it:
// "12:34:56.789  +0.012345  RX  48 65 6c 6c 6f  |Hello|  !framing error before byte 3"
// (wall: the wall clock at the row's time).
std::string FormatPacketRow(const TPacketRow& row, std::chrono::system_clock::time_point wall);
// A row copied: "48 65 6C 6C 6F", the text with control bytes as '.', or a C array
// "{ 0x48, 0x65, 0x6c, 0x6c, 0x6f }".
std::string PacketRowHex(const TPacketRow& row);
std::string PacketRowText(const TPacketRow& row);
std::string PacketRowCArray(const TPacketRow& row);
// The row a line of the view shows (its bytes and direction, read back from the hex
// column), for copying a selection of rows; nothing when the line is not a row.
std::optional<TPacketRow> ParsePacketLine(const std::string& line);
// Each row line of text (a selection in the view) copied as hex, text or C array,
// one row per line; other lines are left out.
enum class TPacketCopy : std::uint8_t { Hex, Text, CArray };
std::string CopyPacketLines(const std::string& lines, TPacketCopy as);
// What the times can be trusted to, for the view's header line.
std::string PacketTimingNote(const TPacketOptions& options);

}  // namespace velmora
