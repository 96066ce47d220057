// The GUI thread's message queue under Qt's event loop.
//
// Qt owns the GUI thread's loop (QApplication::exec, and the nested loops of modal
// dialogs and menus). Our windows on that thread still receive their messages
// through our own queue (platform/Messages.h): TQtMessagePump gives that queue a
// waker that posts one event to a QObject on the GUI thread, and the event's
// handler drains the queue (sent messages first, then posted ones and due
// timers). A Qt timer wakes the loop when our next timer comes due, so WM_TIMER
// arrives under Qt as it does under the headless loop. Because the drain is an
// ordinary Qt event, it runs in every Qt loop, including a modal dialog's.
//
// Our own waits do not involve Qt: ProcessOneMessage takes exactly one message of
// our queue, and a thread blocked in a cross-thread SendMessage waits on our
// queue's condition only.
//
// Thread contract: construct and destroy on the GUI thread, after the
// QApplication exists and before it is destroyed. The waker it installs may be
// called from any thread; everything else runs on the GUI thread.
#pragma once

#include <QBasicTimer>
#include <QObject>
#include <atomic>
#include <exception>
#include <functional>

namespace velmora {

// Exceptions that window procedures and control handlers let out while Qt
// dispatches (our messages, painting, input) must never unwind through Qt's event
// loop: they are caught where Qt called us and handed to this handler (the
// application's default exception handler shows the text). Without a handler they
// are written to stderr and dropped. GUI thread only.
using TGuiExceptionHandler = std::function<void(std::exception_ptr)>;
void SetGuiExceptionHandler(TGuiExceptionHandler handler);
void HandleGuiException(std::exception_ptr error);

class TQtMessagePump : public QObject {
  public:
    TQtMessagePump();
    ~TQtMessagePump() override;
    TQtMessagePump(const TQtMessagePump&) = delete;
    TQtMessagePump& operator=(const TQtMessagePump&) = delete;

    // Handles what our queue holds now, as the posted event would. Returns the
    // number of messages dispatched. A quit request (PostQuitMessage) ends Qt's
    // loops with its exit code.
    int Drain();

    // The one pump of the calling thread, or null.
    static TQtMessagePump* Current();

  protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

  private:
    void Schedule();
    void ArmTimer();

    std::atomic<bool> scheduled_{false};
    QBasicTimer timer_;
    TQtMessagePump* previous_ = nullptr;
};

}  // namespace velmora
