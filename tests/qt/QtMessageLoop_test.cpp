/*
 * Checks that messages, timers and blocking sends of our own window queue are served while Qt's
 * event loop is the one running, be it the main loop or the nested one of a modal dialog. Most
 * tests make a window whose procedure records what reaches it, feed that window from the test
 * thread or a second one, then run Qt and compare. A window procedure usually ends the run with
 * PostQuitMessage, whose code comes back as Qt's exit code, so the expected code also tells a
 * normal end from a timeout.
 */
#include "qt/QtMessageLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "comm/OoMisc.h"
#include "platform/Messages.h"

namespace velmora {
namespace {

constexpr char kClass[] = "VelmoraQtPumpTest";
constexpr UINT WM_COUNT = WM_USER + 1;
constexpr UINT WM_ASK = WM_USER + 2;
constexpr UINT WM_AGAIN = WM_USER + 3;
constexpr UINT WM_THROW = WM_USER + 4;
constexpr UINT WM_MODAL = WM_USER + 5;

// Runs Qt's main loop; a test that goes wrong ends it with -1 after a few seconds
// instead of hanging.
int RunQt() {
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    // Longer than the 3000 ms send timeout used below, so a send that times out can still report
    // its own result before the loop is ended.
    failsafe.start(5000);
    return QApplication::exec();
}

// Closes the modal dialog once done() says so; polls, because the dialog only
// exists once exec() runs.
class ModalCloser {
  public:
    explicit ModalCloser(std::function<bool()> done) : done_(std::move(done)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (!sawModal_) {
                // The timer ticks every 10 ms, but onModal must run once: the tests start a thread
                // in it, and assigning to a std::thread that is still joinable terminates the
                // program.
                sawModal_ = true;
                if (onModal) onModal();
            }
            if (done_()) {
                // Accepting makes exec() return Accepted, which sets this end apart from a
                // failsafe's reject().
                if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->accept();
            }
        });
        timer_.start(10);
    }
    std::function<void()> onModal;

  private:
    std::function<bool()> done_;
    // Declared after the callbacks, so it is destroyed first and no tick can reach a callback that
    // is already gone.
    QTimer timer_;
    bool sawModal_ = false;
};

class QtPumpTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterWindowClass(kClass); }
    // Runs after the test body has returned but before pump_ is destroyed. Locals that a procedure
    // captured by reference no longer exist here, so it must not touch them for messages sent
    // during destruction.
    void TearDown() override {
        for (HWND h : windows_) DestroyWindow(h);
    }
    HWND MakeWindow(WindowProc proc) {
        HWND h = CreateWindow(kClass, std::move(proc));
        windows_.push_back(h);
        return h;
    }
    TQtMessagePump pump_;
    std::vector<HWND> windows_;
};

TEST_F(QtPumpTest, MessagesPostedFromAnotherThreadAreHandledInOrderWhileQtRuns) {
    constexpr int kCount = 500;
    std::vector<WPARAM> seen;
    HWND hwnd = MakeWindow([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == WM_COUNT) {
            seen.push_back(w);
            // Quits on the 500th message only. If one were lost, the loop would run on into the
            // failsafe and return -1 instead of 3.
            if (static_cast<int>(seen.size()) == kCount) PostQuitMessage(3);
        }
        return 0;
    });
    std::thread poster([hwnd] {
        for (int i = 0; i < kCount; ++i) PostMessage(hwnd, WM_COUNT, i, 0);
    });
    // The quit request of our queue ends Qt's loop with its code.
    EXPECT_EQ(RunQt(), 3);
    poster.join();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(seen[i], static_cast<WPARAM>(i));
}

TEST_F(QtPumpTest, AQuitRequestMadeBeforeQtsLoopRunsEndsItOnceItRuns) {
    PostQuitMessage(9);
    // The queue holds nothing but the quit request. Draining must not use it up, since RunQt still
    // has to return 9.
    EXPECT_EQ(pump_.Drain(), 0);
    EXPECT_EQ(RunQt(), 9);
}

TEST_F(QtPumpTest, BlockingSendFromAnotherThreadIsAnsweredByQtsLoop) {
    HWND hwnd = MakeWindow([](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == WM_COUNT) PostQuitMessage(0);
        return m == WM_ASK ? static_cast<LRESULT>(w * 2) : 0;
    });
    std::atomic<bool> ok{false};
    LRESULT answer = 0;
    std::thread sender([&] {
        // Blocks this thread until the procedure has run under Qt's loop: 21 goes in and 42 comes
        // back. The quitting message is posted only afterwards, and answer, which is not atomic,
        // is read only after the join.
        ok = SendMessageTimeout(hwnd, WM_ASK, 21, 0, 3000, &answer);
        PostMessage(hwnd, WM_COUNT, 0, 0);
    });
    EXPECT_EQ(RunQt(), 0);
    sender.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(answer, 42);
}

TEST_F(QtPumpTest, TimersOfOurWindowsFireUnderQt) {
    int ticks = 0;
    HWND hwnd = 0;
    hwnd = MakeWindow([&](HWND h, UINT m, WPARAM w, LPARAM) -> LRESULT {
        // The order of the tests matters: ticks goes up only for timer 7, and the third tick kills
        // the timer, so the count stays at 3.
        if (m == WM_TIMER && w == 7 && ++ticks == 3) {
            KillTimer(h, 7);
            PostQuitMessage(0);
        }
        return 0;
    });
    ASSERT_EQ(SetTimer(hwnd, 7, 20), 7u);
    EXPECT_EQ(RunQt(), 0);
    EXPECT_EQ(ticks, 3);
    // INFINITE shows that no timer is left pending once the procedure has killed its own.
    EXPECT_EQ(GetNextTimerDelay(), INFINITE);
}

TEST_F(QtPumpTest, MessagesAndTimersFlowWhileAModalDialogRuns) {
    int posted = 0;
    int ticks = 0;
    HWND hwnd = MakeWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_COUNT) ++posted;
        if (m == WM_TIMER) ++ticks;
        return 0;
    });
    std::thread poster;
    ModalCloser closer([&] { return posted == 50 && ticks >= 2; });
    // Everything starts only once the dialog's own loop runs.
    closer.onModal = [&] {
        SetTimer(hwnd, 1, 15);
        poster = std::thread([hwnd] {
            for (int i = 0; i < 50; ++i) PostMessage(hwnd, WM_COUNT, 0, 0);
        });
    };
    // RunQt and its failsafe are not used here because the dialog runs its own loop; rejecting the
    // dialog makes the Accepted check fail.
    QTimer failsafe;
    QObject::connect(&failsafe, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget()) qobject_cast<QDialog*>(w)->reject();
    });
    failsafe.start(5000);
    QDialog dialog;
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    poster.join();
    EXPECT_EQ(posted, 50);
    EXPECT_GE(ticks, 2);
}

TEST_F(QtPumpTest, MessagesFlowWhileADialogOpenedByAWindowProcedureRuns) {
    // The dialog runs inside a drain: our queue must keep being drained by the
    // dialog's nested loop.
    int posted = 0;
    int result = -1;
    std::thread poster;
    HWND hwnd = 0;
    hwnd = MakeWindow([&](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_COUNT) ++posted;
        if (m == WM_MODAL) {
            ModalCloser closer([&] { return posted == 20; });
            closer.onModal = [&] {
                // The thread takes its own copy of h, while the enclosing lambdas may refer to the
                // procedure's parameter because its frame stays alive until exec() returns.
                poster = std::thread([h] {
                    for (int i = 0; i < 20; ++i) PostMessage(h, WM_COUNT, 0, 0);
                });
            };
            QDialog dialog;
            // The procedure is entered again for each WM_COUNT while this call is still waiting
            // here, which is how posted reaches 20.
            result = dialog.exec();
            // Posted after the dialog has closed, so that it ends the outer loop and not the
            // nested one.
            PostQuitMessage(0);
        }
        return 0;
    });
    PostMessage(hwnd, WM_MODAL, 0, 0);
    EXPECT_EQ(RunQt(), 0);
    poster.join();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(posted, 20);
}

TEST_F(QtPumpTest, AWindowThatKeepsPostingToItselfDoesNotStarveQt) {
    long long count = 0;
    HWND hwnd = MakeWindow([&](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_AGAIN) {
            ++count;
            // Each message handled posts the next, so the queue never runs empty and a drain
            // without a limit would not return.
            PostMessage(h, WM_AGAIN, 0, 0);
        }
        return 0;
    });
    PostMessage(hwnd, WM_AGAIN, 0, 0);
    // Code 5 comes only from this Qt timer, so getting it proves that Qt had its turn between our
    // messages.
    QTimer::singleShot(30, [] { QCoreApplication::exit(5); });
    EXPECT_EQ(RunQt(), 5);
    EXPECT_GT(count, 0);
}

TEST_F(QtPumpTest, AnExceptionFromAWindowProcedureGoesToTheHandlerAndTheLoopGoesOn) {
    std::vector<std::string> errors;
    SetGuiExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            errors.push_back(x.what());
        }
    });
    HWND hwnd = MakeWindow([](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_THROW) throw std::runtime_error("boom");
        if (m == WM_COUNT) PostQuitMessage(0);
        return 0;
    });
    PostMessage(hwnd, WM_THROW, 0, 0);
    // Handled only if the loop survives the exception before it; the exit code 0 depends on this
    // message.
    PostMessage(hwnd, WM_COUNT, 0, 0);
    EXPECT_EQ(RunQt(), 0);
    // The handler refers to the local errors, so it must be removed before the test returns.
    SetGuiExceptionHandler({});
    EXPECT_EQ(errors, std::vector<std::string>{"boom"});
}

TEST_F(QtPumpTest, ProcessOneMessageTakesOneOfOurMessagesAndNoQtEvent) {
    int handled = 0;
    HWND hwnd = MakeWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_COUNT) ++handled;
        return 0;
    });
    bool qtEventRan = false;
    // Due as soon as Qt handles events, so the flag staying false shows that ProcessOneMessage
    // left Qt's events alone.
    QTimer::singleShot(0, [&] { qtEventRan = true; });
    for (int i = 0; i < 3; ++i) PostMessage(hwnd, WM_COUNT, 0, 0);
    EXPECT_TRUE(ProcessOneMessage());
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(qtEventRan);
    EXPECT_TRUE(ProcessOneMessage());
    EXPECT_TRUE(ProcessOneMessage());
    EXPECT_FALSE(ProcessOneMessage());
    EXPECT_EQ(handled, 3);
    EXPECT_FALSE(qtEventRan);
    // The drain event posted meanwhile finds nothing left and does no harm.
    QCoreApplication::processEvents();
    EXPECT_TRUE(qtEventRan);
    EXPECT_EQ(handled, 3);
}

}  // namespace
}  // namespace velmora
