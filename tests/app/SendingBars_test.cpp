// The send bar and the macro bar in the real Qt window on the offscreen platform,
// driven by keys: Ctrl+Shift+L, a hex line with a CRC, a mistake marked in the line,
// the history; Ctrl+Shift+F1 runs the first macro while plain F1 stays the device's.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>

#include "MainWindowSupport.h"
#include "app/SendingBars.h"
#include "app/WindowControls.h"

namespace velmora {
namespace {

// Runs the send bar and the macro bar against a virtual COM1, comparing the bytes its far end
// receives with what was typed or clicked. Each test first calls StartOnCom1, which waits until
// the terminal is attached. Keys then go to the terminal widget or the send line, and FarEnd
// collects the result.
class SendingBarsTest : public test::MainWindowTest {
  protected:
    void StartOnCom1() {
        // Raw mode has to be set before the window opens the port, or the line's echo would mix
        // with the bytes read back.
        MakeRaw(com1);
        Start();
        ASSERT_TRUE(WaitFor([&] { return form->AdTerminal1->Attached(); }));
    }
    TSendingBars& Bars() { return *form->Controls->SendingBars(); }
    // Gathers pieces until want bytes have come; on a timeout it returns what did arrive, so the
    // caller's comparison shows it.
    std::string FarEnd(std::size_t want) {
        std::string got;
        WaitFor([&] {
            got += com1.ReadAvailable();
            return got.size() >= want;
        });
        return got;
    }
    static void Pick(QComboBox* box, const QString& text) {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so it is
        // emitted here by hand.
        box->activated(i);
    }

    test::VirtualSerialPort& com1 = ports.Add(1);
};

TEST_F(SendingBarsTest, AHexLineWithACrcGoesOutOnEnterAndAMistakeIsMarked) {
    StartOnCom1();
    EXPECT_FALSE(Bars().SendBar()->isVisible());
    TerminalWidget()->setFocus();
    QTest::keyClick(TerminalWidget(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(Bars().SendBar()->isVisible());
    QLineEdit* line = Bars().SendLine();
    EXPECT_TRUE(line->hasFocus());
    EXPECT_EQ(com1.ReadAvailable(), "");  // the key did not reach the device

    QToolBar* bar = Bars().SendBar();
    Pick(bar->findChild<QComboBox*>("SendMode"), "Hex");
    Pick(bar->findChild<QComboBox*>("SendChecksum"), "CRC-16/MODBUS");
    Pick(bar->findChild<QComboBox*>("SendOrder"), "LSB first");
    Pick(bar->findChild<QComboBox*>("SendLineEnd"), "No end");
    QTest::keyClicks(line, "01 03 00 00 00 01");
    QTest::keyClick(line, Qt::Key_Return);
    // The CRC of the six bytes is 0x0A84, sent low byte first as 84 0A. The explicit length 8
    // keeps the zero bytes in the string.
    EXPECT_EQ(FarEnd(8), std::string("\x01\x03\x00\x00\x00\x01\x84\x0a", 8));
    EXPECT_EQ(line->text(), "");

    QTest::keyClicks(line, "01 0");
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(line->text(), "01 0");  // kept, to be mended
    // Index 3 is the lone "0" after "01 ", the digit without a partner.
    EXPECT_EQ(line->selectionStart(), 3);
    EXPECT_NE(line->styleSheet(), "");
    EXPECT_NE(form->findChild<QLabel*>("SendStatus")->text().indexOf("odd number"), -1);
    QTest::qWait(50);
    EXPECT_EQ(com1.ReadAvailable(), "");

    line->clear();
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->text(), "01 03 00 00 00 01");
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_TRUE(TerminalWidget()->hasFocus());
}

TEST_F(SendingBarsTest, CtrlShiftF1RunsTheFirstMacroAndPlainF1StaysTheDevices) {
    StartOnCom1();
    TMacroSet macros;
    // The macro text holds a backslash and an r, two characters that go out as one carriage
    // return.
    macros[0] = {"hello", "hi\\r"};
    form->Model()->Sending().SetMacros(macros);
    EXPECT_EQ(Bars().MacroButton(0)->text(), "hello");
    EXPECT_EQ(Bars().MacroButton(1)->text(), "F2");
    EXPECT_FALSE(Bars().MacroButton(1)->isEnabled());

    TerminalWidget()->setFocus();
    QTest::keyClick(TerminalWidget(), Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(FarEnd(3), "hi\r");
    QTest::keyClick(TerminalWidget(), Qt::Key_F1);
    const std::string f1 = FarEnd(3);
    EXPECT_FALSE(f1.empty());
    EXPECT_EQ(f1.find("hi"), std::string::npos) << f1;
    Bars().MacroButton(0)->click();
    EXPECT_EQ(FarEnd(3), "hi\r");
}

}  // namespace
}  // namespace velmora
