// Reports of the VT100 emulator through the com port component on a virtual serial port:
// the port is opened at 9600 baud, 8 data bits, no parity, 1 stop bit on a pty, the
// emulator is handed the request as the terminal control hands it received bytes, and its
// answer goes out through the port's dispatcher to the far end of the pty.
#include <gtest/gtest.h>

#include <string>

#include "comm/AdPort.h"
#include "platform/HeadlessCanvas.h"
#include "platform/Timer.h"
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

// The far end asks for cursor reports while it holds our output back (XOFF): the
// answers cannot go out. The window's port (1,024-byte output buffer) fills after a
// few hundred; every answer after that is dropped and counted, the control says so
// once, and the text after the requests still reaches the screen. Nothing is raised
// into the message loop (there it became a message box per request).
TEST_F(VT100ComPortReports, AnswersThatCannotGoOutAreDroppedAndTheTextGoesOn) {
    auto uart = std::make_shared<test::SimulatedUart>();
    test::InstrumentedComPort port(nullptr);
    port.UseLine(uart);
    port.SetComNumber(3);
    port.SetAutoOpen(false);
    port.SetOutSize(1024);
    port.SetSWFlowOptions(swfBoth);
    TAdTerminal term;
    TAdVT100Emulator emu;
    term.SetComPort(&port);
    term.SetEmulator(&emu);
    term.SetWindowHost(std::make_unique<THeadlessWindowHost>(640, 384, 8, 16));
    term.RefreshTimer()->SetEnabled(false);
    std::vector<std::string> told;
    term.OnAnswersDropped = [&](TComponent*, const std::string& reason) { told.push_back(reason); };
    port.SetOpen(true);
    PumpMessagesUntil([&] { return term.Attached(); }, 5000);
    ASSERT_TRUE(term.Attached());
    uart->SetTransmitQueueSize(16);
    uart->HoldOutput(true);  // XOFF from the far end

    constexpr int kRequests = 400;  // 2,400 bytes of answers
    std::string requests;
    for (int i = 0; i < kRequests; ++i) requests += "\033[6n";
    uart->Receive(requests + "after the requests");
    auto row1 = [&] {
        const TAdTerminalBuffer& b = *emu.Buffer();
        std::string row(reinterpret_cast<const char*>(b.RowChars(1)), 80);
        return row.substr(0, row.find_last_not_of(' ') + 1);
    };
    EXPECT_TRUE(PumpMessagesUntil([&] { return row1() == "after the requests"; }, 5000)) << row1();
    EXPECT_GT(term.DroppedAnswers(), 0u);
    EXPECT_LT(term.DroppedAnswers(), static_cast<std::uint64_t>(kRequests));
    // Once for a run of drops, not once per request. The output thread may still
    // move a piece of the ring into the transmitter's 16-byte queue while the answers
    // come, and an answer that then fits ends a run: that can happen a time or two.
    ASSERT_GE(told.size(), 1u);
    EXPECT_LE(told.size(), 3u);
    EXPECT_FALSE(told[0].empty());
    const std::size_t runsTold = told.size();
    EXPECT_TRUE(backend_->Messages.empty());  // no message box

    // The far end lets go: what was queued goes out whole, answers go out again, and a
    // later run of drops is told again.
    uart->HoldOutput(false);
    const std::size_t queued = (kRequests - term.DroppedAnswers()) * 6;
    EXPECT_TRUE(uart->WaitSent(queued));
    EXPECT_EQ(uart->TakeSent().size() % 6, 0u);  // no answer went out in part
    uart->Receive("\033[5n!");
    EXPECT_TRUE(PumpMessagesUntil([&] { return row1() == "after the requests!"; }, 5000));
    EXPECT_TRUE(uart->WaitSent(queued + 4));
    EXPECT_EQ(uart->TakeSent(), "\033[0n");
    uart->HoldOutput(true);
    uart->Receive(requests);
    EXPECT_TRUE(PumpMessagesUntil([&] { return told.size() == runsTold + 1; }, 5000));
    uart->HoldOutput(false);
    port.SetOpen(false);
}

}  // namespace
}  // namespace velmora
