// The receive road end to end on the headless window host: pty -> com port ->
// dispatcher -> terminal control -> emulator -> a canvas that keeps a picture of
// the cells. Prints, per run, "e2e_headless_<run>_<figure>: value":
//   mib_s            MiB/s, first byte written to last byte taken by the emulator
//   cpu_s_per_mib    CPU seconds of the process (less the writer thread, which stands
//                    for the device) per MiB
//   lost_bytes       bytes written that never reached the emulator
//   screen_right     1 when the buffer's 24 rows are the stream's last lines
//   rss_before_mib   resident size after the first eighth of the run (text run)
//   rss_after_mib    resident size at its end
// Runs: the VT100 emulator on the text and the mix stream, the TTY on both (a
// quarter of the amount), then the VT100 emulator on text written at 100 KB/s in
// pieces of 1, 5 and 20 ms (the cost of each arrival), each for a few seconds.
// The buffer keeps 10,000 rows of scrollback.
//
// Usage: bench_end_to_end [MiB [paced seconds [run]]]   (default 1024 MiB, 5 s, every run;
// a run's name, e.g. vt100_text, runs that one alone: for profiling and repeated runs)
#include <cstdio>
#include <cstdlib>

#include "bench/end_to_end.h"
#include "comm/FlightRecorder.h"
#include "frontend/RuleEngine.h"
#include "platform/Application.h"
#include "platform/HeadlessCanvas.h"
#include "platform/Messages.h"

using namespace velmora;
using namespace velmora::bench;

namespace {

class THeadlessRoad : public TRoadDisplay {
  public:
    const char* Prefix() const override { return "e2e_headless_"; }
    std::unique_ptr<TWindowHost> MakeHost() override {
        auto host = std::make_unique<THeadlessWindowHost>(700, 420, 8, 15);
        host_ = host.get();
        return host;
    }
    bool Pump(const std::function<bool()>& done, int timeoutMs) override {
        return PumpMessagesUntil(done, static_cast<DWORD>(timeoutMs));
    }
    // The host records every draw call; a long run would otherwise measure the
    // records' growth.
    void Trim() override {
        if (host_) {
            host_->ClearRecords();
            host_->HeadlessCanvas().ClearCalls();
        }
    }

  private:
    THeadlessWindowHost* host_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::uint64_t pacedSeconds = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 5;
    const std::uint64_t bytes = mib << 20;
    const std::string only = argc > 3 ? argv[3] : "";
    const auto wanted = [&](const std::string& name) { return only.empty() || only == name; };
    Application().SetBackend(std::make_shared<HeadlessApplicationBackend>());
    THeadlessRoad road;
    constexpr int kScrollback = 10000;
    bool ok = true;
    if (wanted("vt100_text"))
        ok &= PrintRoad(road, "vt100_text",
                        RunRoad(road, TStream::Text, TEmulatorKind::VT100, bytes, {}, kScrollback),
                        true, true);
    if (wanted("vt100_mix"))
        ok &=
            PrintRoad(road, "vt100_mix",
                      RunRoad(road, TStream::Mix, TEmulatorKind::VT100, bytes / 4, {}, kScrollback),
                      true, false);
    if (wanted("tty_text"))
        ok &=
            PrintRoad(road, "tty_text",
                      RunRoad(road, TStream::Text, TEmulatorKind::TTY, bytes / 4, {}, kScrollback),
                      true, false);
    if (wanted("tty_mix"))
        ok &= PrintRoad(road, "tty_mix",
                        RunRoad(road, TStream::Mix, TEmulatorKind::TTY, bytes / 4, {}, kScrollback),
                        true, false);
    // The road with the window's flight recorder and 20 text and 5 regex rules at
    // work (none of which matches the stream, as most rules most of the time), beside
    // the road without them, in the same run.
    if (wanted("vt100_text_rules")) {
        const TRoadResult plain =
            RunRoad(road, TStream::Text, TEmulatorKind::VT100, bytes, {}, kScrollback);
        auto recorder = std::make_shared<TFlightRecorder>();
        auto engine = std::make_shared<TRuleEngine>();
        std::string rules;
        for (int i = 0; i < 20; ++i)
            rules += "[x] t" + std::to_string(i) + " | text \"FAULT-" + std::to_string(i) +
                     "\" | mark\n";
        for (const char* re : {"Guru Meditation Error: Core +[0-9]", "rst:0x[0-9a-f]+ \\(",
                               "panic\\([^)]*\\)", "E \\([0-9]+\\) wifi", "assert failed: .*"})
            rules += std::string("[x] r | regex \"") + re + "\" | mark\n";
        // VELMORA_BENCH_RECORDER_ONLY: the recorder without rules, to tell their costs apart.
        if (!std::getenv("VELMORA_BENCH_RECORDER_ONLY")) engine->SetRules(ParseRules(rules).Rules);
        recorder->SetObserver(engine);
        const TRoadResult ruled =
            RunRoad(road, TStream::Text, TEmulatorKind::VT100, bytes, {}, kScrollback,
                    [&](TApdComPort& port) { port.SetFlightRecorder(recorder); });
        ok &= PrintRoad(road, "vt100_text_plain", plain, true, true);
        ok &= PrintRoad(road, "vt100_text_rules", ruled, true, true);
        std::printf("%srules_ratio %.3f\n", road.Prefix(), ruled.MiBPerSecond / plain.MiBPerSecond);
        std::printf("%sflight_ring_kib %zu (allocated %zu)\n", road.Prefix(),
                    recorder->Capacity() / 1024, recorder->Allocated() / 1024);
    }
    for (const std::uint32_t ms : {1u, 5u, 20u}) {
        const TPacing pacing{100 * ms, ms};  // 100 KB/s
        const std::string name = "vt100_paced_" + std::to_string(ms) + "ms";
        if (!wanted(name)) continue;
        ok &= PrintRoad(road, name,
                        RunRoad(road, TStream::Text, TEmulatorKind::VT100, 100000 * pacedSeconds,
                                pacing, kScrollback),
                        false, false);
    }
    return ok ? 0 : 1;
}
