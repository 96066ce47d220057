// Reports of the VT100 emulator through the com port component on a virtual serial port:
// the port is opened at 9600 baud, 8 data bits, no parity, 1 stop bit on a pty, the
// emulator is handed the request as the terminal control hands it received bytes, and its
// answer goes out through the port's dispatcher to the far end of the pty.
#include <gtest/gtest.h>

#include <string>

#include "comm/AdPort.h"
#include "tests/comm/ComPortFixture.h"
#include "vt100/VT100TestSupport.h"

namespace velmora {
namespace {

// The com port as the emulator sees it (the terminal control hands out the same).
class ComPortLine : public TAdTerminalPort {
  public:
    explicit ComPortLine(TApdComPort& port) : port_(port) {}
    bool Open() const override { return port_.Open(); }
    void SendChar(std::uint8_t ch) override { port_.SendChar(static_cast<char>(ch)); }
    void SendString(std::string_view s) override { port_.SendString(std::string(s)); }
    const TAdTerminalHost* PrimaryTerminal() const override { return primary; }
    std::int32_t Baud() const override { return port_.Baud(); }
    int Parity() const override { return port_.Parity(); }
    int DataBits() const override { return port_.DataBits(); }
    int StopBits() const override { return port_.StopBits(); }

    const TAdTerminalHost* primary = nullptr;

  private:
    TApdComPort& port_;
};

class VT100ComPortReports : public test::ComPortFixture {};

TEST_F(VT100ComPortReports, AnswersArriveAtTheFarEnd) {
    TApdComPort port(nullptr);
    port.SetAutoOpen(false);
    port.SetComNumber(3);
    port.SetBaud(9600);
    port.SetParity(pNone);
    port.SetDataBits(8);
    port.SetStopBits(1);
    port.SetOpen(true);
    ASSERT_TRUE(port.Open());

    test::FakeTerminal term;
    ComPortLine line(port);
    line.primary = &term;
    term.port = &line;
    TAdVT100Emulator emu;
    emu.SetTerminal(&term);

    struct Case {
        const char* request;
        const char* answer;
    } cases[] = {
        {"\033[3;12H\033[6n", "\033[3;12R"},
        {"\033[1x", "\033[3;1;1;112;112;1;0x"},
        {"\033[x", "\033[2;1;1;112;112;1;0x"},
        {"\033[5n", "\033[0n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string answer = c.answer;
        test::Feed(emu, c.request);
        EXPECT_EQ(com3_.Read(answer.size()), answer);
    }

    // Another terminal is the port's primary one: nothing goes out, so the next answer
    // that may go out is the first to arrive.
    line.primary = nullptr;
    test::Feed(emu, "\033[6n\033[1x");
    line.primary = &term;
    test::Feed(emu, "\033[5n");
    EXPECT_EQ(com3_.Read(4), "\033[0n");
    port.SetOpen(false);
}

}  // namespace
}  // namespace velmora
