// Inside the message system: the process-wide window table and the per-thread
// queues that Messages.cpp and MessageLoop.cpp share. Nothing outside those two
// files includes this header.
//
// Locking: one process-wide mutex (Registry::mutex) guards the window table and
// every queue's contents. It is never held while a window procedure, a waker or
// any other outside code runs, and nothing that could run outside code (a
// std::function destructor) is destroyed under it. A queue's waker has its own
// mutex, taken only without the registry mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Messages.h"

namespace velmora::messages_detail {

using SteadyClock = std::chrono::steady_clock;

struct ThreadQueue;

// A message sent from another thread. The record is shared by the sender and the
// handling thread, so that a handling that comes late only ever touches the record,
// never the sender's stack or its queue (the sender drops its reference to itself
// when it gives up).
struct SentRecord {
    enum class State {
        Queued,     // in the target queue's sent list
        Running,    // the target thread is calling the procedure
        Done,       // result is valid
        Failed,     // window destroyed, owner thread ended, or the procedure threw
        Withdrawn,  // the sender gave up before the handling started
    };
    MSG msg;
    State state = State::Queued;
    LRESULT result = 0;
    std::shared_ptr<ThreadQueue> sender;  // woken on completion; null once it gave up
};

struct PostedMessage {
    MSG msg;
    SteadyClock::time_point when;
};

struct Timer {
    HWND hwnd = 0;
    std::uintptr_t id = 0;
    std::chrono::milliseconds interval{0};
    SteadyClock::time_point due;
};

struct ThreadQueue {
    // All fields below except the waker: guarded by Registry::mutex.
    std::deque<PostedMessage> posted;
    std::deque<std::shared_ptr<SentRecord>> sent;
    bool quitPending = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    // Only the owner thread waits on it (for its own messages, or for the
    // completion of a message it sent).
    std::condition_variable cv;

    std::mutex wakerMutex;
    std::function<void()> waker;  // guarded by wakerMutex
};

struct Window {
    HWND hwnd = 0;
    std::string className;  // folded to lower case
    std::shared_ptr<const WindowProc> proc;
    std::shared_ptr<ThreadQueue> queue;  // the owner thread's queue
    bool destroying = false;
};

struct Registry {
    std::mutex mutex;
    std::unordered_set<std::string> classes;  // folded to lower case
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    HWND lastHwnd = 0;
};

// Never destroyed: thread exit clean-up of the main thread may run after static
// destructors would have.
Registry& TheRegistry();

// The calling thread's queue, created on first use and shut down when the thread
// ends.
const std::shared_ptr<ThreadQueue>& CurrentQueue();
// Null when the calling thread never needed one.
ThreadQueue* CurrentQueueIfAny();

// Calls the queue's waker, if any. Must be called without the registry mutex.
void Wake(ThreadQueue& queue);

// Registry mutex held. Null when hwnd does not name a window.
Window* FindWindowLocked(Registry& r, HWND hwnd);

// Handles the first message sent to this thread. Called and returns with lock held
// on the registry mutex; releases it while the procedure runs.
void HandleOneSentMessage(std::unique_lock<std::mutex>& lock, ThreadQueue& self);

// Calls a window procedure; an empty procedure answers 0.
inline LRESULT CallProc(const std::shared_ptr<const WindowProc>& proc, const MSG& m) {
    return proc && *proc ? (*proc)(m.hwnd, m.message, m.wParam, m.lParam) : 0;
}

}  // namespace velmora::messages_detail
