// A timer component: calls OnTimer every Interval milliseconds on the thread that
// created it, through that thread's message queue (WM_TIMER on a hidden window of
// its own). It runs only while Enabled, Interval is not 0 and OnTimer is assigned;
// any change of the three restarts the count. Ticks never pile up: a tick that
// comes due while the previous one is still waiting is the same tick.
//
// Owner thread only: create, change and free it on the thread whose messages it
// uses (the GUI thread).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Component.h"
#include "platform/Types.h"

namespace velmora {

class TTimer : public TComponent {
  public:
    explicit TTimer(TComponent* owner = nullptr);
    ~TTimer() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t ms);
    const std::function<void(TComponent* sender)>& OnTimer() const { return onTimer_; }
    void SetOnTimer(std::function<void(TComponent* sender)> handler);

  private:
    void UpdateTimer();

    HWND window_ = 0;
    bool enabled_ = true;
    std::uint32_t interval_ = 1000;
    std::function<void(TComponent* sender)> onTimer_;
};

}  // namespace velmora
