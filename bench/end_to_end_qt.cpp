// The receive road end to end under Qt on the offscreen platform: the terminal
// control paints with a real QPainter into its window's backing image, and Qt's
// loop runs the GUI thread. Figures as in end_to_end_headless.cpp, prefixed
// "e2e_qt_". Runs: the VT100 emulator on text at full speed, on text written at
// 1 MB/s in 10 ms pieces (the lazy display paints per tick, not per byte, so a MiB
// must not cost more than at full speed), and at 100 KB/s in 1 ms pieces.
//
// Usage: bench_end_to_end_qt [MiB [paced seconds]]   (default 256 MiB, 5 s)
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "bench/end_to_end.h"
#include "qt/QtApplication.h"
#include "qt/QtWindowHost.h"

using namespace velmora;
using namespace velmora::bench;

namespace {

class TQtRoad : public TRoadDisplay {
  public:
    const char* Prefix() const override { return "e2e_qt_"; }
    std::unique_ptr<TWindowHost> MakeHost() override {
        auto host = std::make_unique<TQtWindowHost>();
        host->Widget()->resize(700, 420);
        host->Widget()->show();
        return host;
    }
    bool Pump(const std::function<bool()>& done, int timeoutMs) override {
        QElapsedTimer clock;
        clock.start();
        // Our queue's waker and timers post Qt events; this timer ends the wait when
        // nothing else comes (no window, hence no refresh tick).
        QTimer limit;
        limit.setSingleShot(true);
        limit.start(timeoutMs);
        while (!done()) {
            if (clock.elapsed() >= timeoutMs) return false;
            // (The overload with a time limit never waits: it would spin.)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const std::uint64_t pacedSeconds = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 5;
    TQtGuiSession session;
    TQtRoad road;
    constexpr int kScrollback = 10000;
    bool ok =
        PrintRoad(road, "vt100_text",
                  RunRoad(road, TStream::Text, TEmulatorKind::VT100, mib << 20, {}, kScrollback),
                  true, false);
    ok &= PrintRoad(road, "vt100_paced_1mb_s",
                    RunRoad(road, TStream::Text, TEmulatorKind::VT100, 1000000 * pacedSeconds,
                            TPacing{10000, 10}, kScrollback),
                    false, false);
    ok &= PrintRoad(road, "vt100_paced_1ms",
                    RunRoad(road, TStream::Text, TEmulatorKind::VT100, 100000 * pacedSeconds,
                            TPacing{100, 1}, kScrollback),
                    false, false);
    return ok ? 0 : 1;
}
