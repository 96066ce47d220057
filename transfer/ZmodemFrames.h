// ZMODEM's framing, below both the sender and the receiver: headers (hex, binary
// with CRC-16, binary with CRC-32), data subpackets with their four ends, ZDLE
// escaping, and the five-CAN abort that may interrupt any of them.
//
// A header is a type and four bytes. Position headers (ZRPOS, ZDATA, ZEOF, ZACK)
// carry a 32-bit number low byte first; the others carry flags, ZF0 being the last
// of the four bytes.
//
// One TZmodemLink per transfer, on the transfer's thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/ByteChannel.h"

namespace velmora::zmodem {

constexpr std::uint8_t ZPAD = '*';
constexpr std::uint8_t ZDLE = 0x18;  // also CAN
constexpr std::uint8_t ZBIN = 'A';
constexpr std::uint8_t ZHEX = 'B';
constexpr std::uint8_t ZBIN32 = 'C';

// Header types.
enum : std::uint8_t {
    ZRQINIT = 0,
    ZRINIT = 1,
    ZSINIT = 2,
    ZACK = 3,
    ZFILE = 4,
    ZSKIP = 5,
    ZNAK = 6,
    ZABORT = 7,
    ZFIN = 8,
    ZRPOS = 9,
    ZDATA = 10,
    ZEOF = 11,
    ZFERR = 12,
    ZCRC = 13,
    ZCHALLENGE = 14,
    ZCOMPL = 15,
    ZCAN = 16,
    ZFREECNT = 17,
    ZCOMMAND = 18,
    ZSTDERR = 19,
};

// How a data subpacket ends (the byte after its ZDLE).
enum : std::uint8_t {
    ZCRCE = 'h',  // end of frame: a header follows
    ZCRCG = 'i',  // more data follows, no answer wanted
    ZCRCQ = 'j',  // more data follows, ZACK wanted
    ZCRCW = 'k',  // end of frame, ZACK wanted
};

// ZRINIT's ZF0: what the receiver can do.
constexpr std::uint8_t CANFDX = 0x01;   // full duplex
constexpr std::uint8_t CANOVIO = 0x02;  // receives while it writes the disk
constexpr std::uint8_t CANFC32 = 0x20;  // CRC-32 frames
constexpr std::uint8_t ESCCTL = 0x40;   // wants every control character escaped
// ZSINIT's ZF0: the sender's wishes of the same kind.
constexpr std::uint8_t TESCCTL = 0x40;

// Flags headers' byte places.
constexpr std::size_t ZF0 = 3;
constexpr std::size_t ZF1 = 2;

// The longest data subpacket taken (ZMODEM-8k's); longer is line noise.
constexpr std::size_t kMaxSubpacket = 8192;

struct THeader {
    std::uint8_t Type = 0;
    std::array<std::uint8_t, 4> Bytes{};
    std::uint32_t Position() const {
        return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) |
               (static_cast<std::uint32_t>(Bytes[3]) << 24);
    }
};

THeader PositionHeader(std::uint8_t type, std::uint32_t position);
THeader FlagsHeader(std::uint8_t type, std::uint8_t zf0, std::uint8_t zf1 = 0);

// Why a read gave no header or subpacket.
enum class TFrameStatus : std::uint8_t {
    Ok,
    Timeout,    // silence for the whole wait
    Lost,       // the device went away
    Cancelled,  // cancelled here
    FarCancel,  // five CANs from the far end
    BadCrc,     // damaged on the way
    Garbage,    // no frame in all that came (a header: too much noise; data: a bad escape
                // or too long)
};

// The protocol's time-outs and retry limits. Tests that prove a time-out shorten
// them; the program never does.
struct TTimings {
    int AnswerWaitMs = 10000;  // for a header the other side owes
    int Retries = 10;          // tries of a header, errors in a row at one position
    int GapMs = 10000;         // silence inside a subpacket that ends it
};

class TZmodemLink {
  public:
    TZmodemLink(TByteChannel& channel, const TTimings& timings);

    // Bytes already taken off the line before the transfer began (an auto-start's
    // ZRQINIT): read before anything new.
    void Unread(const std::uint8_t* data, std::size_t count);

    // -- Writing --
    // Sets what is escaped: the always-escaped set (ZDLE, XON/XOFF and DLE with and
    // without their high bit, CR after '@'), plus every control character when
    // escapeControl.
    void SetEscapeControl(bool escapeControl);
    bool EscapeControl() const { return escapeControl_; }
    void SetCrc32(bool crc32) { crc32_ = crc32; }
    bool Crc32() const { return crc32_; }

    TChannelStatus SendHexHeader(const THeader& header);
    // Binary: CRC-32 when SetCrc32(true), else CRC-16.
    TChannelStatus SendBinaryHeader(const THeader& header);
    // Appends a data subpacket to out (for sending several in one write).
    void AppendSubpacket(std::string& out, const std::uint8_t* data, std::size_t count,
                         std::uint8_t end) const;
    TChannelStatus SendSubpacket(const std::uint8_t* data, std::size_t count, std::uint8_t end);
    TChannelStatus Write(const std::string& bytes) { return channel_.Write(bytes); }

    // -- Reading --
    // The next header, skipping noise before it.
    TFrameStatus ReadHeader(THeader& header, int timeoutMs);
    // The data subpacket that follows a header; crc32 as the header it follows was.
    TFrameStatus ReadSubpacket(std::vector<std::uint8_t>& data, std::uint8_t& end);
    // One byte as it came, escapes and all (the sender's closing "OO").
    TChannelStatus ReadRaw(std::uint8_t& byte, int timeoutMs) { return Next(byte, timeoutMs); }
    // Whether a header (or a cancel) has begun to arrive: the far end has something
    // to say mid-stream. Never waits.
    bool InputWaiting();
    // The CRC kind of the last header read: its data subpackets use the same.
    bool LastHeaderCrc32() const { return lastCrc32_; }

    // -- Both --
    // Ends the transfer at the far end: ten CANs, then ten backspaces that erase them
    // should the far end be a shell after all.
    void Cancel();
    // Ends the transfer with reason; cancels at the far end unless the far end
    // ended it or the line is gone. Always false.
    bool Fail(const std::string& reason);
    // The reason for a status that ended a wait.
    bool FailFor(TFrameStatus status, const std::string& waitingFor);
    const std::string& Reason() const { return reason_; }
    bool Failed() const { return !reason_.empty(); }
    TByteChannel& Channel() { return channel_; }
    const TTimings& Timings() const { return timings_; }

  private:
    // One byte off the line; the status when none came within timeoutMs.
    TChannelStatus Next(std::uint8_t& byte, int timeoutMs);
    // One byte of an escaped stream: a plain byte, or 0x100 | end for a subpacket's
    // end, or the reason it could not be read.
    TFrameStatus NextUnescaped(int& value, int timeoutMs);
    TFrameStatus ReadHexByte(std::uint8_t& value, int timeoutMs);
    TFrameStatus ReadHeaderBody(THeader& header, std::uint8_t form, int timeoutMs);
    void AppendEscaped(std::string& out, const std::uint8_t* data, std::size_t count) const;
    static TFrameStatus FromChannel(TChannelStatus status);

    TByteChannel& channel_;
    TTimings timings_;
    std::vector<std::uint8_t> in_;
    std::size_t inAt_ = 0;
    std::array<bool, 256> escaped_{};
    bool escapeControl_ = false;
    bool crc32_ = false;
    bool lastCrc32_ = false;
    std::string reason_;
    bool farEndGone_ = false;
};

}  // namespace velmora::zmodem
