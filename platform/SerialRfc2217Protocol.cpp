// Remote serial ports, the protocol half: addresses, escaping, and the Telnet session
// with the COM-PORT-OPTION. Option negotiation follows the "Q method" without its
// queue bits: we answer a request only when it changes an option's state, and refuse
// options we do not know each time they are asked for.
#include "platform/SerialRfc2217Protocol.h"

#include <cctype>
#include <cstring>

namespace velmora::rfc2217 {

namespace {

// Lower-cases the text alone, so prefix must be given in lower case. The cast to unsigned char is
// needed because std::tolower is undefined for negative char values.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

bool HostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

}  // namespace

bool IsRemoteAddress(std::string_view text) {
    return StartsWithNoCase(text, "rfc2217://") || StartsWithNoCase(text, "tcp://");
}

std::optional<RemoteAddress> ParseRemoteAddress(std::string_view text) {
    RemoteAddress address;
    if (StartsWithNoCase(text, "rfc2217://")) {
        address.scheme = Scheme::Rfc2217;
        text.remove_prefix(10);
    } else if (StartsWithNoCase(text, "tcp://")) {
        address.scheme = Scheme::RawTcp;
        text.remove_prefix(6);
    } else {
        return std::nullopt;
    }
    std::string_view host;
    // An IPv6 address has colons of its own, so the brackets must mark where the host ends. The
    // loop filters characters and does not check that the address is well formed.
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        text.remove_prefix(close + 1);
        if (host.empty()) return std::nullopt;
        for (char c : host) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
                return std::nullopt;
            }
        }
    } else {
        // The first colon ends the host, so an IPv6 address without brackets fails: "::1" gives an
        // empty host, and "fe80::1" leaves "::1", whose second colon is not a digit.
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = text.substr(0, colon);
        text.remove_prefix(colon);
        // 253 characters is the longest DNS name in text form.
        if (host.empty() || host.size() > 253) return std::nullopt;
        for (char c : host) {
            if (!HostCharacter(c)) return std::nullopt;
        }
    }
    // What is left must be a colon and one to five characters. That caps the sum below at 99999,
    // so it cannot overflow before the range check. Leading zeros pass: ":00080" is port 80.
    if (text.size() < 2 || text.front() != ':' || text.size() > 6) return std::nullopt;
    text.remove_prefix(1);
    unsigned long port = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port == 0 || port > 65535) return std::nullopt;
    address.host = std::string(host);
    address.port = static_cast<std::uint16_t>(port);
    return address;
}

// NOPARITY (0) becomes 1 and SPACEPARITY (4) becomes 5; HandleComPort subtracts the 1 again. The
// range is not checked here but in ControlBlockSendable.
std::uint8_t WireParity(std::uint8_t parity) {
    return static_cast<std::uint8_t>(parity + 1);
}

// The two numberings differ in order: ONE5STOPBITS is 1 for us but 3 on the wire. An unknown code
// is sent as one stop bit.
std::uint8_t WireStopSize(std::uint8_t stopBits) {
    switch (stopBits) {
        case ONE5STOPBITS:
            return 3;
        case TWOSTOPBITS:
            return 2;
        default:
            return 1;
    }
}

// Each run is copied up to and including its 0xFF, then one more 0xFF follows: 01 FF 02 goes out
// as 01 FF, FF, 02. A count of 0 appends nothing.
void AppendEscaped(const std::uint8_t* data, std::size_t count, std::string& out) {
    const auto* end = data + count;
    while (data < end) {
        const auto* iac = static_cast<const std::uint8_t*>(std::memchr(data, kIac, end - data));
        const auto* runEnd = iac ? iac + 1 : end;
        out.append(reinterpret_cast<const char*>(data), runEnd - data);
        if (iac) out.push_back(static_cast<char>(kIac));
        data = runEnd;
    }
}

// The framing bytes stay outside the escaping, since a doubled IAC would no longer end the
// message. Command 2 with value 8 gives FF FA 2C 02 08 FF F0. The command byte itself is not
// escaped.
std::string ComPortMessage(std::uint8_t command, std::string_view value) {
    std::string out{static_cast<char>(kIac), static_cast<char>(kSb),
                    static_cast<char>(kOptionComPort), static_cast<char>(command)};
    AppendEscaped(reinterpret_cast<const std::uint8_t*>(value.data()), value.size(), out);
    out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(kSe));
    return out;
}

std::string ComPortMessage(std::uint8_t command, std::uint8_t value) {
    const char byte = static_cast<char>(value);
    return ComPortMessage(command, std::string_view(&byte, 1));
}

// Most significant byte first: 115200 is 0x0001C200 and goes as 00 01 C2 00. The view needs its
// explicit length because the bytes may be zero.
std::string BaudRateMessage(std::uint32_t baud) {
    const char value[4] = {static_cast<char>(baud >> 24), static_cast<char>(baud >> 16),
                           static_cast<char>(baud >> 8), static_cast<char>(baud)};
    return ComPortMessage(kSetBaudRate, std::string_view(value, 4));
}

bool ControlBlockSendable(const DeviceControlBlock& block) {
    // A rate of 0 on the wire would be read as a question, not as a setting.
    if (block.BaudRate == 0) return false;
    if (block.ByteSize < 5 || block.ByteSize > 8) return false;
    if (block.Parity > SPACEPARITY || block.StopBits > TWOSTOPBITS) return false;
    if ((block.Flags & (dcbOutX | dcbInX)) && block.XonChar == block.XoffChar) return false;
    return true;
}

// ---- Session ------------------------------------------------------------------------

Session::Session(bool comPort) : comPort_(comPort) {}

void Session::Send3(std::uint8_t verb, std::uint8_t option) {
    output_.push_back(static_cast<char>(kIac));
    output_.push_back(static_cast<char>(verb));
    output_.push_back(static_cast<char>(option));
}

// WantYes marks a request as already sent, so HandleOption takes the server's matching DO or WILL
// as the reply and does not answer it again. Meant to run once, before bytes are received.
void Session::Start() {
    if (!comPort_) return;
    // Binary both ways, or the server would turn CR LF and NUL into something else.
    usBinary_ = himBinary_ = usSga_ = himSga_ = usComPort_ = State::WantYes;
    Send3(kWill, kOptionBinary);
    Send3(kDo, kOptionBinary);
    Send3(kWill, kOptionSuppressGoAhead);
    Send3(kDo, kOptionSuppressGoAhead);
    Send3(kWill, kOptionComPort);
}

std::string Session::TakeOutput() {
    std::string out;
    out.swap(output_);
    return out;
}

// The message must already be framed, as ComPortMessage returns it. Before agreement, after a
// refusal or after a protocol error it is dropped without notice, so check ComPort() first if that
// matters.
void Session::SendComPort(const std::string& message) {
    if (comPortAnswer_ == ComPortAnswer::Agreed && !error_) output_ += message;
}

// Reading clears the bits. Events of one kind that arrive between two takes merge into one bit.
DWORD Session::TakeEvents() {
    const DWORD events = events_;
    events_ = 0;
    return events;
}

DWORD Session::TakeLineErrors() {
    const DWORD errors = lineErrors_;
    lineErrors_ = 0;
    return errors;
}

// Keeps the first reason and stores the pointer, not a copy, so pass a string literal. Broken is
// final: no path leads out of it.
void Session::Fail(const char* why) {
    if (!error_) error_ = why;
    parse_ = Parse::Broken;
    sub_.clear();
    sub_.shrink_to_fit();
}

// A state machine whose position lives in parse_, verb_ and sub_, so a command may break off at
// any byte. Decoding in place works because out never passes in. 41 FF FF 42 becomes 41 FF 42 and
// returns 3.
std::size_t Session::Receive(std::uint8_t* buffer, std::size_t count) {
    if (!comPort_) return count;
    std::size_t in = 0, out = 0;
    while (in < count) {
        switch (parse_) {
            case Parse::Broken:
                // Data decoded ahead of the error is still handed back; later calls return 0.
                return out;
            case Parse::Data: {
                // The common case: a run of data up to the next IAC, moved down in one go.
                const auto* start = buffer + in;
                const auto* iac =
                    static_cast<const std::uint8_t*>(std::memchr(start, kIac, count - in));
                const std::size_t run = iac ? static_cast<std::size_t>(iac - start) : count - in;
                // The ranges can overlap, hence memmove. Until the first command byte is removed,
                // out equals in and no copy is needed.
                if (run && out != in) std::memmove(buffer + out, start, run);
                out += run;
                in += run;
                if (iac) {
                    parse_ = Parse::Iac;
                    ++in;
                }
                break;
            }
            case Parse::Iac: {
                const std::uint8_t byte = buffer[in++];
                if (byte == kIac) {
                    buffer[out++] = kIac;
                    parse_ = Parse::Data;
                } else if (byte >= kWill) {
                    // Doubled IAC was handled above, so this is 251 to 254, the four verbs
                    // followed by an option byte.
                    verb_ = byte;
                    parse_ = Parse::Option;
                } else if (byte == kSb) {
                    sub_.clear();
                    parse_ = Parse::Sub;
                } else {
                    parse_ = Parse::Data;  // NOP, GA, AYT, a stray SE ...: nothing to do
                }
                break;
            }
            case Parse::Option:
                parse_ = Parse::Data;
                HandleOption(verb_, buffer[in++]);
                break;
            case Parse::Sub: {
                const std::uint8_t byte = buffer[in++];
                if (byte == kIac) {
                    parse_ = Parse::SubIac;
                } else if (sub_.size() >= kMaxSubnegotiation) {
                    Fail("the server sent a subnegotiation longer than 256 bytes");
                } else {
                    sub_.push_back(static_cast<char>(byte));
                }
                break;
            }
            case Parse::SubIac: {
                const std::uint8_t byte = buffer[in++];
                if (byte == kSe) {
                    // Set the state before the call: HandleSubnegotiation may call Fail, and
                    // setting Data afterwards would overwrite Broken and resume decoding.
                    parse_ = Parse::Data;
                    HandleSubnegotiation();
                } else if (byte == kIac && sub_.size() < kMaxSubnegotiation) {
                    sub_.push_back(static_cast<char>(kIac));
                    parse_ = Parse::Sub;
                } else if (byte == kIac) {
                    Fail("the server sent a subnegotiation longer than 256 bytes");
                } else {
                    Fail("the server sent a subnegotiation that does not end with IAC SE");
                }
                break;
            }
        }
    }
    return out;
}

// us is the state of the option on our side, him on the server's. A null pointer means that side
// does not support the option, which leads to a refusal.
void Session::HandleOption(std::uint8_t verb, std::uint8_t option) {
    State* us = nullptr;
    State* him = nullptr;
    if (option == kOptionBinary) {
        us = &usBinary_;
        him = &himBinary_;
    } else if (option == kOptionSuppressGoAhead) {
        us = &usSga_;
        him = &himSga_;
    } else if (option == kOptionComPort) {
        us = &usComPort_;  // the server never enables it on its side
    }
    switch (verb) {
        case kWill:
            if (!him) {
                // Also reached when the server offers COM-PORT for its own side.
                Send3(kDont, option);
            } else if (*him == State::No) {
                *him = State::Yes;
                Send3(kDo, option);
            } else {
                *him = State::Yes;
            }
            break;
        case kWont:
            // Confirms only a real change. From WantYes this is the server declining our DO, which
            // needs no reply.
            if (him && *him == State::Yes) Send3(kDont, option);
            if (him) *him = State::No;
            break;
        case kDo:
            if (!us) {
                Send3(kWont, option);
                break;
            }
            // Unsolicited requests are accepted with WILL. In WantYes our WILL is already out, and
            // in Yes a repeated answer could start an endless exchange.
            if (*us == State::No) Send3(kWill, option);
            *us = State::Yes;
            if (option == kOptionComPort) comPortAnswer_ = ComPortAnswer::Agreed;
            break;
        case kDont:
            if (!us) break;
            if (*us == State::Yes) Send3(kWont, option);
            *us = State::No;
            // A DONT after agreement withdraws it, and SendComPort drops messages from then on.
            if (option == kOptionComPort) comPortAnswer_ = ComPortAnswer::Refused;
            break;
        default:
            break;
    }
}

void Session::HandleSubnegotiation() {
    if (sub_.empty()) {
        Fail("the server sent an empty subnegotiation");
        return;
    }
    if (static_cast<std::uint8_t>(sub_[0]) != kOptionComPort) return;  // not ours to read
    if (sub_.size() < 2) {
        Fail("the server sent a COM-PORT-OPTION subnegotiation without a command");
        return;
    }
    // The value pointer leads into sub_, which Fail clears, so HandleComPort must not touch the
    // value after failing.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(sub_.data());
    HandleComPort(bytes[1], bytes + 2, sub_.size() - 2);
}

void Session::HandleComPort(std::uint8_t code, const std::uint8_t* value, std::size_t size) {
    // Accepts 100 to 112, which also keeps the index into answersFor_ within 0 to 12.
    if (code < kServerOffset || code > kServerOffset + kPurgeData) return;  // not an answer
    const std::uint8_t command = static_cast<std::uint8_t>(code - kServerOffset);
    std::size_t expected = 1;
    if (command == kSetBaudRate) expected = 4;
    if (command == kSignature) expected = size;  // text of any length
    if (command == kFlowControlSuspend || command == kFlowControlResume) expected = 0;
    if (size != expected) {
        Fail("the server sent a COM-PORT-OPTION subnegotiation of the wrong size");
        return;
    }
    // Counted before the value is judged: a data size of 9 raises the counters yet leaves line_
    // unchanged. Line and modem state notifications count here too.
    ++answers_;
    if (command >= kSetBaudRate && command <= kSetStopSize) ++lineAnswers_;
    if (command == kSetControl) ++controlAnswers_;
    ++answersFor_[command];
    const std::uint8_t v = size ? value[0] : 0;
    // Values 1 to 3 and 14 to 16 are flow settings. An answer about break, DTR or RTS raises
    // controlAnswers_ but not this counter.
    if (command == kSetControl && ((v >= kControlNoFlow && v <= kControlHardware) ||
                                   (v >= kControlInboundNoFlow && v <= kControlInboundHardware)))
        ++flowAnswers_;
    switch (command) {
        case kSetBaudRate: {
            // Reverses BaudRateMessage: 00 00 25 80 is 9600. The bytes are widened first because
            // shifting a promoted int by 24 could reach its sign bit.
            const std::uint32_t baud = (std::uint32_t{value[0]} << 24) |
                                       (std::uint32_t{value[1]} << 16) |
                                       (std::uint32_t{value[2]} << 8) | value[3];
            if (baud) line_.baud = baud;
            break;
        }
        case kSetDataSize:
            if (v >= 5 && v <= 8) line_.dataSize = v;
            break;
        case kSetParity:
            if (v >= 1 && v <= 5) line_.parity = static_cast<std::uint8_t>(v - 1);
            break;
        case kSetStopSize:
            if (v == 1) line_.stopBits = ONESTOPBIT;
            if (v == 2) line_.stopBits = TWOSTOPBITS;
            if (v == 3) line_.stopBits = ONE5STOPBITS;
            break;
        case kSetControl:
            if (v >= kControlNoFlow && v <= kControlHardware) line_.outboundFlow = v;
            if (v >= kControlInboundNoFlow && v <= kControlInboundHardware) line_.inboundFlow = v;
            break;
        case kNotifyLineState: {
            // Overrun, parity, framing and break sit where the line error bits do.
            const DWORD errors = v & (CE_OVERRUN | CE_RXPARITY | CE_FRAME | CE_BREAK);
            lineErrors_ |= errors;
            // A break alone raises EV_BREAK without EV_ERR; 0x12, overrun with break, raises both.
            if (errors & (CE_OVERRUN | CE_RXPARITY | CE_FRAME)) events_ |= EV_ERR;
            if (errors & CE_BREAK) events_ |= EV_BREAK;
            break;
        }
        case kNotifyModemState: {
            // The line levels sit where the modem status bits do; the low four bits
            // are the server's change flags (CTS, DSR, ring trailing edge, DCD).
            const DWORD now = v & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
            // Comparing with the last status finds changes the server did not flag: from 0x10 to
            // 0x30, DSR differs and raises EV_DSR. The first report is compared with 0, so lines
            // already on raise events.
            const DWORD changed = now ^ modemStatus_;
            if ((v & 0x01) || (changed & MS_CTS_ON)) events_ |= EV_CTS;
            if ((v & 0x02) || (changed & MS_DSR_ON)) events_ |= EV_DSR;
            // Ring counts when it ends: going on raises nothing by itself, going off raises
            // EV_RING.
            if ((v & 0x04) || ((changed & MS_RING_ON) && !(now & MS_RING_ON))) events_ |= EV_RING;
            if ((v & 0x08) || (changed & MS_RLSD_ON)) events_ |= EV_RLSD;
            modemStatus_ = now;
            break;
        }
        case kFlowControlSuspend:
            // Just recorded. SendComPort still queues commands, and holding back data is up to the
            // caller through SuspendedByServer.
            suspended_ = true;
            break;
        case kFlowControlResume:
            suspended_ = false;
            break;
        default:  // mask and purge answers, the signature: nothing to keep
            break;
    }
}

}  // namespace velmora::rfc2217
