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
