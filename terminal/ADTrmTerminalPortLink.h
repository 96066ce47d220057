// What the terminal control shares with the com port's dispatch thread, and the com
// port as the emulators see it: private to the control's files (ADTrmTerminal.cpp
// takes the queued bytes, ADTrmTerminalPort.cpp binds the port and fills the queue).

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "comm/AdExcept.h"
#include "comm/AdPort.h"
#include "comm/AwUser.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "terminal/ADTrmEmu.h"

namespace velmora {

// What the port data handler reaches: the queue (guarded by Lock) and the window
// the handler posts to (0 while the control has none).
//
// Who takes the queued bytes: a WM_TERMDATA (at most one on its way, Posted), or,
// while the lazy display paints at the refresh tick, the tick itself: the screen
// only shows them then, so waking the user-interface thread for every small
// arrival would buy nothing. Painting at once, the same holds within a frame: while
// a paint waits for the frame's end, that end takes the queue. A queue that grows
// past kWakeBytes is told at once, so a fast stream never piles up for a whole tick.
struct TAdTerminalIntake {
    static constexpr std::size_t kDefaultLimit = std::size_t{64} << 20;
    static constexpr std::size_t kWakeBytes = 64 * 1024;
    // A tick later than this after the last one means the ticks have stopped.
    static constexpr std::uint32_t kTickStaleMs = 150;
    std::mutex Lock;
    TaaByteQueue Queue;
    TAdArrivalTimes Times;                   // Lock: when the queue's bytes arrived
    TAdCustomTerminal::TArrivalClock Clock;  // Lock; empty: the system clock
    bool Posted = false;  // Lock: a WM_TERMDATA is on its way and takes the queue
    std::atomic<HWND> Window{0};
    // Received bytes beyond Limit stay with the port, which announces them again on
    // its next pass; by then the user-interface thread may have made room.
    std::size_t Limit = kDefaultLimit;
    // Written at each refresh tick: whether the tick takes the queue (lazy display),
    // and when it ran (0: never).
    std::atomic<bool> TickTakes{false};
    std::atomic<std::uint32_t> LastTick{0};
    // Painting at once: when the waiting frame ends (MillisecondClock; 0: no frame
    // waits). A frame end long past means its timer has stopped: bytes are told.
    std::atomic<std::uint32_t> FrameEndsAt{0};

    // Marks where the next bytes start and when they came.
    void StampLocked() {
        const std::size_t at = Queue.ByteCount();
        const auto now = Clock ? Clock() : std::chrono::system_clock::now();
        // A run of arrivals within one millisecond is one arrival: timestamps show
        // milliseconds, and a fast stream then adds a mark per millisecond at most.
        if (!Times.Empty()) {
            const auto& last = Times.Arrivals().back();
            if (last.Offset != at && now - last.At < std::chrono::milliseconds(1)) return;
        }
        Times.Add(at, now);
    }
    std::size_t RoomLocked() const {
        return Queue.ByteCount() < Limit ? Limit - Queue.ByteCount() : 0;
    }
    // Whether the queue's bytes need a WM_TERMDATA now; if so, counts it as posted.
    bool ClaimPostLocked() {
        if (Posted || Queue.ByteCount() == 0) return false;
        if (Queue.ByteCount() < kWakeBytes && TickTakes) {
            const std::uint32_t last = LastTick;
            const auto since = static_cast<std::int32_t>(MillisecondClock() - last);
            if (last != 0 && since <= static_cast<std::int32_t>(kTickStaleMs)) return false;
        }
        if (Queue.ByteCount() < kWakeBytes) {
            const std::uint32_t ends = FrameEndsAt;
            const auto late = static_cast<std::int32_t>(MillisecondClock() - ends);
            if (ends != 0 && late <= static_cast<std::int32_t>(kTickStaleMs)) return false;
        }
        Posted = true;
        return true;
    }
    // Posts the WM_TERMDATA claimed; a post that fails is claimed no longer.
    void Post(HWND window, WPARAM source) {
        if (window != 0 && PostMessage(window, WM_TERMDATA, source, 0)) return;
        std::lock_guard<std::mutex> lock(Lock);
        Posted = false;
    }
};

// One attach: the dispatcher attached to and the intake it fills.
struct TAdTerminalPortLink {
    std::shared_ptr<TAdTerminalIntake> Intake;
    TApdBaseDispatcher* Dispatcher = nullptr;

    // Dispatch thread. Takes the announced bytes the queue has room for and tells
    // the control's window when they need telling (see TAdTerminalIntake).
    void PortDataHandler(UINT msg, WPARAM wParam, LPARAM lParam);
};

// The com port as the emulators see it.
class TAdComPortAdapter : public TAdTerminalPort {
  public:
    explicit TAdComPortAdapter(TApdCustomComPort* port) : port_(port) {}
    bool Open() const override { return port_->Open(); }
    void SendChar(std::uint8_t ch) override { port_->SendChar(static_cast<char>(ch)); }
    void SendString(std::string_view s) override { port_->SendString(std::string(s)); }
    // Runs on the user-interface thread in the middle of the received data: a
    // refusal raised from here would end the data's handling and reach the user as
    // a message box per request.
    std::string SendAnswer(std::string_view s) override {
        try {
            port_->SendString(std::string(s));
            return {};
        } catch (const EAPDException& e) {
            return e.what();
        } catch (const EInOutError& e) {
            return e.what();
        }
    }
    const TAdTerminalHost* PrimaryTerminal() const override {
        return dynamic_cast<const TAdTerminalHost*>(port_->PrimaryTerminal());
    }
    std::int32_t Baud() const override { return port_->Baud(); }
    int Parity() const override { return port_->Parity(); }
    int DataBits() const override { return port_->DataBits(); }
    int StopBits() const override { return port_->StopBits(); }

  private:
    TApdCustomComPort* port_;
};

}  // namespace velmora
