// Threads and synchronisation: the recursive critical section the serial engine
// relies on (a thread may re-enter a section it holds), auto/manual reset events,
// and a wait on several events at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Types.h"

namespace velmora {

class CriticalSection {
  public:
    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }
    // Lets std::lock_guard / std::unique_lock work on a critical section.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

  private:
    std::recursive_mutex mutex_;
};

class CriticalSectionGuard {
  public:
    explicit CriticalSectionGuard(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~CriticalSectionGuard() { cs_.Leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

  private:
    CriticalSection& cs_;
};

// A Win32-style event. An auto-reset event releases exactly one waiter per Set and
// resets itself; a manual-reset event stays set until Reset. Any thread may call
// any operation.
class Event {
  public:
    explicit Event(bool manualReset, bool initialState = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was (or became) set within ms milliseconds (INFINITE = no limit).
    bool Wait(DWORD ms = INFINITE);

  private:
    friend int WaitForAny(std::initializer_list<Event*> events, DWORD ms);
    struct Waiter;
    bool TryConsumeLocked();
    void AddWaiter(Waiter* w);
    void RemoveWaiter(Waiter* w);

    const bool manual_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_;
    std::vector<Waiter*> waiters_;  // WaitForAny callers blocked on this event
};

// Waits until one of the events is set; returns its index (consuming it if it is
// auto-reset), or -1 on time-out. Earlier events win when several are set.
int WaitForAny(std::initializer_list<Event*> events, DWORD ms = INFINITE);

}  // namespace velmora
