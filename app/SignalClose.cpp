/*
 * Turns termination signals into an ordinary close on the GUI thread. The handler records the
 * signal and writes one byte to a pipe, as little else is permitted in a signal handler; a
 * QSocketNotifier on the other end then wakes the event loop, ends modal dialogs and calls the
 * close function with the signal's number. The application object must exist before
 * CloseOnTerminationSignals() is called, as it becomes the notifier's parent.
 */
#include "app/SignalClose.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace velmora {

namespace {

int gPipe[2] = {-1, -1};
std::atomic<int> gCaught{0};
bool gRequested = false;  // GUI thread

void RejectLater(QDialog* dialog) {
    // From its own loop, not from inside whatever is showing it.
    QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
}

// Rejects the modal dialogs that appear once the program is ending.
class ModalDialogCloser : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isModal()) RejectLater(dialog);
        }
        return false;
    }
};

void EndModalDialogs() {
    qApp->installEventFilter(new ModalDialogCloser(qApp));
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->isVisible() && dialog->isModal()) RejectLater(dialog);
    }
}

extern "C" void OnTerminationSignal(int signal) {
    if (gCaught.exchange(signal) != 0) {
        // Asked twice: the clean way is stuck, so go the hard way.
        std::signal(signal, SIG_DFL);
        // The signal is blocked while its own handler runs, so the raise takes effect, with the
        // default action, once the handler returns.
        std::raise(signal);
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(signal);
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void CloseOnTerminationSignals(std::function<void(int)> close) {
    // A later call leaves the first close function in place.
    if (gPipe[0] >= 0) return;
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("velmora: signal pipe");
        return;
    }
    auto* notifier =
        new QSocketNotifier(gPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [close = std::move(close)] {
        unsigned char byte = 0;
        // Empties the pipe so the notifier does not fire again for bytes already handled; the read
        // end is non-blocking, so the loop ends.
        while (::read(gPipe[0], &byte, 1) > 0) {
        }
        if (!gRequested) {
            gRequested = true;
            EndModalDialogs();
        }
        close(gCaught.load());
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
}

bool TerminationRequested() {
    return gRequested;
}

}  // namespace velmora
