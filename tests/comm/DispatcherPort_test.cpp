// The dispatcher on real pseudo-terminals: opening, line settings, data both ways,
// closing (also from inside a handler), hang-ups, purges, and the stop's hazards.
#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "comm/AwWin32.h"
#include "platform/SystemError.h"
#include "support/VirtualSerialPort.h"
#include "tests/comm/DispatcherProbe.h"

namespace velmora::test {
namespace {

constexpr std::uint32_t kOptions = poDtrOn | poRtsOn;

// The line speed as the far end sees it.
unsigned MasterSpeed(int fd) {
    termios2 t{};
    ioctl(fd, TCGETS2, &t);
    return t.c_ospeed;
}

TEST(DispatcherPort, OpensConfiguresMovesDataBothWaysAndCloses) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(3);
    ProbeDispatcher d;
    d.DeviceName = "COM3";
    RecordingHandler handler(d);
    d.AddMethodHandler(handler.Event());

    ASSERT_EQ(0, d.StartPort(com.Name(), 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
    EXPECT_TRUE(d.ThreadsStarted);
    EXPECT_EQ(3, d.RunningThreads());
    EXPECT_EQ(9600u, MasterSpeed(com.MasterFd()));
    d.SetAvailThreshold(1);

    EXPECT_EQ(0, d.ConfigureLine(19200, 5, 9, 3));  // keep parity, data and stop bits
    EXPECT_EQ(19200u, MasterSpeed(com.MasterFd()));
    std::uint32_t baud, parity, stopBits, dataBits;
    d.QueryLine(baud, parity, stopBits, dataBits);
    EXPECT_EQ(19200u, baud);
    EXPECT_EQ(1u, stopBits);
    EXPECT_EQ(8u, dataBits);

    ASSERT_EQ(0, d.SendBytes("hello", 5));
    EXPECT_EQ("hello", com.Read(5));

    ASSERT_TRUE(com.Write("world"));
    ASSERT_TRUE(handler.WaitData(5));
    EXPECT_EQ("world", handler.Data());
    EXPECT_EQ(WM_TRIGGERAVAIL, handler.Notes().front().Msg);
    EXPECT_EQ(d.DispatcherIndex,
              HiWord(static_cast<std::uintptr_t>(handler.Notes().front().LParam)));
    EXPECT_EQ(0u, d.InputCount());

    ASSERT_TRUE(StopAndWait(d));
    EXPECT_LT(d.DeviceHandle, 0);
    EXPECT_FALSE(d.HasRings());
    EXPECT_FALSE(d.EventsMade());
}

TEST(DispatcherPort, MissingDeviceGivesFileNotFoundAndLeavesNothing) {
    VirtualSerialPorts ports;  // every COM port leads nowhere
    ProbeDispatcher d;
    EXPECT_EQ(-2, d.StartPort("\\\\.\\COM7", 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
    EXPECT_FALSE(d.HasRings());
    EXPECT_FALSE(d.EventsMade());
    EXPECT_FALSE(d.ThreadsStarted);
    EXPECT_LT(d.DeviceHandle, 0);
}

TEST(DispatcherPort, PortHeldByAnotherOpenGivesAccessDenied) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(4);
    // Held by another dispatcher, and by a plain open of the device: refused either
    // way, also for root (the tests run as root on CI).
    ProbeDispatcher first;
    ASSERT_EQ(0, first.StartPort(com.Name(), 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
    ProbeDispatcher second;
    EXPECT_EQ(-5, second.StartPort(com.Name(), 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
    EXPECT_FALSE(second.HasRings());
    ASSERT_TRUE(StopAndWait(first));

    SerialDevice holder;
    ASSERT_TRUE(holder.Open(com.Name()));
    ProbeDispatcher third;
    EXPECT_EQ(-5, third.StartPort(com.Name(), 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
    holder.Close();
    EXPECT_EQ(0, third.StartPort(com.Name(), 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
}

TEST(DispatcherPort, ADeviceOpenedElsewhereIsTakenOver) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(17);
    {
        TApdTAPI32Dispatcher none(nullptr, nullptr);
        EXPECT_EQ(errCommNotOpen, none.StartPort("", 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
    }
    auto device = std::make_unique<SerialDevice>();
    ASSERT_TRUE(device->Open(com.Name()));
    TApdTAPI32Dispatcher d(nullptr, std::move(device));
    ASSERT_EQ(0, d.StartPort("", 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
    ASSERT_EQ(0, d.SendBytes("tapi", 4));
    EXPECT_EQ("tapi", com.Read(4));
    EXPECT_TRUE(StopAndWait(d));
}

TEST(DispatcherPort, HangUpEndsTheComThreadAndNothingSpins) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(5);
    ProbeDispatcher d;
    ASSERT_EQ(0, d.StartPort(com.Name(), 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
    com.HangUp();
    ASSERT_TRUE(WaitFor([&] { return d.ComThread.load() == nullptr; }));
    EXPECT_EQ(2, d.RunningThreads());  // dispatch and output threads go on
    EXPECT_LT(CoreShareOver(500), 0.02);
    // The loss is known, and a write says so instead of vanishing.
    EXPECT_EQ(ERROR_DEVICE_NOT_CONNECTED, d.DeviceLost());
    EXPECT_EQ(-static_cast<int>(ERROR_DEVICE_NOT_CONNECTED), d.SendBytes("x", 1));
    EXPECT_TRUE(StopAndWait(d));
}

TEST(DispatcherPort, BytesNobodyTakesFillTheRingWithoutSpinning) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(6);
    ProbeDispatcher d;
    RecordingHandler handler(d);
    handler.Take = [](UINT, WPARAM) { return 0u; };
    d.AddMethodHandler(handler.Event());
    ASSERT_EQ(0, d.StartPort(com.Name(), 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
    d.SetAvailThreshold(1);
    ASSERT_TRUE(com.Write(std::string(20000, 'z'), 5000));
    ASSERT_TRUE(WaitFor([&] {
        const auto notes = handler.Notes();
        return !notes.empty() && notes.back().WParam == DispatchBufferSize;
    }));
    EXPECT_TRUE(d.DispatchFullNow());
    EXPECT_EQ(DispatchBufferSize, d.InputCount());
    const std::size_t notes = handler.Notes().size();
    EXPECT_LT(CoreShareOver(500), 0.02);
    // What is left unread is announced again once per dispatch pass (every 50 ms
    // without device events), not in a loop.
    const std::size_t again = handler.Notes().size() - notes;
    EXPECT_GE(again, 1u);
    EXPECT_LE(again, 500u / 50u + 2u);

    // A reader makes room: the rest comes in.
    std::string got(DispatchBufferSize, '\0');
    ASSERT_EQ(static_cast<int>(DispatchBufferSize), d.ReceiveBytes(got.data(), DispatchBufferSize));
    ASSERT_TRUE(WaitFor([&] { return d.DispatchFullNow(); }));
    EXPECT_TRUE(StopAndWait(d));
}

TEST(DispatcherPort, PurgeAbandonsAPendingWriteAndEmptiesTheRing) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(8);
    ProbeDispatcher d;
    constexpr std::uint32_t kRing = 1 << 20;
    ASSERT_EQ(0, d.StartPort(com.Name(), 115200, NOPARITY, 8, 1, 4096, kRing, kOptions));
    // The far end reads nothing, so the pseudo-terminal fills and the write pends.
    const std::string block(kRing / 2, 'p');
    ASSERT_EQ(0, d.SendBytes(block.data(), static_cast<std::uint32_t>(block.size())));
    // The output thread has begun: bytes wait at the far end, and the rest of the run
    // is pending (the ring gives up a run only when its write completes).
    ASSERT_TRUE(WaitFor([&] {
        pollfd p{com.MasterFd(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }));
    ASSERT_EQ(block.size(), d.OutputCount());

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, d.DiscardOutput());
    const auto took = std::chrono::steady_clock::now() - t0;
    // The output thread acknowledges at once; only a missed hand-over would reach
    // the purge's 5000 ms wait.
    EXPECT_LT(took, std::chrono::milliseconds(4500));
    EXPECT_EQ(0u, d.OutputCount());
    EXPECT_EQ(kRing, d.OutputRoom());

    // The output thread still works: what was queued before the purge never follows.
    com.ReadAvailable();
    ASSERT_EQ(0, d.SendBytes("END", 3));
    std::string tail;
    ASSERT_TRUE(WaitFor([&] {
        tail += com.ReadAvailable();
        return tail.size() >= 3 && tail.substr(tail.size() - 3) == "END";
    }));
    EXPECT_LT(tail.size(), block.size());
    EXPECT_TRUE(StopAndWait(d));
}

TEST(DispatcherPort, ClosingFromInsideAHandlerDefersTheFree) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(9);
    auto* d = new ProbeDispatcher;
    RecordingHandler closer(*d);
    RecordingHandler second(*d);
    closer.After = [&](UINT, WPARAM) { d->StopPort(); };
    d->AddMethodHandler(closer.Event());
    d->AddMethodHandler(second.Event());
    ASSERT_EQ(0, d->StartPort(com.Name(), 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
    d->SetAvailThreshold(1);
    ASSERT_TRUE(com.Write("bye"));
    ASSERT_TRUE(closer.WaitNotes(1));
    // The owner frees the dispatcher once ThreadsStarted is false.
    ASSERT_TRUE(WaitFor([&] { return !d->ThreadsStarted; }));
    EXPECT_TRUE(d->ClosePending);
    EXPECT_EQ(0, d->RunningThreads());
    EXPECT_FALSE(d->HasRings());
    EXPECT_TRUE(second.Notes().empty());  // no further handler of that notification ran
    EXPECT_LT(d->DeviceHandle, 0);
    delete d;
}

TEST(DispatcherPort, AnExceptionInAHandlerIsReportedOnceAndTheThreadCountedOut) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(10);
    ProbeDispatcher d;
    RecordingHandler handler(d);
    handler.Take = [](UINT, WPARAM) { return 0u; };
    handler.After = [](UINT, WPARAM) { throw std::runtime_error("handler broke"); };
    d.AddMethodHandler(handler.Event());
    ASSERT_EQ(0, d.StartPort(com.Name(), 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
    d.SetAvailThreshold(1);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(com.Write("abc"));
    ASSERT_TRUE(WaitFor([&] { return d.DispThread.load() == nullptr; }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("handler broke"));
    EXPECT_EQ(err.find("handler broke"), err.rfind("handler broke"));
    EXPECT_EQ(2, d.RunningThreads());
    EXPECT_FALSE(d.InDispatch);
    // The cut-short notification left no shared read behind: a reader takes the bytes.
    char buf[3];
    EXPECT_EQ(3, d.ReceiveBytes(buf, 3));
    EXPECT_EQ(0u, d.InputCount());
    EXPECT_TRUE(StopAndWait(d));
}

TEST(DispatcherPort, StoppingWhileTheDispatchThreadIsBusyLetsItFinishItsPass) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(11);
    // The dispatch thread is kept in its passes, all of which take GeneralLock (logging
    // every read, modem status, a status trigger), while the owner stops the port. No
    // handler is registered, so the stop is never deferred: the owner's stop must see
    // the thread finish its pass, not give up on it after its waits.
    for (int round = 0; round < 5; ++round) {
        ProbeDispatcher d;
        ASSERT_EQ(0, d.StartPort(com.Name(), 115200, NOPARITY, 8, 1, 4096, 1024, kOptions));
        d.StartDispatchLog(1 << 16);
        d.AddStatusTrigger({0x13, StatusKindOutputFree, 0, true, false});
        std::atomic<bool> running{true};
        std::thread feeder([&] {
            // One write per wake-up, so the loop also ends once the port is closed.
            const std::string chunk(4096, 'f');
            while (running) {
                pollfd p{com.MasterFd(), POLLOUT, 0};
                if (::poll(&p, 1, 10) > 0 && (p.revents & POLLOUT))
                    (void)!::write(com.MasterFd(), chunk.data(), chunk.size());
            }
        });
        std::atomic<std::uint32_t> taken{0};
        std::thread reader([&] {
            char buf[DispatchBufferSize];
            while (running) {
                const std::uint32_t n = d.InputCount();
                if (n > 0 && d.ReceiveBytes(buf, n) > 0) taken += n;
                std::this_thread::yield();
            }
        });
        ASSERT_TRUE(WaitFor([&] { return taken > 3 * DispatchBufferSize; }));
        // A stop that gave up on the thread would return with it still counted in.
        d.StopPort();
        EXPECT_FALSE(d.ThreadsStarted);
        EXPECT_EQ(0, d.RunningThreads());
        running = false;
        feeder.join();
        reader.join();
        com.ReadAvailable();
    }
}

TEST(DispatcherPort, ADispatchThreadTheStopGaveUpOnNeverTouchesFreedState) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(12);
    auto* d = new ProbeDispatcher;
    d->DispatchStopTicks = 1;
    Event entered(true);
    Event release(true);
    std::atomic<int> lateRead{0};
    std::atomic<std::uint32_t> lateCount{99};
    RecordingHandler stuck(*d);
    stuck.Take = [](UINT, WPARAM) { return 0u; };
    stuck.After = [&](UINT, WPARAM) {
        entered.Set();
        release.Wait(INFINITE);
        char buf[3];
        lateRead = d->ReceiveBytes(buf, 3);
        lateCount = d->InputCount();
    };
    d->AddMethodHandler(stuck.Event());
    ASSERT_EQ(0, d->StartPort(com.Name(), 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
    d->SetAvailThreshold(1);
    ASSERT_TRUE(com.Write("abc"));
    ASSERT_TRUE(entered.Wait(5000));

    d->StopPort();  // inside a notification: deferred
    EXPECT_TRUE(d->ClosePending);
    d->ReleaseBuffers();  // what the destructor does then: the stop gives up on the thread
    EXPECT_EQ(1, d->RunningThreads());
    EXPECT_FALSE(d->HasRings());

    release.Set();
    ASSERT_TRUE(WaitFor([&] { return d->RunningThreads() == 0; }));
    EXPECT_EQ(errBufferIsEmpty, lateRead.load());
    EXPECT_EQ(0u, lateCount.load());
    delete d;
}

TEST(DispatcherPort, TheDestructorWaitsForAThreadStillInAHandler) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(13);
    auto* d = new ProbeDispatcher;
    d->DispatchStopTicks = 1;
    Event entered(true);
    Event release(true);
    RecordingHandler stuck(*d);
    stuck.After = [&](UINT, WPARAM) {
        entered.Set();
        release.Wait(INFINITE);
        d->InputCount();  // still a live dispatcher
    };
    d->AddMethodHandler(stuck.Event());
    ASSERT_EQ(0, d->StartPort(com.Name(), 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
    d->SetAvailThreshold(1);
    ASSERT_TRUE(com.Write("x"));
    ASSERT_TRUE(entered.Wait(5000));
    d->StopPort();
    std::atomic<bool> deleted{false};
    std::thread owner([&] {
        delete d;
        deleted = true;
    });
    release.Set();
    owner.join();
    EXPECT_TRUE(deleted);
}

}  // namespace
}  // namespace velmora::test
