#include "platform/Timer.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/Messages.h"

namespace velmora {
namespace {

TEST(TTimer, TicksOnlyWhileEnabledWithAnIntervalAndAHandler) {
    TTimer timer;
    EXPECT_EQ(GetNextTimerDelay(), INFINITE);  // no handler yet
    int ticks = 0;
    timer.SetInterval(10);
    timer.SetOnTimer([&](TComponent* sender) {
        EXPECT_EQ(sender, &timer);
        if (++ticks == 3) PostQuitMessage(0);
    });
    EXPECT_NE(GetNextTimerDelay(), INFINITE);
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_EQ(ticks, 3);
    timer.SetEnabled(false);
    EXPECT_EQ(GetNextTimerDelay(), INFINITE);
    timer.SetEnabled(true);
    timer.SetInterval(0);
    EXPECT_EQ(GetNextTimerDelay(), INFINITE);
}

// A tick that is due when the timer is freed must not reach the freed object.
TEST(TTimer, ATickDueWhenTheTimerIsFreedGoesNowhere) {
    int ticks = 0;
    auto timer = std::make_unique<TTimer>();
    timer->SetInterval(10);
    timer->SetOnTimer([&](TComponent*) { ++ticks; });
    ASSERT_TRUE(WaitMessage(5000));  // the tick is due
    MSG msg;
    ASSERT_TRUE(PeekMessage(msg));
    ASSERT_EQ(msg.message, WM_TIMER);
    timer.reset();
    DispatchMessage(msg);  // taken before the timer went, dispatched after
    EXPECT_FALSE(PeekMessage(msg));
    EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace velmora
