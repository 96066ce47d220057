// Faults of the com port found by driving it the way a program and the window do:
// a device that hangs up, a write right after a reopen, a close right after a write,
// line changes while output is stopped, values the device refuses, and a deferred
// close that spins. On the simulated UART, and on pseudo-terminals where the fault
// showed there.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "comm/AdExcept.h"
#include "platform/SystemError.h"
#include "tests/comm/ComPortFixture.h"
#include "tests/comm/DispatcherProbe.h"

namespace velmora::test {
namespace {

double MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

class ComPortFaults : public ComPortFixture {
  protected:
    ComPortFaults() {
        port.SetComNumber(3);
        port.SetAutoOpen(false);
        port.SetBaud(9600);
    }
    void OnSimulatedLine() { port.UseLine(uart); }

    std::shared_ptr<SimulatedUart> uart = std::make_shared<SimulatedUart>();
    InstrumentedComPort port;
};

// ---- Hang-up ------------------------------------------------------------------------

// What a program (and the window) sees when the device goes away: OnDeviceLost once,
// on the component's thread, with the system's reason; the port stays open until it
// is closed, and writes raise instead of vanishing.
void ExpectHangUpReported(InstrumentedComPort& port, const std::function<void()>& hangUp,
                          std::uint32_t reason) {
    std::vector<std::uint32_t> lost;
    std::thread::id thread;
    std::vector<std::uint16_t> triggers;
    port.SetOnDeviceLost([&](TComponent* cp, std::uint32_t code) {
        EXPECT_EQ(cp, &port);
        lost.push_back(code);
        thread = std::this_thread::get_id();
    });
    port.SetOnTrigger([&](TComponent*, std::uint16_t msg, std::uint16_t, std::uint16_t) {
        triggers.push_back(msg);
    });
    port.SetOpen(true);
    port.SendString("before");
    hangUp();
    ASSERT_TRUE(WaitFor([&] { return !lost.empty(); }));
    EXPECT_FALSE(WaitFor([&] { return lost.size() > 1; }, 300));  // once per loss
    EXPECT_EQ(lost, std::vector<std::uint32_t>{reason});
    EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_NE(std::find(triggers.begin(), triggers.end(), WM_TRIGGERDEVICELOST), triggers.end());
    EXPECT_EQ(port.State(), cpsOpen);
    try {
        port.SendString("after");
        ADD_FAILURE() << "a write to a device that is gone succeeded";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, static_cast<std::int32_t>(reason));
    }
    port.SetOpen(false);
    ASSERT_TRUE(WaitFor([&] { return port.State() == cpsClosed; }));
    ComPortFixture::ExpectNothingLeft(port);
}

TEST_F(ComPortFaults, AHangUpIsReportedAndLaterWritesRaise) {
    OnSimulatedLine();
    ExpectHangUpReported(
        port, [&] { uart->HangUp(); }, ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(ComPortFaults, TheFarEndOfAPseudoTerminalClosingIsReported) {
    ExpectHangUpReported(
        port, [&] { com3_.HangUp(); }, VirtualSerialPort::HangUpError());
}

// ---- Writes around a close ------------------------------------------------------

// The window changing ports: Open := False; Open := True; SendString, while the
// dispatch thread is inside a notification to the hidden window, which defers the
// close and marks the reopen. The write goes to the reopened port.
TEST_F(ComPortFaults, AWriteRightAfterADeferredReopenReachesTheNewPort) {
    OnSimulatedLine();
    port.SetOnTriggerAvail([](TComponent*, std::uint16_t) {});
    port.SetOpen(true);
    TApdBaseDispatcher* d = port.ActiveDispatcher();
    uart->Receive("incoming");
    // The dispatch thread now waits for this thread to answer its notification.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!d->InDispatch && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(d->InDispatch);

    port.SetOpen(false);
    port.SetOpen(true);
    port.SendString("AT\r");
    EXPECT_EQ(port.State(), cpsOpen);
    EXPECT_EQ(2, uart->Opens());
    EXPECT_TRUE(uart->WaitSent(3));
    EXPECT_EQ(uart->Sent(), "AT\r");
}

// Without a reopen to wait for, a write while closing raises.
TEST_F(ComPortFaults, AWriteWhileClosingWithoutAReopenRaises) {
    OnSimulatedLine();
    bool raised = false;
    port.SetOnTriggerAvail([&](TComponent*, std::uint16_t) {
        if (port.State() != cpsOpen) return;
        port.SetOpen(false);  // deferred: we are inside the notification
        try {
            port.SendString("lost?");
        } catch (const ECommNotOpen&) {
            raised = true;
        }
    });
    port.SetOpen(true);
    uart->Receive("x");
    ASSERT_TRUE(WaitFor([&] { return port.State() == cpsClosed; }));
    EXPECT_TRUE(raised);
}

// SendString then Open := False: the far end gets what was sent. Several rounds,
// because a purge racing the output thread lost it about every other time.
TEST_F(ComPortFaults, ClosingRightAfterAWriteSendsItFirst) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        port.SetOpen(true);
        port.SendString("BYE\r\n");
        port.SetOpen(false);
        EXPECT_EQ("BYE\r\n", com3_.Read(5, 2000));
        com3_.ReadAvailable();
    }
}

TEST_F(ComPortFaults, ClosingRightAfterALargeWriteSendsAllOfIt) {
    port.SetOutSize(32768);
    const std::string data = [] {
        std::string s(32768, '\0');
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
        return s;
    }();
    std::string got;
    std::thread reader([&] { got = com3_.Read(data.size(), 5000); });
    port.SetOpen(true);
    port.SendString(data);
    port.SetOpen(false);
    reader.join();
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
}

// ---- Line changes ---------------------------------------------------------------------

TEST_F(ComPortFaults, ALineChangeWithOutputStoppedReturnsPromptly) {
    OnSimulatedLine();
    port.SetOutSize(1024);
    port.SetOpen(true);
    uart->HoldOutput(true);  // XOFF from the far end
    uart->SetTransmitQueueSize(16);
    port.SendString(std::string(1024, 'z'));  // the ring is full
    const auto t0 = std::chrono::steady_clock::now();
    port.SetBaud(57600);
    EXPECT_LT(MsSince(t0), 2000.0);  // it took 11 s
    EXPECT_EQ(57600u, uart->LastState().BaudRate);
    port.SetOpen(false);
}

// A value the device refuses raises, and the property keeps the last good value, so
// the next change is not refused for it. Values no line can carry are refused the
// same way whether the port is open or closed: stored while closed, the property
// would disagree with every line it is later opened on.
TEST_F(ComPortFaults, ARefusedLineValueIsNotKept) {
    OnSimulatedLine();
    struct Case {
        const char* name;
        bool refusedWhenClosed;  // impossible for any line, not just this device
        std::function<void()> set;
    };
    const Case cases[] = {
        {"baud 1", false, [&] { port.SetBaud(1); }},
        {"baud 49", false, [&] { port.SetBaud(49); }},
        {"baud 0", true, [&] { port.SetBaud(0); }},
        {"baud -9600", true, [&] { port.SetBaud(-9600); }},
        {"4 data bits", true, [&] { port.SetDataBits(4); }},
        {"9 data bits", true, [&] { port.SetDataBits(9); }},
        {"parity 5", true, [&] { port.SetParity(static_cast<TParity>(5)); }},
        {"parity 7", true, [&] { port.SetParity(static_cast<TParity>(7)); }},
        {"0 stop bits", true, [&] { port.SetStopBits(0); }},
        {"3 stop bits", true, [&] { port.SetStopBits(3); }},
    };
    auto expectRefused = [&](const Case& c) {
        try {
            c.set();
            ADD_FAILURE() << "accepted";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, static_cast<std::int32_t>(ERROR_INVALID_PARAMETER));
        }
        EXPECT_EQ(port.Baud(), 9600);
        EXPECT_EQ(port.DataBits(), 8);
        EXPECT_EQ(port.Parity(), pNone);
        EXPECT_EQ(port.StopBits(), 1);
    };
    for (const Case& c : cases) {
        if (!c.refusedWhenClosed) continue;
        SCOPED_TRACE(std::string(c.name) + ", closed");
        expectRefused(c);
    }
    port.SetOpen(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", open");
        expectRefused(c);
    }
    // An impossible value never reached the line (a rate of 0 would hang it up).
    EXPECT_NE(0u, uart->LastState().BaudRate);
    port.SetBaud(19200);  // not refused for an earlier value
    EXPECT_EQ(19200u, uart->LastState().BaudRate);
    EXPECT_EQ(8, uart->LastState().ByteSize);
    port.SetOpen(false);
}

// The window's open sequence: flow control chosen first (its thresholds taken from
// the input size then), the input size set to 1,024 after. The thresholds follow the
// new size, and the port opens with flow control on.
TEST_F(ComPortFaults, FlowControlChosenBeforeASmallerInputSizeStillOpens) {
    OnSimulatedLine();
    for (const bool hardware : {false, true}) {
        SCOPED_TRACE(hardware ? "RTS/CTS" : "XON/XOFF");
        if (hardware) {
            port.SetSWFlowOptions(swfNone);
            port.SetHWFlowOptions(THWFlowOptionSet{hwfUseRTS, hwfRequireCTS});
        } else {
            port.SetSWFlowOptions(swfBoth);
        }
        port.SetInSize(1024);
        port.SetOpen(true);
        EXPECT_TRUE(port.Open());
        EXPECT_LE(port.BufferFull(), 1024);
        EXPECT_LE(port.BufferResume(), port.BufferFull());
        port.SetOpen(false);
        port.SetHWFlowOptions(THWFlowOptionSet{});
        port.SetInSize(4096);
    }
}

// ---- The deferred close ----------------------------------------------------------------

// While a deferred close waits for the dispatcher's threads, the hidden window looks
// again now and then, not in a loop of messages posted to itself.
TEST_F(ComPortFaults, ADeferredCloseWaitsWithoutSpinning) {
    OnSimulatedLine();
    int looks = 0;
    bool closed = false;
    port.SetOnTrigger([&](TComponent*, std::uint16_t msg, std::uint16_t, std::uint16_t) {
        looks += msg == WM_PORTCLOSING;
    });
    port.SetOnTriggerAvail([&](TComponent*, std::uint16_t) {
        if (closed) return;
        closed = true;
        port.SetOpen(false);
    });
    port.SetOpen(true);
    port.Layer()->HoldThreadsAtEnd();
    uart->Receive("x");
    ASSERT_TRUE(WaitFor([&] { return closed; }));
    const int before = looks;
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(port.State(), cpsClosing);
    EXPECT_LE(looks - before, 300 / 10 + 5);
}

}  // namespace
}  // namespace velmora::test
