// The Windows serial backend on Wine COM ports whose far end is a Linux pty
// (tests/support/wine/wine-ports.py).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/SerialDevice.h"
#include "platform/SystemError.h"
#include "support/VirtualSerialPort.h"

namespace velmora {
namespace {

using test::VirtualSerialPort;
using test::VirtualSerialPorts;

// Zero-wait reads until count bytes came or two seconds passed.
std::string ReadFor(SerialDevice& device, std::size_t count) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        char buffer[256];
        DWORD n = 0;
        if (!device.Read(buffer, sizeof buffer, n)) break;
        got.append(buffer, n);
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
}

class SerialWin32Test : public ::testing::Test {
  protected:
    VirtualSerialPorts ports_;
};

TEST_F(SerialWin32Test, OpeningFailsWithTheSystemsReasons) {
    SerialDevice device;
    // COM9 is linked to a path that does not exist; COM0 is no port at all.
    EXPECT_FALSE(device.Open(9));
    const std::uint32_t missing = GetLastError();
    // Windows says "file not found" for a port it does not have; Wine, for a link
    // to nowhere, may say "path not found".
    EXPECT_TRUE(missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) << missing;
    EXPECT_FALSE(device.Open(0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    VirtualSerialPort& com3 = ports_.Add(3);
    ASSERT_TRUE(device.Open(com3.Name())) << GetLastError();
    EXPECT_EQ(device.Path(), "\\\\.\\COM3");
    // A second open in this process; Wine lets one from another process through,
    // Windows does not.
    SerialDevice second;
    EXPECT_FALSE(second.Open(3));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(device.Open(3));  // already open
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(device.Close());
    EXPECT_TRUE(second.Open(3)) << GetLastError();
}

TEST_F(SerialWin32Test, TheControlBlockReachesTheDriverAndComesBack) {
    ports_.Add(4);
    SerialDevice device;
    ASSERT_TRUE(device.Open(4));
    DeviceControlBlock block;
    block.BaudRate = 19200;
    block.Flags = WithRtsControl(block.Flags | dcbOutX | dcbInX, RTS_CONTROL_ENABLE);
    block.XonChar = 0x01;
    block.XoffChar = 0x02;
    ASSERT_TRUE(device.SetState(block)) << GetLastError();
    DeviceControlBlock back;
    ASSERT_TRUE(device.GetState(back));
    EXPECT_EQ(back.BaudRate, 19200u);
    EXPECT_TRUE(back.Flags & dcbOutX);
    EXPECT_TRUE(back.Flags & dcbInX);
    EXPECT_EQ(back.XonChar, 0x01);
    EXPECT_EQ(back.XoffChar, 0x02);
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.Parity, NOPARITY);

    // Out of range: refused before the driver sees it, the line stays as it was.
    DeviceControlBlock bad[3];
    bad[0].ByteSize = 9;
    bad[1].Parity = 7;
    bad[2].StopBits = 3;
    for (const DeviceControlBlock& b : bad) {
        EXPECT_FALSE(device.SetState(b));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    ASSERT_TRUE(device.GetState(back));
    EXPECT_EQ(back.BaudRate, 19200u);
    EXPECT_FALSE(device.SetupQueues(0, 1024));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(device.SetupQueues(1024, 1024)) << GetLastError();
}

TEST_F(SerialWin32Test, BytesGoBothWaysAndAPurgeDropsWhatWaits) {
    VirtualSerialPort& com5 = ports_.Add(5);
    SerialDevice device;
    ASSERT_TRUE(device.Open(5));
    ASSERT_TRUE(device.SetState(DeviceControlBlock{}));

    DWORD written = 0;
    const std::string hello = "hello\r\n";
    if (!device.Write(hello.data(), static_cast<DWORD>(hello.size()), written)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_TRUE(device.WaitWriteDone(written));
    }
    EXPECT_EQ(written, hello.size());
    EXPECT_EQ(com5.Read(hello.size()), hello);

    ASSERT_TRUE(com5.Write("world"));
    EXPECT_EQ(ReadFor(device, 5), "world");
    DWORD nothing = 99;
    char byte;
    EXPECT_TRUE(device.Read(&byte, 1, nothing));  // zero-wait: empty is not an error
    EXPECT_EQ(nothing, 0u);

    ASSERT_TRUE(com5.Write("stale"));
    // The bytes are in the driver once its queue count says so.
    CommStatus status;
    DWORD errors = 0;
    for (int i = 0; i < 200 && status.InQueue < 5; ++i) {
        ASSERT_TRUE(device.ClearError(errors, status));
        if (status.InQueue < 5) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(status.InQueue, 5u);
    ASSERT_TRUE(device.Purge(PURGE_RXABORT | PURGE_RXCLEAR));
    EXPECT_EQ(ReadFor(device, 1), "");
}

TEST_F(SerialWin32Test, AWaitForEventsEndsOnANewMaskAndOnClose) {
    ports_.Add(6);
    SerialDevice device;
    ASSERT_TRUE(device.Open(6));
    DWORD events = 0;
    EXPECT_FALSE(device.WaitEvent(events));  // no mask yet
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Only modem-line events: nothing on a pty ever sets them, so the wait blocks
    // until it is ended.
    ASSERT_TRUE(device.SetMask(EV_CTS | EV_DSR));
    std::atomic<int> outcome{-1};
    std::atomic<std::uint32_t> error{0};
    std::thread waiter([&] {
        DWORD got = 0xFFFF;
        const bool ok = device.WaitEvent(got);
        error = GetLastError();
        outcome = ok ? static_cast<int>(got) : -2;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(outcome, -1);
    ASSERT_TRUE(device.SetMask(0));
    waiter.join();
    EXPECT_EQ(outcome, 0);  // ended with no event

    ASSERT_TRUE(device.SetMask(EV_CTS | EV_DSR));
    outcome = -1;
    std::thread closed([&] {
        DWORD got = 0;
        const bool ok = device.WaitEvent(got);
        error = GetLastError();
        outcome = ok ? static_cast<int>(got) : -2;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(device.Close());
    closed.join();
    EXPECT_EQ(outcome, -2);
    EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
    EXPECT_FALSE(device.Read(&events, 1, events));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SerialWin32Test, LineEscapesAndModemStatusWorkWithoutModemLines) {
    ports_.Add(7);
    SerialDevice device;
    ASSERT_TRUE(device.Open(7));
    // A pty has no modem lines: Wine's driver refuses them, and the device answers
    // as Windows does for a port whose lines are all off.
    for (DWORD code : {SETRTS, CLRRTS, SETDTR, CLRDTR, SETBREAK, CLRBREAK})
        EXPECT_TRUE(device.Escape(code)) << code;
    EXPECT_FALSE(device.Escape(77));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DWORD status = 0xFF;
    EXPECT_TRUE(device.GetModemStatus(status));
    EXPECT_EQ(status & ~(MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON), 0u);
}

}  // namespace
}  // namespace velmora
