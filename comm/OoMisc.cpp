#include "comm/OoMisc.h"

#include "platform/Clock.h"
#include "platform/HostSystem.h"

namespace velmora {

std::uint32_t MillisecondDivisor(std::int64_t frequency) {
    if (frequency <= 0 || frequency >= (std::int64_t{1} << 32)) return 0;
    std::int64_t divisor = frequency / 1000;
    if (frequency % 1000 > 500) ++divisor;
    // A counter slower than 501 Hz would give a divisor of 0; the plain
    // millisecond timer serves better than a division by zero.
    return static_cast<std::uint32_t>(divisor);
}

std::uint32_t MillisecondClock() {
    // The frequency is fixed while the system runs: query it once.
    static const std::uint32_t divisor = MillisecondDivisor(QueryPerformanceFrequency());
    if (divisor == 0) return TimeGetTime();
    auto counts = static_cast<std::uint64_t>(QueryPerformanceCounter());
    return static_cast<std::uint32_t>(counts / divisor);
}

std::int32_t CurrentTicks() {
    // At most 2^32 / 55, so always a positive 32-bit value.
    return static_cast<std::int32_t>(MillisecondClock() / TickMilliseconds);
}

void SetTickTimer(TickTimer& t, std::int32_t ticks, std::int32_t now) {
    if (ticks > MaxTickTimerTicks) ticks = MaxTickTimerTicks;
    t.StartTicks = now;
    // The tick count is at most 78090314, so the sum fits; only a caller-given now
    // near the ends of the range could overflow, and that wraps like the clock.
    t.ExpireTicks = static_cast<std::int32_t>(static_cast<std::int64_t>(now) + ticks);
}

void SetTickTimer(TickTimer& t, std::int32_t ticks) {
    SetTickTimer(t, ticks, CurrentTicks());
}

BOOL32 TickTimerExpired(const TickTimer& t, std::int32_t now) {
    if (now > t.ExpireTicks) return -1;
    // now < StartTicks: the clock wrapped since the timer was set. Counting now on
    // from before the wrap keeps a timer set just before the wrap to its own
    // length; lifting now by only MaxTickTimerTicks (half a wrap) would hold such a
    // timer for up to 24.8 days. Time-outs are at most MaxTickTimerTicks, under half
    // a wrap, so one wrap is told apart from none.
    if (now < t.StartTicks && std::int64_t{now} + TicksPerClockWrap > t.ExpireTicks) return -1;
    return 0;
}

BOOL32 TickTimerExpired(const TickTimer& t) {
    return TickTimerExpired(t, CurrentTicks());
}

BOOL32 FileExists(const char* path) {
    return IsExistingFile(path) ? -1 : 0;
}

}  // namespace velmora
