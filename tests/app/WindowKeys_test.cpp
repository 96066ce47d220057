// The window's keys in the Qt program on a virtual serial port: every Ctrl+Shift key of
// the table runs its menu item, while plain Ctrl keys, F-keys and Alt combinations reach
// the far end byte for byte; the marker of new output below a scrolled-back view, and
// End or a typed key back to the bottom.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>
#include <filesystem>
#include <map>

#include <unistd.h>

#include "MainWindowSupport.h"
#include "app/FindBarWidget.h"
#include "app/ReadingMenus.h"
#include "app/TerminalInput.h"
#include "app/WindowControls.h"
#include "frontend/Accelerators.h"

namespace velmora::test {
namespace {

class WindowKeys : public MainWindowTest {
  protected:
    VirtualSerialPort& OpenOn2() {
        VirtualSerialPort& com2 = ports.Add(2);
        StoreCom("2");
        Start();
        EXPECT_TRUE(form->ApdComPort->Open());
        EXPECT_TRUE(WaitFor([&] { return form->AdTerminal1->Attached(); }));
        return com2;
    }
    void CtrlShift(char letter) {
        QTest::keyClick(TerminalWidget(), static_cast<Qt::Key>(Qt::Key_A + (letter - 'A')),
                        Qt::ControlModifier | Qt::ShiftModifier);
    }
    void Wheel(int delta) {
        const QPointF at(20, 20);
        QWheelEvent e(at, TerminalWidget()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(TerminalWidget(), &e);
    }
};

TEST_F(WindowKeys, EveryWindowKeyRunsItsMenuItemAndSendsNothing) {
    VirtualSerialPort& com2 = OpenOn2();
    QApplication::clipboard()->clear();  // a paste sends nothing
    // The flight recording is saved into the folder the program runs in.
    const std::filesystem::path here = std::filesystem::current_path();
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("velmora-keys-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);
    // The settings dialog and the file dialogs are answered "cancel" as they come up.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    cancel.start(50);
    for (const TAccelerator& a : Accelerators()) {
        if (!a.Available || a.Action == TWindowAction::ToggleConnection) continue;
        SCOPED_TRACE(a.Name);
        QAction* item = form->Controls->ActionFor(a.Action);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->shortcut().toString().toStdString(), KeyText(a.Action));
        QSignalSpy triggered(item, &QAction::triggered);
        CtrlShift(a.Letter);
        // DTR goes back on, so that the pulse has a DTR to drop.
        if (a.Action == TWindowAction::ToggleDtr) CtrlShift(a.Letter);
        EXPECT_EQ(triggered.count(), a.Action == TWindowAction::ToggleDtr ? 2 : 1);
        if (a.Action == TWindowAction::Find) {
            EXPECT_TRUE(form->Controls->ReadingMenus()->FindBarView()->isVisible());
            form->Controls->ReadingMenus()->FindBarView()->CloseBar();
        }
        if (a.Action == TWindowAction::PulseDtr) {
            EXPECT_FALSE(form->ApdComPort->DTR());
            EXPECT_TRUE(WaitFor([&] { return form->ApdComPort->DTR(); }));
        }
    }
    cancel.stop();
    std::filesystem::current_path(here);
    EXPECT_TRUE(com2.ReadAvailable().empty());
    // Connect/disconnect last: the port closes, and the same key opens it again.
    CtrlShift('O');
    EXPECT_FALSE(form->ApdComPort->Open());
    CtrlShift('O');
    EXPECT_TRUE(form->ApdComPort->Open());
    form.reset();  // the recording's writer is done with the folder
    std::filesystem::remove_all(scratch);
}

TEST_F(WindowKeys, PlainCtrlKeysFKeysAndAltReachTheFarEndInBothEmulations) {
    VirtualSerialPort& com2 = OpenOn2();
    for (bool vt100 : {false, true}) {
        SCOPED_TRACE(vt100 ? "VT100" : "TTY");
        form->Model()->SetEmulation(vt100 ? TEmulation::Vt100 : TEmulation::Tty);
        std::string expected;
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            const char byte = static_cast<char>(letter - 'A' + 1);
            QTest::sendKeyEvent(QTest::Click, TerminalWidget(),
                                static_cast<Qt::Key>(Qt::Key_A + (letter - 'A')),
                                QString(QChar(byte)), Qt::ControlModifier);
            // The TTY sends the byte of Backspace as Backspace does, DEL.
            expected += byte == '\b' && !vt100 ? '\x7f' : byte;
        }
        const std::pair<Qt::Key, char> punctuation[] = {{Qt::Key_BracketLeft, 0x1b},
                                                        {Qt::Key_Backslash, 0x1c},
                                                        {Qt::Key_BracketRight, 0x1d},
                                                        {Qt::Key_AsciiCircum, 0x1e},
                                                        {Qt::Key_Underscore, 0x1f}};
        for (auto [key, byte] : punctuation) {
            QTest::sendKeyEvent(QTest::Click, TerminalWidget(), key, QString(QChar(byte)),
                                Qt::ControlModifier);
            expected += byte;
        }
        EXPECT_EQ(com2.Read(expected.size()), expected);
        if (vt100) {
            // F-keys and Alt combinations, as the VT100 with xterm's keys sends them.
            QTest::keyClick(TerminalWidget(), Qt::Key_F1);
            EXPECT_EQ(com2.Read(3), "\x1bOP");
            QTest::sendKeyEvent(QTest::Click, TerminalWidget(), Qt::Key_X, QStringLiteral("x"),
                                Qt::AltModifier);
            EXPECT_EQ(com2.Read(2), "\x1bx");
        }
    }
}

TEST_F(WindowKeys, NewOutputBelowAHeldViewIsMarkedAndEndOrAKeyReturnsToTheBottom) {
    VirtualSerialPort& com2 = OpenOn2();
    TAdTerminal& term = *form->AdTerminal1;
    std::string lines;
    for (int i = 1; i <= 60; ++i) lines += "line " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(com2.Write(lines));
    ASSERT_TRUE(WaitFor(
        [&] { return term.ViewAtBottom() && Screen(24).find("line 60") != std::string::npos; }));
    form->TerminalInput()->SetKeepScrolledView(true);
    QPushButton* marker = form->Controls->NewOutputMarker();
    EXPECT_FALSE(marker->isVisible());

    Wheel(240);
    const int held = term.ViewRow();
    ASSERT_TRUE(com2.Write("more 1\r\n"));
    ASSERT_TRUE(WaitFor([&] { return marker->isVisible(); }));
    EXPECT_EQ(marker->text().toStdString(), NewOutputMarkerText());
    EXPECT_EQ(term.ViewRow(), held - 1);  // the rows read stay where they are
    // On the terminal's last rows, at the right.
    const QRect area = form->centralWidget()->rect();
    EXPECT_TRUE(area.contains(marker->geometry()));
    EXPECT_GT(marker->geometry().top(), area.height() / 2);
    // End returns, and is not sent.
    QTest::keyClick(TerminalWidget(), Qt::Key_End);
    EXPECT_TRUE(term.ViewAtBottom());
    EXPECT_FALSE(marker->isVisible());
    EXPECT_TRUE(com2.ReadAvailable().empty());

    // A key sent to the device returns too; so does a click on the marker.
    Wheel(240);
    ASSERT_TRUE(com2.Write("more 2\r\n"));
    ASSERT_TRUE(WaitFor([&] { return marker->isVisible(); }));
    QTest::keyClick(TerminalWidget(), Qt::Key_K);
    EXPECT_EQ(com2.Read(1), "k");
    EXPECT_TRUE(term.ViewAtBottom());
    EXPECT_FALSE(marker->isVisible());
    Wheel(240);
    ASSERT_TRUE(com2.Write("more 3\r\n"));
    ASSERT_TRUE(WaitFor([&] { return marker->isVisible(); }));
    QTest::mouseClick(marker, Qt::LeftButton);
    EXPECT_TRUE(term.ViewAtBottom());
    EXPECT_FALSE(marker->isVisible());
    // At the bottom, End is the device's.
    QTest::keyClick(TerminalWidget(), Qt::Key_End);
    EXPECT_EQ(com2.Read(3), "\x1b[F");
}

}  // namespace
}  // namespace velmora::test
