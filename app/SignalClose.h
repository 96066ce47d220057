// SIGTERM, SIGINT and SIGHUP end the program the way closing its window does: the
// window goes, the com port closes the device (clearing its exclusive flag and
// lock), and the program exits. Without this the default action kills the process
// on the spot, and the exclusive flag of a pseudo-terminal outlives it.
//
// The handler only writes a byte to a pipe; the GUI thread reads it in its event
// loop and runs `close`. A second signal while the first is being handled ends the
// program at once, as the default would.
//
// A modal dialog runs an event loop of its own, and one may be up before the main
// loop has started (the start-up "port open failed" box): once a signal has come,
// every modal dialog shown is rejected, now or when it appears, so the program goes
// on to its end instead of waiting for a click.
#pragma once

#include <functional>

namespace velmora {

// Installs the handlers for the life of the program; `close` runs on the GUI
// thread (which must run a Qt event loop) with the number of the signal.
void CloseOnTerminationSignals(std::function<void(int)> close);

// A termination signal has come (the main loop should not start, or should end).
bool TerminationRequested();

}  // namespace velmora
