// The window's controls on virtual serial ports: line settings per port (stored,
// read back, applied to the open line at once), the settings dialog, emulation,
// display modes over the same received bytes, send options, the status bar and its
// counters, capture and trace, and the terminal's size.
#include <sys/resource.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "MainWindowSupport.h"
#include "app/LineSettingsDialog.h"
#include "app/PortPicker.h"
#include "app/StatusBar.h"
#include "app/WindowControls.h"
#include "frontend/CaptureMenu.h"
#include "frontend/Profiles.h"
#include "platform/Application.h"
#include "platform/SerialDevice.h"
#include "vt100/ADTrmVT100.h"

namespace velmora::test {

namespace {

// Gives the settings key of one port, so PortKey(3) is "Software\Velmora\Ports\COM3". The tests
// seed values under it and check that none were written; it has to match the path the window
// itself reads.
std::string PortKey(int n) {
    return "Software\\Velmora\\Ports\\COM" + std::to_string(n);
}

// Binary mode brings CR, LF and control bytes back as they were written, which the capture tests
// compare exactly. A file that cannot be opened gives an empty string, the same as an empty file.
std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class WindowControlsTest : public MainWindowTest {
  protected:
    // The start command line is set through a free function and not on the form, so it would
    // outlast the test that set it. Resetting it keeps a port or rate given there out of the next
    // test's Start().
    ~WindowControlsTest() override { SetStartCommandLine(TCommandLine{}); }

    // Dereferences the form, so it may be called only after Start(), and not between form.reset()
    // and the next Start().
    TWindowControls& Controls() { return *form->Controls; }
    std::string Label(QLabel* label) { return label->text().toStdString(); }
    // Waits until the terminal has joined the port; tests do this before they send bytes, and
    // again after a change of settings, emulator or view. It returns false on a timeout, so
    // callers wrap it in ASSERT_TRUE.
    bool Attached() {
        return WaitFor([&] { return form->AdTerminal1->Attached(); });
    }
    // Builds a path and creates nothing; a test that needs the file absent removes it first.
    std::filesystem::path TempFile(const std::string& name) {
        return std::filesystem::path(ports.ConfigHome()) / name;
    }
};

TEST_F(WindowControlsTest, WithNothingStoredTheLineIsAsAlwaysAndTheStatusBarSaysSo) {
    ports.Add(3);
    Start();
    ASSERT_TRUE(form->ApdComPort->Open());
    EXPECT_EQ(form->ApdComPort->Baud(), 9600);
    EXPECT_TRUE(form->ApdComPort->HWFlowOptions().Empty());
    EXPECT_EQ(form->ApdComPort->SWFlowOptions(), swfNone);
    EXPECT_TRUE(form->ApdComPort->DTR());
    EXPECT_TRUE(form->ApdComPort->RTS());
    // The built-in TTY, no emulator assigned.
    EXPECT_EQ(form->AdTerminal1->Emulator(), nullptr);
    EXPECT_FALSE(form->AdTerminal1->HalfDuplex());
    TStatusBar* bar = Controls().StatusBar();
    EXPECT_EQ(Label(bar->SummaryLabel()), "COM3 9600 8N1 Auto");
    EXPECT_EQ(Label(bar->StateLabel()), "open");
    EXPECT_TRUE(form->Model()->StatusTimerRunning());
    EXPECT_EQ(Controls().ConnectAction()->text(), "Dis&connect");
    // Nothing was written for the port.
    SettingsStore store;
    EXPECT_FALSE(store.KeyExists(PortKey(3)));
}

TEST_F(WindowControlsTest, ChangedSettingsReachTheOpenLineAtOnceAndAreRememberedPerPort) {
    VirtualSerialPort& com4 = ports.Add(4);
    ports.Add(6);
    StoreCom("4");
    Start();
    ASSERT_TRUE(form->ApdComPort->Open());
    TPortSettings s = Controls().Settings();
    s.Baud = 115200;
    s.DataBits = 7;
    s.Parity = pEven;
    s.StopBits = TStopBits::Two;
    s.Flow = TFlowControl::RtsCts;
    Controls().ApplyPortSettings(s, true);
    // Still open, with the new line. (A pseudo-terminal keeps 8 bits and no parity
    // whatever it is told; the com port holds what was set.)
    ASSERT_TRUE(form->ApdComPort->Open());
    LineSettings line = ReadLine(com4);
    EXPECT_EQ(line.Baud, 115200u);
    EXPECT_TRUE(line.TwoStopBits);
    EXPECT_EQ(form->ApdComPort->DataBits(), 7);
    EXPECT_EQ(form->ApdComPort->Parity(), pEven);
    EXPECT_TRUE(form->ApdComPort->HWFlowOptions().Contains(hwfRequireCTS));
    EXPECT_EQ(Label(Controls().StatusBar()->SummaryLabel()), "COM4 115200 7E2 RTS/CTS Auto");

    // An odd rate goes through termios2.
    s.Baud = 250000;
    Controls().ApplyPortSettings(s, true);
    EXPECT_EQ(ReadLine(com4).Baud, 250000u);

    // Another port has its own (default) settings; back on COM4 they return.
    Choose("COM6");
    ASSERT_TRUE(form->ApdComPort->Open());
    EXPECT_EQ(form->ApdComPort->Baud(), 9600);
    EXPECT_EQ(Label(Controls().StatusBar()->SummaryLabel()), "COM6 9600 8N1 Auto");
    Choose("COM4");
    ASSERT_TRUE(form->ApdComPort->Open());
    EXPECT_EQ(ReadLine(com4).Baud, 250000u);
    EXPECT_EQ(form->ApdComPort->DataBits(), 7);

    // A new window (the next start) opens COM4 with them.
    form.reset();
    Start();
    ASSERT_TRUE(form->ApdComPort->Open());
    line = ReadLine(com4);
    EXPECT_EQ(line.Baud, 250000u);
    EXPECT_TRUE(line.TwoStopBits);
    EXPECT_EQ(form->ApdComPort->DataBits(), 7);
    EXPECT_TRUE(backend->Messages.empty());
}

TEST_F(WindowControlsTest, AnUnreadableValueFallsBackWithAWarningAndIsKept) {
    VirtualSerialPort& com2 = ports.Add(2);
    {
        // The scope ends this store object before the window starts and reads the same key.
        SettingsStore store;
        store.OpenKey(PortKey(2), true);
        store.WriteString("Baud", "fast");
        store.WriteInteger("DataBits", 7);  // a number value where a string belongs
        store.WriteString("Parity", "odd");
    }
    // The warnings are printed while the window starts, so the capture surrounds Start(). It is
    // ended before the first ASSERT, because a failed ASSERT leaves the test and would leave
    // stderr captured.
    testing::internal::CaptureStderr();
    Start();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(form->ApdComPort->Open());
    // What could be read is used, the rest takes its default.
    EXPECT_EQ(ReadLine(com2).Baud, 9600u);
    EXPECT_EQ(form->ApdComPort->DataBits(), 8);
    // Each value falls back by itself: the bad rate and data bits beside it do not stop "odd" from
    // being used.
    EXPECT_EQ(form->ApdComPort->Parity(), pOdd);
    EXPECT_NE(err.find("\"Baud\" = \"fast\" cannot be read; using 9600"), std::string::npos) << err;
    EXPECT_NE(err.find("\"DataBits\""), std::string::npos) << err;
    EXPECT_NE(Label(Controls().StatusBar()->NoteLabel()).find("cannot be read"), std::string::npos);
    // Nothing was lost: the store still holds what it held.
    SettingsStore store;
    ASSERT_TRUE(store.OpenKeyReadOnly(PortKey(2)));
    EXPECT_EQ(store.ReadString("Baud"), "fast");
    // Still readable as an integer, so the fallback did not rewrite the value as a string or
    // replace it with the default 8.
    EXPECT_EQ(store.ReadInteger("DataBits"), 7);
}

TEST_F(WindowControlsTest, TheSettingsDialogRefusesABadRateAndAppliesWhatIsChosen) {
    VirtualSerialPort& com1 = ports.Add(1);
    Start();
    ASSERT_TRUE(form->ApdComPort->Open());
    EXPECT_TRUE(form->AdTerminal1->UseLazyDisplay());  // nothing stored for the port
    std::string refusal;
    ModalAnswerer answerer([&](QWidget* w) {
        auto* dialog = dynamic_cast<TLineSettingsDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->BaudBox()->setCurrentText("lots");
        dialog->Buttons()->button(QDialogButtonBox::Ok)->click();
        refusal =
            dialog->ErrorLabel()->isVisible() ? dialog->ErrorLabel()->text().toStdString() : "";
        ASSERT_TRUE(dialog->isVisible());
        dialog->BaudBox()->setCurrentText("57600");
        dialog->ParityBox()->setCurrentIndex(1);  // odd
        dialog->FlowBox()->setCurrentIndex(2);    // XON/XOFF
        dialog->EmulationBox()->setCurrentIndex(1);
        dialog->PaintBox()->setCurrentIndex(1);     // at once
        dialog->EncodingBox()->setCurrentIndex(1);  // UTF-8
        dialog->ScrollbackBox()->setValue(500);
        // The keys, colours and paste pacing are the port's too.
        dialog->Combo(TSettingId::Palette)->setCurrentIndex(1);  // classic
        dialog->Check(TSettingId::BoldBrightens)->setChecked(false);
        dialog->Combo(TSettingId::HomeEnd)->setCurrentIndex(1);  // ESC [ 1 ~
        dialog->Spin(TSettingId::PasteCharDelay)->setValue(12);
        dialog->Buttons()->button(QDialogButtonBox::Ok)->click();
    });
    Controls().SettingsAction()->trigger();
    EXPECT_EQ(refusal, "The baud rate must be a number from 50 to 4,000,000.");
    EXPECT_EQ(ReadLine(com1).Baud, 57600u);
    EXPECT_EQ(form->ApdComPort->Parity(), pOdd);
    EXPECT_EQ(form->ApdComPort->SWFlowOptions(), swfBoth);
    EXPECT_NE(form->AdTerminal1->Emulator(), nullptr);
    EXPECT_EQ(form->AdTerminal1->ScrollbackRows(), 500 + form->AdTerminal1->Rows());
    EXPECT_EQ(Label(Controls().StatusBar()->SummaryLabel()), "COM1 57600 8O1 XON/XOFF UTF-8");
    EXPECT_EQ(form->AdTerminal1->ActiveEmulator()->Encoding(), TAdCharEncoding::ceUtf8);
    EXPECT_EQ(ReadPortSettings(1).Baud, 57600);
    EXPECT_FALSE(form->AdTerminal1->UseLazyDisplay());
    EXPECT_EQ(ReadPortSettings(1).Paint, TPaint::Now);
    EXPECT_EQ(ReadPortSettings(1).Encoding, TAdCharEncoding::ceUtf8);
    EXPECT_EQ(ReadWindowSettings().ScrollbackRows, 500);
    auto* vt100 = dynamic_cast<TAdVT100Emulator*>(form->AdTerminal1->Emulator());
    ASSERT_NE(vt100, nullptr);
    EXPECT_EQ(vt100->Palette(), kClassicPalette);
    EXPECT_FALSE(vt100->BoldBrightens());
    EXPECT_TRUE(vt100->HomeEndAsTilde());
    EXPECT_EQ(form->Model()->Paster().CharDelay(), 12);
    EXPECT_EQ(ReadPortSettings(1).HomeEnd, THomeEndKeys::Tilde);
    EXPECT_EQ(ReadPortSettings(1).PasteCharDelay, 12);
}

TEST_F(WindowControlsTest, TheVT100IsAssignedWhileRunningAndTheBuiltInTTYComesBack) {
    VirtualSerialPort& com2 = ports.Add(2);
    // A pseudo-terminal by default echoes its input and translates line ends. The tests that
    // compare exact bytes make the line raw first.
    MakeRaw(com2);
    Start();
    ASSERT_TRUE(Attached());
    Controls().Vt100Action()->trigger();
    TAdTerminalEmulator* vt100 = form->AdTerminal1->Emulator();
    ASSERT_NE(vt100, nullptr);
    EXPECT_EQ(form->AdTerminal1->ActiveEmulator(), vt100);
    EXPECT_TRUE(Controls().Vt100Action()->isChecked());
    // Assigning the emulator may not leave the terminal joined at once, so the test waits again
    // before it writes.
    ASSERT_TRUE(Attached());
    // Cursor addressing and erase: what the TTY would print as text.
    ASSERT_TRUE(com2.Write("junk\x1b[2J\x1b[2;3Hab"));
    EXPECT_TRUE(WaitFor([&] { return Screen(2) == "\n  ab"; })) << Screen();
    EXPECT_EQ(ReadPortSettings(2).Emulation, TEmulation::Vt100);

    Controls().Vt100Action()->trigger();
    // No assigned emulator does not mean no emulator: Emulator() is null while ActiveEmulator()
    // falls back to the built-in one.
    EXPECT_EQ(form->AdTerminal1->Emulator(), nullptr);
    EXPECT_EQ(form->AdTerminal1->ActiveEmulator(), form->AdTerminal1->BuiltInEmulator());
    ASSERT_TRUE(Attached());
    ASSERT_TRUE(com2.Write("\x1b[2Jz"));
    // Looks for the sequence without its ESC, so the test does not depend on how the TTY shows
    // that byte.
    EXPECT_TRUE(WaitFor([&] { return Screen(1).find("[2Jz") != std::string::npos; })) << Screen();
}

// A port with nothing stored gets the VT100 with xterm's keys and colours: the far end's
// title shows after the port's name, pasted text is bracketed when asked for. Stored off,
// the exact VT100; "answer nothing" keeps ENQ unanswered.
TEST_F(WindowControlsTest, TheVT100HasXtermsKeysAndColoursUnlessThePortSaysOtherwise) {
    VirtualSerialPort& com2 = ports.Add(2);
    MakeRaw(com2);
    Start();
    ASSERT_TRUE(Attached());
    Controls().Vt100Action()->trigger();
    auto* vt100 = dynamic_cast<TAdVT100Emulator*>(form->AdTerminal1->Emulator());
    ASSERT_NE(vt100, nullptr);
    EXPECT_TRUE(vt100->XtermExtensions());
    ASSERT_TRUE(Attached());
    ASSERT_TRUE(com2.Write("\x1b]0;root@board: ~\x07\x1b[?2004h\x1b[91mok"));
    EXPECT_TRUE(WaitFor([&] { return Screen(1) == "ok"; })) << Screen();
    EXPECT_EQ(form->windowTitle().toStdString(), "COM2 \u2014 root@board: ~");
    EXPECT_TRUE(vt100->BracketedPaste());

    TPortSettings s = ReadPortSettings(2);
    s.XtermExtensions = false;
    s.AnswerNothing = true;
    Controls().ApplyPortSettings(s, true);
    EXPECT_FALSE(vt100->XtermExtensions());
    EXPECT_EQ(form->windowTitle().toStdString(), Application().Title());
    ASSERT_TRUE(com2.Write("\x05\x1b]2;t\x07"));
    EXPECT_TRUE(WaitFor([&] { return Screen(1).find("2;t") != std::string::npos; })) << Screen();
    EXPECT_EQ(com2.Read(1, 300), "");  // no answerback
}

TEST_F(WindowControlsTest, DisplayModesChangeTheScreenButNeverTheCapture) {
    VirtualSerialPort& com1 = ports.Add(1);
    MakeRaw(com1);
    Start();
    ASSERT_TRUE(Attached());
    const auto capture = TempFile("capture.txt");
    // Started before the first change of view, so one capture spans both the hex view and the
    // timestamps.
    ASSERT_TRUE(Controls().StartCapture(capture.string(), false));
    EXPECT_TRUE(Controls().CaptureAction()->isChecked());

    Controls().SetHexView(true);
    ASSERT_TRUE(Attached());
    // The explicit length of 5 takes A, B, CR, LF and 0x01. With the 16 z's that makes 21 bytes:
    // one full hex row of 16, then 5 more at offset 00000010.
    const std::string bytes = std::string("AB\r\n\x01", 5) + std::string(16, 'z');
    ASSERT_TRUE(com1.Write(bytes));
    EXPECT_TRUE(WaitFor([&] {
        return Screen(2) ==
               "00000000  41 42 0d 0a 01 7a 7a 7a  7a 7a 7a 7a 7a 7a 7a 7a  |AB...zzzzzzzzzzz|\n"
               "00000010  7a 7a 7a 7a 7a                                    |zzzzz|";
    })) << Screen();

    Controls().SetHexView(false);
    Controls().SetTimestamps(true);
    // Clears the hex rows away, since the pattern below has to match the first two rows
    // completely.
    Controls().ClearScreen();
    ASSERT_TRUE(com1.Write("one\ntwo"));
    // One stamp per line, to the millisecond. The second line has no line end yet and must be
    // stamped all the same.
    const std::regex stamped(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] one\n\[\d\d:\d\d:\d\d\.\d\d\d\] two)");
    EXPECT_TRUE(WaitFor([&] { return std::regex_match(Screen(2), stamped); })) << Screen();

    // The capture is ended before its file is read, so the comparison sees all of it.
    Controls().StopCapture();
    EXPECT_EQ(FileText(capture), bytes + "one\ntwo");
}

// Appending starts a file that is not there yet, readable by its owner only, and
// keeps what an earlier capture wrote; a link under the name is refused, its target
// untouched.
TEST_F(WindowControlsTest, AppendingCaptureStartsAPrivateFileAndNeverFollowsALink) {
    VirtualSerialPort& com1 = ports.Add(1);
    MakeRaw(com1);
    Start();
    ASSERT_TRUE(Attached());
    const auto capture = TempFile("new-capture.txt");
    // Removing a file that is not there is no error, so this only makes sure that the first round
    // has to create it.
    std::filesystem::remove(capture);
    // The first round creates the file, the second finds it there. Waiting for the text on the
    // screen before StopCapture() makes sure the bytes have arrived; stopping earlier could cut
    // the part short.
    for (const std::string part : {"first-", "second"}) {
        ASSERT_TRUE(Controls().StartCapture(capture.string(), true));
        ASSERT_TRUE(com1.Write(part));
        EXPECT_TRUE(WaitFor([&] { return Screen(1).find(part) != std::string::npos; }));
        Controls().StopCapture();
    }
    EXPECT_EQ(FileText(capture), "first-second");
    // Masked to the nine permission bits, this must be exactly 0600: a bit for group or others
    // fails it, and so does a missing owner bit.
    EXPECT_EQ(std::filesystem::status(capture).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const auto target = TempFile("target.txt");
    const auto link = TempFile("link.txt");
    std::filesystem::remove(link);
    // The link points to a file that does not exist. Opening through it for appending would create
    // the target, so its absence at the end shows that the link was not followed.
    std::filesystem::create_symlink(target, link);
    EXPECT_FALSE(Controls().StartCapture(link.string(), true));
    EXPECT_FALSE(Controls().Capturing());
    EXPECT_FALSE(std::filesystem::exists(target));
}

// The capture file may not grow past 16 bytes (the file-size limit, as a full disk):
// the capture stops, and the status bar and a note in the terminal say why; the
// received text is shown whole and the port stays open.
TEST_F(WindowControlsTest, ACaptureThatCannotBeWrittenStopsWithItsReasonShown) {
    VirtualSerialPort& com1 = ports.Add(1);
    MakeRaw(com1);
    Start();
    ASSERT_TRUE(Attached());
    const auto capture = TempFile("limited.txt");
    ASSERT_TRUE(Controls().StartCapture(capture.string(), false));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 16;  // only the soft limit: it is raised back below
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    ASSERT_TRUE(com1.Write("0123456789abcdefghij-the-rest"));
    const bool stopped = WaitFor([&] { return !Controls().Capturing(); });
    const bool noted = WaitFor([&] { return Screen().find("stopped") != std::string::npos; });
    // The text may arrive in more than one read, and the note is written after the
    // read that failed: wait for the rest as well. The window may lay itself out anew
    // meanwhile and give the terminal a row less, which moves the top row into the
    // scrollback: the text is looked for there too.
    const auto everything = [&] {
        const TAdTerminalBuffer* b = form->AdTerminal1->ActiveEmulator()->Buffer();
        std::string text;
        for (int row = b->RowCount() - b->SVRowCount() + 1; row <= b->RowCount(); ++row) {
            std::string s(reinterpret_cast<const char*>(b->RowChars(row)),
                          static_cast<std::size_t>(b->ColCount()));
            s.erase(s.find_last_not_of(' ') + 1);
            if (!s.empty()) text += s + '\n';
        }
        return text;
    };
    const bool shown = WaitFor([&] { return everything().find("-the-rest") != std::string::npos; });
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(noted) << Screen();
    EXPECT_TRUE(shown) << everything();
    EXPECT_NE(everything().find("0123456789abcdefghij-the-rest"), std::string::npos)
        << everything();
    EXPECT_NE(Label(Controls().StatusBar()->NoteLabel()).find("exceeds the limit"),
              std::string::npos);
    EXPECT_FALSE(Controls().CaptureAction()->isChecked());
    EXPECT_TRUE(form->ApdComPort->Open());
    EXPECT_EQ(FileText(capture), "0123456789abcdef");
}

TEST_F(WindowControlsTest, SendOptionsEnterLocalEchoAndNewLineOnLF) {
    VirtualSerialPort& com1 = ports.Add(1);
    MakeRaw(com1);
    Start();
    ASSERT_TRUE(Attached());
    TPortSettings s = Controls().Settings();
    s.Enter = TEnterSends::CrLf;
    s.LocalEcho = true;
    s.NewLineOnLF = true;
    Controls().ApplyPortSettings(s, false);
    ASSERT_TRUE(Attached());
    QTest::keyClicks(TerminalWidget(), "x");
    QTest::keyClick(TerminalWidget(), Qt::Key_Return);
    // Enter is set to CR LF, so the two keys make three bytes.
    EXPECT_EQ(com1.Read(3), "x\r\n");
    // Echoed locally; a received LF starts a new line at its start.
    ASSERT_TRUE(com1.Write("a\nb"));
    // Local echo puts "x" and the line end on the screen, so "a" lands on row 2. The bare LF then
    // has to go back to the first column as well, or "b" would not stand at the start of row 3.
    EXPECT_TRUE(WaitFor([&] { return Screen(3) == "x\na\nb"; })) << Screen();

    s.Enter = TEnterSends::Lf;
    s.LocalEcho = false;
    Controls().ApplyPortSettings(s, false);
    QTest::keyClick(TerminalWidget(), Qt::Key_Return);
    EXPECT_EQ(com1.Read(1), "\n");
}

TEST_F(WindowControlsTest, ConnectDisconnectAndTheCountersOfTheStatusBar) {
    VirtualSerialPort& com1 = ports.Add(1);
    MakeRaw(com1);
    Start();
    ASSERT_TRUE(Attached());
    TStatusBar* bar = Controls().StatusBar();
    ASSERT_TRUE(com1.Write("12345"));
    QTest::keyClicks(TerminalWidget(), "abc");
    EXPECT_EQ(com1.Read(3), "abc");
    EXPECT_TRUE(WaitFor([&] { return Label(bar->CountersLabel()) == "RX 5  TX 3"; }))
        << Label(bar->CountersLabel());
    EXPECT_EQ(Label(bar->ErrorsLabel()), "FE 0  PE 0  OE 0  BRK 0");

    Controls().ConnectAction()->trigger();
    EXPECT_FALSE(form->ApdComPort->Open());
    EXPECT_EQ(Label(bar->StateLabel()), "closed");
    EXPECT_FALSE(form->Model()->StatusTimerRunning());
    EXPECT_EQ(Controls().ConnectAction()->text(), "&Connect");
    EXPECT_FALSE(Controls().BreakAction()->isEnabled());
    // Closed, the port is free for a flasher.
    SerialDevice other;
    EXPECT_TRUE(other.Open("\\\\.\\COM1"));
    other.Close();

    Controls().ConnectAction()->trigger();
    ASSERT_TRUE(form->ApdComPort->Open());
    EXPECT_EQ(Label(bar->StateLabel()), "open");
    // The totals are those of this open.
    EXPECT_TRUE(WaitFor([&] { return Label(bar->CountersLabel()) == "RX 0  TX 0"; }));

    Controls().SetReconnecting(true);
    EXPECT_EQ(Label(bar->StateLabel()), "reconnecting");
    Controls().SetReconnecting(false);
    EXPECT_EQ(Label(bar->StateLabel()), "open");

    // DTR and RTS follow their toggles; a break goes out and ends.
    Controls().DtrAction()->trigger();
    EXPECT_FALSE(form->ApdComPort->DTR());
    Controls().RtsAction()->trigger();
    EXPECT_FALSE(form->ApdComPort->RTS());
    Controls().BreakAction()->trigger();
    EXPECT_FALSE(Controls().BreakAction()->isEnabled());
    EXPECT_TRUE(WaitFor([&] { return Controls().BreakAction()->isEnabled(); }));
}

TEST_F(WindowControlsTest, GrowingCountersAndALongNoteNeitherWidenTheWindowNorReflowTheTerminal) {
    VirtualSerialPort& com1 = ports.Add(1);
    MakeRaw(com1);
    Start();
    ASSERT_TRUE(Attached());
    TStatusBar* bar = Controls().StatusBar();
    TAdTerminal* t = form->AdTerminal1;
    ASSERT_TRUE(com1.Write("x"));
    ASSERT_TRUE(WaitFor([&] { return Label(bar->CountersLabel()) == "RX 1  TX 0"; }));
    QCoreApplication::processEvents();
    const QSize window = form->size();
    const int columns = t->Columns();
    const QRect counters = bar->CountersLabel()->geometry();

    // Each power of ten the totals pass used to add a digit's width to the window,
    // and with it a terminal column: a reflow of the whole scrollback.
    std::string burst(200000, 'y');
    ASSERT_TRUE(com1.Write(burst));
    EXPECT_TRUE(WaitFor([&] { return Label(bar->CountersLabel()) == "RX 200001  TX 0"; }))
        << Label(bar->CountersLabel());
    form->Model()->Note(std::string(400, 'n'));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), window);
    EXPECT_EQ(t->Columns(), columns);
    // The other labels do not move either while the totals count up.
    EXPECT_EQ(bar->CountersLabel()->geometry(), counters);

    // A window made narrower than the status bar's texts keeps the size it is given,
    // and what is left on the bar is never drawn over itself: what does not fit
    // beside the texts goes (the line errors first), and comes back as it widens.
    const auto NoTwoOverlap = [&] {
        std::vector<QRect> shown;
        for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible() || w->width() <= 1) continue;
            const QRect r = w->geometry();
            EXPECT_LE(r.right(), bar->width()) << w->objectName().toStdString();
            for (const QRect& other : shown)
                EXPECT_FALSE(r.intersects(other)) << w->objectName().toStdString();
            shown.push_back(r);
        }
        // Nothing is drawn over the texts either.
        EXPECT_TRUE(bar->currentMessage().isEmpty());
    };
    for (const int columns : {40, 25, 80}) {
        form->resize(columns * t->CellWidth(), form->height());
        QCoreApplication::processEvents();
        NoTwoOverlap();
    }
    // The narrowest window, with a passing message, the Details button and the
    // longest state: each text in its own room.
    form->resize(40 * t->CellWidth(), form->height());
    form->Model()->SetReconnecting(true);
    form->Model()->ShowMessage("COM1: a passing message that is rather long for a narrow window");
    QCoreApplication::processEvents();
    NoTwoOverlap();
    EXPECT_GT(bar->MessageLabel()->width(), 100);
    EXPECT_LT(form->width(), window.width());
}

// A note, a message or the Details button on the status bar never takes height from
// the terminal: a row less would hand the TTY's top row to the scrollback.
TEST_F(WindowControlsTest, WhatTheStatusBarShowsNeverChangesTheTerminalsSize) {
    ports.Add(1);
    Start();
    ASSERT_TRUE(Attached());
    TStatusBar* bar = Controls().StatusBar();
    TAdTerminal* t = form->AdTerminal1;
    QCoreApplication::processEvents();
    const int rows = t->Rows();
    const int height = bar->height();
    const QSize window = form->size();
    TStatusModel m;
    m.StateText = "open";
    m.Summary = "COM1 9600 8N1 Auto";
    for (const char* note : {"capture stopped: No space left on device",
                             "\u26a0 bad byte \u00c9\u00c5 \u65e5\u672c \U0001F600", ""}) {
        m.Note = note;
        for (const bool details : {true, false}) {
            m.FailureDetails = details;
            m.Message = details ? "COM1: Permission denied" : "";
            bar->Show(m);
            QCoreApplication::processEvents();
            EXPECT_EQ(bar->height(), height) << note << " details " << details;
            EXPECT_EQ(t->Rows(), rows) << note << " details " << details;
            EXPECT_EQ(form->size(), window) << note << " details " << details;
        }
    }
}

TEST_F(WindowControlsTest, TheDispatchersTraceGoesToTheChosenFile) {
    VirtualSerialPort& com1 = ports.Add(1);
    MakeRaw(com1);
    Start();
    ASSERT_TRUE(Attached());
    const auto trace = TempFile("session.trc");
    Controls().SetTrace(true, trace.string());
    EXPECT_TRUE(Controls().TraceAction()->isChecked());
    ASSERT_TRUE(com1.Write("traced"));
    EXPECT_TRUE(WaitFor([&] { return Screen(1) == "traced"; }));
    Controls().SetTrace(false);
    EXPECT_FALSE(Controls().TraceAction()->isChecked());
    // Searches for the text instead of comparing the whole file, which leaves the trace's layout
    // open. It does require the received bytes to stand together in it.
    EXPECT_NE(FileText(trace).find("traced"), std::string::npos) << FileText(trace);
}

// The capture options and the Profiles menu, drawn from the window's behaviour and
// reporting to it.
TEST_F(WindowControlsTest, CaptureOptionsAndProfilesMenusDriveTheWindow) {
    ports.Add(1);
    Start();
    ASSERT_TRUE(Attached());
    auto* options = form->findChild<QMenu*>("CaptureOptionsMenu");
    ASSERT_NE(options, nullptr);
    const auto item = [&](TCaptureMenuId id) {
        return options->findChild<QAction*>(
            QStringLiteral("CaptureOption%1").arg(static_cast<int>(id)));
    };
    ASSERT_NE(item(TCaptureMenuId::IsoStamps), nullptr);
    EXPECT_TRUE(item(TCaptureMenuId::NoStamps)->isChecked());
    item(TCaptureMenuId::IsoStamps)->trigger();
    item(TCaptureMenuId::StripEscapes)->trigger();
    EXPECT_EQ(form->Model()->CaptureOptions().Stamp, TCaptureStamp::IsoDateTime);
    EXPECT_TRUE(form->Model()->CaptureOptions().StripEscapes);
    EXPECT_TRUE(item(TCaptureMenuId::IsoStamps)->isChecked());
    EXPECT_FALSE(item(TCaptureMenuId::NoStamps)->isChecked());
    auto* stamped = form->findChild<QAction*>("SaveScrollbackStampedAction");
    ASSERT_NE(stamped, nullptr);
    EXPECT_FALSE(stamped->isEnabled());  // no stamps on the screen to keep
    form->Model()->SetTimestamps(true);
    EXPECT_TRUE(stamped->isEnabled());

    form->Model()->SaveProfile("bench board");
    auto* profiles = form->findChild<QMenu*>("ProfilesMenu");
    ASSERT_NE(profiles, nullptr);
    auto* board = profiles->findChild<QAction*>("Profile:bench board");
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->isChecked());
    EXPECT_GE(form->ComboPort->findText("bench board"), 0);
    EXPECT_EQ(FindProfile("bench board")->Port, (TProfilePort{TProfilePortKind::ComNumber, 1, {}}));

    options->popup(form->mapToGlobal(QPoint(40, 40)));
    const QImage shot = options->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (const char* dir = std::getenv("VELMORA_SHOTS"))
        shot.save(QString::fromUtf8(dir) + "/capture-options.png");
    options->hide();
}

TEST_F(WindowControlsTest, TheFirstWindowShowsAllEightyColumnsAndFollowsItsSize) {
    VirtualSerialPort& com1 = ports.Add(1);
    MakeRaw(com1);
    Start();
    ASSERT_TRUE(Attached());
    ASSERT_TRUE(com1.Write("one\r\ntwo"));
    ASSERT_TRUE(WaitFor([&] { return Screen(2) == "one\ntwo"; })) << Screen();
    TAdTerminal* t = form->AdTerminal1;
    EXPECT_EQ(t->Columns(), 80);
    EXPECT_EQ(t->Rows(), 24);
    EXPECT_EQ(t->FullCols(), 80);
    EXPECT_FALSE(t->HorzBarShown());
    // 10,000 rows of history plus the 24 of the screen.
    EXPECT_EQ(t->ScrollbackRows(), 10000 + 24);

    form->resize(form->width() + 10 * t->CellWidth(), form->height() + 3 * t->CellHeight());
    // Ten cell widths and three cell heights more turn 80x24 into 90x27. The terminal may follow
    // the resize a little later, hence the wait.
    EXPECT_TRUE(WaitFor([&] { return t->Columns() == 90 && t->Rows() == 27; }))
        << t->Columns() << "x" << t->Rows();
    EXPECT_FALSE(t->HorzBarShown());
    // The cursor stayed after "two": nothing is written over the first line.
    ASSERT_TRUE(com1.Write("!"));
    EXPECT_TRUE(WaitFor([&] { return Screen().find("one\ntwo!") != std::string::npos; }))
        << Screen();

    TWindowSettings fixed = Controls().Window();
    // With fitting off the terminal goes back to 80x24 although the window keeps its larger size.
    fixed.FitTerminalToWindow = false;
    Controls().ApplyWindowSettings(fixed, false);
    EXPECT_EQ(t->Columns(), 80);
    EXPECT_EQ(t->Rows(), 24);
}

// In "keep 80 x 24" a window narrower than the screen gets a horizontal scroll bar,
// which makes the control's window again: the output goes on where it was, over
// nothing, both as the bar comes and as it goes.
TEST_F(WindowControlsTest, AFixedScreenKeepsItsCursorWhenTheScrollBarsChange) {
    VirtualSerialPort& com1 = ports.Add(1);
    MakeRaw(com1);
    Start();
    ASSERT_TRUE(Attached());
    TAdTerminal* t = form->AdTerminal1;
    TWindowSettings fixed = Controls().Window();
    fixed.FitTerminalToWindow = false;
    Controls().ApplyWindowSettings(fixed, false);
    ASSERT_TRUE(com1.Write("one\r\ntwo"));
    ASSERT_TRUE(WaitFor([&] { return Screen(2) == "one\ntwo"; })) << Screen();
    const int wide = form->width();
    const struct {
        int width;
        bool bar;
        const char* sent;
        const char* shown;
    } steps[] = {
        {wide - 20 * t->CellWidth(), true, "!", "one\ntwo!"},
        {wide, false, "?", "one\ntwo!?"},
    };
    for (const auto& step : steps) {
        form->resize(step.width, form->height());
        ASSERT_TRUE(WaitFor([&] { return t->HorzBarShown() == step.bar; })) << step.sent;
        ASSERT_TRUE(WaitFor([&] { return Attached(); }));
        EXPECT_EQ(t->Columns(), 80);
        ASSERT_TRUE(com1.Write(step.sent));
        EXPECT_TRUE(WaitFor([&] { return Screen(2) == step.shown; })) << Screen();
    }
}

TEST_F(WindowControlsTest, APortFromTheCommandLineIsUsedButNotStored) {
    VirtualSerialPort& com3 = ports.Add(3);
    ports.Add(7);
    // COM7 is the stored choice and also exists, so opening COM3 shows that the command line wins
    // over the store.
    StoreCom("7");
    std::string error;
    const auto line =
        ParseCommandLine({"COM3", "--baud", "38400", "--line", "7E1", "--vt100"}, error);
    ASSERT_TRUE(line) << error;
    // Must come before Start(), which is when the window takes it up; the fixture's destructor
    // clears it again.
    SetStartCommandLine(*line);
    Start();
    ASSERT_TRUE(form->ApdComPort->Open());
    EXPECT_EQ(form->ApdComPort->ComNumber(), 3);
    EXPECT_EQ(ReadLine(com3).Baud, 38400u);
    EXPECT_EQ(form->ApdComPort->DataBits(), 7);
    EXPECT_EQ(form->ApdComPort->Parity(), pEven);
    EXPECT_NE(form->AdTerminal1->Emulator(), nullptr);
    // The remembered port is still COM7, and the rate, line and emulation given for this run left
    // no key for COM3.
    EXPECT_EQ(StoredCom(), "7");
    SettingsStore store;
    EXPECT_FALSE(store.KeyExists(PortKey(3)));
}

}  // namespace

}  // namespace velmora::test

namespace velmora::test {

namespace {

TEST_F(WindowControlsTest, ADevicePathIsItsCOMNumberOrGetsOneForTheRun) {
    VirtualSerialPort& com3 = ports.Add(3);
    std::string error;
    const auto line = ParseCommandLine({com3.SlavePath()}, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->ComNumber, 3);
    EXPECT_FALSE(line->DevicePath);

    // A path no number stands for gets the highest free one while the link lives.
    const auto other = ParseCommandLine({"/dev/null"}, error);
    ASSERT_TRUE(other) << error;
    EXPECT_EQ(other->DevicePath, "/dev/null");
    std::filesystem::remove(ports.DosDevices() + "/com50");  // the fixture fills every number
    std::string device;
    {
        TCommandLine run = *other;
        auto link = LinkRunPort(run, error);
        ASSERT_NE(link, nullptr) << error;
        EXPECT_EQ(run.ComNumber, 50);
        ASSERT_TRUE(ResolveComPath(50, device));
        EXPECT_EQ(device, "/dev/null");
        EXPECT_EQ(ComNumberForTarget("/dev/null", 50), 50);
    }
    EXPECT_FALSE(ResolveComPath(50, device));
}

// What a link may hold, the command line takes: a remote port's address is no file,
// and gets a COM number whose link holds the address as it was given.
TEST_F(WindowControlsTest, ARemoteAddressGetsACOMNumberForTheRun) {
    std::string error;
    auto line = ParseCommandLine({"rfc2217://localhost:2217"}, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->DevicePath, "rfc2217://localhost:2217");
    std::filesystem::remove(ports.DosDevices() + "/com50");
    std::string device;
    {
        auto link = LinkRunPort(*line, error);
        ASSERT_NE(link, nullptr) << error;
        EXPECT_EQ(line->ComNumber, 50);
        ASSERT_TRUE(ResolveComPath(50, device));
        EXPECT_EQ(device, "rfc2217://localhost:2217");
        // Named again, the same address is that number.
        const auto again = ParseCommandLine({"tcp://localhost:2217"}, error);
        ASSERT_TRUE(again) << error;
        EXPECT_FALSE(again->ComNumber);
        EXPECT_EQ(ComNumberForTarget("rfc2217://localhost:2217", 50), 50);
    }
    EXPECT_FALSE(ResolveComPath(50, device));
    EXPECT_FALSE(ParseCommandLine({"rfc2217://no-port-here"}, error));
    EXPECT_NE(error.find("rfc2217://HOST:PORT"), std::string::npos) << error;
}

}  // namespace

}  // namespace velmora::test

namespace velmora::test {

namespace {

TEST_F(WindowControlsTest, ClearScreenKeepsTheHistoryAndClearScrollbackKeepsTheScreen) {
    VirtualSerialPort& com1 = ports.Add(1);
    MakeRaw(com1);
    Start();
    ASSERT_TRUE(Attached());
    std::string lines;
    // Thirty lines and "last" fill 31 rows. The screen holds 24, so seven scroll off: line8 is on
    // row 1, "last" on row 24, and line7 on row 0, the newest row of the history. Older rows have
    // negative numbers.
    for (int i = 1; i <= 30; ++i) lines += "line" + std::to_string(i) + "\r\n";
    lines += "last";
    ASSERT_TRUE(com1.Write(lines));
    const TAdTerminalBuffer* b = form->AdTerminal1->ActiveEmulator()->Buffer();
    auto row = [&](int r) {
        // Takes the first ten characters, enough for the texts used here. On a blank row
        // find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an empty string.
        std::string s(reinterpret_cast<const char*>(b->RowChars(r)), 10);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    ASSERT_TRUE(WaitFor([&] { return row(24) == "last"; })) << row(24);
    EXPECT_EQ(row(1), "line8");
    EXPECT_EQ(row(0), "line7");

    Controls().ClearScrollbackAction()->trigger();
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(-5), "");
    EXPECT_EQ(row(1), "line8");
    EXPECT_EQ(row(24), "last");
    // Clearing empties the history but does not shrink its capacity.
    EXPECT_EQ(form->AdTerminal1->ScrollbackRows(), 10000 + 24);

    Controls().ClearScreenAction()->trigger();
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(24), "");
    // The cleared screen moved into the history: what stood on row 24 is now row 0, just above the
    // empty screen.
    EXPECT_EQ(row(0), "last");
    EXPECT_EQ(b->CursorRow(), 1);
    EXPECT_EQ(b->CursorCol(), 1);
}

TEST_F(WindowControlsTest, EnterSendsWhatIsSetUnderTheVT100Too) {
    VirtualSerialPort& com1 = ports.Add(1);
    MakeRaw(com1);
    Start();
    TPortSettings s = Controls().Settings();
    s.Emulation = TEmulation::Vt100;
    s.Enter = TEnterSends::Lf;
    Controls().ApplyPortSettings(s, false);
    ASSERT_TRUE(Attached());
    QTest::keyClick(TerminalWidget(), Qt::Key_Return);
    // The extra "q" shows that Enter sent a single byte. Had it sent CR LF, the two bytes read
    // below would be "\r\n" and not "\nq".
    QTest::keyClicks(TerminalWidget(), "q");
    EXPECT_EQ(com1.Read(2), "\nq");
}

}  // namespace

}  // namespace velmora::test
