/*
 * Carries a termination signal from its handler to the Qt event loop through a non-blocking pipe,
 * where a notifier runs the caller's close function.
 */
#include "app/SignalClose.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace velmora {

namespace {

int gPipe[2] = {-1, -1};
// Not reset once set, so a second signal takes the hard way even if it is a different one, such as
// SIGINT after SIGTERM.
std::atomic<int> gCaught{0};

extern "C" void OnTerminationSignal(int signal) {
    if (gCaught.exchange(signal) != 0) {
        // Asked twice: the clean way is stuck, so go the hard way.
        std::signal(signal, SIG_DFL);
        // The signal is blocked while its own handler runs, so the raised one takes effect on
        // return.
        std::raise(signal);
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void CloseOnTerminationSignals(std::function<void(int)> close) {
    if (gPipe[0] >= 0) return;
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("velmora: signal pipe");
        return;
    }
    auto* notifier =
        new QSocketNotifier(gPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [close = std::move(close)] {
        unsigned char byte = 0;
        // Empties the pipe, or the notifier would fire again; O_NONBLOCK ends the loop when
        // nothing is left.
        while (::read(gPipe[0], &byte, 1) > 0) {
        }
        close(gCaught.load());
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
}

}  // namespace velmora
