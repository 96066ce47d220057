// How long a flight recording holds the window's thread: a feeder records a 1 MB/s
// stream into a full 16 MiB ring from a thread of its own (as the dispatch thread
// does), a 5 ms timer on the window's thread probes its message loop, and recordings
// are asked for now and then. Prints the probe's longest gap, the longest a
// recording's call took, and the ring's memory.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "comm/AwUser.h"
#include "frontend/FlightRecording.h"
#include "platform/Application.h"
#include "platform/Messages.h"
#include "platform/Timer.h"

using namespace velmora;
using Clock = std::chrono::steady_clock;

int main() {
    Application().SetBackend(std::make_shared<HeadlessApplicationBackend>());
    std::string folder = "/tmp/velmora-flight-hold-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    TFlightRecordings recordings([](const std::string&) {});
    recordings.Options().Folder = folder;
    recordings.Options().After = std::chrono::milliseconds(0);
    auto recorder = recordings.Recorder();

    // Fill the ring first (16 MiB: 16 s at 1 MB/s), then go on at 1 MB/s.
    std::string piece(1000, 'x');
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(' ' + i % 90);
    for (int i = 0; i < 17000; ++i) recorder->Record(TFlightKind::Received, piece.data(), piece.size());
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        auto next = Clock::now();
        while (!stop) {
            recorder->Record(TFlightKind::Received, piece.data(), piece.size());  // 1 ms of 1 MB/s
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });

    double longestGapMs = 0;
    double longestSaveMs = 0;
    auto last = Clock::now();
    TTimer probe;
    probe.SetInterval(5);
    probe.SetOnTimer([&](TComponent*) {
        const auto now = Clock::now();
        longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    TTimer ask;
    ask.SetInterval(700);
    int asked = 0;
    ask.SetOnTimer([&](TComponent*) {
        const auto t0 = Clock::now();
        recordings.Save("COM1", "bench");
        longestSaveMs = std::max(longestSaveMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ++asked;
    });
    PumpMessagesUntil([&] { return asked >= 5; }, 20000);
    stop = true;
    feeder.join();
    WaitForBackgroundFileWrites(60000);
    std::filesystem::remove_all(folder);
    std::printf("flight_hold_recordings %d\n", asked);
    std::printf("flight_hold_longest_probe_gap_ms %.1f (the probe ticks every 5 ms)\n", longestGapMs);
    std::printf("flight_hold_longest_save_call_ms %.1f\n", longestSaveMs);
    std::printf("flight_ring_mib %.1f (allocated %.1f)\n", recorder->Capacity() / 1048576.0,
                recorder->Allocated() / 1048576.0);
    return longestGapMs < 50 ? 0 : 1;
}
