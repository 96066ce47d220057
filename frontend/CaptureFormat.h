// What the capture file holds beyond the raw bytes, and what it is called.
//
// By default the capture keeps the bytes as they came. Options: a timestamp before
// each received line (local time with milliseconds as the timestamp view shows it,
// the ISO date and time, or the time since the previous line began), escape
// sequences taken out (colours, cursor moves, titles: the text of a log without its
// decoration), and a name of its own per connection ("velmora-COM5-20261230-201502.log"
// in a chosen folder, a new file at each connect, or at each reconnect too).
//
// A line's timestamp is the time its first byte reached the port's dispatcher (the
// intake's TAdArrivalTimes), the same time the timestamp view shows on the screen.
//
// Stored under Software\<title>\Capture: "Stamp" 0..3, "StripEscapes" 0/1,
// "Naming" 0..2 (integers), "Folder" (a string).
//
// GUI thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "terminal/ArrivalTimes.h"

namespace velmora {

enum class TCaptureStamp : std::uint8_t { None, LocalTime, IsoDateTime, SincePrevious };
// Chosen: the user names the file each time. EachConnect: a new automatic name at
// every connect; the device back after a loss goes on in the same file.
// EachReconnect: a new file at every reconnect too.
enum class TCaptureNaming : std::uint8_t { Chosen, EachConnect, EachReconnect };

struct TCaptureOptions {
    TCaptureStamp Stamp = TCaptureStamp::None;
    bool StripEscapes = false;
    TCaptureNaming Naming = TCaptureNaming::Chosen;
    std::string Folder;  // for automatic names; empty: the current folder
    friend bool operator==(const TCaptureOptions&, const TCaptureOptions&) = default;
};

TCaptureOptions ReadCaptureOptions();
void WriteCaptureOptions(const TCaptureOptions& options);

// "velmora-COM5-20261230-201502.log" (local time). Characters other than letters,
// digits, '.', '_' and '-' in the port's name become '_', so a name never leaves
// the folder.
std::string AutoCaptureName(const std::string& portName,
                            std::chrono::system_clock::time_point when);
// The path in folder for a new capture: the automatic name, or with "-2", "-3", ...
// before ".log" while a regular file has that name (two connects in one second).
// Anything else under the name (a link planted there) is left for the capture's
// open to refuse with its reason.
std::string AutoCapturePath(const std::string& folder, const std::string& portName,
                            std::chrono::system_clock::time_point when);

// Turns received bytes into what the capture file holds, across blocks.
class TCaptureFormat {
  public:
    using TTime = TAdArrivalTimes::TTime;

    void SetOptions(TCaptureStamp stamp, bool stripEscapes, bool crEndsLine);
    bool PassThrough() const { return stamp_ == TCaptureStamp::None && !strip_; }
    // A new file: the next byte starts a line, and no line came before.
    void Restart();
    // Appends to out what the file gets for these bytes (times: when they arrived).
    void Transform(const std::uint8_t* data, std::size_t count, const TAdArrivalTimes& times,
                   std::string& out);

    // "[20:15:02.123] ", "[2026-12-30T20:15:02.123] ", "[+1.250] ".
    std::string StampText(TTime lineStart);

  private:
    enum class TEscape : std::uint8_t { Ground, Esc, Intermediate, Csi, String, StringEsc };
    // Whether byte c is text of the file (false: part of an escape sequence).
    bool KeepByte(std::uint8_t c);
    void BeginLine(TTime at);
    void WriteStampIfDue(std::string& out);
    void AppendStamp(TTime lineStart, std::string& out);

    TCaptureStamp stamp_ = TCaptureStamp::None;
    bool strip_ = false;
    bool crEndsLine_ = false;
    TEscape escape_ = TEscape::Ground;
    bool atLineStart_ = true;
    bool afterCR_ = false;    // the last byte was a CR that ended a line
    bool stampDue_ = false;   // a line began; its stamp goes before its first kept byte
    bool lineBegun_ = false;  // lineStart_ is set
    TTime lineStart_{};       // when the current line's first byte arrived
    TTime previousStart_{};   // when the line before it began
    bool hadLine_ = false;    // previousStart_ is set
    // The stamp's text up to its second, made once a second rather than once a line.
    std::time_t cachedSecond_ = -1;
    TCaptureStamp cachedStamp_ = TCaptureStamp::None;
    std::string cachedPrefix_;
    TTime stampTime_{};  // the time stampText_ is the stamp of
    std::string stampText_;
};

}  // namespace velmora
