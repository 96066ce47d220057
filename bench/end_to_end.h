// The whole receive road, from the line to the window: a pseudo-terminal linked as
// COM1, the com port and its dispatcher, the terminal control with an emulator, and
// a canvas that the control paints on at its refresh ticks. Shared by the headless
// program (bench_end_to_end) and the Qt one (bench_end_to_end_qt); each supplies the
// window host and the loop of its GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/AdPort.h"
#include "platform/WindowHost.h"

namespace velmora::bench {

// What differs between the two programs.
class TRoadDisplay {
  public:
    virtual ~TRoadDisplay() = default;
    // The prefix of every figure: "e2e_headless_", "e2e_qt_".
    virtual const char* Prefix() const = 0;
    // A window host for the terminal control, big enough for 80 x 24 cells.
    virtual std::unique_ptr<TWindowHost> MakeHost() = 0;
    // Runs the GUI thread's loop until done() holds or timeoutMs pass; the result
    // is done()'s last value. done() is looked at after every message at least.
    virtual bool Pump(const std::function<bool()>& done, int timeoutMs) = 0;
    // Called now and then from the loop: a host that keeps records drops them.
    virtual void Trim() {}
};

enum class TStream { Text, Mix };
enum class TEmulatorKind { VT100, TTY };

// Pacing of the writer: piece bytes every intervalMs; intervalMs 0 writes at full
// speed in 64 KiB blocks.
struct TPacing {
    std::uint32_t PieceBytes = 0;
    std::uint32_t IntervalMs = 0;
};

struct TRoadResult {
    double MiBPerSecond = 0;
    double CpuSecondsPerMiB = 0;  // the process less the writer thread (the device)
    std::uint64_t Lost = 0;       // bytes written that never reached the emulator
    bool ScreenRight = false;
    // Paced runs: the times a thread of the process (less the writer) went to sleep,
    // per piece written; each is a wake-up later. Steadier than CPU time on a busy
    // machine.
    double SleepsPerPiece = 0;
    long RssBeforeKiB = 0;  // after the first eighth of the stream
    long RssAfterKiB = 0;   // at the end
};

// Sends bytes of stream through the road (the stream's trailer included: it makes
// the last screen known) and measures it. Stops with what was lost, never waits more
// than a few seconds without progress.
// preparePort: called with the com port before it opens (a flight recorder and its
// rules attached, say).
TRoadResult RunRoad(TRoadDisplay& display, TStream stream, TEmulatorKind emulator,
                    std::uint64_t bytes, TPacing pacing, int scrollbackRows,
                    const std::function<void(TApdComPort&)>& preparePort = {});

// Prints one run's figures under prefix + name; returns whether nothing was lost
// and the screen was right.
bool PrintRoad(TRoadDisplay& display, const std::string& name, const TRoadResult& r, bool withRate,
               bool withRss);

// The private dosdevices folder the road's COM1 lives in (made once per process,
// removed at exit).
void PrepareComFolder();

}  // namespace velmora::bench
