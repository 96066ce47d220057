// Remote serial ports, the protocol half: the address syntax (rfc2217://HOST:PORT,
// tcp://HOST:PORT), and a Telnet session with the COM-PORT-OPTION (RFC 2217) that
// turns received bytes into data, answers the option negotiation and keeps what the
// server reported (line settings, modem lines, line errors). No sockets and no
// threads here: the backend (SerialRfc2217.cpp) feeds it, and a fuzz target feeds it
// whatever it likes. Every buffer it holds is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SerialDevice.h"

namespace velmora::rfc2217 {

// ---- Addresses ----------------------------------------------------------------------

enum class Scheme { Rfc2217, RawTcp };

struct RemoteAddress {
    Scheme scheme = Scheme::Rfc2217;
    std::string host;  // a name or an address; an IPv6 address without its brackets
    std::uint16_t port = 0;
};

// True when the text names a remote port by its scheme ("rfc2217://", "tcp://", any
// case), whether or not the rest is valid: such a text is never a file path.
bool IsRemoteAddress(std::string_view text);

// HOST:PORT after the scheme; HOST is a name, a dotted address or [IPv6]; PORT
// 1..65535. Nothing else (no user, path or query): nothing from the text can reach
// the server but the address itself.
std::optional<RemoteAddress> ParseRemoteAddress(std::string_view text);

// ---- Telnet and COM-PORT-OPTION codes ----------------------------------------------

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;

constexpr std::uint8_t kOptionBinary = 0;
constexpr std::uint8_t kOptionSuppressGoAhead = 3;
constexpr std::uint8_t kOptionComPort = 44;

// Commands from the client; the server answers with the same code + 100.
enum ComPortCommand : std::uint8_t {
    kSignature = 0,
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
    kNotifyLineState = 6,
    kNotifyModemState = 7,
    kFlowControlSuspend = 8,
    kFlowControlResume = 9,
    kSetLineStateMask = 10,
    kSetModemStateMask = 11,
    kPurgeData = 12,
};
constexpr std::uint8_t kServerOffset = 100;

// SET-CONTROL values.
enum ControlValue : std::uint8_t {
    kControlAskOutboundFlow = 0,
    kControlNoFlow = 1,
    kControlXonXoff = 2,
    kControlHardware = 3,
    kControlAskBreak = 4,
    kControlBreakOn = 5,
    kControlBreakOff = 6,
    kControlAskDtr = 7,
    kControlDtrOn = 8,
    kControlDtrOff = 9,
    kControlAskRts = 10,
    kControlRtsOn = 11,
    kControlRtsOff = 12,
    kControlAskInboundFlow = 13,
    kControlInboundNoFlow = 14,
    kControlInboundXonXoff = 15,
    kControlInboundHardware = 16,
};

// PURGE-DATA values.
constexpr std::uint8_t kPurgeServerReceive = 1;   // what the server read from the line
constexpr std::uint8_t kPurgeServerTransmit = 2;  // what it has yet to send on the line

// Parity and stop-size codes on the wire for our parity and stop-bit codes.
std::uint8_t WireParity(std::uint8_t parity);      // NOPARITY.. -> 1..5
std::uint8_t WireStopSize(std::uint8_t stopBits);  // ONESTOPBIT.. -> 1, 3, 2

// Appends data with every 0xFF doubled.
void AppendEscaped(const std::uint8_t* data, std::size_t count, std::string& out);
// IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
std::string ComPortMessage(std::uint8_t command, std::string_view value);
std::string ComPortMessage(std::uint8_t command, std::uint8_t value);
std::string BaudRateMessage(std::uint32_t baud);  // 0 asks for the current rate

// Range check of a control block before it is sent: baud > 0, 5..8 data bits, known
// parity and stop codes, distinct XON and XOFF characters when either is used.
bool ControlBlockSendable(const DeviceControlBlock& block);

// ---- The session --------------------------------------------------------------------

// What the server reported; a field is known once it answered for it.
struct ServerLine {
    std::optional<std::uint32_t> baud;
    std::optional<std::uint8_t> dataSize;      // 5..8
    std::optional<std::uint8_t> parity;        // our code, NOPARITY..SPACEPARITY
    std::optional<std::uint8_t> stopBits;      // our code
    std::optional<std::uint8_t> outboundFlow;  // kControlNoFlow, kControlXonXoff, kControlHardware
    std::optional<std::uint8_t> inboundFlow;   // kControlInbound*
    friend bool operator==(const ServerLine&, const ServerLine&) = default;
};

class Session {
  public:
    // The longest subnegotiation taken; a longer one breaks the protocol.
    static constexpr std::size_t kMaxSubnegotiation = 256;

    // comPort false: raw TCP, the bytes pass as they are and nothing is negotiated.
    explicit Session(bool comPort);

    bool ComPortSession() const { return comPort_; }

    // Queues the opening negotiation: BINARY both ways, SGA both ways, WILL COM-PORT.
    void Start();

    // Decodes count received bytes in place: the data bytes end up at buffer[0..n),
    // n returned. Commands are handled as they come; a command split across calls is
    // completed by the next call.
    std::size_t Receive(std::uint8_t* buffer, std::size_t count);

    // Bytes waiting to go to the server (answers and commands); TakeOutput moves them
    // out. The caller bounds them (a server that never reads what it asked for).
    std::string TakeOutput();
    std::size_t OutputSize() const { return output_.size(); }
    // Queues a COM-PORT-OPTION command (only once the server agreed to the option).
    void SendComPort(const std::string& message);

    enum class ComPortAnswer { Pending, Agreed, Refused };
    ComPortAnswer ComPort() const { return comPortAnswer_; }
    bool BinaryBothWays() const { return usBinary_ == State::Yes && himBinary_ == State::Yes; }

    const ServerLine& Line() const { return line_; }
    // Counts every COM-PORT-OPTION answer, so a waiter can tell a fresh one.
    std::uint64_t Answers() const { return answers_; }
    // Counts the answers for baud rate, data size, parity and stop size alone.
    std::uint64_t LineAnswers() const { return lineAnswers_; }
    // Counts the answers to SET-CONTROL alone.
    std::uint64_t ControlAnswers() const { return controlAnswers_; }
    // Counts the answers to one command (kSetBaudRate .. kPurgeData), so that a waiter
    // can tell when the answer to its own request came.
    std::uint64_t AnswersFor(std::uint8_t command) const {
        return command <= kPurgeData ? answersFor_[command] : 0;
    }
    // Counts the SET-CONTROL answers that report a flow setting (either direction).
    std::uint64_t FlowAnswers() const { return flowAnswers_; }
    // MS_* bits of the last NOTIFY-MODEMSTATE (0 before the first).
    DWORD ModemStatus() const { return modemStatus_; }
    // EV_* bits and CE_* bits that NOTIFY-LINESTATE and NOTIFY-MODEMSTATE brought
    // since the last take. Ring is reported as EV_RING; the caller picks the bit.
    DWORD TakeEvents();
    DWORD TakeLineErrors();
    // The server asked us to stop sending data (FLOWCONTROL-SUSPEND) and not yet to
    // go on.
    bool SuspendedByServer() const { return suspended_; }

    // Set once the peer broke the protocol; the connection is of no further use.
    const char* ProtocolError() const { return error_; }

  private:
    enum class State { No, Yes, WantYes };
    enum class Parse { Data, Iac, Option, Sub, SubIac, Broken };

    void HandleOption(std::uint8_t verb, std::uint8_t option);
    void HandleSubnegotiation();
    void HandleComPort(std::uint8_t code, const std::uint8_t* value, std::size_t size);
    void Fail(const char* why);
    void Send3(std::uint8_t verb, std::uint8_t option);

    bool comPort_;
    Parse parse_ = Parse::Data;
    std::uint8_t verb_ = 0;
    std::string sub_;
    std::string output_;
    State usBinary_ = State::No, himBinary_ = State::No;
    State usSga_ = State::No, himSga_ = State::No;
    State usComPort_ = State::No;
    ComPortAnswer comPortAnswer_ = ComPortAnswer::Pending;
    ServerLine line_;
    std::uint64_t answers_ = 0;
    std::uint64_t lineAnswers_ = 0;
    std::uint64_t controlAnswers_ = 0;
    std::uint64_t answersFor_[kPurgeData + 1] = {};
    std::uint64_t flowAnswers_ = 0;
    DWORD modemStatus_ = 0;
    DWORD events_ = 0;
    DWORD lineErrors_ = 0;
    bool suspended_ = false;
    const char* error_ = nullptr;
};

}  // namespace velmora::rfc2217
