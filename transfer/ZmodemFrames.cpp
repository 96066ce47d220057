/*
 * Turns headers and data subpackets into bytes on a channel and back again for one transfer.
 * Outgoing frames are built as a string, escaped through a 256-entry table and closed by a
 * checksum taken over the unescaped bytes. Incoming bytes pass from the channel into one buffer,
 * where ReadHeader finds and checks a header; ReadSubpacket must come after it, since the kind of
 * the last good header decides how long the data's checksum is. Runs of CANs are counted while
 * reading, and a failure keeps its first reason and cancels at the far end once.
 */
#include "transfer/ZmodemFrames.h"

#include "transfer/Checksums.h"

namespace velmora::zmodem {

namespace {

constexpr std::uint8_t XON = 0x11;
constexpr std::uint8_t XOFF = 0x13;
constexpr std::uint8_t DLE = 0x10;
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t BS = 0x08;
constexpr std::uint8_t ZRUB0 = 'l';  // escaped 0x7F
constexpr std::uint8_t ZRUB1 = 'm';  // escaped 0xFF
// More CANs than the far end needs (five) so that a few lost ones do not matter.
constexpr int kCancelCount = 10;
// Shared by the header hunt and the data reader: one ZDLE starts an escape, the fifth in a run
// ends the transfer.
constexpr int kCansThatAbort = 5;
// Noise taken while hunting for a header before the wait counts as failed: more than
// a sender has in flight when it hears a ZRPOS (its output ring, the line's buffers).
constexpr std::size_t kMaxGarbage = 64 * 1024;
constexpr std::size_t kReadPiece = 16 * 1024;
// Lies just above a byte's range, so that one int can carry a data byte or a subpacket's end: a
// plain 'h' is 0x68, the end ZCRCE is 0x168.
constexpr std::uint32_t kEndMark = 0x100;
// The CR LF after a hex header comes with it; a short wait covers a line that splits
// them.
constexpr int kLineEndWaitMs = 500;

const char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, std::uint8_t byte) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

// Gives -1 for a byte that is no hex digit. Capitals are taken too, although AppendHex writes
// small letters.
int HexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Leaves out the final inversion so that calls can be chained: a subpacket's sum runs over the
// data, goes on over the end byte, and the caller applies ~ once.
std::uint32_t Crc32Of(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0xFFFFFFFF) {
    return UpdateCrc32(crc, data, n);
}

}  // namespace

THeader PositionHeader(std::uint8_t type, std::uint32_t position) {
    THeader h;
    h.Type = type;
    // Low byte first whatever the machine's own order: position 0x00012345 gives 45 23 01 00,
    // which THeader::Position puts together again.
    for (std::size_t i = 0; i < 4; ++i) h.Bytes[i] = static_cast<std::uint8_t>(position >> (8 * i));
    return h;
}

THeader FlagsHeader(std::uint8_t type, std::uint8_t zf0, std::uint8_t zf1) {
    THeader h;
    h.Type = type;
    h.Bytes[ZF0] = zf0;
    h.Bytes[ZF1] = zf1;
    return h;
}

TZmodemLink::TZmodemLink(TByteChannel& channel, const TTimings& timings)
    : channel_(channel), timings_(timings) {
    SetEscapeControl(false);
    in_.reserve(kReadPiece);
}

void TZmodemLink::Unread(const std::uint8_t* data, std::size_t count) {
    // Consumed bytes are dropped first, so that the new ones land directly ahead of what is still
    // unread. After two calls the later one's bytes are read first.
    in_.erase(in_.begin(), in_.begin() + static_cast<long>(inAt_));
    inAt_ = 0;
    in_.insert(in_.begin(), data, data + count);
}

void TZmodemLink::SetEscapeControl(bool escapeControl) {
    escapeControl_ = escapeControl;
    for (int c = 0; c < 256; ++c) {
        // The high bit is ignored, so 0x11 and 0x91 are both marked. With escapeControl all of
        // 0x00-0x1F and 0x80-0x9F is marked.
        const int low = c & 0x7F;
        escaped_[static_cast<std::size_t>(c)] =
            low == ZDLE || low == XON || low == XOFF || low == DLE || (escapeControl && low < 0x20);
    }
}

void TZmodemLink::AppendEscaped(std::string& out, const std::uint8_t* data,
                                std::size_t count) const {
    // Starts from the last byte already in out, so that an '@' ending one piece and a CR opening
    // the next still count as a pair.
    std::uint8_t last = out.empty() ? 0 : static_cast<std::uint8_t>(out.back());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t c = data[i];
        // CR after '@' is escaped too: a Telenet-style network takes "@ CR" for a
        // command of its own.
        if (escaped_[c] || ((c & 0x7F) == CR && (last & 0x7F) == '@')) {
            // Flipping bit 6 moves a control byte out of the control range: 0x18 goes out as 18 58
            // and 0x91 as 18 D1. NextUnescaped flips it back.
            out += static_cast<char>(ZDLE);
            out += static_cast<char>(c ^ 0x40);
        } else {
            out += static_cast<char>(c);
        }
        last = c;
    }
}

TChannelStatus TZmodemLink::SendHexHeader(const THeader& header) {
    std::string out{static_cast<char>(ZPAD), static_cast<char>(ZPAD), static_cast<char>(ZDLE),
                    static_cast<char>(ZHEX)};
    // The body is hex digits, so nothing here needs escaping, and the check is CRC-16 whatever
    // SetCrc32 chose. Five bytes and two of CRC make 14 digits.
    std::uint8_t raw[5] = {header.Type, header.Bytes[0], header.Bytes[1], header.Bytes[2],
                           header.Bytes[3]};
    for (std::uint8_t b : raw) AppendHex(out, b);
    const std::uint16_t crc = UpdateCrc16Xmodem(0, raw, sizeof raw);
    AppendHex(out, static_cast<std::uint8_t>(crc >> 8));
    AppendHex(out, static_cast<std::uint8_t>(crc & 0xFF));
    out += '\r';
    out += static_cast<char>(0x8A);  // LF with the high bit, as the protocol has it
    // An XON in case the far end's output was stopped by line noise; not after the
    // last headers of a session, where it would reach the far end's shell.
    if (header.Type != ZFIN && header.Type != ZACK) out += static_cast<char>(XON);
    return channel_.Write(out);
}

TChannelStatus TZmodemLink::SendBinaryHeader(const THeader& header) {
    std::string out{static_cast<char>(ZPAD), static_cast<char>(ZDLE),
                    static_cast<char>(crc32_ ? ZBIN32 : ZBIN)};
    std::uint8_t raw[5] = {header.Type, header.Bytes[0], header.Bytes[1], header.Bytes[2],
                           header.Bytes[3]};
    AppendEscaped(out, raw, sizeof raw);
    if (crc32_) {
        // CRC-32 goes out low byte first, CRC-16 high byte first; ReadHeaderBody puts them
        // together in the same orders, so both sides must change as one.
        const std::uint32_t crc = ~Crc32Of(raw, sizeof raw);
        const std::uint8_t c[4] = {
            static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
            static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
        AppendEscaped(out, c, 4);
    } else {
        const std::uint16_t crc = UpdateCrc16Xmodem(0, raw, sizeof raw);
        const std::uint8_t c[2] = {static_cast<std::uint8_t>(crc >> 8),
                                   static_cast<std::uint8_t>(crc & 0xFF)};
        AppendEscaped(out, c, 2);
    }
    return channel_.Write(out);
}

void TZmodemLink::AppendSubpacket(std::string& out, const std::uint8_t* data, std::size_t count,
                                  std::uint8_t end) const {
    AppendEscaped(out, data, count);
    // This ZDLE bypasses AppendEscaped, which would turn it into data: 18 68 ends the subpacket,
    // while 18 58 is the data byte 0x18.
    out += static_cast<char>(ZDLE);
    out += static_cast<char>(end);
    if (crc32_) {
        // The end byte is part of the checksum, so an end changed on the line, say ZCRCG into
        // ZCRCW, shows as damage and is not obeyed.
        const std::uint32_t crc = ~Crc32Of(&end, 1, Crc32Of(data, count));
        const std::uint8_t c[4] = {
            static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
            static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
        AppendEscaped(out, c, 4);
    } else {
        const std::uint16_t crc = UpdateCrc16Xmodem(UpdateCrc16Xmodem(0, data, count), &end, 1);
        const std::uint8_t c[2] = {static_cast<std::uint8_t>(crc >> 8),
                                   static_cast<std::uint8_t>(crc & 0xFF)};
        AppendEscaped(out, c, 2);
    }
    // A frame that wants an answer is followed by XON, as after a hex header.
    if (end == ZCRCW) out += static_cast<char>(XON);
}

TChannelStatus TZmodemLink::SendSubpacket(const std::uint8_t* data, std::size_t count,
                                          std::uint8_t end) {
    std::string out;
    // Room for a modest number of escapes: 1024 data bytes reserve 1168. Data that needs more only
    // makes the string grow.
    out.reserve(count + count / 8 + 16);
    AppendSubpacket(out, data, count, end);
    return channel_.Write(out);
}

TFrameStatus TZmodemLink::FromChannel(TChannelStatus status) {
    switch (status) {
        case TChannelStatus::Ok:
            return TFrameStatus::Ok;
        case TChannelStatus::Timeout:
            return TFrameStatus::Timeout;
        case TChannelStatus::Lost:
            return TFrameStatus::Lost;
        case TChannelStatus::Cancelled:
            return TFrameStatus::Cancelled;
    }
    return TFrameStatus::Lost;
}

TChannelStatus TZmodemLink::Next(std::uint8_t& byte, int timeoutMs) {
    // The channel is read only when the buffer is used up; in_ is stretched for a full piece, then
    // cut back to what came. An Ok from Read has to mean at least one byte, because the first is
    // taken without a look at got.
    if (inAt_ >= in_.size()) {
        in_.resize(kReadPiece);
        std::size_t got = 0;
        const TChannelStatus s = channel_.Read(in_.data(), in_.size(), got, timeoutMs);
        in_.resize(got);
        inAt_ = 0;
        if (s != TChannelStatus::Ok) return s;
    }
    byte = in_[inAt_++];
    return TChannelStatus::Ok;
}

bool TZmodemLink::InputWaiting() {
    // The number of passes is fixed, so that a steady flow of noise cannot hold the sender here.
    for (int pass = 0; pass < 2; ++pass) {
        // What is neither a header's start nor a cancel (the XON and line end after
        // the receiver's last header, noise) is dropped here: waiting for a header
        // after it would stall the stream for the whole answer time.
        while (inAt_ < in_.size()) {
            // The byte that matches stays unread, so that the next ReadHeader sees the frame from
            // its start.
            const std::uint8_t c = in_[inAt_];
            if (c == ZPAD || c == (ZPAD | 0x80) || c == ZDLE) return true;
            ++inAt_;
        }
        in_.resize(kReadPiece);
        std::size_t got = 0;
        channel_.Read(in_.data(), in_.size(), got, 0);
        in_.resize(got);
        inAt_ = 0;
        if (got == 0) return false;
    }
    return inAt_ < in_.size();
}

TFrameStatus TZmodemLink::NextUnescaped(int& value, int timeoutMs) {
    std::uint8_t c = 0;
    for (;;) {
        if (const TChannelStatus s = Next(c, timeoutMs); s != TChannelStatus::Ok)
            return FromChannel(s);
        if (c == ZDLE) break;
        // Flow control on the line, not data: the sender escapes real ones.
        if ((c & 0x7F) == XON || (c & 0x7F) == XOFF) continue;
        value = c;
        return TFrameStatus::Ok;
    }
    // The ZDLE just read may be the first of an abort. XON or XOFF among the CANs is skipped
    // without breaking the run.
    int cans = 1;
    for (;;) {
        if (const TChannelStatus s = Next(c, timeoutMs); s != TChannelStatus::Ok)
            return FromChannel(s);
        if (c == ZDLE) {
            if (++cans >= kCansThatAbort) return TFrameStatus::FarCancel;
            continue;
        }
        if ((c & 0x7F) == XON || (c & 0x7F) == XOFF) continue;
        break;
    }
    // Two or more CANs in a row that stop short of an abort are line noise.
    if (cans > 1) return TFrameStatus::Garbage;
    switch (c) {
        case ZCRCE:
        case ZCRCG:
        case ZCRCQ:
        case ZCRCW:
            value = static_cast<int>(kEndMark | c);
            return TFrameStatus::Ok;
        case ZRUB0:
            value = 0x7F;
            return TFrameStatus::Ok;
        case ZRUB1:
            value = 0xFF;
            return TFrameStatus::Ok;
        default:
            // An escaped control character arrives as 0x40-0x5F or 0xC0-0xDF, so 'X' (0x58) gives
            // 0x18. The ends and rubouts handled above are 0x68-0x6D and cannot collide with
            // these.
            if ((c & 0x60) != 0x40) return TFrameStatus::Garbage;
            value = c ^ 0x40;
            return TFrameStatus::Ok;
    }
}

TFrameStatus TZmodemLink::ReadHexByte(std::uint8_t& value, int timeoutMs) {
    int digits[2] = {0, 0};
    for (int& d : digits) {
        std::uint8_t c = 0;
        if (const TChannelStatus s = Next(c, timeoutMs); s != TChannelStatus::Ok)
            return FromChannel(s);
        d = HexValue(c);
        if (d < 0) return c == ZDLE ? TFrameStatus::BadCrc : TFrameStatus::Garbage;
    }
    value = static_cast<std::uint8_t>(digits[0] << 4 | digits[1]);
    return TFrameStatus::Ok;
}

TFrameStatus TZmodemLink::ReadHeaderBody(THeader& header, std::uint8_t form, int timeoutMs) {
    const std::size_t crcBytes = form == ZBIN32 ? 4 : 2;
    // Sized for the longest form: type, four bytes and a CRC-32 make 9.
    std::uint8_t raw[9] = {};
    for (std::size_t i = 0; i < 5 + crcBytes; ++i) {
        TFrameStatus s = TFrameStatus::Ok;
        if (form == ZHEX) {
            s = ReadHexByte(raw[i], timeoutMs);
        } else {
            int v = 0;
            s = NextUnescaped(v, timeoutMs);
            // A subpacket's end has no place inside a header, so it counts as damage.
            if (s == TFrameStatus::Ok && v >= static_cast<int>(kEndMark)) s = TFrameStatus::BadCrc;
            raw[i] = static_cast<std::uint8_t>(v);
        }
        if (s != TFrameStatus::Ok) return s == TFrameStatus::Garbage ? TFrameStatus::BadCrc : s;
    }
    if (form == ZBIN32) {
        const std::uint32_t crc = ~Crc32Of(raw, 5);
        const std::uint32_t got =
            raw[5] | (raw[6] << 8) | (raw[7] << 16) | (static_cast<std::uint32_t>(raw[8]) << 24);
        if (crc != got) return TFrameStatus::BadCrc;
    } else {
        const std::uint16_t crc = UpdateCrc16Xmodem(0, raw, 5);
        if (crc != (raw[5] << 8 | raw[6])) return TFrameStatus::BadCrc;
    }
    // Set only after the CRC has agreed: a damaged header leaves the caller's header and
    // lastCrc32_ as they were.
    header.Type = raw[0];
    for (std::size_t i = 0; i < 4; ++i) header.Bytes[i] = raw[i + 1];
    lastCrc32_ = form == ZBIN32;
    if (form == ZHEX) {
        // A hex header ends with CR LF; a subpacket may follow it (ZSINIT from a
        // sender that escapes everything), so they are taken off here.
        std::uint8_t c = 0;
        if (Next(c, kLineEndWaitMs) == TChannelStatus::Ok) {
            // A byte that is not CR is put back, as it may open the next frame; Next has just
            // moved inAt_ past it.
            if ((c & 0x7F) == CR)
                Next(c, kLineEndWaitMs);
            else
                --inAt_;
        }
    }
    return TFrameStatus::Ok;
}

// Hunts with two flags: ZPAD sets sawPad, a ZDLE right after it sets expectForm, and a form byte
// right after that starts the body. A second ZPAD merely sets sawPad again, so one or two pads
// both work.
TFrameStatus TZmodemLink::ReadHeader(THeader& header, int timeoutMs) {
    std::size_t garbage = 0;
    int cans = 0;
    bool sawPad = false;
    bool expectForm = false;
    for (;;) {
        std::uint8_t c = 0;
        if (const TChannelStatus s = Next(c, timeoutMs); s != TChannelStatus::Ok)
            return FromChannel(s);
        if (c == ZDLE) {
            if (++cans >= kCansThatAbort) return TFrameStatus::FarCancel;
            expectForm = sawPad;
            sawPad = false;
            continue;
        }
        // Here XON breaks a run of CANs too, unlike inside escaped data.
        cans = 0;
        if (c == ZPAD || c == (ZPAD | 0x80)) {
            sawPad = true;
            expectForm = false;
            continue;
        }
        if (expectForm && (c == ZHEX || c == ZBIN || c == ZBIN32)) {
            const TFrameStatus s = ReadHeaderBody(header, c, timeoutMs);
            if (s != TFrameStatus::Garbage) return s;
        }
        sawPad = false;
        expectForm = false;
        // The time-out starts anew for each byte, so a line that chatters without a header is
        // stopped by this count.
        if (++garbage > kMaxGarbage) return TFrameStatus::Garbage;
    }
}

TFrameStatus TZmodemLink::ReadSubpacket(std::vector<std::uint8_t>& data, std::uint8_t& end) {
    // data fills before its checksum is seen, so callers may use it only when the result is Ok.
    data.clear();
    for (;;) {
        int v = 0;
        if (const TFrameStatus s = NextUnescaped(v, timings_.GapMs); s != TFrameStatus::Ok)
            return s;
        if (v >= static_cast<int>(kEndMark)) {
            end = static_cast<std::uint8_t>(v & 0xFF);
            break;
        }
        // Checked before the push: 8192 bytes are taken, the 8193rd is refused.
        if (data.size() >= kMaxSubpacket) return TFrameStatus::Garbage;
        data.push_back(static_cast<std::uint8_t>(v));
    }
    const std::size_t crcBytes = lastCrc32_ ? 4 : 2;
    std::uint8_t crc[4] = {};
    for (std::size_t i = 0; i < crcBytes; ++i) {
        int v = 0;
        if (const TFrameStatus s = NextUnescaped(v, timings_.GapMs); s != TFrameStatus::Ok)
            return s == TFrameStatus::Garbage ? TFrameStatus::BadCrc : s;
        if (v >= static_cast<int>(kEndMark)) return TFrameStatus::BadCrc;
        crc[i] = static_cast<std::uint8_t>(v);
    }
    if (lastCrc32_) {
        const std::uint32_t want = ~Crc32Of(&end, 1, Crc32Of(data.data(), data.size()));
        const std::uint32_t got =
            crc[0] | (crc[1] << 8) | (crc[2] << 16) | (static_cast<std::uint32_t>(crc[3]) << 24);
        if (want != got) return TFrameStatus::BadCrc;
    } else {
        const std::uint16_t want =
            UpdateCrc16Xmodem(UpdateCrc16Xmodem(0, data.data(), data.size()), &end, 1);
        if (want != (crc[0] << 8 | crc[1])) return TFrameStatus::BadCrc;
    }
    return TFrameStatus::Ok;
}

void TZmodemLink::Cancel() {
    // Written raw, since an escaped ZDLE would not count as a CAN at the far end.
    std::string bytes(kCancelCount, static_cast<char>(ZDLE));
    bytes.append(kCancelCount, static_cast<char>(BS));
    channel_.Write(bytes);
    channel_.DrainOutput(1000);
}

bool TZmodemLink::Fail(const std::string& reason) {
    // The first reason stays; a later failure is often just a result of it.
    if (reason_.empty()) reason_ = reason;
    if (!farEndGone_) {
        Cancel();
        farEndGone_ = true;  // told once is enough
    }
    return false;
}

// Lost and FarCancel set farEndGone_ before calling Fail, which keeps it from sending CANs. A
// cancel from this side leaves it clear, so the far end is told.
bool TZmodemLink::FailFor(TFrameStatus status, const std::string& waitingFor) {
    switch (status) {
        case TFrameStatus::Lost:
            farEndGone_ = true;
            return Fail("the device went away");
        case TFrameStatus::Cancelled:
            return Fail("cancelled");
        case TFrameStatus::FarCancel:
            farEndGone_ = true;
            return Fail("the far end cancelled the transfer");
        case TFrameStatus::Timeout:
            return Fail("no answer from the far end (" + waitingFor + ")");
        case TFrameStatus::BadCrc:
        case TFrameStatus::Garbage:
            return Fail("the line is too noisy (" + waitingFor + ")");
        case TFrameStatus::Ok:
            break;
    }
    return Fail("the transfer failed");
}

}  // namespace velmora::zmodem
