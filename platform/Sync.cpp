#include "platform/Sync.h"

#include <chrono>

namespace velmora {

// A WaitForAny caller parks on its own condition variable; events it waits on
// poke it when they are set.
struct Event::Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool poked = false;
};

Event::Event(bool manualReset, bool initialState)
    : manual_(manualReset), signalled_(initialState) {}

Event::~Event() = default;

// Everything happens under the event's lock: a waiter may free the event (or, in
// WaitForAny, its Waiter record) as soon as it sees the signal, so nothing here
// may touch either after the lock is released.
void Event::Set() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
    for (Waiter* w : waiters_) {
        std::lock_guard wl(w->mutex);
        w->poked = true;
        w->cv.notify_one();
    }
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

bool Event::TryConsumeLocked() {
    if (!signalled_) return false;
    if (!manual_) signalled_ = false;
    return true;
}

bool Event::Wait(DWORD ms) {
    std::unique_lock lock(mutex_);
    if (ms == INFINITE) {
        cv_.wait(lock, [&] { return signalled_; });
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return signalled_; })) {
        return false;
    }
    TryConsumeLocked();
    return true;
}

void Event::AddWaiter(Waiter* w) {
    std::lock_guard lock(mutex_);
    waiters_.push_back(w);
}

void Event::RemoveWaiter(Waiter* w) {
    std::lock_guard lock(mutex_);
    std::erase(waiters_, w);
}

int WaitForAny(std::initializer_list<Event*> events, DWORD ms) {
    Event::Waiter waiter;
    for (Event* e : events) e->AddWaiter(&waiter);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int result = -1;
    for (;;) {
        {
            std::lock_guard wl(waiter.mutex);
            waiter.poked = false;
        }
        int index = 0;
        for (Event* e : events) {
            std::lock_guard lock(e->mutex_);
            if (e->TryConsumeLocked()) {
                result = index;
                break;
            }
            ++index;
        }
        if (result >= 0) break;
        std::unique_lock wl(waiter.mutex);
        if (ms == INFINITE) {
            waiter.cv.wait(wl, [&] { return waiter.poked; });
        } else if (!waiter.cv.wait_until(wl, deadline, [&] { return waiter.poked; })) {
            break;
        }
    }
    for (Event* e : events) e->RemoveWaiter(&waiter);
    return result;
}

}  // namespace velmora
