// Windows and messages: the stand-in for the Win32 message system that the serial
// engine and the terminal are written against.
//
// A window is an id (HWND, never reused within a process), a window procedure and
// the thread that created it. Each thread that creates a window gets a message
// queue. Threading contract:
//   - PostMessage: any thread; queues and wakes the owner thread.
//   - SendMessage: from the owner thread calls the procedure directly; from any
//     other thread it queues the message and blocks until the owner handles it,
//     handling messages sent to the caller's own thread meanwhile, so two threads
//     sending to each other do not deadlock.
//   - SendMessageTimeout: like a cross-thread SendMessage but gives up after ms;
//     the message record is shared, so a late handling never touches a sender that
//     has given up (if not yet started the message is withdrawn; otherwise its
//     result is dropped).
//   - Every other call works on the calling thread's own queue.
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

// Window classes are registered by name once per process. Registering a name that
// exists returns false and changes nothing.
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
// Blocks the calling thread until something arrives for it, or ms pass.
// True when something arrived.
bool WaitMessage(DWORD ms = INFINITE);

// Headless loop for tests and tools: dispatches until WM_QUIT; returns its code.
int RunMessageLoop();
// Dispatches messages until predicate() is true (checked before and after each
// message) or timeoutMs passes; returns the predicate's last value.
bool PumpMessagesUntil(const std::function<bool()>& predicate, DWORD timeoutMs);

// Timers: WM_TIMER (wParam = id) through the owner's queue; a timer that comes due
// while its WM_TIMER is still waiting is coalesced. SetTimer with an existing id
// restarts it. Returns id, or 0 on failure.
std::uintptr_t SetTimer(HWND hwnd, std::uintptr_t id, UINT ms);
bool KillTimer(HWND hwnd, std::uintptr_t id);

// The GUI toolkit's loop integration: waker is called (on any thread) whenever
// something is queued for the calling thread, so the toolkit can schedule a drain.
void SetThreadMessageWaker(std::function<void()> waker);

}  // namespace velmora
