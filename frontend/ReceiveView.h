// How received bytes are shown, without changing them: display modes that sit
// in the terminal control's intake, in front of whatever emulator is active
// (TAdCustomTerminal::SetIntakeStage).
//
//   - new line on LF: a received LF also returns the cursor (LF shown as CR LF);
//   - new line on CR: for devices that end lines with CR alone, a received CR also
//     starts a new line (CR shown as CR LF; an LF right after it is then dropped, so a
//     device that sends CR LF still gets one line per line);
//   - timestamps: "[hh:mm:ss.mmm] " (local time) before the first byte of each
//     received line;
//   - hex view: each 16 received bytes as one row "00000010  48 65 ... |He...|";
//   - sent and received told apart: in the hex view each row says whose bytes it
//     holds, "<" received and ">" sent (the local echo, in rows of its own, each
//     direction counting its own offsets); as text the echo only has its own colour
//     (the control's echo colour).
//
// The control hands the capture file the bytes as they came, before the emulator
// sees them, and the port never sees any of this: only what the emulator is given
// changes. Bytes the window itself writes (the local echo of typed keys, messages)
// pass unchanged.
//
// TReceiveView holds the state of the modes across blocks. The emulator and its
// screen stay the same as modes come and go, so switching one never blanks the
// screen nor loses what arrives meanwhile.
//
// GUI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "terminal/ArrivalTimes.h"

namespace velmora {

class TReceiveView {
  public:
    struct TModes {
        bool NewLineOnLF = false;
        bool Timestamps = false;
        bool HexView = false;
        bool NewLineOnCR = false;
        bool MarkDirections = false;
        // The packet view shows the bytes from the flight recorder, with their times:
        // the emulator is given none of them meanwhile.
        bool Packets = false;
        friend bool operator==(const TModes&, const TModes&) = default;
    };
    using TClock = std::function<std::chrono::system_clock::time_point()>;

    // Changing a mode starts the next received byte on a fresh line of its own.
    void SetModes(const TModes& modes);
    const TModes& Modes() const { return modes_; }
    bool PassThrough() const {
        return !modes_.NewLineOnLF && !modes_.Timestamps && !modes_.HexView &&
               !modes_.NewLineOnCR && !modes_.Packets;
    }
    // For tests: the clock the timestamps read.
    void SetClock(TClock clock) { clock_ = std::move(clock); }

    // What the emulator is to be given for these received bytes. A line's timestamp
    // is the arrival time of its first byte, when times has it (else the clock's now).
    void Transform(const std::uint8_t* data, int count, std::string& out,
                   const TAdArrivalTimes* times = nullptr);
    // And for these bytes of the local echo.
    void TransformSent(const std::uint8_t* data, int count, std::string& out);

    // "[12:34:56.789] " in local time.
    static std::string TimestampText(std::chrono::system_clock::time_point when);
    // Takes the "[12:34:56.789] " at the start of each line of text out (the text of
    // a screen the timestamp view wrote; lines end with LF).
    static void DropTimestamps(std::string& text);

  private:
    void TransformText(const std::uint8_t* data, int count, std::string& out,
                       const TAdArrivalTimes* times);
    void TransformHex(const std::uint8_t* data, int count, bool sent, std::string& out);
    void AppendHexRow(std::string& out) const;

    TModes modes_;
    TClock clock_;
    bool atLineStart_ = true;
    bool afterCR_ = false;  // the last byte was a CR shown as a new line
    // Hex view: the row being filled and the offset of its first byte. A row that is
    // not full yet is shown and then written over, from its start, as it fills.
    std::uint8_t row_[16] = {};
    int rowCount_ = 0;
    std::uint64_t rowOffset_ = 0;
    bool rowSent_ = false;           // the row being filled holds sent bytes
    std::uint64_t otherOffset_ = 0;  // the other direction's next offset
    bool rowShown_ = false;
};

}  // namespace velmora
