// The main window on virtual serial ports: the port list, the remembered port, the
// open sequence and its one message, changes made by the user, and what the
// terminal shows and sends.
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "MainWindowSupport.h"
#include "platform/SerialDevice.h"
#include "qt/QtApplication.h"
#include "qt/QtComSelectDialog.h"

namespace velmora::test {

namespace {

std::string Failed(int n) {
    return "COM" + std::to_string(n) + " port already open or doesn't exist!";
}

TEST_F(MainWindowTest, OpensTheStoredPortAndCarriesBytesBothWays) {
    VirtualSerialPort& com2 = ports.Add(2);
    VirtualSerialPort& com5 = ports.Add(5);
    StoreCom("5");
    // Waiting in the device before the open: the open's purge throws it away.
    MakeRaw(com5);
    ASSERT_TRUE(com5.Write("stale"));
    Start();

    EXPECT_EQ(Items(), (std::vector<std::string>{"COM2", "COM5"}));
    EXPECT_EQ(ComboText(), "COM5");
    EXPECT_EQ(form->ComboPort->currentIndex(), 1);
    EXPECT_EQ(SelectedCom, 5);
    ASSERT_TRUE(form->ApdComPort->Open());
    EXPECT_EQ(form->ApdComPort->ComNumber(), 5);
    const LineSettings line = ReadLine(com5);
    EXPECT_EQ(line.Baud, 9600u);
    EXPECT_EQ(line.DataBits, 8);
    EXPECT_FALSE(line.Parity);
    EXPECT_FALSE(line.TwoStopBits);
    EXPECT_EQ(form->ApdComPort->InSize(), 1024);
    EXPECT_EQ(form->ApdComPort->OutSize(), 1024);
    EXPECT_TRUE(backend->Messages.empty());
    EXPECT_TRUE(backend->Dialogs.empty());

    ASSERT_TRUE(WaitFor([&] { return form->AdTerminal1->Attached(); }));
    ASSERT_TRUE(com5.Write("hello\r\nworld"));
    EXPECT_TRUE(WaitFor([&] { return Screen(2) == "hello\nworld"; })) << Screen();

    QTest::keyClicks(TerminalWidget(), "ls");
    QTest::keyClick(TerminalWidget(), Qt::Key_Return);
    EXPECT_EQ(com5.Read(3), "ls\r");

    // The user picks COM2: COM5 is closed (free for anyone again), 2 is stored and
    // COM2 opened with the same line.
    Choose("COM2");
    EXPECT_EQ(StoredCom(), "2");
    EXPECT_EQ(SelectedCom, 2);
    EXPECT_EQ(ComboText(), "COM2");
    ASSERT_TRUE(form->ApdComPort->Open());
    EXPECT_EQ(form->ApdComPort->ComNumber(), 2);
    EXPECT_EQ(ReadLine(com2).Baud, 9600u);
    SerialDevice other;
    EXPECT_TRUE(other.Open("\\\\.\\COM5"));
    other.Close();
    // The new port starts on a clean screen: what COM5 showed went up into the
    // scrollback, where nothing overwrites it.
    ASSERT_TRUE(WaitFor([&] { return form->AdTerminal1->Attached(); }));
    ASSERT_TRUE(com2.Write("two"));
    EXPECT_TRUE(WaitFor([&] { return Screen(2) == "two\n"; })) << Screen();
    EXPECT_TRUE(backend->Messages.empty());
}

TEST_F(MainWindowTest, WithNothingStoredTheLowestPortIsOpenedAndNothingWritten) {
    ports.Add(2);
    ports.Add(5);
    Start();
    EXPECT_EQ(ComboText(), "COM2");
    EXPECT_TRUE(form->ApdComPort->Open());
    EXPECT_EQ(form->ApdComPort->ComNumber(), 2);
    // Only a change of selection stores a port.
    EXPECT_EQ(StoredCom(), std::nullopt);
}

TEST_F(MainWindowTest, AStoredPortThatDoesNotExistOpensNothingAndIsNamed) {
    ports.Add(2);
    StoreCom("51");  // beyond the list, and no such device
    Start();
    EXPECT_EQ(Items(), std::vector<std::string>{"COM2"});
    EXPECT_EQ(form->ComboPort->currentIndex(), -1);
    EXPECT_EQ(ComboText(), "");
    EXPECT_FALSE(form->ApdComPort->Open());
    EXPECT_EQ(form->ApdComPort->ComNumber(), 51);
    ASSERT_EQ(backend->Messages.size(), 1u);
    EXPECT_EQ(backend->Messages[0].text, Failed(51));
    EXPECT_EQ(backend->Messages[0].type, TMsgDlgType::mtError);
    EXPECT_EQ(backend->Messages[0].buttons, mbOK);
    EXPECT_EQ(backend->Messages[0].helpContext, 0);
    EXPECT_TRUE(backend->Dialogs.empty());
    EXPECT_EQ(StoredCom(), "51");
}

TEST_F(MainWindowTest, WithNoPortAtAllTheSelectionDialogComesOnceThenTheMessageWithZero) {
    // Cancel, and OK on the empty list, end the same way.
    for (TModalResult answer : {mrAbort, mrOk}) {
        SCOPED_TRACE(answer);
        backend->Messages.clear();
        backend->Dialogs.clear();
        backend->AnswerDialog = [answer](ModalDialog&) { return answer; };
        Start();
        EXPECT_TRUE(Items().empty());
        EXPECT_EQ(backend->Dialogs, std::vector<std::string>{"TComSelectForm"});
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{Failed(0)});
        EXPECT_FALSE(form->ApdComPort->Open());
        form.reset();
    }
}

TEST_F(MainWindowTest, TheRealDialogsOfAStartWithoutPorts) {
    // The Qt dialogs themselves: the port selection dialog (cancelled), then the
    // error message box (acknowledged).
    Application().SetBackend(std::make_shared<TQtApplicationBackend>());
    std::string boxText;
    std::vector<std::string> order;
    ModalAnswerer answerer([&](QWidget* w) {
        if (auto* dialog = dynamic_cast<QtComSelectDialog*>(w)) {
            order.push_back("port selection");
            EXPECT_EQ(dialog->PortsComboBox()->count(), 0);
            dialog->AbortButton()->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            order.push_back("message");
            boxText = box->text().toStdString();
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(box->buttons().size(), 1);
            box->buttons().front()->click();
        }
    });
    Start();
    EXPECT_EQ(order, (std::vector<std::string>{"port selection", "message"}));
    EXPECT_EQ(boxText, Failed(0));
    EXPECT_FALSE(form->ApdComPort->Open());
}

TEST_F(MainWindowTest, TypingInTheComboBox) {
    ports.Add(1);
    ports.Add(2);
    VirtualSerialPort& com12 = ports.Add(12);
    StoreCom("2");
    Start();
    ASSERT_TRUE(form->ApdComPort->Open());
    QLineEdit* edit = form->ComboPort->lineEdit();

    // Keystrokes alone change nothing: the port stays open, no message.
    TypeIntoCombo("COM", true);
    EXPECT_TRUE(backend->Messages.empty());
    EXPECT_TRUE(form->ApdComPort->Open());
    // Enter takes the text: no number after the third character, so the conversion
    // error is shown once, the port is closed, and the stored number and
    // SelectedCom stay.
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(backend->Messages.size(), 1u);
    EXPECT_EQ(backend->Messages[0].text, "'' n'est pas une valeur entière correcte");
    EXPECT_EQ(backend->Messages[0].type, TMsgDlgType::mtError);
    EXPECT_FALSE(form->ApdComPort->Open());
    EXPECT_EQ(StoredCom(), "2");
    EXPECT_EQ(SelectedCom, 2);
    EXPECT_TRUE(backend->Dialogs.empty());

    // "COM1" names a port: stored, selected and opened on Enter, and the keyboard
    // goes back to the terminal; then "COM12" is everything after the third
    // character, 12.
    backend->Messages.clear();
    TypeIntoCombo("1", false);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(StoredCom(), "1");
    EXPECT_EQ(form->ApdComPort->ComNumber(), 1);
    EXPECT_TRUE(form->ApdComPort->Open());
    EXPECT_TRUE(TerminalWidget()->hasFocus());
    TypeIntoCombo("2", false);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(backend->Messages.empty());
    EXPECT_EQ(StoredCom(), "12");
    EXPECT_EQ(SelectedCom, 12);
    ASSERT_TRUE(form->ApdComPort->Open());
    EXPECT_EQ(form->ApdComPort->ComNumber(), 12);
    EXPECT_EQ(ReadLine(com12).Baud, 9600u);
    EXPECT_EQ(form->ComboPort->currentIndex(), 2);

    // A number with no entry, taken when the field loses the focus: the stored
    // number is opened (and fails), and the edit field empties because nothing in
    // the list is selected.
    TypeIntoCombo("COM7", true);
    EXPECT_TRUE(backend->Messages.empty());
    TerminalWidget()->setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(backend->Messages.empty());
    EXPECT_EQ(backend->Messages.back().text, Failed(7));
    EXPECT_EQ(StoredCom(), "7");
    EXPECT_EQ(ComboText(), "");
    EXPECT_EQ(form->ComboPort->currentIndex(), -1);
}

TEST_F(MainWindowTest, APortHeldByAnotherOpenIsListedAndItsChoiceShowsTheMessage) {
    ports.Add(3);
    ports.Add(4);
    SerialDevice holder;
    ASSERT_TRUE(holder.Open("\\\\.\\COM3"));
    StoreCom("4");
    Start();
    EXPECT_EQ(Items(), (std::vector<std::string>{"COM3", "COM4"}));
    ASSERT_TRUE(form->ApdComPort->Open());

    Choose("COM3");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{Failed(3)});
    EXPECT_FALSE(form->ApdComPort->Open());
    EXPECT_EQ(StoredCom(), "3");
    EXPECT_EQ(ComboText(), "COM3");
    holder.Close();
}

TEST_F(MainWindowTest, StoredTextThatIsNotANumberReadsAsZero) {
    ports.Add(6);
    StoreCom("six");
    Start();
    EXPECT_EQ(ComboText(), "COM6");
    EXPECT_TRUE(form->ApdComPort->Open());
    EXPECT_TRUE(backend->Messages.empty());
}

TEST_F(MainWindowTest, ANumberValueEndsStartUpWithTheStoresErrorAndTheWindowStillComesUp) {
    ports.Add(2);
    {
        SettingsStore store;
        store.OpenKey(kSettingsKey, true);
        store.WriteInteger("Com", 5);
    }
    Start();
    // The list is filled; nothing is selected and no open was tried.
    EXPECT_EQ(Items(), std::vector<std::string>{"COM2"});
    EXPECT_EQ(form->ComboPort->currentIndex(), -1);
    EXPECT_EQ(ComboText(), "");
    EXPECT_FALSE(form->ApdComPort->Open());
    EXPECT_EQ(form->ApdComPort->ComNumber(), 0);
    EXPECT_TRUE(backend->Dialogs.empty());
    ASSERT_EQ(backend->Messages.size(), 1u);
    EXPECT_NE(backend->Messages[0].text.find("Com"), std::string::npos)
        << backend->Messages[0].text;
    EXPECT_EQ(backend->Messages[0].type, TMsgDlgType::mtError);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Velmora");
}

}  // namespace

}  // namespace velmora::test
