#include "qt/QtMessageLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/Messages.h"

namespace velmora {

namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// One drain hands back to Qt after this many messages or this much time, so that a
// window that keeps posting to itself cannot starve Qt's painting and input; the
// rest waits for the next drain, which is scheduled at once.
constexpr int kMaxMessagesPerDrain = 256;
constexpr auto kMaxDrainTime = std::chrono::milliseconds(20);

thread_local TQtMessagePump* tlsPump = nullptr;

TGuiExceptionHandler& GuiExceptionHandler() {
    static TGuiExceptionHandler handler;
    return handler;
}

void ReportDropped(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora: unhandled exception in a window procedure: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "velmora: unhandled exception in a window procedure\n");
    }
}

}  // namespace

void SetGuiExceptionHandler(TGuiExceptionHandler handler) {
    GuiExceptionHandler() = std::move(handler);
}

void HandleGuiException(std::exception_ptr error) {
    // A handler that throws in turn (a message box that cannot be shown) must not
    // take the loop down either.
    try {
        if (GuiExceptionHandler()) {
            GuiExceptionHandler()(error);
            return;
        }
    } catch (...) {
        ReportDropped(std::current_exception());
    }
    ReportDropped(error);
}

TQtMessagePump::TQtMessagePump() : previous_(tlsPump) {
    tlsPump = this;
    // Called on whatever thread queued something for the GUI thread; posting a Qt
    // event is safe from any thread. One drain event is outstanding at a time.
    SetThreadMessageWaker([this] { Schedule(); });
}

TQtMessagePump::~TQtMessagePump() {
    // Once this returns no waker call is running or will start, so nothing can post
    // to this object any more; Qt drops the events already posted to it.
    SetThreadMessageWaker({});
    tlsPump = previous_;
}

TQtMessagePump* TQtMessagePump::Current() {
    return tlsPump;
}

void TQtMessagePump::Schedule() {
    if (!scheduled_.exchange(true)) QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
}

bool TQtMessagePump::event(QEvent* e) {
    if (e->type() != kDrainEvent) return QObject::event(e);
    // Cleared before draining: whatever arrives from now on schedules another drain.
    scheduled_.store(false);
    Drain();
    return true;
}

void TQtMessagePump::timerEvent(QTimerEvent* e) {
    if (e->timerId() != timer_.timerId()) {
        QObject::timerEvent(e);
        return;
    }
    timer_.stop();
    Drain();
}

int TQtMessagePump::Drain() {
    const auto start = std::chrono::steady_clock::now();
    int handled = 0;
    for (;;) {
        if (handled >= kMaxMessagesPerDrain ||
            (handled > 0 && std::chrono::steady_clock::now() - start >= kMaxDrainTime)) {
            Schedule();
            break;
        }
        MSG msg;
        if (!PeekMessage(msg)) break;
        if (msg.message == WM_QUIT) {
            const int code = static_cast<int>(static_cast<LPARAM>(msg.wParam));
            if (QThread::currentThread()->loopLevel() == 0) {
                // No Qt loop to end yet (Drain called directly before exec): the
                // request waits for the loop that is about to run.
                PostQuitMessage(code);
                break;
            }
            // Like the quit message of a Win32 loop, this ends the main loop and
            // every modal loop running inside it.
            QCoreApplication::exit(code);
            break;
        }
        ++handled;
        try {
            DispatchMessage(msg);
        } catch (...) {
            HandleGuiException(std::current_exception());
        }
    }
    ArmTimer();
    return handled;
}

void TQtMessagePump::ArmTimer() {
    const DWORD delay = GetNextTimerDelay();
    if (delay == INFINITE) {
        timer_.stop();
        return;
    }
    timer_.start(static_cast<int>(std::min<DWORD>(delay, 0x7FFFFFFF)), Qt::PreciseTimer, this);
}

}  // namespace velmora
