// The dispatcher and the com port on a simulated UART: what a pseudo-terminal cannot
// show - bytes handed out in pieces, modem lines, line errors and breaks, a
// transmitter with a rate, hang-ups.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "comm/AdExcept.h"
#include "tests/comm/ComPortFixture.h"
#include "tests/comm/DispatcherProbe.h"

namespace velmora::test {
namespace {

constexpr std::uint32_t kOptions = poDtrOn | poRtsOn;

// A dispatcher with its threads on a fresh simulated line, a recording handler taking
// every announced byte, and the avail threshold at 1.
struct SimulatedPort {
    std::shared_ptr<SimulatedUart> uart = std::make_shared<SimulatedUart>();
    ProbeDispatcher d{true, uart};
    RecordingHandler handler{d};

    explicit SimulatedPort(std::uint32_t outSize = 4096) {
        d.AddMethodHandler(handler.Event());
        EXPECT_EQ(0, d.StartPort("/sim/ttyS0", 9600, NOPARITY, 8, 1, 4096, outSize, kOptions));
        d.SetAvailThreshold(1);
    }
    ~SimulatedPort() { StopAndWait(d); }
};

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 23);
    return s;
}

TEST(SimulatedLine, BytesArrivingInPiecesAndBurstsComeThroughInOrder) {
    SimulatedPort p;
    p.uart->SetReadPiece(100);  // each read hands out at most 100 bytes
    const std::string data = Pattern(20000);
    // Bursts larger than the receive ring, at different moments.
    p.uart->Receive(std::string_view(data).substr(0, 9000));
    ASSERT_TRUE(p.handler.WaitData(9000));
    p.uart->Receive(std::string_view(data).substr(9000, 1));
    p.uart->Receive(std::string_view(data).substr(9001, 10999));
    ASSERT_TRUE(p.handler.WaitData(data.size()));
    EXPECT_EQ(p.handler.Data(), data);
}

TEST(SimulatedLine, ASmallArrivalCostsOneReadNotOneMoreThatFindsNothing) {
    SimulatedPort p;
    p.uart->SetReadPiece(100);
    // Whole pieces: the pass reads on until a read comes back short.
    const std::string data = Pattern(1300);
    p.uart->Receive(std::string_view(data).substr(0, 1000));
    ASSERT_TRUE(p.handler.WaitData(1000));
    // Short pieces, one arrival at a time: the short read tells the driver is empty.
    const std::uint32_t reads = p.uart->ReadCalls();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < 30; ++i) {
        p.uart->Receive(std::string_view(data).substr(1000 + i * 10, 10));
        ASSERT_TRUE(p.handler.WaitData(1000 + (i + 1) * 10));
    }
    // The 50 ms poll may look once after activity, finding nothing; never per arrival.
    const auto polls = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count() /
                       50;
    EXPECT_LE(p.uart->ReadCalls() - reads, 30u + static_cast<std::uint32_t>(polls) + 1u);
    EXPECT_EQ(p.handler.Data(), data.substr(0, 1300));
}

TEST(SimulatedLine, LineErrorsAndBreaksReachTheTakeCalls) {
    SimulatedPort p;
    p.uart->InjectLineErrors(CE_RXPARITY);
    ASSERT_TRUE(WaitFor([&] { return p.d.LineErrors.load() != 0; }));
    EXPECT_EQ(3u, p.d.TakeLineError());
    EXPECT_EQ(0u, p.d.TakeLineError());

    // Overrun and break together: the overrun first, then the break, which stays
    // until it is taken.
    p.uart->InjectLineErrors(CE_OVERRUN | CE_BREAK);
    ASSERT_TRUE(WaitFor([&] { return (p.d.LineErrors.load() & 0x12) == 0x12; }));
    EXPECT_EQ(2u, p.d.TakeLineError());
    EXPECT_EQ(9u, p.d.TakeLineError());
    EXPECT_TRUE(p.d.TakeLineBreak());
    EXPECT_FALSE(p.d.TakeLineBreak());
}

TEST(SimulatedLine, OutputLeavesAtTheLineRate) {
    SimulatedPort p(8192);
    p.uart->SetOutputRate(4000);
    const std::string data = Pattern(2000);
    ASSERT_EQ(0, p.d.SendBytes(data.data(), static_cast<std::uint32_t>(data.size())));
    // Half a second of sending: not all of it can have gone at once.
    EXPECT_GT(p.d.OutputCount() + p.uart->PendingTransmit(), 0u);
    ASSERT_TRUE(p.uart->WaitSent(data.size()));
    EXPECT_EQ(p.uart->Sent(), data);
    EXPECT_TRUE(WaitFor([&] { return p.d.OutputCount() == 0; }));
}

TEST(SimulatedLine, ModemLineChangesSetLevelsAndChangeBits) {
    SimulatedPort p;
    p.uart->SetModemLines(MS_CTS_ON | MS_RLSD_ON);
    // CTS (0x10) and DCD (0x80) on, each with its change bit (0x01, 0x08).
    EXPECT_TRUE(WaitFor([&] { return p.d.ReadModemStatus(0xFF) == 0x99; }));
    EXPECT_EQ(0x99, p.d.ReadModemStatus(0xF0));  // read and clear the change bits
    EXPECT_EQ(0x90, p.d.ReadModemStatus(0xFF));
}

TEST(SimulatedLine, AHangUpEndsTheEventWait) {
    SimulatedPort p;
    ASSERT_NE(p.d.ComThread.load(), nullptr);
    p.uart->HangUp();
    EXPECT_TRUE(WaitFor([&] { return p.d.ComThread.load() == nullptr; }));
}

// ---- The com port on the simulated line ----------------------------------------------

class SimulatedComPort : public ComPortFixture {
  protected:
    SimulatedComPort() {
        port.UseLine(uart);
        port.SetComNumber(3);
        port.SetAutoOpen(false);
        port.SetBaud(9600);
    }
    std::shared_ptr<SimulatedUart> uart = std::make_shared<SimulatedUart>();
    InstrumentedComPort port;
};

TEST_F(SimulatedComPort, LineErrorAndModemTriggersFireTheirEvents) {
    std::vector<std::pair<std::uint16_t, bool>> lineErrors;
    int modemChanges = 0;
    port.SetOnTriggerLineError([&](TComponent*, std::uint16_t error, bool lineBreak) {
        lineErrors.push_back({error, lineBreak});
    });
    port.SetOnTriggerModemStatus([&](TComponent*) { ++modemChanges; });
    port.SetOpen(true);
    TApdBaseDispatcher* d = port.ActiveDispatcher();
    ASSERT_NE(d, nullptr);
    constexpr std::uint32_t kLineHandle = (1u << 3) | StatusKindLine;
    constexpr std::uint32_t kModemHandle = (2u << 3) | StatusKindModem;
    d->AddStatusTrigger({kLineHandle, StatusKindLine, 0x1F, true, false});
    // Fires when CTS (watched: high byte) differs from off (the low byte).
    d->AddStatusTrigger({kModemHandle, StatusKindModem, 0x1000, true, false});

    uart->InjectLineErrors(CE_FRAME);
    ASSERT_TRUE(WaitFor([&] { return !lineErrors.empty(); }));
    EXPECT_EQ(lineErrors[0], (std::pair<std::uint16_t, bool>{4, false}));

    uart->SetModemLines(MS_CTS_ON);
    EXPECT_TRUE(WaitFor([&] { return modemChanges == 1; }));

    // A break alone: error 0 with the break flag. (A line trigger that fired holds
    // the errors it saw as its value, so a new one watches for the break.)
    d->AddStatusTrigger({kLineHandle + 8, StatusKindLine, 0x1F, true, false});
    uart->InjectLineErrors(CE_BREAK);
    ASSERT_TRUE(WaitFor([&] { return lineErrors.size() == 2; }));
    EXPECT_EQ(lineErrors[1], (std::pair<std::uint16_t, bool>{0, true}));
    port.SetOpen(false);
    // A notification on its way to the window defers the close a little.
    EXPECT_TRUE(WaitFor([&] { return port.State() == cpsClosed; }));
    ExpectNothingLeft(port);
}

TEST_F(SimulatedComPort, ClosingAndReopeningFindsTheSameLine) {
    port.SetOpen(true);
    port.SendString("one");
    ASSERT_TRUE(uart->WaitSent(3));
    port.SetOpen(false);
    EXPECT_FALSE(uart->IsOpen());
    port.SetOpen(true);
    EXPECT_EQ(2, uart->Opens());
    port.SendString("two");
    ASSERT_TRUE(uart->WaitSent(6));
    EXPECT_EQ(uart->Sent(), "onetwo");
}

}  // namespace
}  // namespace velmora::test
