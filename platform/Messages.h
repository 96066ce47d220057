// Windows and messages: the stand-in for the Win32 message system that the serial
// engine and the terminal are written against.
//
// A window is an id (HWND, never reused within a process), a window procedure and
// the thread that created it. Each thread that creates a window, sends a message
// or looks at its queue gets a message queue. Threading contract:
//   - PostMessage: any thread; queues and wakes the owner thread; false when the
//     window does not exist.
//   - SendMessage: from the owner thread calls the procedure directly; from any
//     other thread it queues the message and blocks until the owner handles it,
//     handling messages sent to the caller's own thread meanwhile, so two threads
//     sending to each other do not deadlock.
//   - SendMessageTimeout: like a cross-thread SendMessage but gives up after ms;
//     the message record is shared, so a late handling never touches a sender that
//     has given up (if not yet started the message is withdrawn; otherwise its
//     result is dropped).
//   - Every other call works on the calling thread's own queue.
// A thread that ends with windows still open loses them: they stop existing (their
// procedures are not called), their messages are dropped and threads waiting on a
// message sent to them are released. Window procedures always run without any
// lock of the message system held, so they may call any of these functions. A
// procedure that throws while handling a message sent from another thread
// releases that sender (as if the window had gone) and the exception goes on to
// whoever was pumping the owner thread's messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Types.h"

namespace velmora {

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Window classes are registered by name once per process; names compare without
// case. Registering a name that exists returns false and changes nothing; a class
// with windows cannot be unregistered.
bool RegisterWindowClass(std::string_view className);
bool UnregisterWindowClass(std::string_view className);
bool IsWindowClassRegistered(std::string_view className);

// Creates a window of a registered class owned by the calling thread; 0 when the
// class is not registered.
HWND CreateWindow(std::string_view className, WindowProc proc);
// Owner thread only. Calls the procedure with WM_DESTROY, then drops the window's
// pending posted messages and timers; senders waiting on it are released (false).
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
// Replaces the procedure (owner thread only).
bool SetWindowProc(HWND hwnd, WindowProc proc);

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                        LRESULT* result);

// Posts WM_QUIT to the calling thread's queue.
void PostQuitMessage(int exitCode);

// Handles every message sent to this thread from other threads, then takes at most
// one posted message (or a due timer) off the calling thread's queue without
// dispatching it. False when there is none.
bool PeekMessage(MSG& msg);
// Blocks until a posted message is available (handling sent ones meanwhile); false
// for WM_QUIT.
bool GetMessage(MSG& msg);
LRESULT DispatchMessage(const MSG& msg);
// Blocks the calling thread until it has something to act on (a sent or posted
// message, the quit request, a due timer), or ms pass. True at once when something
// is already waiting; nothing is taken off the queue.
bool WaitMessage(DWORD ms = INFINITE);

// Headless loop for tests and tools: dispatches until WM_QUIT; returns its code.
int RunMessageLoop();
// Dispatches messages until predicate() is true (checked before and after each
// message) or timeoutMs passes; returns the predicate's last value. The predicate
// is looked at again only when a message arrives, so another thread that changes
// what it tests must also post to this thread. A quit request ends the pump early
// and stays queued for the outer loop.
bool PumpMessagesUntil(const std::function<bool()>& predicate, DWORD timeoutMs);

// Timers: WM_TIMER (wParam = id) through the owner's queue; a timer that comes due
// while its WM_TIMER is still waiting is coalesced. SetTimer with an existing id
// restarts it. Owner thread only; id must not be 0; intervals under 10 ms become
// 10 ms. A due timer goes before posted messages queued after it came due.
// Returns id, or 0 on failure.
std::uintptr_t SetTimer(HWND hwnd, std::uintptr_t id, UINT ms);
bool KillTimer(HWND hwnd, std::uintptr_t id);
// Milliseconds until the calling thread's next timer is due (0: due now;
// INFINITE: no timer). A toolkit loop arms its own wake-up with it.
DWORD GetNextTimerDelay();

// The GUI toolkit's loop integration: waker is called (on any thread) whenever
// something is queued for the calling thread, so the toolkit can schedule a drain
// (PeekMessage/DispatchMessage until empty, then a wake-up after
// GetNextTimerDelay()). It is also called when the thread's timers change, and at
// once if something is already waiting. Calls are serialised, and none is running
// or will start once SetThreadMessageWaker returns with another waker; the waker
// must not itself queue anything for that thread nor change its waker. An empty
// function removes it.
void SetThreadMessageWaker(std::function<void()> waker);

}  // namespace velmora
