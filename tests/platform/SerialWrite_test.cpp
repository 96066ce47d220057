// Writes that pend while the far end does not read, their completion and their
// abandonment by a purge; purges of input; escapes, errors and modem status where
// the driver has no modem lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>

#include "platform/SerialDevice.h"
#include "platform/SystemError.h"
#include "support/VirtualSerialPort.h"

namespace velmora {
namespace {

struct WriteResult {
    bool ok = false;
    DWORD written = 0;
    std::uint32_t error = 0;
};

class SerialWriteTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(device_.Open(6)) << GetLastError(); }

    // Starts a write far bigger than a pty holds; it must pend.
    void StartBlockedWrite() {
        big_.resize(1 << 20);
        for (std::size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>(i * 7 + i / 251);
        DWORD written = 0;
        ASSERT_FALSE(device_.Write(big_.data(), static_cast<DWORD>(big_.size()), written));
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_LT(written, big_.size());
        firstPart_ = written;
    }

    std::future<WriteResult> WaitOnThread() {
        return std::async(std::launch::async, [this] {
            WriteResult r;
            r.ok = device_.WaitWriteDone(r.written);
            r.error = GetLastError();
            return r;
        });
    }

    test::VirtualSerialPorts ports_;
    test::VirtualSerialPort& com6_ = ports_.Add(6);
    SerialDevice device_;
    std::string big_;
    DWORD firstPart_ = 0;
};

TEST_F(SerialWriteTest, ShortWriteGoesAtOnce) {
    DWORD written = 0;
    ASSERT_TRUE(device_.Write("ping\r\n", 6, written));
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(com6_.Read(6), "ping\r\n");  // raw: no CR/LF translation
    // Nothing pending: the wait returns at once.
    EXPECT_TRUE(device_.WaitWriteDone(written));
    EXPECT_EQ(written, 0u);
}

TEST_F(SerialWriteTest, PendingWriteCompletesWhenTheFarEndReads) {
    StartBlockedWrite();
    auto wait = WaitOnThread();
    const std::string got = com6_.Read(big_.size(), 5000);
    const WriteResult r = wait.get();
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.written, big_.size());
    ASSERT_EQ(got.size(), big_.size());
    // Every byte once, in order.
    const auto mismatch = std::mismatch(got.begin(), got.end(), big_.begin());
    EXPECT_EQ(mismatch.first - got.begin(), static_cast<std::ptrdiff_t>(got.size()));
}

TEST_F(SerialWriteTest, PurgeAbandonsThePendingWrite) {
    StartBlockedWrite();
    auto wait = WaitOnThread();
    ASSERT_EQ(wait.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_TRUE(device_.Purge(PURGE_TXABORT | PURGE_TXCLEAR));
    const WriteResult r = wait.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ERROR_OPERATION_ABORTED);
    EXPECT_GE(r.written, firstPart_);
    EXPECT_LT(r.written, big_.size());
    // (What the pty had already passed to the far end stays there: its transmit
    // queue cannot be seen apart from the far end's input.)
    const std::string arrived = com6_.ReadAvailable();
    EXPECT_LE(arrived.size(), r.written);

    // The abort belonged to that write only.
    DWORD written = 0;
    ASSERT_TRUE(device_.Write("next", 4, written));
    EXPECT_EQ(com6_.Read(4), "next");
}

TEST_F(SerialWriteTest, AbortWriteAndCloseEndThePendingWrite) {
    device_.AbortWrite();  // nothing pending: no effect on what follows
    StartBlockedWrite();
    auto wait = WaitOnThread();
    device_.AbortWrite();
    WriteResult r = wait.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ERROR_OPERATION_ABORTED);

    com6_.ReadAvailable();
    StartBlockedWrite();
    wait = WaitOnThread();
    ASSERT_EQ(wait.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_TRUE(device_.Close());
    r = wait.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ERROR_OPERATION_ABORTED);
}

TEST_F(SerialWriteTest, HangUpEndsThePendingWrite) {
    StartBlockedWrite();
    auto wait = WaitOnThread();
    com6_.HangUp();
    const WriteResult r = wait.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(SerialWriteTest, ReceivePurgeAndCounts) {
    ASSERT_TRUE(com6_.Write("0123456789"));
    DWORD events = 0;
    ASSERT_TRUE(device_.SetMask(EV_RXCHAR));
    DWORD errors = 1;
    CommStatus status;
    do {
        ASSERT_TRUE(device_.WaitEvent(events));
        ASSERT_TRUE(device_.ClearError(errors, status));
    } while (status.InQueue < 10);
    EXPECT_EQ(status.InQueue, 10u);
    EXPECT_EQ(status.OutQueue, 0u);
    EXPECT_EQ(errors, 0u);  // a pty has no line errors to report

    ASSERT_TRUE(device_.Purge(PURGE_RXABORT | PURGE_RXCLEAR));
    char buffer[16];
    DWORD n = 99;
    ASSERT_TRUE(device_.Read(buffer, sizeof buffer, n));
    EXPECT_EQ(n, 0u);  // empty: zero bytes, not a failure
    ASSERT_TRUE(device_.ClearError(errors, status));
    EXPECT_EQ(status.InQueue, 0u);

    EXPECT_FALSE(device_.Purge(0x10));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SerialWriteTest, EscapesAndModemStatusWithoutModemLines) {
    for (DWORD code : {SETRTS, CLRRTS, SETDTR, CLRDTR, SETBREAK, CLRBREAK}) {
        EXPECT_TRUE(device_.Escape(code)) << code << ": " << GetLastError();
    }
    EXPECT_FALSE(device_.Escape(7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DWORD status = 0xFF;
    ASSERT_TRUE(device_.GetModemStatus(status));
    EXPECT_EQ(status, 0u);

    // SETXOFF holds our output as if the peer had sent XOFF; SETXON lets it go.
    ASSERT_TRUE(device_.Escape(SETXOFF));
    DWORD written = 0;
    ASSERT_FALSE(device_.Write("held", 4, written));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(written, 0u);
    ASSERT_TRUE(device_.Escape(SETXON));
    EXPECT_TRUE(device_.WaitWriteDone(written));
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(com6_.Read(4), "held");
}

TEST_F(SerialWriteTest, TransmitDoneOnAnEmptyQueue) {
    DWORD written = 0;
    ASSERT_TRUE(device_.Write("x", 1, written));
    EXPECT_TRUE(device_.WaitTransmitDone());
}

}  // namespace
}  // namespace velmora
