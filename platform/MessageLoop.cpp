// The calling thread's side of the message system: taking messages off its queue,
// waiting for them, dispatching them, timers, and the hook that lets a GUI
// toolkit's own loop drive the queue.
#include <algorithm>
#include <optional>

#include "platform/MessageQueue.h"
#include "platform/Messages.h"

namespace velmora {

using namespace messages_detail;

namespace {

// A timer asked for a shorter interval gets this one: a timer of 0 ms would come
// due on every look at the queue and keep its thread busy.
constexpr std::chrono::milliseconds kMinimumTimerInterval{10};

// Registry mutex held.
Timer* EarliestTimer(ThreadQueue& q) {
    Timer* earliest = nullptr;
    for (Timer& t : q.timers)
        if (!earliest || t.due < earliest->due) earliest = &t;
    return earliest;
}

// Registry mutex held. Anything the thread would act on right now.
bool HasWorkLocked(ThreadQueue& q, SteadyClock::time_point now) {
    if (!q.sent.empty() || !q.posted.empty() || q.quitPending) return true;
    Timer* t = EarliestTimer(q);
    return t && t->due <= now;
}

// Registry mutex held. Takes one posted message, a due timer or the quit request.
// A timer that came due before the oldest posted message was queued goes first,
// so a steady stream of posts cannot starve a timer (nor the other way round).
// Between two looks at the queue a timer produces at most one WM_TIMER however
// often it came due: it is due or not, never counted.
bool TakeOneLocked(ThreadQueue& q, MSG& msg, SteadyClock::time_point now) {
    Timer* t = EarliestTimer(q);
    if (t && t->due > now) t = nullptr;
    if (t && (q.posted.empty() ? !q.quitPending : t->due < q.posted.front().when)) {
        msg = MSG{t->hwnd, WM_TIMER, t->id, 0};
        t->due = now + t->interval;
        return true;
    }
    if (!q.posted.empty()) {
        msg = q.posted.front().msg;
        q.posted.pop_front();
        return true;
    }
    if (q.quitPending) {
        q.quitPending = false;
        msg = MSG{0, WM_QUIT, static_cast<WPARAM>(static_cast<LPARAM>(q.quitCode)), 0};
        return true;
    }
    return false;
}

// Registry mutex held. Waits until the thread has something to act on, or the
// deadline passes (none: no limit). True when there is something.
bool WaitLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& q,
                std::optional<SteadyClock::time_point> deadline) {
    for (;;) {
        const auto now = SteadyClock::now();
        if (HasWorkLocked(q, now)) return true;
        if (deadline && now >= *deadline) return false;
        std::optional<SteadyClock::time_point> until = deadline;
        if (Timer* t = EarliestTimer(q); t && (!until || t->due < *until)) until = t->due;
        if (until)
            q.cv.wait_until(lock, *until);
        else
            q.cv.wait(lock);
    }
}

std::optional<SteadyClock::time_point> DeadlineAfter(DWORD ms) {
    if (ms == INFINITE) return std::nullopt;
    return SteadyClock::now() + std::chrono::milliseconds(ms);
}

// PeekMessage that also tells whether it handled any sent message.
bool PeekMessageAndSent(MSG& msg, bool& handledSent) {
    ThreadQueue& self = *CurrentQueue();
    std::unique_lock lock(TheRegistry().mutex);
    handledSent = !self.sent.empty();
    while (!self.sent.empty()) HandleOneSentMessage(lock, self);
    return TakeOneLocked(self, msg, SteadyClock::now());
}

}  // namespace

void PostQuitMessage(int exitCode) {
    ThreadQueue& self = *CurrentQueue();
    {
        std::lock_guard lock(TheRegistry().mutex);
        self.quitPending = true;
        self.quitCode = exitCode;
    }
    Wake(self);
}

bool PeekMessage(MSG& msg) {
    bool handledSent;
    return PeekMessageAndSent(msg, handledSent);
}

bool GetMessage(MSG& msg) {
    ThreadQueue& self = *CurrentQueue();
    std::unique_lock lock(TheRegistry().mutex);
    for (;;) {
        while (!self.sent.empty()) HandleOneSentMessage(lock, self);
        if (TakeOneLocked(self, msg, SteadyClock::now())) return msg.message != WM_QUIT;
        WaitLocked(lock, self, std::nullopt);
    }
}

LRESULT DispatchMessage(const MSG& msg) {
    Registry& r = TheRegistry();
    std::unique_lock lock(r.mutex);
    Window* win = FindWindowLocked(r, msg.hwnd);
    // Only the owner thread runs a window's procedure.
    if (!win || win->queue.get() != CurrentQueueIfAny()) return 0;
    std::shared_ptr<const WindowProc> proc = win->proc;
    lock.unlock();
    return CallProc(proc, msg);
}

bool WaitMessage(DWORD ms) {
    ThreadQueue& self = *CurrentQueue();
    std::unique_lock lock(TheRegistry().mutex);
    return WaitLocked(lock, self, DeadlineAfter(ms));
}

int RunMessageLoop() {
    MSG msg;
    while (GetMessage(msg)) DispatchMessage(msg);
    return static_cast<int>(static_cast<LPARAM>(msg.wParam));
}

bool PumpMessagesUntil(const std::function<bool()>& predicate, DWORD timeoutMs) {
    const auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        if (predicate()) return true;
        MSG msg;
        bool handledSent;
        if (PeekMessageAndSent(msg, handledSent)) {
            if (msg.message == WM_QUIT) {
                // The quit request belongs to the outer loop: put it back and stop.
                PostQuitMessage(static_cast<int>(static_cast<LPARAM>(msg.wParam)));
                return predicate();
            }
            DispatchMessage(msg);
            continue;
        }
        if (handledSent) continue;  // the predicate may have changed
        if (deadline && SteadyClock::now() >= *deadline) return predicate();
        ThreadQueue& self = *CurrentQueue();
        std::unique_lock lock(TheRegistry().mutex);
        WaitLocked(lock, self, deadline);
    }
}

std::uintptr_t SetTimer(HWND hwnd, std::uintptr_t id, UINT ms) {
    if (id == 0) return 0;
    ThreadQueue& self = *CurrentQueue();
    const auto interval = std::max(std::chrono::milliseconds(ms), kMinimumTimerInterval);
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        Window* win = FindWindowLocked(r, hwnd);
        if (!win || win->queue.get() != &self) return 0;
        const auto due = SteadyClock::now() + interval;
        auto it = std::find_if(self.timers.begin(), self.timers.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it != self.timers.end()) {
            it->interval = interval;
            it->due = due;
        } else {
            self.timers.push_back(Timer{hwnd, id, interval, due});
        }
    }
    Wake(self);  // a toolkit loop re-arms its wake-up for the next due timer
    return id;
}

bool KillTimer(HWND hwnd, std::uintptr_t id) {
    ThreadQueue* self = CurrentQueueIfAny();
    if (!self) return false;
    {
        std::lock_guard lock(TheRegistry().mutex);
        if (!std::erase_if(self->timers,
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }))
            return false;
    }
    Wake(*self);
    return true;
}

DWORD GetNextTimerDelay() {
    ThreadQueue* self = CurrentQueueIfAny();
    if (!self) return INFINITE;
    std::lock_guard lock(TheRegistry().mutex);
    Timer* t = EarliestTimer(*self);
    if (!t) return INFINITE;
    const auto now = SteadyClock::now();
    if (t->due <= now) return 0;
    // Rounded up, so that a loop woken after this delay finds the timer due.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t->due - now).count();
    return static_cast<DWORD>(std::min<std::int64_t>(ms, INFINITE - 1));
}

void SetThreadMessageWaker(std::function<void()> waker) {
    ThreadQueue& self = *CurrentQueue();
    std::function<void()> old;
    {
        std::lock_guard wl(self.wakerMutex);
        old.swap(self.waker);
        self.waker = std::move(waker);
    }
    bool pending;
    {
        std::lock_guard lock(TheRegistry().mutex);
        pending = HasWorkLocked(self, SteadyClock::now()) || !self.timers.empty();
    }
    // What was queued before the waker existed is announced at once.
    if (pending) Wake(self);
}

}  // namespace velmora
