// Time sources: a high-resolution counter with its frequency, and a millisecond
// clock, both on the monotonic clock so that wall-clock changes never disturb
// time-outs.
#pragma once

#include <cstdint>

namespace velmora {

// Counts per second of QueryPerformanceCounter (nanoseconds here: 1e9).
std::int64_t QueryPerformanceFrequency();
std::int64_t QueryPerformanceCounter();
// Milliseconds since an arbitrary origin, wrapping at 2^32.
std::uint32_t TimeGetTime();

// Sleeps the calling thread (0 yields).
void SleepMs(std::uint32_t ms);

}  // namespace velmora
