// Faults of the dispatcher that only a line with modem lines, error counters, a
// transmitter with a rate and hang-ups shows, each on the simulated UART: the race on
// the error counters, change bits and device events lost between passes, line errors
// lost between read and clear, a purge released by the wrong thread, hang-ups and
// failed reads nobody heard of, unread bytes never announced again, a stop that waits
// out the poll, a line change and a close that wait without bound or drop output.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/SystemError.h"
#include "tests/comm/DispatcherProbe.h"

namespace velmora::test {
namespace {

constexpr std::uint32_t kOptions = poDtrOn | poRtsOn;

struct SimulatedPort {
    std::shared_ptr<SimulatedUart> uart = std::make_shared<SimulatedUart>();
    ProbeDispatcher d{true, uart};
    RecordingHandler handler{d};

    explicit SimulatedPort(std::uint32_t baud = 9600, std::uint32_t outSize = 4096,
                           DWORD pollMs = 50) {
        d.DispatchPollMs = pollMs;
        d.AddMethodHandler(handler.Event());
        EXPECT_EQ(0, d.StartPort("/sim/ttyS0", baud, NOPARITY, 8, 1, 4096, outSize, kOptions));
        d.SetAvailThreshold(1);
    }
    ~SimulatedPort() { StopAndWait(d); }

    // Waits until the dispatch thread has made at least n more passes (each pass
    // begins with a device read).
    bool WaitPasses(std::uint32_t n) {
        const std::uint32_t from = uart->ReadCalls();
        return WaitFor([&] { return uart->ReadCalls() >= from + n; });
    }
    std::uint32_t DeviceLostNotes() {
        std::uint32_t n = 0;
        for (const auto& note : handler.Notes()) n += note.Msg == WM_TRIGGERDEVICELOST;
        return n;
    }
};

double MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// ---- Line errors -------------------------------------------------------------------

// The device reports the errors since the last look, so two looks that overlap
// attribute one error twice or not at all. Here the owner's sends and the dispatch
// thread's reads look at once; the simulated line counts overlaps, and under
// ThreadSanitizer an unserialised look is a reported race.
TEST(DispatcherFaults, ErrorLooksFromSendingAndReceivingAreSerialised) {
    SimulatedPort p;
    std::atomic<bool> stop{false};
    std::thread line([&] {
        for (int i = 0; !stop; ++i) {
            p.uart->Receive("r");
            if (i % 8 == 0) p.uart->InjectLineErrors(CE_FRAME);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(0, p.d.SendBytes("s", 1));
        p.d.OutputCount();
    }
    stop = true;
    line.join();
    EXPECT_EQ(0u, p.uart->ErrorReadOverlaps());
}

// A break stays pending until TakeLineBreak, so every TakeLineError here reads a
// non-zero word and clears the error bits. A parity error the dispatch thread adds
// between that read and the clear must not be cleared unreported: each one set has
// to come out as kind 3.
TEST(DispatcherFaults, TakeLineErrorNeverClearsABitItDidNotReport) {
    ProbeDispatcher d(false);
    d.LineErrors = leBreak;
    constexpr int kRounds = 3000;
    std::atomic<bool> done{false};
    std::thread parities([&] {
        for (int i = 0; i < kRounds; ++i) {
            d.LineErrors.fetch_or(leParity);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while ((d.LineErrors.load() & leParity) != 0 &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        done = true;
    });
    int reported = 0;
    while (!done || (d.LineErrors.load() & leParity) != 0) reported += d.TakeLineError() == 3;
    parities.join();
    EXPECT_EQ(kRounds, reported);
    EXPECT_TRUE(d.TakeLineBreak());
}

// ---- Modem status and device events ----------------------------------------------

TEST(DispatcherFaults, ALevelSeenBeforeItsEventKeepsItsChangeBit) {
    SimulatedPort p;
    // The new CTS level is readable at once; the driver reports the change later.
    p.uart->SetModemLines(MS_CTS_ON, false);
    ASSERT_TRUE(p.WaitPasses(2));  // passes have read the new level meanwhile
    const std::uint32_t handed = p.uart->EventsHanded();
    p.uart->ReportLineEvents();
    ASSERT_TRUE(WaitFor([&] { return p.uart->EventsHanded() > handed; }));
    ASSERT_TRUE(p.WaitPasses(2));
    EXPECT_EQ(0x11, p.d.ReadModemStatus(0xFF) & 0x11);
}

TEST(DispatcherFaults, PulsesShorterThanAPollSetTheirChangeBits) {
    SimulatedPort p;
    p.uart->PulseModemLines(MS_CTS_ON | MS_RLSD_ON);
    EXPECT_TRUE(WaitFor([&] { return (p.d.ReadModemStatus(0xFF) & 0x09) == 0x09; }, 2000));
    EXPECT_EQ(0, p.d.ReadModemStatus(0xF0) & 0xF0);  // the levels never changed
    EXPECT_EQ(0, p.d.ReadModemStatus(0xFF) & 0x0F);  // read and cleared
}

// Two device events while the dispatch thread is busy in a pass: the second must not
// replace the first before a pass has taken it.
TEST(DispatcherFaults, DeviceEventsDuringALongPassAreAllTaken) {
    SimulatedPort p;
    ASSERT_TRUE(p.WaitPasses(2));  // an idle pass has ended since the last event
    p.uart->StallNextRead();
    ASSERT_TRUE(WaitFor([&] { return p.uart->ReadStalled(); }));
    const std::uint32_t handed = p.uart->EventsHanded();
    p.uart->PulseModemLines(MS_CTS_ON);
    ASSERT_TRUE(WaitFor([&] { return p.uart->EventsHanded() == handed + 1; }));
    p.uart->PulseModemLines(MS_DSR_ON);
    ASSERT_TRUE(WaitFor([&] { return p.uart->EventsHanded() == handed + 2; }));
    p.uart->ReleaseRead();
    EXPECT_TRUE(WaitFor([&] { return (p.d.ReadModemStatus(0xFF) & 0x03) == 0x03; }, 2000));
}

// ---- The purge's handshake --------------------------------------------------------

// A purge waits for the output thread to give its write up. Another thread's signal
// (here the com thread ending on a hang-up) must not end that wait.
TEST(DispatcherFaults, APurgeWaitsForTheOutputThreadAlone) {
    SimulatedPort p;
    p.uart->HoldOutput(true);
    p.uart->StickPendingWrites(true);
    p.uart->SetTransmitQueueSize(4);
    ASSERT_EQ(0, p.d.SendBytes("0123456789", 10));
    ASSERT_TRUE(WaitFor([&] { return p.uart->PendingTransmit() == 4; }));  // a write pends

    std::atomic<bool> purged{false};
    const std::uint32_t aborts = p.uart->AbortCalls();
    std::thread purge([&] {
        p.d.DiscardOutput();
        purged = true;
    });
    // The purge has asked the write to give way and now waits for the answer.
    ASSERT_TRUE(WaitFor([&] { return p.uart->AbortCalls() > aborts; }));
    p.uart->HangUp();
    ASSERT_TRUE(WaitFor([&] { return p.d.ComThread.load() == nullptr; }));
    EXPECT_FALSE(WaitFor([&] { return purged.load(); }, 300));
    p.uart->StickPendingWrites(false);  // now the write gives way to the purge
    EXPECT_TRUE(WaitFor([&] { return purged.load(); }));
    purge.join();
    EXPECT_EQ(0u, p.d.OutputCount());
}

// ---- Device loss ----------------------------------------------------------------

TEST(DispatcherFaults, AHangUpIsReportedOnceAndWritesFail) {
    SimulatedPort p;
    p.uart->HangUp();
    ASSERT_TRUE(WaitFor([&] { return p.DeviceLostNotes() == 1; }));
    ASSERT_TRUE(p.WaitPasses(3));
    EXPECT_EQ(1u, p.DeviceLostNotes());
    const auto notes = p.handler.Notes();
    const auto lost = std::find_if(notes.begin(), notes.end(),
                                   [](const auto& n) { return n.Msg == WM_TRIGGERDEVICELOST; });
    ASSERT_NE(lost, notes.end());
    EXPECT_EQ(ERROR_DEVICE_NOT_CONNECTED, lost->WParam);
    EXPECT_EQ(ERROR_DEVICE_NOT_CONNECTED, p.d.DeviceLost());
    EXPECT_EQ(-static_cast<int>(ERROR_DEVICE_NOT_CONNECTED), p.d.SendBytes("x", 1));
}

TEST(DispatcherFaults, AFailedReadIsLoggedAndReportedAsTheDeviceError) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("dispatcher-faults-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string log = (dir / "read.log").string();
    {
        SimulatedPort p;
        p.d.StartDispatchLog(10000);
        p.uart->FailNextRead(ERROR_GEN_FAILURE);
        ASSERT_TRUE(WaitFor([&] { return p.DeviceLostNotes() == 1; }));
        EXPECT_EQ(ERROR_GEN_FAILURE, p.d.DeviceLost());
        ASSERT_EQ(0, p.d.WriteLogFile(log, false, true, false));
    }
    std::string text;
    {
        // Closed before the folder goes: an open file cannot be removed everywhere.
        std::ifstream in(log);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(dir);
    // An entry of the error type with the error number (31) as its data.
    EXPECT_NE(text.find("0000001F"), std::string::npos) << text;
}

// ---- Announcements --------------------------------------------------------------

TEST(DispatcherFaults, BytesAHandlerLeftAreAnnouncedOnTheNextPass) {
    SimulatedPort p;
    int calls = 0;
    p.handler.Take = [&](UINT msg, WPARAM n) -> std::uint32_t {
        if (msg != WM_TRIGGERAVAIL) return 0;
        return ++calls == 1 ? 3 : static_cast<std::uint32_t>(n);
    };
    p.uart->Receive("abcde");
    ASSERT_TRUE(p.handler.WaitNotes(2, 2000));  // no new byte arrives meanwhile
    const auto notes = p.handler.Notes();
    EXPECT_EQ(5u, notes[0].WParam);
    EXPECT_EQ(2u, notes[1].WParam);
    EXPECT_EQ("abcde", p.handler.Data());
}

// ---- Stopping, line changes, closing ------------------------------------------------

// The stop wakes the dispatch thread's poll instead of waiting it out; with a poll of
// a minute the difference cannot be missed.
TEST(DispatcherFaults, StoppingWakesTheDispatchThreadsPoll) {
    SimulatedPort p(9600, 4096, 60000);
    p.d.DispatchStopTicks = 200;  // 11 s per wait: far beyond the bound below
    // A pass for an arrival; afterwards the thread sits in its minute-long poll.
    p.uart->Receive("x");
    ASSERT_TRUE(p.handler.WaitData(1));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(StopAndWait(p.d));
    EXPECT_LT(MsSince(t0), 3000.0);
}

TEST(DispatcherFaults, ALineChangeWaitsBoundedlyForAStoppedTransmitter) {
    SimulatedPort p(9600, 1024);
    p.uart->HoldOutput(true);  // as if the far end had sent XOFF
    p.uart->SetTransmitQueueSize(16);
    const std::string block(1024, 'q');
    ASSERT_EQ(0, p.d.SendBytes(block.data(), 1024));
    ASSERT_GT(p.d.OutputCount(), 0u);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, p.d.ConfigureLine(57600, 5, 9, 3));
    EXPECT_LT(MsSince(t0), 2000.0);  // unbounded, this took more than 10 s
    EXPECT_EQ(57600u, p.uart->LastState().BaudRate);

    // Rates below 50 are refused, and leave the line (and later waits) as they were.
    for (std::uint32_t baud : {1u, 49u}) {
        SCOPED_TRACE(baud);
        EXPECT_EQ(-static_cast<int>(ERROR_INVALID_PARAMETER), p.d.ConfigureLine(baud, 5, 9, 3));
        EXPECT_EQ(57600u, p.uart->LastState().BaudRate);
    }
    EXPECT_EQ(0, p.d.ConfigureLine(50, 5, 9, 3));
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, p.d.ConfigureLine(9600, 5, 9, 3));
    EXPECT_LT(MsSince(t1), 2000.0);  // 18 characters at 50 baud would be 3.6 s
}

TEST(DispatcherFaults, StoppingSendsWhatWasQueuedFirst) {
    SimulatedPort p(19200, 8192);
    p.uart->SetOutputRate(1920);  // the line's own rate
    const std::string data(1000, 'b');
    ASSERT_EQ(0, p.d.SendBytes(data.data(), 1000));
    EXPECT_TRUE(StopAndWait(p.d));
    EXPECT_EQ(data, p.uart->Sent());
}

TEST(DispatcherFaults, StoppingDoesNotWaitForOutputStoppedByFlowControl) {
    SimulatedPort p(19200, 8192);
    p.uart->HoldOutput(true);
    const std::string data(1000, 'c');
    ASSERT_EQ(0, p.d.SendBytes(data.data(), 1000));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(StopAndWait(p.d));
    // The bound for 1000 bytes at 19200 baud would be about 1 s; stopped output is
    // given up long before.
    EXPECT_LT(MsSince(t0), 900.0);
    EXPECT_EQ("", p.uart->Sent());
}

}  // namespace
}  // namespace velmora::test
