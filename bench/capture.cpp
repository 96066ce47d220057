// What a capture with timestamps costs beside the raw capture: the window's intake of
// one MiB of a coloured boot log in 1 KiB arrivals (one a millisecond at 1 MB/s),
// through the terminal control with its emulator and lazy display, into a capture
// file. Raw: the bytes as they came. Stamped: a local-time stamp before each line.
// Stamped and stripped: escape sequences taken out too. The figure is CPU time per
// MiB; at 1 MB/s the difference between two rows is the extra share of a core.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "frontend/CaptureFormat.h"
#include "frontend/MainFormComponents.h"
#include "platform/Component.h"
#include "platform/HeadlessCanvas.h"
#include "platform/Messages.h"
#include "terminal/ADTrmEmu.h"

namespace velmora {
namespace {

constexpr std::size_t kBytes = std::size_t{1} << 20;
constexpr std::size_t kArrival = 1024;

std::string BootLog() {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string log;
    for (int line = 0; log.size() < kBytes; ++line) {
        if (line % 5 == 0) log += "\x1b[1;32m[  OK  ]\x1b[0m ";
        const std::size_t length = 30 + random() % 70;
        for (std::size_t i = 0; i < length; ++i)
            log += random() % 7 == 0 ? ' ' : static_cast<char>(letter(random));
        log += "\r\n";
    }
    log.resize(kBytes);
    return log;
}

void Intake(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));  // 0 raw, 1 stamped, 2 stripped too
    TComponent form(nullptr);
    TAdTerminal* terminal = LoadMainFormComponents(&form).Terminal;
    terminal->SetWindowHost(std::make_unique<THeadlessWindowHost>(640, 384, 8, 16));
    const std::string file = "/tmp/velmora-bench-capture-" + std::to_string(::getpid());
    terminal->SetCaptureFile(file);
    auto format = std::make_shared<TCaptureFormat>();
    if (mode > 0) {
        format->SetOptions(TCaptureStamp::LocalTime, mode == 2, false);
        terminal->SetCaptureStage(
            [format](const std::uint8_t* data, std::size_t count, const TAdArrivalTimes& times,
                     std::string& out) { format->Transform(data, count, times, out); });
    }
    const std::string log = BootLog();
    for (auto _ : state) {
        state.PauseTiming();
        terminal->SetCapture(cmOff);
        terminal->SetCapture(cmOn);  // an empty file each round
        format->Restart();
        state.ResumeTiming();
        for (std::size_t at = 0; at < log.size(); at += kArrival) {
            terminal->DisplayString(log.substr(at, kArrival));
            PumpMessagesUntil([&] { return terminal->QueuedBytes() == 0; }, 1000);
        }
    }
    terminal->SetCapture(cmOff);
    std::remove(file.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

BENCHMARK(Intake)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("raw0_stamped1_stripped2")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// A fixed count of rounds, for instruction counts under callgrind, which a loaded
// machine does not move:
//   valgrind --tool=callgrind bench_capture --benchmark_filter='IntakeCounted/.*:1'
// then Intake's inclusive count less BootLog's, against the same for :0.
void IntakeCounted(benchmark::State& state) {
    Intake(state);
}
BENCHMARK(IntakeCounted)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("raw0_stamped1_stripped2")
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
