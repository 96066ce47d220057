// Window classes, windows, and the two ways of delivering a message to a window
// of another thread: posting and sending.
#include "platform/Messages.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <utility>

#include "platform/MessageQueue.h"
#include "platform/ThreadExit.h"

namespace velmora {

namespace messages_detail {

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

namespace {

// The calling thread's queue. The variable itself is a plain pointer: the queue is
// owned by a heap box that the thread-end hook is handed and releases, since not
// every runtime keeps thread_local objects alive until their destructors run.
thread_local std::shared_ptr<ThreadQueue>* tlsQueue = nullptr;

void ShutDownQueue(const std::shared_ptr<ThreadQueue>& q);

// Runs when a thread that had a queue ends. Windows the thread still owns then stop
// existing without their procedures being called (the objects those procedures
// refer to may already be gone), their pending messages are dropped and every
// thread waiting on a message sent to them is released.
void ReleaseThreadQueue(void* arg) {
    std::unique_ptr<std::shared_ptr<ThreadQueue>> box(
        static_cast<std::shared_ptr<ThreadQueue>*>(arg));
    ShutDownQueue(*box);
    // Whatever the shut-down released still saw this thread's queue as its own.
    if (tlsQueue == box.get()) tlsQueue = nullptr;
}

void ShutDownQueue(const std::shared_ptr<ThreadQueue>& q) {
    std::function<void()> waker;
    {
        std::lock_guard wl(q->wakerMutex);
        waker.swap(q->waker);
    }
    std::vector<std::shared_ptr<Window>> gone;
    std::deque<std::shared_ptr<SentRecord>> sent;
    std::vector<Timer> timers;
    Registry& r = TheRegistry();
    {
        std::lock_guard lock(r.mutex);
        for (auto it = r.windows.begin(); it != r.windows.end();) {
            if (it->second->queue == q) {
                gone.push_back(std::move(it->second));
                it = r.windows.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& rec : q->sent) {
            rec->state = SentRecord::State::Failed;
            if (rec->sender) rec->sender->cv.notify_one();
        }
        sent.swap(q->sent);
        q->posted.clear();
        timers.swap(q->timers);
        q->quitPending = false;
    }
    // gone, sent and waker are released here, outside the lock.
}

std::string FoldCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

const std::shared_ptr<ThreadQueue>& CurrentQueue() {
    if (!tlsQueue) {
        auto box = std::make_unique<std::shared_ptr<ThreadQueue>>(std::make_shared<ThreadQueue>());
        RunAtThreadExit(ReleaseThreadQueue, box.get());
        tlsQueue = box.release();
    }
    return *tlsQueue;
}

ThreadQueue* CurrentQueueIfAny() {
    return tlsQueue ? tlsQueue->get() : nullptr;
}

void Wake(ThreadQueue& queue) {
    std::lock_guard wl(queue.wakerMutex);
    if (queue.waker) queue.waker();
}

Window* FindWindowLocked(Registry& r, HWND hwnd) {
    auto it = r.windows.find(hwnd);
    return it == r.windows.end() ? nullptr : it->second.get();
}

void HandleOneSentMessage(std::unique_lock<std::mutex>& lock, ThreadQueue& self) {
    Registry& r = TheRegistry();
    std::shared_ptr<SentRecord> rec = std::move(self.sent.front());
    self.sent.pop_front();
    Window* win = FindWindowLocked(r, rec->msg.hwnd);
    auto finish = [&](SentRecord::State state, LRESULT result) {
        rec->state = state;
        rec->result = result;
        if (rec->sender) rec->sender->cv.notify_one();
    };
    if (!win) {
        finish(SentRecord::State::Failed, 0);
        return;
    }
    std::shared_ptr<const WindowProc> proc = win->proc;
    rec->state = SentRecord::State::Running;
    lock.unlock();
    LRESULT result = 0;
    try {
        result = CallProc(proc, rec->msg);
    } catch (...) {
        // The sender is released (the message counts as not handled); the
        // exception goes on to whoever is pumping this thread's messages.
        proc.reset();
        lock.lock();
        finish(SentRecord::State::Failed, 0);
        throw;
    }
    // If the window went meanwhile this may be the last reference to the
    // procedure, whose captures must not be destroyed under the lock.
    proc.reset();
    lock.lock();
    finish(SentRecord::State::Done, result);
}

}  // namespace messages_detail

using namespace messages_detail;

bool RegisterWindowClass(std::string_view className) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.classes.insert(FoldCase(className)).second;
}

// A class is not unregistered while windows of it exist.
bool UnregisterWindowClass(std::string_view className) {
    Registry& r = TheRegistry();
    const std::string name = FoldCase(className);
    std::lock_guard lock(r.mutex);
    for (const auto& [hwnd, win] : r.windows)
        if (win->className == name) return false;
    return r.classes.erase(name) > 0;
}

bool IsWindowClassRegistered(std::string_view className) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.classes.count(FoldCase(className)) > 0;
}

HWND CreateWindow(std::string_view className, WindowProc proc) {
    const std::shared_ptr<ThreadQueue>& self = CurrentQueue();
    auto win = std::make_shared<Window>();
    win->className = FoldCase(className);
    win->proc = std::make_shared<const WindowProc>(std::move(proc));
    win->queue = self;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    if (!r.classes.count(win->className)) return 0;
    // Ids are never reused: a stale id held anywhere can never reach a newer
    // window. After 2^32 - 1 windows creation fails.
    if (r.lastHwnd == std::numeric_limits<HWND>::max()) return 0;
    win->hwnd = ++r.lastHwnd;
    r.windows.emplace(win->hwnd, win);
    return win->hwnd;
}

namespace {

// Takes a window out of the table with its pending posted messages and timers, and
// releases every thread waiting on a message sent to it.
void RemoveWindow(Registry& r, HWND hwnd) {
    // Declared before the lock so that they are released after it: they may hold
    // the last references to a procedure or to another thread's queue.
    std::shared_ptr<Window> gone;
    std::vector<std::shared_ptr<SentRecord>> released;
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(hwnd);
    if (it == r.windows.end()) return;
    gone = std::move(it->second);
    r.windows.erase(it);
    ThreadQueue& q = *gone->queue;
    std::erase_if(q.posted, [&](const PostedMessage& p) { return p.msg.hwnd == hwnd; });
    std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
    std::erase_if(q.sent, [&](std::shared_ptr<SentRecord>& rec) {
        if (rec->msg.hwnd != hwnd) return false;
        rec->state = SentRecord::State::Failed;
        if (rec->sender) rec->sender->cv.notify_one();
        released.push_back(std::move(rec));
        return true;
    });
}

}  // namespace

bool DestroyWindow(HWND hwnd) {
    Registry& r = TheRegistry();
    std::shared_ptr<const WindowProc> proc;
    {
        std::lock_guard lock(r.mutex);
        Window* win = FindWindowLocked(r, hwnd);
        if (!win || win->queue.get() != CurrentQueueIfAny() || win->destroying) return false;
        win->destroying = true;
        proc = win->proc;
    }
    // The window still exists while it handles WM_DESTROY; the rest of the
    // destruction happens even when the procedure throws.
    struct Finish {
        Registry& r;
        HWND hwnd;
        ~Finish() { RemoveWindow(r, hwnd); }
    };
    Finish finish{r, hwnd};
    CallProc(proc, MSG{hwnd, WM_DESTROY, 0, 0});
    return true;
}

bool IsWindow(HWND hwnd) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return FindWindowLocked(r, hwnd) != nullptr;
}

bool SetWindowProc(HWND hwnd, WindowProc proc) {
    auto fresh = std::make_shared<const WindowProc>(std::move(proc));
    Registry& r = TheRegistry();
    std::unique_lock lock(r.mutex);
    Window* win = FindWindowLocked(r, hwnd);
    if (!win || win->queue.get() != CurrentQueueIfAny()) return false;
    win->proc.swap(fresh);
    lock.unlock();
    return true;  // the old procedure (now in fresh) is released without the lock
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Registry& r = TheRegistry();
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard lock(r.mutex);
        Window* win = FindWindowLocked(r, hwnd);
        if (!win) return false;
        q = win->queue;
        q->posted.push_back({MSG{hwnd, msg, wParam, lParam}, SteadyClock::now()});
        q->cv.notify_one();
    }
    Wake(*q);
    return true;
}

namespace {

// Delivers a message and waits for its result. Same thread: a direct call. Other
// thread: the record goes into the owner's sent list and this thread waits,
// handling messages sent to itself meanwhile. Without a deadline it waits for as
// long as it takes. False when the window does not exist or dies, the owner thread
// ends, the procedure throws, or the deadline passes.
bool Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
             std::optional<SteadyClock::time_point> deadline, LRESULT& out) {
    const std::shared_ptr<ThreadQueue>& self = CurrentQueue();
    Registry& r = TheRegistry();
    std::unique_lock lock(r.mutex);
    Window* win = FindWindowLocked(r, hwnd);
    if (!win) return false;
    if (win->queue == self) {
        std::shared_ptr<const WindowProc> proc = win->proc;
        lock.unlock();
        out = CallProc(proc, MSG{hwnd, msg, wParam, lParam});
        return true;
    }
    auto rec = std::make_shared<SentRecord>();
    rec->msg = MSG{hwnd, msg, wParam, lParam};
    rec->sender = self;
    std::shared_ptr<ThreadQueue> target = win->queue;
    target->sent.push_back(rec);
    target->cv.notify_one();
    lock.unlock();
    Wake(*target);
    lock.lock();
    // However the wait ends short of a result (time-out, or an exception out of a
    // message this thread handled meanwhile), a message not yet started is
    // withdrawn, and one that is running keeps the record alive and has its result
    // dropped, since nothing in the record points back here any more.
    struct GiveUp {
        SentRecord& rec;
        ThreadQueue& target;
        ~GiveUp() {
            if (rec.state == SentRecord::State::Queued) {
                std::erase_if(target.sent, [&](const auto& p) { return p.get() == &rec; });
                rec.state = SentRecord::State::Withdrawn;
            }
            rec.sender.reset();
        }
    } giveUp{*rec, *target};
    for (;;) {
        if (rec->state == SentRecord::State::Done) {
            out = rec->result;
            return true;
        }
        if (rec->state == SentRecord::State::Failed) return false;
        if (!self->sent.empty()) {
            HandleOneSentMessage(lock, *self);
            continue;
        }
        if (!deadline) {
            self->cv.wait(lock);
        } else if (SteadyClock::now() >= *deadline) {
            return false;
        } else {
            self->cv.wait_until(lock, *deadline);
        }
    }
}

}  // namespace

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    Deliver(hwnd, msg, wParam, lParam, std::nullopt, result);
    return result;
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                        LRESULT* result) {
    std::optional<SteadyClock::time_point> deadline;
    if (timeoutMs != INFINITE) deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    LRESULT value = 0;
    const bool ok = Deliver(hwnd, msg, wParam, lParam, deadline, value);
    if (ok && result) *result = value;
    return ok;
}

}  // namespace velmora
