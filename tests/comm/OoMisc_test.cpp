#include "comm/OoMisc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Clock.h"

namespace velmora {
namespace {

TEST(MillisecondClock, DivisorFollowsTheCounterFrequency) {
    struct Case {
        std::int64_t frequency;
        std::uint32_t divisor;
    };
    const Case cases[] = {
        {1'000'000'000, 1'000'000},
        {3'579'545, 3'580},  // remainder 545 rounds up
        {1'500, 1},          // remainder 500 does not
        {1'501, 2},
        {1'000, 1},
        {600, 1},
        {0xFFFFFFFFll, 4'294'967},
        // No divisor: no counter, a counter too fast for 32 bits, or one so slow
        // that dividing would be by zero.
        {0, 0},
        {-1, 0},
        {0x100000000ll, 0},
        {400, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MillisecondDivisor(c.frequency), c.divisor) << c.frequency;
}

TEST(MillisecondClock, IsTheCounterInMilliseconds) {
    const std::uint32_t divisor = MillisecondDivisor(QueryPerformanceFrequency());
    ASSERT_NE(divisor, 0u);
    auto before = static_cast<std::uint64_t>(QueryPerformanceCounter()) / divisor;
    std::uint32_t now = MillisecondClock();
    auto after = static_cast<std::uint64_t>(QueryPerformanceCounter()) / divisor;
    // Compared modulo 2^32, as the clock wraps.
    EXPECT_LE(static_cast<std::uint32_t>(now - static_cast<std::uint32_t>(before)),
              static_cast<std::uint32_t>(after - before));
}

TEST(TickTimer, ExpiresOnceTheTickCountPassesTheExpiry) {
    TickTimer t;
    SetTickTimer(t, 0, 1000);
    EXPECT_EQ(t.StartTicks, 1000);
    EXPECT_EQ(t.ExpireTicks, 1000);
    EXPECT_EQ(TickTimerExpired(t, 1000), 0);
    EXPECT_EQ(TickTimerExpired(t, 1001), -1);

    SetTickTimer(t, 36, 5000);
    EXPECT_EQ(TickTimerExpired(t, 5036), 0);
    EXPECT_EQ(TickTimerExpired(t, 5037), -1);

    // A negative length is already over.
    SetTickTimer(t, -3, 5000);
    EXPECT_EQ(TickTimerExpired(t, 5000), -1);
}

TEST(TickTimer, LimitsTheLengthTo39045157Ticks) {
    TickTimer t;
    SetTickTimer(t, 50'000'000, 0);
    EXPECT_EQ(t.ExpireTicks, 39'045'157);
    SetTickTimer(t, 39'045'157, 0);
    EXPECT_EQ(t.ExpireTicks, 39'045'157);
    EXPECT_EQ(TickTimerExpired(t, 39'045'157), 0);
    EXPECT_EQ(TickTimerExpired(t, 39'045'158), -1);
    SetTickTimer(t, std::numeric_limits<std::int32_t>::max(), 78'000'000);
    EXPECT_EQ(t.ExpireTicks, 78'000'000 + 39'045'157);
}

TEST(TickTimer, KeepsItsLengthAcrossTheClockWrap) {
    // The last tick before the millisecond clock wraps is 2^32 div 55 = 78090314;
    // the next one is 0.
    const std::int32_t lastTick = static_cast<std::int32_t>(0xFFFFFFFFu / TickMilliseconds);
    ASSERT_EQ(lastTick + 1, TicksPerClockWrap);

    TickTimer t;
    SetTickTimer(t, 10, lastTick - 4);  // due 10 ticks on: at tick 5 after the wrap
    EXPECT_EQ(TickTimerExpired(t, lastTick), 0);
    EXPECT_EQ(TickTimerExpired(t, 0), 0);
    EXPECT_EQ(TickTimerExpired(t, 5), 0);
    EXPECT_EQ(TickTimerExpired(t, 6), -1);
    EXPECT_EQ(TickTimerExpired(t, 1'000), -1);

    // The longest timer, set just before the wrap, still runs its full length.
    SetTickTimer(t, MaxTickTimerTicks, lastTick);
    const std::int32_t due = MaxTickTimerTicks - 1;  // ticks after the wrap
    EXPECT_EQ(TickTimerExpired(t, due), 0);
    EXPECT_EQ(TickTimerExpired(t, due + 1), -1);
}

TEST(TickTimer, RunsOnTheMillisecondClock) {
    TickTimer t;
    std::int32_t before = CurrentTicks();
    SetTickTimer(t, 5);
    std::int32_t after = CurrentTicks();
    EXPECT_GE(t.StartTicks, before);
    EXPECT_LE(t.StartTicks, after);
    EXPECT_EQ(t.ExpireTicks, t.StartTicks + 5);
    // Set for far ahead, it cannot have expired; set in the past, it has.
    SetTickTimer(t, 100'000);
    EXPECT_EQ(TickTimerExpired(t), 0);
    SetTickTimer(t, -1);
    EXPECT_EQ(TickTimerExpired(t), -1);
}

TEST(FlagIsSet, IsMinusOneForACommonBit) {
    EXPECT_EQ(FlagIsSet(0x0C, 0x04), -1);
    EXPECT_EQ(FlagIsSet(0x0C, 0x13), 0);
    EXPECT_EQ(FlagIsSet(0x80000000u, 0xFFFFFFFFu), -1);
    EXPECT_EQ(FlagIsSet(0, 0xFFFFFFFFu), 0);
}

TEST(FileExists, TellsFilesFromMissingPathsAndFolders) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-exists-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::path file = dir / "ZOVA.LOG";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    EXPECT_EQ(FileExists(file.c_str()), -1);
    EXPECT_EQ(FileExists((dir / "missing.log").c_str()), 0);
    EXPECT_EQ(FileExists(dir.c_str()), 0);
    EXPECT_EQ(FileExists(""), 0);
    EXPECT_EQ(FileExists(nullptr), 0);
    std::filesystem::remove_all(dir);
}

TEST(Version, ReadsV406WhateverIsAssigned) {
    TApdBaseComponent component;
    TApdBaseWinControl control;
    EXPECT_EQ(component.Version(), "v4.06");
    component.SetVersion("v9.99");
    control.SetVersion("");
    EXPECT_EQ(component.Version(), "v4.06");
    EXPECT_EQ(control.Version(), "v4.06");
}

}  // namespace
}  // namespace velmora
