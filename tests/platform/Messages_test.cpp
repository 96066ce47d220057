#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Sync.h"

namespace velmora {
namespace {

constexpr char kClass[] = "VelmoraTestWindow";
constexpr UINT WM_STOP = WM_USER + 99;

HWND MakeWindow(WindowProc proc) {
    RegisterWindowClass(kClass);
    return CreateWindow(kClass, std::move(proc));
}

// A thread that owns one window and runs the headless loop until stopped.
class WindowThread {
  public:
    explicit WindowThread(WindowProc proc) {
        Event ready(true);
        thread_ = std::thread([&, proc = std::move(proc)] {
            hwnd_ = MakeWindow([proc](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m == WM_STOP) {
                    PostQuitMessage(0);
                    return 0;
                }
                return proc ? proc(h, m, w, l) : 0;
            });
            ready.Set();
            RunMessageLoop();
        });
        ready.Wait();
    }
    ~WindowThread() { Stop(); }
    void Stop() {
        if (!thread_.joinable()) return;
        PostMessage(hwnd_, WM_STOP, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }

  private:
    std::thread thread_;
    HWND hwnd_ = 0;
};

// Counts waker calls and lets a test wait for the n-th one.
struct WakerProbe {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    std::function<void()> Waker() {
        return [this] {
            std::lock_guard lock(m);
            ++calls;
            cv.notify_all();
        };
    }
    bool WaitFor(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return calls >= n; });
    }
};

// Removes the calling thread's waker when a test ends.
struct WakerGuard {
    ~WakerGuard() { SetThreadMessageWaker(nullptr); }
};

TEST(WindowClasses, RegisteredOnceByNameWithoutCase) {
    EXPECT_TRUE(RegisterWindowClass("awClassesTest"));
    EXPECT_FALSE(RegisterWindowClass("AWCLASSESTEST"));
    EXPECT_TRUE(IsWindowClassRegistered("AwClassesTest"));
    EXPECT_EQ(CreateWindow("noSuchClass", nullptr), 0u);
    HWND h = CreateWindow("awclassestest", nullptr);
    ASSERT_NE(h, 0u);
    EXPECT_FALSE(UnregisterWindowClass("awClassesTest"));  // a window of it exists
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_TRUE(UnregisterWindowClass("awClassesTest"));
    EXPECT_FALSE(IsWindowClassRegistered("awClassesTest"));
}

TEST(Windows, IdsAreNeverReused) {
    HWND a = MakeWindow(nullptr);
    ASSERT_TRUE(DestroyWindow(a));
    EXPECT_FALSE(IsWindow(a));
    HWND b = MakeWindow(nullptr);
    EXPECT_NE(a, b);
    EXPECT_FALSE(PostMessage(a, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 0);
    DestroyWindow(b);
}

TEST(PostedMessages, ArriveInOrderAndPeekTakesExactlyOne) {
    std::vector<WPARAM> seen;
    HWND h = MakeWindow([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == WM_USER) seen.push_back(w);
        return 0;
    });
    for (WPARAM i = 1; i <= 5; ++i) ASSERT_TRUE(PostMessage(h, WM_USER, i, 0));
    MSG msg;
    ASSERT_TRUE(PeekMessage(msg));
    EXPECT_EQ(msg.hwnd, h);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_TRUE(seen.empty());  // peeking does not dispatch
    DispatchMessage(msg);
    while (PeekMessage(msg)) DispatchMessage(msg);
    EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(PeekMessage(msg));
    DestroyWindow(h);
}

TEST(PostedMessages, PostsFromOtherThreadsKeepEachThreadsOrder) {
    std::vector<std::pair<LPARAM, WPARAM>> seen;
    HWND h = MakeWindow([&](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER) seen.emplace_back(l, w);
        return 0;
    });
    constexpr int kThreads = 3, kEach = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([h, t] {
            for (int i = 0; i < kEach; ++i) PostMessage(h, WM_USER, i, t);
        });
    for (auto& t : posters) t.join();
    MSG msg;
    while (PeekMessage(msg)) DispatchMessage(msg);
    ASSERT_EQ(seen.size(), size_t{kThreads * kEach});
    std::vector<WPARAM> next(kThreads, 0);
    for (auto [t, i] : seen) EXPECT_EQ(i, next[t]++);
    DestroyWindow(h);
}

TEST(PostedMessages, DestroyingAWindowDropsItsPendingMessagesAndTimers) {
    std::vector<UINT> seenA, seenB;
    HWND a = MakeWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        seenA.push_back(m);
        return 0;
    });
    HWND b = MakeWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        seenB.push_back(m);
        return 0;
    });
    PostMessage(a, WM_USER + 1, 0, 0);
    PostMessage(b, WM_USER + 2, 0, 0);
    PostMessage(a, WM_USER + 3, 0, 0);
    ASSERT_EQ(SetTimer(a, 7, 10), 7u);
    ASSERT_TRUE(DestroyWindow(a));
    EXPECT_FALSE(DestroyWindow(a));
    EXPECT_EQ(GetNextTimerDelay(), INFINITE);
    MSG msg;
    while (PeekMessage(msg)) DispatchMessage(msg);
    EXPECT_EQ(seenA, std::vector<UINT>{WM_DESTROY});
    EXPECT_EQ(seenB, std::vector<UINT>{WM_USER + 2});
    DestroyWindow(b);
}

TEST(PostedMessages, QuitComesAfterPostedMessagesAndAPumpLeavesItForTheLoop) {
    std::vector<WPARAM> seen;
    HWND h = MakeWindow([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == WM_USER) seen.push_back(w);
        return 0;
    });
    PostMessage(h, WM_USER, 1, 0);
    PostQuitMessage(-3);
    PostMessage(h, WM_USER, 2, 0);
    EXPECT_FALSE(PumpMessagesUntil([] { return false; }, 5000));  // ends early on the quit
    EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2}));
    EXPECT_EQ(RunMessageLoop(), -3);
    DestroyWindow(h);
}

TEST(SentMessages, CrossThreadSendRunsOnTheOwnerAndReturnsItsResult) {
    std::thread::id handledOn;
    WindowThread owner([&](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m != WM_USER) return 0;
        handledOn = std::this_thread::get_id();
        return static_cast<LRESULT>(w) * 10 + l;
    });
    EXPECT_EQ(SendMessage(owner.hwnd(), WM_USER, 4, 2), 42);
    LRESULT result = 0;
    EXPECT_TRUE(SendMessageTimeout(owner.hwnd(), WM_USER, 5, 1, 5000, &result));
    EXPECT_EQ(result, 51);
    EXPECT_NE(handledOn, std::this_thread::get_id());
}

TEST(SentMessages, AreHandledBeforePostedOnes) {
    WakerGuard guard;
    WakerProbe probe;
    std::vector<UINT> order;
    HWND h = MakeWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        order.push_back(m);
        return 0;
    });
    SetThreadMessageWaker(probe.Waker());
    std::thread other([h] {
        PostMessage(h, WM_USER + 1, 0, 0);
        SendMessage(h, WM_USER + 2, 0, 0);
    });
    ASSERT_TRUE(probe.WaitFor(2));  // both queued: the post first, then the send
    MSG msg;
    ASSERT_TRUE(PeekMessage(msg));
    DispatchMessage(msg);
    other.join();
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 2, WM_USER + 1}));
    DestroyWindow(h);
}

// Two threads send to each other at the same moment, and each message's handling
// sends back again, several levels deep. Each waiting sender must handle what is
// sent to it, or both wait for ever.
TEST(SentMessages, ThreadsSendingToEachOtherDoNotDeadlock) {
    std::atomic<HWND> windows[2] = {0, 0};
    // Meeting points made of events, not std::latch: the MinGW runtime's atomic wait,
    // which std::latch uses, can miss a wake-up and leave one thread waiting for ever.
    Event created[2] = {Event(true), Event(true)}, go[2] = {Event(true), Event(true)};
    LRESULT results[2] = {0, 0};
    bool ok[2] = {false, false};
    std::atomic<int> finished{0};
    auto body = [&](int self) {
        const int peer = 1 - self;
        windows[self] = MakeWindow([&, peer](HWND, UINT m, WPARAM depth, LPARAM) -> LRESULT {
            if (m != WM_USER) return 0;
            if (depth == 0) return 1;
            LRESULT r = 0;
            if (!SendMessageTimeout(windows[peer], WM_USER, depth - 1, 0, 5000, &r)) return -1000;
            return r + 1;
        });
        created[self].Set();
        created[peer].Wait();
        go[self].Set();
        go[peer].Wait();
        ok[self] = SendMessageTimeout(windows[peer], WM_USER, 6, 0, 5000, &results[self]);
        // Stay until the peer's send has been answered too.
        ++finished;
        PostMessage(windows[peer], WM_NULL, 0, 0);
        PumpMessagesUntil([&] { return finished == 2; }, 5000);
    };
    std::thread a(body, 0), b(body, 1);
    a.join();
    b.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
    EXPECT_EQ(results[0], 7);
    EXPECT_EQ(results[1], 7);
}

// The sender gives up while the owner is busy elsewhere: the message is withdrawn
// and never reaches the procedure.
TEST(SendMessageTimeout, GivingUpBeforeTheHandlingStartsWithdrawsTheMessage) {
    int handled = 0;
    HWND h = MakeWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER) ++handled;
        return 0;
    });
    bool ok = true;
    std::thread sender([&] {
        auto result = std::make_unique<LRESULT>(-1);
        ok = SendMessageTimeout(h, WM_USER, 0, 0, 20, result.get());
        EXPECT_EQ(*result, -1);
    });
    sender.join();  // this thread never looked at its queue meanwhile
    EXPECT_FALSE(ok);
    MSG msg;
    EXPECT_FALSE(PeekMessage(msg));
    EXPECT_EQ(handled, 0);
    DestroyWindow(h);
}

// The sender gives up while the procedure runs, frees its result variable and its
// thread ends; only then does the procedure return. Its result must go nowhere:
// under the address sanitizer a write to the freed variable or the ended thread's
// queue is reported.
TEST(SendMessageTimeout, ALateHandlingNeverTouchesASenderThatGaveUp) {
    Event entered(true), release(true);
    std::atomic<int> completed{0};
    WindowThread owner([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m != WM_USER) return 0;
        entered.Set();
        release.Wait();
        ++completed;
        return 99;
    });
    // The owner is idle, so the handling starts at once; should this machine be
    // too slow for that, the message is withdrawn instead and a longer wait tried.
    bool ok = true;
    for (DWORD timeout : {50u, 500u, 5000u}) {
        std::thread sender([&] {
            auto result = std::make_unique<LRESULT>(-1);
            ok = SendMessageTimeout(owner.hwnd(), WM_USER, 0, 0, timeout, result.get());
            EXPECT_EQ(*result, -1);
        });
        sender.join();
        if (entered.IsSet()) break;
    }
    EXPECT_FALSE(ok);
    ASSERT_TRUE(entered.IsSet());
    release.Set();  // the handling finishes after the sender is gone
    // The owner answers the next message only after finishing the late one.
    EXPECT_EQ(SendMessage(owner.hwnd(), WM_NULL, 0, 0), 0);
    EXPECT_EQ(completed, 1);
}

TEST(SendMessageTimeout, FailsForADeadWindowAndCallsDirectlyOnTheOwner) {
    HWND h = MakeWindow([](HWND, UINT, WPARAM w, LPARAM) -> LRESULT { return w + 1; });
    LRESULT r = 0;
    EXPECT_TRUE(SendMessageTimeout(h, WM_USER, 1, 0, 0, &r));  // no queue, no time-out
    EXPECT_EQ(r, 2);
    DestroyWindow(h);
    EXPECT_FALSE(SendMessageTimeout(h, WM_USER, 1, 0, 1000, &r));
}

TEST(SentMessages, DestroyingTheWindowReleasesAWaitingSender) {
    WakerGuard guard;
    WakerProbe probe;
    std::vector<UINT> seen;
    HWND h = MakeWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        seen.push_back(m);
        return 5;
    });
    SetThreadMessageWaker(probe.Waker());
    bool ok = true;
    std::thread sender([&] {
        LRESULT r = 0;
        ok = SendMessageTimeout(h, WM_USER, 0, 0, INFINITE, &r);
    });
    ASSERT_TRUE(probe.WaitFor(1));
    DestroyWindow(h);
    sender.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(seen, std::vector<UINT>{WM_DESTROY});
}

TEST(SentMessages, AThreadThatEndsReleasesSendersAndLosesItsWindows) {
    HWND h = 0;
    Event created(true), sendQueued(true);
    std::thread owner([&] {
        h = MakeWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
        SetThreadMessageWaker([&] { sendQueued.Set(); });
        created.Set();
        sendQueued.Wait();  // ends without ever looking at its queue
    });
    created.Wait();
    LRESULT r = 0;
    EXPECT_FALSE(SendMessageTimeout(h, WM_USER, 0, 0, INFINITE, &r));
    owner.join();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
}

TEST(SentMessages, AnExceptionInTheHandlerReleasesTheSenderAndReachesTheOwner) {
    WakerGuard guard;
    WakerProbe probe;
    HWND h = MakeWindow([](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER) throw std::runtime_error("handler failed");
        return 0;
    });
    SetThreadMessageWaker(probe.Waker());
    bool ok = true;
    std::thread sender([&] { ok = SendMessageTimeout(h, WM_USER, 0, 0, INFINITE, nullptr); });
    ASSERT_TRUE(probe.WaitFor(1));
    MSG msg;
    EXPECT_THROW(PeekMessage(msg), std::runtime_error);
    sender.join();
    EXPECT_FALSE(ok);
    DestroyWindow(h);
}

// A window that destroys itself while handling a message sent from another
// thread: the last reference to its procedure goes when the handling ends, and
// what the procedure held may use the message system as it is freed.
TEST(SentMessages, AProcedureFreedAfterItsHandlingMayStillPost) {
    WakerGuard guard;
    WakerProbe probe;
    int told = 0;
    HWND listener = MakeWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER + 1) ++told;
        return 0;
    });
    struct TellsOnFree {
        HWND listener;
        ~TellsOnFree() { PostMessage(listener, WM_USER + 1, 0, 0); }
    };
    std::shared_ptr<TellsOnFree> held(new TellsOnFree{listener});
    HWND self = MakeWindow([held](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER) DestroyWindow(h);
        return 8;
    });
    held.reset();
    SetThreadMessageWaker(probe.Waker());
    LRESULT result = 0;
    bool ok = false;
    std::thread sender([&] { ok = SendMessageTimeout(self, WM_USER, 0, 0, 5000, &result); });
    ASSERT_TRUE(probe.WaitFor(1));
    MSG msg;
    while (PeekMessage(msg)) DispatchMessage(msg);
    sender.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(result, 8);
    EXPECT_FALSE(IsWindow(self));
    EXPECT_EQ(told, 1);
    DestroyWindow(listener);
}

TEST(Timers, ComeThroughTheQueueUntilKilled) {
    int ticks = 0;
    HWND h = 0;
    h = MakeWindow([&](HWND hwnd, UINT m, WPARAM id, LPARAM) -> LRESULT {
        if (m == WM_TIMER && id == 3 && ++ticks == 3) {
            KillTimer(hwnd, 3);
            PostQuitMessage(0);
        }
        return 0;
    });
    EXPECT_EQ(SetTimer(h, 0, 10), 0u);  // id 0 is refused
    ASSERT_EQ(SetTimer(h, 3, 10), 3u);
    EXPECT_EQ(RunMessageLoop(), 0);  // GetMessage wakes for due timers
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(GetNextTimerDelay(), INFINITE);
    EXPECT_FALSE(KillTimer(h, 3));
    DestroyWindow(h);
}

TEST(Timers, ATimerDueSeveralTimesOverGivesOneMessage) {
    HWND h = MakeWindow(nullptr);
    ASSERT_EQ(SetTimer(h, 1, 100), 1u);
    // Lets the timer come due three times over without looking at the queue.
    SleepMs(350);
    EXPECT_EQ(GetNextTimerDelay(), 0u);
    MSG msg;
    ASSERT_TRUE(PeekMessage(msg));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(PeekMessage(msg));
    EXPECT_GT(GetNextTimerDelay(), 0u);
    DestroyWindow(h);
}

TEST(Timers, OnlyTheOwnerThreadSetsThem) {
    HWND h = MakeWindow(nullptr);
    std::uintptr_t id = 1;
    std::thread([&] { id = SetTimer(h, 9, 10); }).join();
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(GetNextTimerDelay(), INFINITE);
    DestroyWindow(h);
}

TEST(Waker, IsCalledForAPostFromAnotherThreadAndNotAfterRemoval) {
    WakerGuard guard;
    WakerProbe probe;
    HWND h = MakeWindow(nullptr);
    SetThreadMessageWaker(probe.Waker());
    EXPECT_EQ(probe.calls, 0);  // nothing was waiting
    std::thread([h] { PostMessage(h, WM_USER, 0, 0); }).join();
    EXPECT_TRUE(probe.WaitFor(1));
    SetThreadMessageWaker(nullptr);
    std::thread([h] { PostMessage(h, WM_USER, 0, 0); }).join();
    EXPECT_EQ(probe.calls, 1);
    // Installing a waker while messages wait announces them at once.
    WakerProbe second;
    SetThreadMessageWaker(second.Waker());
    EXPECT_EQ(second.calls, 1);
    MSG msg;
    while (PeekMessage(msg)) {
    }
    DestroyWindow(h);
}

TEST(WaitMessage, ReturnsWhenAnotherThreadPostsAndTimesOutOtherwise) {
    HWND h = MakeWindow(nullptr);
    EXPECT_FALSE(WaitMessage(10));
    std::thread poster([h] { PostMessage(h, WM_USER, 0, 0); });
    EXPECT_TRUE(WaitMessage(5000));
    poster.join();
    EXPECT_TRUE(WaitMessage(0));  // still there: waiting takes nothing
    MSG msg;
    EXPECT_TRUE(PeekMessage(msg));
    DestroyWindow(h);
}

TEST(PumpMessagesUntil, StopsWhenThePredicateHoldsAfterAMessage) {
    bool done = false;
    HWND h = MakeWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER) done = true;
        return 0;
    });
    std::thread poster([h] { PostMessage(h, WM_USER, 0, 0); });
    EXPECT_TRUE(PumpMessagesUntil([&] { return done; }, 5000));
    poster.join();
    EXPECT_FALSE(PumpMessagesUntil([] { return false; }, 20));
    DestroyWindow(h);
}

}  // namespace
}  // namespace velmora
