/*
 * Reads the steady clock as a 64-bit nanosecond count or a 32-bit millisecond count, and puts
 * threads to sleep.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace velmora {

std::int64_t QueryPerformanceFrequency() {
    return 1'000'000'000;
}

std::int64_t QueryPerformanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint32_t TimeGetTime() {
    // The cast keeps the low 32 bits; unsigned subtraction stays right across the wrap: 5 -
    // 4294967290 gives 11.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void SleepMs(std::uint32_t ms) {
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace velmora
