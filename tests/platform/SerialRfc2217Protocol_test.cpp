// The RFC 2217 session without a socket: addresses, escaping, the option negotiation,
// the server's answers and notifications, and what a broken peer gets.
#include "platform/SerialRfc2217Protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::rfc2217 {
namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Feeds bytes in pieces of the given size; returns the data that came out.
std::string Feed(Session& session, const std::string& wire, std::size_t piece = 1 << 20) {
    std::string data;
    for (std::size_t at = 0; at < wire.size(); at += piece) {
        std::string chunk = wire.substr(at, piece);
        const std::size_t n =
            session.Receive(reinterpret_cast<std::uint8_t*>(chunk.data()), chunk.size());
        data.append(chunk.data(), n);
    }
    return data;
}

std::string Sub(int command, const std::string& value) {
    return ComPortMessage(static_cast<std::uint8_t>(command), value);
}

Session AgreedSession() {
    Session s(true);
    s.Start();
    s.TakeOutput();
    Feed(s, Bytes({kIac, kDo, kOptionComPort}));
    s.TakeOutput();
    return s;
}

TEST(Rfc2217Protocol, Addresses) {
    struct Case {
        const char* text;
        bool valid;
        Scheme scheme;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"rfc2217://lab-host:3001", true, Scheme::Rfc2217, "lab-host", 3001},
        {"RFC2217://10.0.0.7:2217", true, Scheme::Rfc2217, "10.0.0.7", 2217},
        {"tcp://127.0.0.1:1", true, Scheme::RawTcp, "127.0.0.1", 1},
        {"rfc2217://[::1]:65535", true, Scheme::Rfc2217, "::1", 65535},
        {"rfc2217://host", false, {}, "", 0},
        {"rfc2217://host:", false, {}, "", 0},
        {"rfc2217://:2217", false, {}, "", 0},
        {"rfc2217://host:0", false, {}, "", 0},
        {"rfc2217://host:65536", false, {}, "", 0},
        {"rfc2217://host:22x", false, {}, "", 0},
        {"rfc2217://user@host:22", false, {}, "", 0},
        {"rfc2217://host:22/path", false, {}, "", 0},
        {"rfc2217://ho st:22", false, {}, "", 0},
        {"rfc2217://[::1:22", false, {}, "", 0},
        {"rfc2217://[]:22", false, {}, "", 0},
        {"rfc2217://host:0002217", false, {}, "", 0},
        {"telnet://host:23", false, {}, "", 0},
        {"/dev/ttyS0", false, {}, "", 0},
    };
    for (const Case& c : cases) {
        const auto address = ParseRemoteAddress(c.text);
        ASSERT_EQ(address.has_value(), c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(address->scheme, c.scheme) << c.text;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
    }
    EXPECT_TRUE(IsRemoteAddress("rfc2217://not valid"));
    EXPECT_TRUE(IsRemoteAddress("TCP://x"));
    EXPECT_FALSE(IsRemoteAddress("/home/me/rfc2217://x"));
    EXPECT_FALSE(IsRemoteAddress("COM3"));
}

TEST(Rfc2217Protocol, EscapedDataComesBackWhateverTheReadsCutIt) {
    std::string data;
    for (int i = 0; i < 256; ++i) data.push_back(static_cast<char>(i));
    data += std::string(5, '\xff') + "x\xff";
    std::string wire;
    AppendEscaped(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), wire);
    EXPECT_EQ(wire.size(), data.size() + 7);
    // Commands between the data bytes are taken out wherever they fall.
    wire.insert(10, Bytes({kIac, 241}));                    // NOP
    wire.insert(100, Bytes({kIac, kWill, kOptionBinary}));  // (already agreed)
    wire.insert(200, Sub(kNotifyModemState + kServerOffset, Bytes({0x30})));
    for (std::size_t piece : {1u, 2u, 3u, 7u, 64u, 4096u}) {
        Session s = AgreedSession();
        EXPECT_EQ(Feed(s, wire, piece), data) << "pieces of " << piece;
        EXPECT_EQ(s.ProtocolError(), nullptr);
        EXPECT_EQ(s.ModemStatus(), MS_CTS_ON | MS_DSR_ON);
    }
    Session raw(false);
    EXPECT_EQ(Feed(raw, wire), wire);  // raw TCP: nothing is a command
}

TEST(Rfc2217Protocol, NegotiationWithAServerLikeSer2net) {
    Session s(true);
    s.Start();
    EXPECT_EQ(s.TakeOutput(), Bytes({kIac, kWill, 0, kIac, kDo, 0, kIac, kWill, 3, kIac, kDo, 3,
                                     kIac, kWill, kOptionComPort}));
    EXPECT_EQ(s.ComPort(), Session::ComPortAnswer::Pending);
    // ser2net's opening: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY,
    // DO COM-PORT. Only the echo is refused; the rest answers what we asked.
    Feed(s, Bytes({kIac, kWill, 3,   kIac, kDo,  3,     kIac, kWill, 1,   kIac,          kDont,
                   1,    kIac,  kDo, 0,    kIac, kWill, 0,    kIac,  kDo, kOptionComPort}));
    EXPECT_EQ(s.TakeOutput(), Bytes({kIac, kDont, 1}));
    EXPECT_EQ(s.ComPort(), Session::ComPortAnswer::Agreed);
    EXPECT_TRUE(s.BinaryBothWays());
    // Options we do not know are refused each time they are offered or asked for.
    Feed(s, Bytes({kIac, kDo, 24, kIac, kWill, 31}));
    EXPECT_EQ(s.TakeOutput(), Bytes({kIac, kWont, 24, kIac, kDont, 31}));
    // The server turning binary off is acknowledged once.
    Feed(s, Bytes({kIac, kWont, 0, kIac, kWont, 0}));
    EXPECT_EQ(s.TakeOutput(), Bytes({kIac, kDont, 0}));

    Session refused(true);
    refused.Start();
    Feed(refused, Bytes({kIac, kDont, kOptionComPort}));
    EXPECT_EQ(refused.ComPort(), Session::ComPortAnswer::Refused);
    refused.SendComPort(BaudRateMessage(9600));  // not sent to a server that refused
    EXPECT_EQ(refused.TakeOutput(), Bytes({kIac, kWill, 0, kIac, kDo, 0, kIac, kWill, 3, kIac, kDo,
                                           3, kIac, kWill, kOptionComPort}));
}

TEST(Rfc2217Protocol, AnswersAndNotifications) {
    Session s = AgreedSession();
    Feed(s, Sub(101, Bytes({0, 1, 0xC2, 0})) + Sub(102, Bytes({7})) + Sub(103, Bytes({3})) +
                Sub(104, Bytes({3})) + Sub(105, Bytes({3})) + Sub(105, Bytes({16})));
    ServerLine expected;
    expected.baud = 115200;
    expected.dataSize = 7;
    expected.parity = EVENPARITY;
    expected.stopBits = ONE5STOPBITS;
    expected.outboundFlow = kControlHardware;
    expected.inboundFlow = kControlInboundHardware;
    EXPECT_EQ(s.Line(), expected);
    EXPECT_EQ(s.LineAnswers(), 4u);

    struct Case {
        int code;
        int value;
        DWORD events;
        DWORD errors;
        DWORD modem;
    };
    const Case cases[] = {
        {107, 0x11, EV_CTS, 0, MS_CTS_ON},                // CTS up, with its change flag
        {107, 0x90, EV_RLSD, 0, MS_CTS_ON | MS_RLSD_ON},  // DCD up, no change flag
        {107, 0xD4, EV_RING, 0, MS_CTS_ON | MS_RLSD_ON | MS_RING_ON},  // ring edge flag
        {107, 0x00, EV_CTS | EV_RLSD | EV_RING, 0, 0},                 // all down at once
        {106, 0x10, EV_BREAK, CE_BREAK, 0},
        {106, 0x0A, EV_ERR, CE_OVERRUN | CE_FRAME, 0},
        {106, 0x04, EV_ERR, CE_RXPARITY, 0},
        {106, 0x61, 0, 0, 0},  // data ready, shift registers empty: nothing to report
    };
    for (const Case& c : cases) {
        Feed(s, Sub(c.code, Bytes({c.value})));
        EXPECT_EQ(s.TakeEvents(), c.events) << c.code << " " << c.value;
        EXPECT_EQ(s.TakeLineErrors(), c.errors) << c.code << " " << c.value;
        EXPECT_EQ(s.ModemStatus(), c.modem) << c.code << " " << c.value;
    }
    Feed(s, Sub(108, ""));
    EXPECT_TRUE(s.SuspendedByServer());
    Feed(s, Sub(109, ""));
    EXPECT_FALSE(s.SuspendedByServer());
    EXPECT_EQ(s.ProtocolError(), nullptr);
}

TEST(Rfc2217Protocol, ABrokenPeerIsToldApartAndNothingMoreIsTaken) {
    const std::string tooLong =
        Bytes({kIac, kSb, kOptionComPort, 100}) + std::string(300, 'a') + Bytes({kIac, kSe});
    const std::string cases[] = {
        tooLong,
        Bytes({kIac, kSb, kOptionComPort, 107, 0x10, kIac, kWill}),  // cut short by a command
        Bytes({kIac, kSb, kIac, kSe}),                               // empty
        Bytes({kIac, kSb, kOptionComPort, kIac, kSe}),               // no command
        Sub(101, Bytes({0, 0x25, 0x80})),                            // baud of three bytes
        Sub(107, Bytes({0x10, 0x10})),                               // two modem states
    };
    for (const std::string& bad : cases) {
        Session s = AgreedSession();
        EXPECT_EQ(Feed(s, "ok" + bad + "lost"), "ok");
        EXPECT_NE(s.ProtocolError(), nullptr);
        EXPECT_EQ(Feed(s, "more"), "");
    }
    // Other options' subnegotiations are not ours to judge; a truncated one just waits.
    Session s = AgreedSession();
    EXPECT_EQ(Feed(s, Bytes({kIac, kSb, 24, 1, kIac, kSe}) + "a" + Bytes({kIac, kSb, 44, 107})),
              "a");
    EXPECT_EQ(s.ProtocolError(), nullptr);
}

TEST(Rfc2217Protocol, EndlessCommandsKeepNothing) {
    Session s = AgreedSession();
    std::string nops;
    for (int i = 0; i < 32768; ++i) nops += Bytes({kIac, 241, kIac, kWill, kOptionBinary});
    for (int round = 0; round < 64; ++round) EXPECT_EQ(Feed(s, nops, 4096), "");
    EXPECT_EQ(s.OutputSize(), 0u);
    EXPECT_EQ(Feed(s, "after"), "after");
    EXPECT_EQ(s.ProtocolError(), nullptr);
}

}  // namespace
}  // namespace velmora::rfc2217
