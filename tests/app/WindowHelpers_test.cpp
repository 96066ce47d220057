// What the window adds around its terminal and port box, on virtual serial ports:
// the port box that switches on a choice and explains failures, the reconnect
// after a lost device, paste to the port (1 MiB arrives whole), copy, scrolling the
// scrollback, the clean screen of a switched port, and the clean close on SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QLabel>

#include "MainWindowSupport.h"
#include "app/PortPicker.h"
#include "app/ReadingMenus.h"
#include "app/SignalClose.h"
#include "app/StatusBar.h"
#include "app/TerminalInput.h"
#include "app/WindowControls.h"
#include "frontend/PasteSender.h"
#include "frontend/Reconnect.h"
#include "platform/SerialDevice.h"
#include "platform/SystemError.h"

namespace velmora::test {

namespace {

std::string Status(TFormMain& form) {
    return form.Controls->StatusBar()->MessageLabel()->text().toStdString();
}

// Rows of the scrollback and screen from `from` to `to`, trailing blanks removed.
std::string Rows(TFormMain& form, int from, int to) {
    const TAdTerminalBuffer* b = form.AdTerminal1->ActiveEmulator()->Buffer();
    std::string text;
    for (int row = from; row <= to; ++row) {
        std::string s(reinterpret_cast<const char*>(b->RowChars(row)),
                      static_cast<std::size_t>(b->ColCount()));
        s.erase(s.find_last_not_of(' ') + 1);
        text += s + "\n";
    }
    return text;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Helpers : public MainWindowTest {
  protected:
    // Bytes that come before the terminal has joined the port wait for the next
    // ones; the tests send once it has.
    void Attached() {
        if (form->ApdComPort->Open()) {
            ASSERT_TRUE(WaitFor([&] { return form->AdTerminal1->Attached(); }));
        }
    }
};

TEST_F(Helpers, PickingAPortSwitchesAtOnceAndGivesTheKeysToTheTerminal) {
    ports.Add(2);
    VirtualSerialPort& com4 = ports.Add(4);
    StoreCom("2");
    Start();
    Attached();
    ASSERT_TRUE(form->ApdComPort->Open());
    Choose("COM4");
    EXPECT_EQ(form->ApdComPort->ComNumber(), 4);
    EXPECT_TRUE(form->ApdComPort->Open());
    EXPECT_TRUE(TerminalWidget()->hasFocus());
    // The next letters go to the port, not into the port box.
    QTest::keyClicks(TerminalWidget(), "ls");
    EXPECT_EQ(com4.Read(2), "ls");
    EXPECT_EQ(ComboText(), "COM4");
    EXPECT_TRUE(backend->Messages.empty());
}

TEST_F(Helpers, TheListDescribesEachPortAndFollowsDevicesThatComeAndGo) {
    VirtualSerialPort& com3 = ports.Add(3);
    Start();
    Attached();
    EXPECT_EQ(Items(), std::vector<std::string>{"COM3"});
    const QString description = form->ComboPort->itemData(0, Qt::UserRole + 1).toString();
    EXPECT_EQ(description.toStdString(), "com3 \u2192 " + com3.SlavePath() + ", pseudo-terminal");

    // A device appears: the list gets it, without polling (the folder watch).
    VirtualSerialPort& com8 = ports.Add(8);
    ASSERT_TRUE(WaitFor([&] { return Items().size() == 2; }));
    EXPECT_EQ(Items(), (std::vector<std::string>{"COM3", "COM8"}));
    EXPECT_EQ(ComboText(), "COM3");  // the choice stays
    EXPECT_TRUE(Contains(form->ComboPort->itemData(1, Qt::UserRole + 1).toString().toStdString(),
                         com8.SlavePath()));
    // And goes.
    std::filesystem::remove(ports.DosDevices() + "/com8");
    ASSERT_TRUE(WaitFor([&] { return Items().size() == 1; }));
    EXPECT_EQ(ComboText(), "COM3");
}

TEST_F(Helpers, AFailedOpenSaysWhyOnTheStatusBarAndTheDetailsBoxClearsAStaleFlag) {
    ports.Add(2);
    VirtualSerialPort& com3 = ports.Add(3);
    StoreCom("2");
    Start();
    Attached();
    // Held by another open in this program: the fixed message, and the holder named.
    {
        SerialDevice holder;
        ASSERT_TRUE(holder.Open(3));
        Choose("COM3");
        EXPECT_EQ(backend->Messages.back().text, "COM3 port already open or doesn't exist!");
        EXPECT_TRUE(Contains(Status(*form), "in use by this Velmora")) << Status(*form);
        EXPECT_TRUE(form->Controls->StatusBar()->DetailsButton()->isVisible());
    }
    if (::geteuid() != 0) GTEST_SKIP() << "only the administrator opens a flagged tty";
    // A flag left by a program that died: named, and cleared from the Details box.
    Choose("COM2");
    EXPECT_FALSE(form->Controls->StatusBar()->DetailsButton()->isVisible());
    const int fd = ::open(com3.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
    ::close(fd);
    Choose("COM3");
    EXPECT_FALSE(form->ApdComPort->Open());
    EXPECT_TRUE(Contains(Status(*form), "exclusive flag")) << Status(*form);
    ModalAnswerer answer([](QWidget* w) {
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == "Clear the flag and open") b->click();
    });
    form->Controls->StatusBar()->DetailsButton()->click();
    EXPECT_TRUE(form->ApdComPort->Open());
    EXPECT_EQ(form->ApdComPort->ComNumber(), 3);
    EXPECT_FALSE(form->Controls->StatusBar()->DetailsButton()->isVisible());
}

class Reconnect : public Helpers {
  protected:
    void LoseDevice(VirtualSerialPort& port) {
        port.HangUp();
        // The com port reports the hang-up itself; a second report of the same loss
        // (as a failed write would give) must not be announced twice.
        form->ApdComPort->OnDeviceLost()(form->ApdComPort, ERROR_DEVICE_NOT_CONNECTED);
    }
};

TEST_F(Reconnect, ALostDeviceIsAnnouncedAndReopenedWhenItIsBack) {
    VirtualSerialPort& com5 = ports.Add(5);
    StoreCom("5");
    Start();
    Attached();
    ASSERT_TRUE(form->ApdComPort->Open());
    const std::string capture = ports.ConfigHome() + "/capture.bin";
    form->AdTerminal1->SetCaptureFile(capture);
    form->AdTerminal1->SetCapture(cmOn);
    ASSERT_TRUE(com5.Write("before the loss\r\nhalf a line"));
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(), "half a line"); }));

    LoseDevice(com5);
    ASSERT_TRUE(WaitFor([&] { return !form->ApdComPort->Open(); }));
    EXPECT_TRUE(form->Reconnector()->Waiting());
    EXPECT_TRUE(Contains(Status(*form), "COM5: device lost")) << Status(*form);
    // One line below what was received, which is all still there; no box.
    const std::string screen = Screen(4);
    EXPECT_TRUE(Contains(screen, "before the loss\nhalf a line\n*** COM5 (")) << screen;
    EXPECT_TRUE(Contains(screen, "waiting for it to come back ***")) << screen;
    EXPECT_TRUE(backend->Messages.empty());

    // Waiting costs nothing: a look a second at most, plus one per folder change.
    const int looks = form->Reconnector()->Looks();
    QTest::qWait(1100);
    EXPECT_LE(form->Reconnector()->Looks() - looks, 2);

    // The device is back (a new pseudo-terminal under the same name).
    VirtualSerialPort& again = ports.Add(5);
    ASSERT_TRUE(WaitFor([&] { return form->ApdComPort->Open(); }, 3000));
    EXPECT_FALSE(form->Reconnector()->Waiting());
    EXPECT_TRUE(Contains(Status(*form), "device back")) << Status(*form);
    EXPECT_TRUE(Contains(Screen(6), "is back; port reopened ***")) << Screen(6);
    // What the device sends now goes on below, overwriting nothing.
    ASSERT_TRUE(again.Write("after"));
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(6), "after"); }));
    const std::string shown = Screen(5);
    EXPECT_EQ(shown.substr(0, shown.find('\n')), "before the loss") << shown;
    EXPECT_EQ(shown.substr(shown.rfind('\n') + 1), "after") << shown;
    QTest::keyClick(TerminalWidget(), Qt::Key_X);
    EXPECT_EQ(again.Read(1), "x");

    // The capture holds exactly the bytes of the line, the notes not among them.
    form->AdTerminal1->SetCapture(cmOff);
    std::ifstream in(capture, std::ios::binary);
    const std::string captured((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(captured, "before the loss\r\nhalf a lineafter");
}

TEST_F(Reconnect, WithAutoReconnectOffTheLossClosesThePortAndThatIsAll) {
    {
        SettingsStore store;
        store.OpenKey("Software\\Velmora\\Reconnect", true);
        store.WriteInteger("Auto", 0);
    }
    VirtualSerialPort& com5 = ports.Add(5);
    StoreCom("5");
    Start();
    Attached();
    EXPECT_FALSE(form->Reconnector()->AutoReconnect());
    LoseDevice(com5);
    ASSERT_TRUE(WaitFor([&] { return !form->ApdComPort->Open(); }));
    EXPECT_FALSE(form->Reconnector()->Waiting());
    EXPECT_TRUE(Contains(Screen(3), "port closed ***")) << Screen(3);
    ports.Add(5);
    QTest::qWait(200);
    EXPECT_FALSE(form->ApdComPort->Open());
    EXPECT_EQ(form->Reconnector()->Looks(), 0);
}

TEST_F(Reconnect, TheReasonForALossIsSaidOnTheNotesOneLine) {
    {
        SettingsStore store;
        store.OpenKey("Software\\Velmora\\Reconnect", true);
        store.WriteInteger("Auto", 0);
    }
    ports.Add(5);
    StoreCom("5");
    Start();
    Attached();
    // As a remote port's server that broke the protocol reports it.
    form->ApdComPort->OnDeviceLost()(form->ApdComPort, ERROR_UNEXP_NET_ERR);
    ASSERT_TRUE(WaitFor([&] { return !form->ApdComPort->Open(); }));
    // The note wraps at the screen's edge; its text has no break of its own.
    std::string shown = Screen(3);
    std::erase(shown, '\n');
    EXPECT_TRUE(Contains(shown,
                         "): The remote port's server broke the protocol; the connection was "
                         "closed; port closed ***"))
        << Screen(3);
}

TEST_F(Helpers, APasteOfOneMebibyteArrivesWholeAndCtrlCAndCtrlVStillGoToTheLine) {
    VirtualSerialPort& com2 = ports.Add(2);
    StoreCom("2");
    Start();
    Attached();
    ASSERT_TRUE(form->ApdComPort->Open());
    std::string text;
    for (int line = 0; text.size() < (1u << 20); ++line)
        text += "line " + std::to_string(line) + " of a long paste, with some more text\n";
    text.resize(1u << 20);
    backend->Clipboard = text;
    const std::string expected = TPasteSender::NormaliseLineEnds(text, TEnterSends::Cr);

    std::string received;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (received.size() < expected.size()) {
            const std::string part = com2.Read(expected.size() - received.size(), 5000);
            if (part.empty()) break;
            received += part;
        }
        done = true;
    });
    QTest::keyClick(TerminalWidget(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    const bool finished = WaitFor([&] { return done.load(); }, 60000);
    reader.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_FALSE(form->TerminalInput()->Paster().Busy());

    // With a selection on the screen, Ctrl+C is still the line's 0x03, and Ctrl+V
    // its 0x16; Ctrl+Shift+C copies.
    ASSERT_TRUE(com2.Write("select me"));
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(1), "select me"); }));
    auto mouse = [&](QEvent::Type type, int col) {
        const QPointF at((col - 1) * form->AdTerminal1->CellWidth() + 2, 2);
        QMouseEvent e(type, at, TerminalWidget()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(TerminalWidget(), &e);
    };
    mouse(QEvent::MouseButtonPress, 1);
    mouse(QEvent::MouseMove, 6);
    mouse(QEvent::MouseButtonRelease, 6);
    backend->Clipboard = std::nullopt;
    QTest::keyClick(TerminalWidget(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // Within one row: no line end, so a pasted command does not run by itself.
    EXPECT_EQ(backend->Clipboard, std::optional<std::string>("select"));
    EXPECT_EQ(backend->Selection, std::optional<std::string>("select"));  // X's primary
    QTest::sendKeyEvent(QTest::Click, TerminalWidget(), Qt::Key_C, QString(QChar(3)),
                        Qt::ControlModifier);
    QTest::sendKeyEvent(QTest::Click, TerminalWidget(), Qt::Key_V, QString(QChar(0x16)),
                        Qt::ControlModifier);
    EXPECT_EQ(com2.Read(2), "\x03\x16");
    // Shift+Insert pastes the clipboard, the middle button the primary selection.
    backend->Clipboard = "ab\r\ncd";
    backend->Selection = "ef\r\ngh";
    TPasteSender& paster = form->TerminalInput()->Paster();
    QTest::keyClick(TerminalWidget(), Qt::Key_Insert, Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] { return !paster.Busy(); }));
    EXPECT_EQ(com2.Read(5), "ab\rcd");
    QTest::mouseClick(TerminalWidget(), Qt::MiddleButton);
    ASSERT_TRUE(WaitFor([&] { return !paster.Busy(); }));
    EXPECT_EQ(com2.Read(5), "ef\rgh");
}

TEST_F(Helpers, PasteDelaysSendACharacterAtATimeWithoutBlockingTheWindow) {
    VirtualSerialPort& com2 = ports.Add(2);
    StoreCom("2");
    Start();
    Attached();
    form->TerminalInput()->Paster().SetDelays(0, 30);
    backend->Clipboard = "one\ntwo\nthree\n";
    form->TerminalInput()->Paste();
    // The window goes on while the lines go out one by one.
    EXPECT_TRUE(form->TerminalInput()->Paster().Busy());
    ASSERT_TRUE(WaitFor([&] { return !form->TerminalInput()->Paster().Busy(); }));
    EXPECT_EQ(com2.Read(14), "one\rtwo\rthree\r");
    // Stored for the next start.
    TPasteSender fresh(*form->ApdComPort);
    EXPECT_EQ(fresh.LineDelay(), 30);
}

TEST_F(Helpers, TheWheelAndShiftPageUpScrollBackAndOutputOrAKeyReturnsToTheBottom) {
    VirtualSerialPort& com2 = ports.Add(2);
    StoreCom("2");
    Start();
    Attached();
    std::string lines;
    for (int i = 1; i <= 60; ++i) lines += "line " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(com2.Write(lines));
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(24), "line 60"); }));
    TAdTerminal& term = *form->AdTerminal1;
    const int bottom = term.ViewRow();

    auto wheel = [&](int delta) {
        const QPointF at(20, 20);
        QWheelEvent e(at, TerminalWidget()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(TerminalWidget(), &e);
    };
    wheel(120);  // one notch up: three rows
    EXPECT_EQ(term.ViewRow(), bottom - 3);
    wheel(-120);
    EXPECT_EQ(term.ViewRow(), bottom);
    QTest::keyClick(TerminalWidget(), Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_LT(term.ViewRow(), bottom - 10);
    EXPECT_TRUE(com2.ReadAvailable().empty());  // nothing went to the line
    QTest::keyClick(TerminalWidget(), Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(term.ViewRow(), bottom);

    // New output brings the view back.
    wheel(240);
    ASSERT_LT(term.ViewRow(), bottom);
    ASSERT_TRUE(com2.Write("more\r\n"));
    ASSERT_TRUE(WaitFor([&] { return term.ViewRow() == bottom; }));
    // So does a typed key, which goes to the line as well.
    wheel(240);
    ASSERT_LT(term.ViewRow(), bottom);
    QTest::keyClick(TerminalWidget(), Qt::Key_A);
    EXPECT_EQ(term.ViewRow(), bottom);
    EXPECT_EQ(com2.Read(1), "a");
    // With the view kept, output leaves it where it is; a typed key still returns,
    // as what is typed is answered at the bottom.
    form->TerminalInput()->SetKeepScrolledView(true);
    wheel(240);
    const int kept = term.ViewRow();
    ASSERT_TRUE(com2.Write("kept\r\n"));
    ASSERT_TRUE(WaitFor([&] { return term.NewOutputBelow(); }));
    EXPECT_EQ(term.ViewRow(), kept - 1);
    QTest::keyClick(TerminalWidget(), Qt::Key_B);
    EXPECT_TRUE(term.ViewAtBottom());
    EXPECT_EQ(com2.Read(1), "b");
}

TEST_F(Helpers, ASwitchedPortStartsOnACleanScreenWithTheOldOneInTheScrollback) {
    VirtualSerialPort& com1 = ports.Add(1);
    VirtualSerialPort& com2 = ports.Add(2);
    StoreCom("1");
    Start();
    Attached();
    ASSERT_TRUE(com1.Write("old first\r\nold second\r\nold pro"));
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(3), "old pro"); }));
    Choose("COM2");
    ASSERT_TRUE(form->ApdComPort->Open());
    Attached();
    ASSERT_TRUE(com2.Write("new"));
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(1), "new"); }));
    EXPECT_EQ(Screen(3), "new\n\n");
    EXPECT_EQ(Rows(*form, -2, 0), "old first\nold second\nold pro\n");
}

TEST(SignalClose, ATerminationSignalRunsTheCloseOnTheGuiThread) {
    int caught = 0;
    CloseOnTerminationSignals([&](int signal) { caught = signal; });
    ::kill(::getpid(), SIGHUP);
    EXPECT_TRUE(QTest::qWaitFor([&] { return caught != 0; }, 5000));
    EXPECT_EQ(caught, SIGHUP);
}

#ifdef VELMORA_PROGRAM
// The program itself, ended by SIGTERM while its port is open: it exits normally
// and leaves no exclusive flag behind, so the next open works.
TEST(SignalClose, TheProgramKilledPolitelyLeavesThePortFree) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com1 = ports.Add(1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(VELMORA_PROGRAM, VELMORA_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Open once the program holds the port (its open sets the exclusive flag).
    auto flagged = [&] {
        const int fd = ::open(com1.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return errno == EBUSY;
        int exclusive = 0;
        ::ioctl(fd, TIOCGEXCL, &exclusive);
        ::close(fd);
        return exclusive != 0;
    };
    bool held = false;
    for (int i = 0; i < 200 && !held; ++i) {
        held = flagged();
        if (!held) ::usleep(50 * 1000);
    }
    ASSERT_TRUE(held);
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_FALSE(flagged());
    SerialDevice device;
    EXPECT_TRUE(device.Open(1));
}

// Whether the process runs the program and has its handler for SIGTERM (the signal
// mask in /proc; a child not yet past exec has the test's own handlers).
bool CatchesSigterm(pid_t pid) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error || exe != std::filesystem::path(VELMORA_PROGRAM)) return false;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// The program started with no port to open: it comes up with the modal "port open
// failed" box before its main loop runs. SIGTERM and SIGHUP end it all the same.
TEST(SignalClose, TheProgramEndsOnASignalWhileItsStartUpBoxIsUp) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        VirtualSerialPorts none;  // an empty port folder and settings of its own
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(VELMORA_PROGRAM, VELMORA_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (!CatchesSigterm(child) && std::chrono::steady_clock::now() < deadline)
            ::usleep(5 * 1000);
        ASSERT_TRUE(CatchesSigterm(child));
        ASSERT_EQ(::kill(child, signal), 0);
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            ::usleep(5 * 1000);
        if (done != child) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the program did not end";
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFEXITED(status) ? "exit " : "signal ")
            << (WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    }
}
#endif

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

TEST_F(Helpers, ReadingKeysFindSelectAllAndSaveWhilePlainCtrlKeysGoToTheLine) {
    VirtualSerialPort& com2 = ports.Add(2);
    StoreCom("2");
    Start();
    Attached();
    ASSERT_TRUE(form->ApdComPort->Open());
    ASSERT_TRUE(com2.Write("boot ok\r\nERROR 7 here\r\nmore\r\n"));
    ASSERT_TRUE(WaitFor([&] { return Contains(Rows(*form, 1, 3), "more"); }));
    TReadingMenus* reading = form->Controls->ReadingMenus();
    ASSERT_NE(reading, nullptr);
    // Ctrl+Shift+F opens the bar with the keyboard in it; typing finds.
    QTest::keyClick(TerminalWidget(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    auto* text = reading->FindBarView()->findChild<QLineEdit*>("FindText");
    ASSERT_TRUE(reading->FindBarView()->isVisible());
    QTest::keyClicks(text, "error");
    EXPECT_EQ(reading->FindBarView()->Bar().Status(), "1 of 1");
    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_FALSE(reading->FindBarView()->isVisible());
    // Ctrl+Shift+A selects everything; the copy is the lines as seen.
    QTest::keyClick(TerminalWidget(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(form->AdTerminal1->HasSelection());
    EXPECT_EQ(form->AdTerminal1->SelectionText(), "boot ok\r\nERROR 7 here\r\nmore");
    // Plain Ctrl+F, Ctrl+A and Ctrl+S still reach the device.
    for (auto [key, ch] : {std::pair{Qt::Key_F, 6}, {Qt::Key_A, 1}, {Qt::Key_S, 0x13}})
        QTest::sendKeyEvent(QTest::Click, TerminalWidget(), key, QString(QChar(ch)),
                            Qt::ControlModifier);
    EXPECT_EQ(com2.Read(3), "\x06\x01\x13");
    // Saving says where, in the status bar's note.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("velmora-save-" + std::to_string(getpid()) + ".txt"))
                                 .string();
    reading->SaveTo(path);
    EXPECT_TRUE(Contains(form->Controls->StatusBar()->NoteLabel()->text().toStdString(),
                         "Scrollback saved"));
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace velmora::test
