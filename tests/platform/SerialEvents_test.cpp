// The device event wait on pseudo-terminals: received data, the mask kick, close,
// and a hang-up that fails the wait once and never spins.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/SerialDevice.h"
#include "platform/SystemError.h"
#include "support/VirtualSerialPort.h"

namespace velmora {
namespace {

struct WaitResult {
    bool ok = false;
    DWORD events = 0;
    std::uint32_t error = 0;
    double cpuSeconds = 0;  // CPU time the waiting thread used
};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// WaitEvent on a thread of its own, as the com thread does.
std::future<WaitResult> WaitOnThread(SerialDevice& device) {
    return std::async(std::launch::async, [&device] {
        WaitResult r;
        const double start = ThreadCpuSeconds();
        r.ok = device.WaitEvent(r.events);
        r.error = GetLastError();
        r.cpuSeconds = ThreadCpuSeconds() - start;
        return r;
    });
}

// Whether the wait is still blocked after a while: the interval is only the window
// in which a spinning wait would burn CPU, never a condition of the result.
bool StillWaiting(std::future<WaitResult>& wait) {
    return wait.wait_for(std::chrono::milliseconds(150)) == std::future_status::timeout;
}

std::string ReadAll(SerialDevice& device) {
    std::string got;
    char buffer[4096];
    DWORD n = 0;
    while (device.Read(buffer, sizeof buffer, n) && n > 0) got.append(buffer, n);
    return got;
}

class SerialEventsTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(device_.Open(4)) << GetLastError();
        ASSERT_TRUE(
            device_.SetMask(EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_BREAK | EV_ERR | EV_RING));
    }

    test::VirtualSerialPorts ports_;
    test::VirtualSerialPort& com4_ = ports_.Add(4);
    SerialDevice device_;
};

TEST_F(SerialEventsTest, DataWakesTheWaitAndIsRead) {
    auto wait = WaitOnThread(device_);
    ASSERT_TRUE(com4_.Write("hello"));
    const WaitResult r = wait.get();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.events, EV_RXCHAR);
    EXPECT_EQ(ReadAll(device_), "hello");

    // Data that comes between two waits is reported by the next one.
    ASSERT_TRUE(com4_.Write("again"));
    DWORD events = 0;
    ASSERT_TRUE(device_.WaitEvent(events));
    EXPECT_EQ(events, EV_RXCHAR);
    EXPECT_EQ(ReadAll(device_), "again");
}

TEST_F(SerialEventsTest, SettingTheMaskEndsAPendingWait) {
    auto wait = WaitOnThread(device_);
    ASSERT_TRUE(StillWaiting(wait));
    ASSERT_TRUE(device_.SetMask(0));
    const WaitResult r = wait.get();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.events, 0u);

    // With nothing asked for there is nothing to wait for.
    DWORD events = 1;
    EXPECT_FALSE(device_.WaitEvent(events));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A kick with no wait pending does not end the next wait early.
    ASSERT_TRUE(device_.SetMask(EV_RXCHAR));
    wait = WaitOnThread(device_);
    ASSERT_TRUE(StillWaiting(wait));
    ASSERT_TRUE(com4_.Write("x"));
    EXPECT_EQ(wait.get().events, EV_RXCHAR);
}

TEST_F(SerialEventsTest, CloseEndsAPendingWait) {
    auto wait = WaitOnThread(device_);
    ASSERT_TRUE(StillWaiting(wait));
    ASSERT_TRUE(device_.Close());
    const WaitResult r = wait.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ERROR_OPERATION_ABORTED);
}

TEST_F(SerialEventsTest, UnreadDataRaisesOneEventAndNoSpin) {
    // Nobody reads: the driver's queue stays full, which a level-triggered wait
    // would report again and again.
    ASSERT_TRUE(com4_.Write(std::string(3000, 'a')));
    // The bytes reach the driver's queue in a few bursts, one event each.
    DWORD events = 0;
    DWORD errors = 0;
    CommStatus status;
    do {
        ASSERT_TRUE(device_.WaitEvent(events));
        EXPECT_EQ(events, EV_RXCHAR);
        ASSERT_TRUE(device_.ClearError(errors, status));
    } while (status.InQueue < 3000);
    // All there: the next wait has nothing to report. (The wake-up of the last burst
    // may trail its bytes by a moment; a wait it ends is simply repeated.)
    WaitResult r;
    for (int tries = 0; tries < 3; ++tries) {
        auto wait = WaitOnThread(device_);
        const bool blocked = StillWaiting(wait);
        ASSERT_TRUE(device_.SetMask(EV_RXCHAR));
        r = wait.get();
        if (blocked) break;
    }
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.events, 0u);
    EXPECT_LT(r.cpuSeconds, 0.05);
    EXPECT_EQ(ReadAll(device_).size(), 3000u);
}

TEST_F(SerialEventsTest, HangUpFailsTheWaitOnceWithoutSpinning) {
    auto wait = WaitOnThread(device_);
    ASSERT_TRUE(StillWaiting(wait));
    com4_.HangUp();
    WaitResult r = wait.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ERROR_DEVICE_NOT_CONNECTED);

    // The hang-up stays signalled on the tty; the next wait must not see it again
    // nor spin on it. It ends only when told to.
    wait = WaitOnThread(device_);
    ASSERT_TRUE(StillWaiting(wait));
    ASSERT_TRUE(device_.SetMask(EV_RXCHAR));
    r = wait.get();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.events, 0u);
    EXPECT_LT(r.cpuSeconds, 0.05);

    char byte;
    DWORD n = 0;
    EXPECT_FALSE(device_.Read(&byte, 1, n));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(SerialEventsTest, HangUpBetweenWaitsIsReportedByTheNextWait) {
    // (A pty drops what it still held when its master closes, as an unplugged
    // adapter does, so there is nothing left to read here.)
    ASSERT_TRUE(com4_.Write("lost"));
    com4_.HangUp();
    DWORD events = 0;
    EXPECT_FALSE(device_.WaitEvent(events));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    char byte;
    DWORD n = 0;
    EXPECT_FALSE(device_.Read(&byte, 1, n));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

}  // namespace
}  // namespace velmora
