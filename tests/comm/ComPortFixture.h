// Shared pieces of the com port tests: virtual ports, a headless application backend,
// a private current directory for trace and log files, and a user window that records
// what it is told.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "comm/AdPort.h"
#include "comm/AwUser.h"
#include "comm/AwWin32.h"
#include "platform/Application.h"
#include "platform/Messages.h"
#include "platform/SerialDevice.h"
#include "platform/Sync.h"
#include "support/SimulatedUart.h"
#include "support/VirtualSerialPort.h"

namespace velmora::test {

// A window of the test's own class that records every message it gets.
class RecordingWindow {
  public:
    RecordingWindow() {
        RegisterWindowClass("ComPortTestUser");  // false when already registered
        handle_ = CreateWindow("ComPortTestUser", [this](HWND, UINT msg, WPARAM, LPARAM) {
            if (msg != WM_DESTROY) messages.push_back(msg);
            return LRESULT{0};
        });
    }
    ~RecordingWindow() { DestroyWindow(handle_); }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;
    HWND Handle() const { return handle_; }
    std::vector<UINT> messages;

  private:
    HWND handle_ = 0;
};

// The serial device layer, with two things a pseudo-terminal cannot show: the line
// block as last accepted by the device (a pty always frames CS8 without parity), and a
// break on the line (a pty has no line errors).
class InstrumentedDispatcher : public TApdWin32Dispatcher {
  public:
    // uart: the line the port opens instead of the named device.
    explicit InstrumentedDispatcher(TComponent* owner,
                                    std::shared_ptr<SimulatedUart> uart = nullptr)
        : TApdWin32Dispatcher(owner), uart_(std::move(uart)) {}
    // The threads call the overrides below: they end before this layer goes.
    ~InstrumentedDispatcher() override {
        releaseGate_.Set();
        ShutDown();
    }

    // A dispatch thread that ends after a close keeps the dispatcher's threads counted
    // as running until this layer is destroyed, so a deferred close stays pending.
    void HoldThreadsAtEnd() { holdAtEnd_ = true; }
    void ReleaseBuffers() override {
        if (holdAtEnd_ && std::this_thread::get_id() != owner_) releaseGate_.Wait(10000);
        TApdWin32Dispatcher::ReleaseBuffers();
    }

    int WriteDeviceState(const DeviceControlBlock& block) override {
        const int r = TApdWin32Dispatcher::WriteDeviceState(block);
        if (r == 0) {
            std::lock_guard lock(mutex_);
            written_ = block;
        }
        return r;
    }
    DeviceControlBlock LastWritten() {
        std::lock_guard lock(mutex_);
        return written_;
    }

    // The next device event (com thread) also reports a break, and the next error
    // read (dispatch thread) the break bit.
    void InjectBreak() { breakEvent_ = breakError_ = true; }
    bool WaitDeviceEvent(DWORD& mask) override {
        const bool ok = TApdWin32Dispatcher::WaitDeviceEvent(mask);
        if (ok && breakEvent_.exchange(false)) mask |= EV_BREAK;
        return ok;
    }
    std::uint32_t ReadDeviceErrors(CommStatus& status) override {
        std::uint32_t errors = TApdWin32Dispatcher::ReadDeviceErrors(status);
        if (breakError_.exchange(false)) errors |= CE_BREAK;
        return errors;
    }
    std::unique_ptr<SerialDevice> NewDevice() override {
        return uart_ ? uart_->NewDevice() : TApdWin32Dispatcher::NewDevice();
    }
    using TApdWin32Dispatcher::DispatchPollMs;

  private:
    std::shared_ptr<SimulatedUart> uart_;
    const std::thread::id owner_ = std::this_thread::get_id();
    std::atomic<bool> holdAtEnd_{false};
    Event releaseGate_{true};
    std::mutex mutex_;
    DeviceControlBlock written_{};
    std::atomic<bool> breakEvent_{false};
    std::atomic<bool> breakError_{false};
};

// A com port whose device layer is the instrumented one.
class InstrumentedComPort : public TApdComPort {
  public:
    using TApdComPort::TApdComPort;
    InstrumentedDispatcher* Layer() {
        return dynamic_cast<InstrumentedDispatcher*>(ActiveDispatcher());
    }
    // Every later open uses this line instead of the device ComNumber names.
    void UseLine(std::shared_ptr<SimulatedUart> uart) { uart_ = std::move(uart); }
    // Runs on each dispatcher this port makes, before it opens.
    std::function<void(InstrumentedDispatcher&)> OnNewLayer;

  protected:
    std::unique_ptr<TApdBaseDispatcher> CreateDeviceLayer() override {
        if (TapiMode() == tmOn) return TApdComPort::CreateDeviceLayer();
        auto layer = std::make_unique<InstrumentedDispatcher>(this, uart_);
        if (OnNewLayer) OnNewLayer(*layer);
        return layer;
    }

  private:
    std::shared_ptr<SimulatedUart> uart_;
};

class ComPortFixture : public testing::Test {
  protected:
    ComPortFixture() {
        previousBackend_ = Application().SetBackend(backend_);
        savedDirectory_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "comport-XXXXXX").string();
        directory_ = mkdtemp(pattern.data());
        std::filesystem::current_path(directory_);
    }
    ~ComPortFixture() override {
        std::filesystem::current_path(savedDirectory_);
        std::filesystem::remove_all(directory_);
        Application().SetBackend(previousBackend_);
    }

  public:
    static std::size_t LiveDispatchers() {
        CriticalSectionGuard table(TableLock());
        std::size_t n = 0;
        for (auto* d : DispatcherTable()) n += d != nullptr;
        return n;
    }

    // Nothing of an open port is left: no dispatcher, no window, state closed.
    static void ExpectNothingLeft(TApdCustomComPort& port, HWND window = 0) {
        EXPECT_EQ(port.State(), cpsClosed);
        EXPECT_FALSE(port.Open());
        EXPECT_EQ(port.ComWindow(), 0u);
        EXPECT_EQ(LiveDispatchers(), 0u);
        if (window != 0) {
            EXPECT_FALSE(IsWindow(window));
        }
    }

    // Opens a port whose device connects in the background (a remote port) and waits
    // for the outcome, handling messages: a failure is raised here, as the open of a
    // local port raises it.
    static void OpenAndWait(TApdCustomComPort& port, int timeoutMs = 15000) {
        std::exception_ptr failure;
        const TOpenFailedEvent previous = port.OnOpenFailed();
        port.SetOnOpenFailed([&failure](TComponent*, std::exception_ptr e) { failure = e; });
        try {
            port.SetOpen(true);
            PumpMessagesUntil([&] { return port.State() != cpsConnecting; }, timeoutMs);
        } catch (...) {
            port.SetOnOpenFailed(previous);
            throw;
        }
        port.SetOnOpenFailed(previous);
        if (failure) std::rethrow_exception(failure);
    }

  protected:
    std::string FileText(const std::string& name) const {
        std::ifstream in(directory_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool FileThere(const std::string& name) const {
        return std::filesystem::exists(directory_ / name);
    }

    VirtualSerialPorts ports_;
    VirtualSerialPort& com3_ = ports_.Add(3);
    std::shared_ptr<HeadlessApplicationBackend> backend_ =
        std::make_shared<HeadlessApplicationBackend>();
    std::shared_ptr<ApplicationBackend> previousBackend_;
    std::filesystem::path savedDirectory_;
    std::filesystem::path directory_;
};

}  // namespace velmora::test
