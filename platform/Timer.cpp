#include "platform/Timer.h"

#include "platform/Messages.h"

namespace velmora {

namespace {
constexpr char kTimerWindowClass[] = "TTimerWindow";
constexpr std::uintptr_t kTimerId = 1;
}  // namespace

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
    RegisterWindowClass(kTimerWindowClass);
    window_ = CreateWindow(kTimerWindowClass, [this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        // A tick already taken off the queue when the timer was switched off is
        // not delivered.
        if (msg == WM_TIMER && enabled_ && interval_ != 0 && onTimer_) {
            auto handler = onTimer_;  // the handler may replace itself
            handler(this);
        }
        return 0;
    });
}

TTimer::~TTimer() {
    Destroying();
    DestroyWindow(window_);
}

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    UpdateTimer();
}

void TTimer::SetInterval(std::uint32_t ms) {
    interval_ = ms;
    UpdateTimer();
}

void TTimer::SetOnTimer(std::function<void(TComponent* sender)> handler) {
    onTimer_ = std::move(handler);
    UpdateTimer();
}

void TTimer::UpdateTimer() {
    KillTimer(window_, kTimerId);
    if (enabled_ && interval_ != 0 && onTimer_) SetTimer(window_, kTimerId, interval_);
}

}  // namespace velmora
