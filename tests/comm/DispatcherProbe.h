// Test helpers for the dispatcher: a dispatcher whose inner state tests may look at
// (optionally without its threads, so ring operations can be driven step by step), a
// recording method handler, and waiting for a condition.
#pragma once

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/AwWin32.h"
#include "platform/Messages.h"
#include "support/SimulatedUart.h"

namespace velmora::test {

class ProbeDispatcher : public TApdWin32Dispatcher {
  public:
    // threads false: StartPort opens and configures but starts no thread; the test then
    // calls FillDispatchBuffer, the scans and DrainOutputRing itself.
    // uart: the line the port opens (any name then does); none: the named device.
    explicit ProbeDispatcher(bool threads = true, std::shared_ptr<SimulatedUart> uart = nullptr)
        : TApdWin32Dispatcher(nullptr), threads_(threads), uart_(std::move(uart)) {}
    // The most derived class stops the port first, while its overrides still stand.
    ~ProbeDispatcher() override { ShutDown(); }

    void StartDispatcher() override {
        if (threads_) TApdWin32Dispatcher::StartDispatcher();
    }
    std::unique_ptr<SerialDevice> NewDevice() override {
        return uart_ ? uart_->NewDevice() : TApdWin32Dispatcher::NewDevice();
    }

    int WriteDeviceState(const DeviceControlBlock& block) override {
        ++StateWrites;
        LastWritten = block;
        return TApdWin32Dispatcher::WriteDeviceState(block);
    }
    std::atomic<int> StateWrites{0};
    DeviceControlBlock LastWritten{};

    using TApdBaseDispatcher::AvailThreshold;
    using TApdBaseDispatcher::ComThread;
    using TApdBaseDispatcher::DispatchHead;
    using TApdBaseDispatcher::DispatchLock;
    using TApdBaseDispatcher::DispatchPollMs;
    using TApdBaseDispatcher::DispatchStopTicks;
    using TApdBaseDispatcher::DispatchTail;
    using TApdBaseDispatcher::DispThread;
    using TApdBaseDispatcher::FillDispatchBuffer;
    using TApdBaseDispatcher::GeneralLock;
    using TApdBaseDispatcher::LineErrors;
    using TApdBaseDispatcher::OutputHead;
    using TApdBaseDispatcher::OutputLock;
    using TApdBaseDispatcher::OutputRing;
    using TApdBaseDispatcher::OutputTail;
    using TApdBaseDispatcher::OutThread;
    using TApdBaseDispatcher::ReleaseBuffers;
    using TApdBaseDispatcher::StartTime;
    using TApdWin32Dispatcher::DrainOutputRing;

    bool DispatchFullNow() {
        CriticalSectionGuard g(DispatchLock);
        return DispatchFull;
    }
    bool OutputFullNow() {
        CriticalSectionGuard g(OutputLock);
        return OutputFull;
    }
    bool HasRings() {
        CriticalSectionGuard d(DispatchLock);
        CriticalSectionGuard o(OutputLock);
        return DispatchBuffer != nullptr || OutputRing != nullptr;
    }
    bool EventsMade() {
        return ComEventReady.IsMade() || DispatchDone.IsMade() || ThreadAck.IsMade() ||
               OutputWaiting.IsMade() || WriteDone.IsMade() || OutputFlush.IsMade();
    }
    void SetLastBaud(std::uint32_t baud) {
        CriticalSectionGuard g(GeneralLock);
        LastBaud = baud;
    }

  private:
    bool threads_;
    std::shared_ptr<SimulatedUart> uart_;
};

// Waits, handling the calling thread's window messages, until pred() holds or
// timeoutMs passes; returns pred(). The condition is usually changed by another
// thread without any message, so it is looked at again every 2 ms.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        PumpMessagesUntil(pred, 2);
    }
    return true;
}

// CPU seconds used by the whole process so far.
inline double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Share of one core the process uses over the next ms milliseconds.
inline double CoreShareOver(int ms) {
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return (ProcessCpuSeconds() - cpu0) / wall;
}

// Stops the port the way its owner does: a stop that came while a notification was
// being delivered finishes on the dispatch thread, and the owner waits for it.
inline bool StopAndWait(TApdBaseDispatcher& d) {
    d.StopPort();
    return WaitFor([&] { return !d.ThreadsStarted && d.RunningThreads() == 0; });
}

// A method handler that records every notification and, for received-data
// notifications, takes as many bytes as Take says (all announced by default).
class RecordingHandler {
  public:
    struct Note {
        UINT Msg;
        WPARAM WParam;
        LPARAM LParam;
    };

    explicit RecordingHandler(TApdBaseDispatcher& d) : d_(d) {}

    // How many of the announced count to take; called on the dispatch thread.
    std::function<std::uint32_t(UINT msg, WPARAM announced)> Take = [](UINT msg, WPARAM n) {
        return msg == WM_TRIGGERAVAIL ? static_cast<std::uint32_t>(n) : 0u;
    };
    // Runs after the bytes were taken, still inside the notification.
    std::function<void(UINT msg, WPARAM wParam)> After;

    TApdNotifyEvent Event() { return MakeNotifyEvent<&RecordingHandler::Handle>(this); }

    void Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
        const std::uint32_t n = Take ? Take(msg, wParam) : 0;
        std::string bytes(n, '\0');
        const int got = n > 0 ? d_.ReceiveBytes(bytes.data(), n) : 0;
        {
            std::lock_guard lock(mutex_);
            notes_.push_back({msg, wParam, lParam});
            if (got > 0) data_.append(bytes, 0, static_cast<std::size_t>(got));
            results_.push_back(got);
        }
        cv_.notify_all();
        if (After) After(msg, wParam);
    }

    bool WaitNotes(std::size_t count, int timeoutMs = 5000) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return notes_.size() >= count; });
    }
    bool WaitData(std::size_t count, int timeoutMs = 5000) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return data_.size() >= count; });
    }
    std::vector<Note> Notes() {
        std::lock_guard lock(mutex_);
        return notes_;
    }
    std::string Data() {
        std::lock_guard lock(mutex_);
        return data_;
    }
    std::vector<int> Results() {
        std::lock_guard lock(mutex_);
        return results_;
    }

  private:
    TApdBaseDispatcher& d_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Note> notes_;
    std::vector<int> results_;
    std::string data_;
};

}  // namespace velmora::test
