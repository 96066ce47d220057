#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace velmora {
namespace {

TEST(Event, AutoResetReleasesOneWaitAndResets) {
    Event e(false, true);
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, ManualResetStaysSetUntilReset) {
    Event e(true, false);
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));
    e.Reset();
    EXPECT_FALSE(e.Wait(10));
}

TEST(Event, WaitForAnyReturnsTheFirstSetEventAndConsumesIt) {
    Event a(false), b(false), c(true);
    EXPECT_EQ(WaitForAny({&a, &b, &c}, 0), -1);
    b.Set();
    c.Set();
    EXPECT_EQ(WaitForAny({&a, &b, &c}, 0), 1);
    EXPECT_EQ(WaitForAny({&a, &b, &c}, 0), 2);
    EXPECT_EQ(WaitForAny({&a, &b, &c}, 0), 2);  // manual reset stays set
    EXPECT_FALSE(b.IsSet());
}

TEST(Event, WaitForAnyWakesWhenAnotherThreadSets) {
    Event a(false), b(false);
    std::thread t([&] { b.Set(); });
    EXPECT_EQ(WaitForAny({&a, &b}, 5000), 1);
    t.join();
}

// A waiter that frees the event as soon as its wait returns, the usual end of a
// one-shot event, must not race with the Set that released it.
TEST(Event, CanBeFreedAsSoonAsAWaitOnItReturns) {
    for (int i = 0; i < 2000; ++i) {
        auto single = std::make_unique<Event>(false);
        auto any = std::make_unique<Event>(true);
        std::thread t([a = single.get(), b = any.get()] {
            a->Set();
            b->Set();
        });
        EXPECT_TRUE(single->Wait(5000));
        single.reset();
        EXPECT_EQ(WaitForAny({any.get()}, 5000), 0);
        any.reset();
        t.join();
    }
}

TEST(CriticalSection, IsReentrantOnOneThread) {
    CriticalSection cs;
    CriticalSectionGuard outer(cs);
    CriticalSectionGuard inner(cs);
    bool otherGotIt = true;
    std::thread t([&] { otherGotIt = cs.TryEnter(); });
    t.join();
    EXPECT_FALSE(otherGotIt);
}

}  // namespace
}  // namespace velmora
