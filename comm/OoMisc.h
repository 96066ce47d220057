// Shared pieces of the serial layer: result codes, the base classes of the
// components and the terminal control, the millisecond clock, 55 ms tick timers,
// the one-message pump and a few small tests.
//
// Threads: the result codes are constants; MillisecondClock, SetTickTimer,
// TickTimerExpired, FlagIsSet and FileExists keep no shared state beyond the clock
// divisor fixed at the first call, and may be called from any thread.
// ProcessOneMessage works on the calling thread's own queue.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Component.h"
#include "platform/Types.h"
#include "platform/WinControl.h"

namespace velmora {

// Result codes: zero or a positive count is success, a negative value an error.
// System failures are folded in as minus the system error number (-2 .. -162 and
// beyond). The texts are in MessageNumberTable (comm/AdStrMap.h); the exception
// each one raises at a component's boundary is chosen by CheckResultCode
// (comm/AdExcept.h).

// Success.
inline constexpr std::int32_t errOK = 0;
// General misuse and internal failures.
inline constexpr std::int32_t errBadHandle = -1001;
inline constexpr std::int32_t errBadArgument = -1002;
inline constexpr std::int32_t errGotQuitMsg = -1003;
inline constexpr std::int32_t errBufferTooBig = -1004;
inline constexpr std::int32_t errPortNotAssigned = -1005;
inline constexpr std::int32_t errInternal = -1006;
inline constexpr std::int32_t errModemNotAssigned = -1007;
inline constexpr std::int32_t errPhonebookNotAssigned = -1008;
inline constexpr std::int32_t errCannotUseWithWinSock = -1009;
// Opening the port.
inline constexpr std::int32_t errBadId = -2001;
inline constexpr std::int32_t errBaudRate = -2002;
inline constexpr std::int32_t errByteSize = -2003;
inline constexpr std::int32_t errDefault = -2004;
inline constexpr std::int32_t errHardware = -2005;
inline constexpr std::int32_t errMemory = -2006;
inline constexpr std::int32_t errCommNotOpen = -2007;
inline constexpr std::int32_t errAlreadyOpen = -2008;
inline constexpr std::int32_t errNoHandles = -2009;
inline constexpr std::int32_t errNoTimers = -2010;
inline constexpr std::int32_t errNoPortSelected = -2011;
inline constexpr std::int32_t errNotOpenedByTapi = -2012;
// Serial input/output.
inline constexpr std::int32_t errNullApi = -3001;
inline constexpr std::int32_t errNotSupported = -3002;
inline constexpr std::int32_t errRegisterHandlerFailed = -3003;
inline constexpr std::int32_t errPutBlockFail = -3004;
inline constexpr std::int32_t errGetBlockFail = -3005;
inline constexpr std::int32_t errOutputBufferTooSmall = -3006;
inline constexpr std::int32_t errBufferIsEmpty = -3007;
inline constexpr std::int32_t errTracingNotEnabled = -3008;
inline constexpr std::int32_t errLoggingNotEnabled = -3009;
inline constexpr std::int32_t errBaseAddressNotSet = -3010;
// Triggers.
inline constexpr std::int32_t errNoMoreTriggers = -5001;
inline constexpr std::int32_t errTriggerTooLong = -5002;
inline constexpr std::int32_t errBadTriggerHandle = -5003;

// The version every component and the terminal control report.
inline constexpr const char* ApdVersion = "v4.06";

// Base of the com port and of the terminal emulators.
class TApdBaseComponent : public TComponent {
  public:
    using TComponent::TComponent;
    // Always ApdVersion; an assignment is accepted and ignored, so a value stored
    // in a form description never changes what is reported. Never stored.
    std::string Version() const { return ApdVersion; }
    void SetVersion(const std::string& /*value*/) {}
};

// Base of the terminal control.
class TApdBaseWinControl : public TWinControl {
  public:
    using TWinControl::TWinControl;
    std::string Version() const { return ApdVersion; }
    void SetVersion(const std::string& /*value*/) {}
};

// Milliseconds from an arbitrary origin, wrapping at 2^32. Taken from the
// performance counter divided down to milliseconds when its frequency allows a
// divisor, otherwise from TimeGetTime.
std::uint32_t MillisecondClock();
// The divisor for a counter of frequency counts per second: frequency div 1000,
// rounded up when the remainder exceeds 500; 0 (no divisor) when the frequency is
// 0, at least 2^32, or so low that the divisor would be 0.
std::uint32_t MillisecondDivisor(std::int64_t frequency);

// A time-out in ticks of 55 ms.
struct TickTimer {
    std::int32_t StartTicks = 0;
    std::int32_t ExpireTicks = 0;
};

inline constexpr std::uint32_t TickMilliseconds = 55;
// Longest time-out: 39045157 ticks of 55 ms stay just under 2^31 ms (about 24.8
// days), which keeps the wrap test of TickTimerExpired unambiguous.
inline constexpr std::int32_t MaxTickTimerTicks = 39045157;

// MillisecondClock div 55: the tick count timers are measured in.
std::int32_t CurrentTicks();

// Starts T for ticks ticks (at most MaxTickTimerTicks) from now.
void SetTickTimer(TickTimer& t, std::int32_t ticks);
// The tick count restarts at 0 when the millisecond clock wraps at 2^32 ms:
// 2^32 / 55 rounded up is the number of distinct tick values.
inline constexpr std::int32_t TicksPerClockWrap = 78090315;

// -1 when T has expired, else 0. Expired: now is past ExpireTicks, or the tick
// count wrapped since T was set (now < StartTicks) and now, counted on from before
// the wrap (now + TicksPerClockWrap), is past ExpireTicks.
BOOL32 TickTimerExpired(const TickTimer& t);
// The same two with the current tick count given.
void SetTickTimer(TickTimer& t, std::int32_t ticks, std::int32_t now);
BOOL32 TickTimerExpired(const TickTimer& t, std::int32_t now);

// Takes at most one message off the calling thread's queue and dispatches it.
// A quit message is posted again with the same exit code, so the loop that owns
// the thread still sees it. True when a message was taken.
bool ProcessOneMessage();

// -1 when value and mask share a set bit, else 0.
inline BOOL32 FlagIsSet(std::uint32_t value, std::uint32_t mask) {
    return (value & mask) != 0 ? -1 : 0;
}

// -1 when a file exists at path (a null path never does), else 0.
BOOL32 FileExists(const char* path);

}  // namespace velmora
