// The window's sending tools on a pty: the send bar's frames at the far end, its
// mistakes, history and paced repeat; macros whose wait text arrives split over two
// reads, or not at all; a raw file send with line delays; the ZMODEM start watch on
// the terminal's intake.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "comm/AwUser.h"
#include "frontend/FakeMainWindowView.h"
#include "frontend/MainFormComponents.h"
#include "frontend/MainWindow.h"
#include "platform/Application.h"
#include "platform/HeadlessCanvas.h"
#include "platform/Messages.h"
#include "support/VirtualSerialPort.h"

namespace velmora::test {
namespace {

class SendingOnAPty : public ::testing::Test {
  protected:
    SendingOnAPty() : savedTitle_(Application().Title()) {
        Application().SetTitle(UniqueRunName("VelmoraSending"));
    }
    ~SendingOnAPty() override {
        window.reset();
        form.reset();
        Application().SetTitle(savedTitle_);
    }
    void Start() {
        form = std::make_unique<TComponent>(nullptr);
        const TMainFormComponents made = LoadMainFormComponents(form.get());
        terminal = made.Terminal;
        port = made.ComPort;
        terminal->SetWindowHost(std::make_unique<THeadlessWindowHost>(640, 384, 8, 16));
        window = std::make_unique<TMainWindow>(*form, *terminal, *port, view, TCommandLine{});
        window->Start();
        ASSERT_TRUE(PumpMessagesUntil([&] { return terminal->Attached(); }, 10000));
    }
    TSendingTools& Tools() { return window->Sending(); }
    // What the far end got, until want bytes came or ms passed.
    std::string ReadAtFarEnd(std::size_t want, DWORD ms = 5000) {
        std::string got;
        PumpMessagesUntil(
            [&] {
                got += com1.ReadAvailable();
                return got.size() >= want;
            },
            ms);
        return got;
    }
    void Pump(DWORD ms) {
        PumpMessagesUntil([] { return false; }, ms);
    }

    VirtualSerialPorts ports;
    VirtualSerialPort& com1 = ports.Add(1);
    TFakeMainWindowView view;
    std::unique_ptr<TComponent> form;
    TAdTerminal* terminal = nullptr;
    TApdComPort* port = nullptr;
    std::unique_ptr<TMainWindow> window;

  private:
    std::string savedTitle_;
};

// A hex line with a CRC goes out as the frame a MODBUS device reads; a mistake sends
// nothing and says where; what went out is in the port's history after a restart.
TEST_F(SendingOnAPty, TheSendBarSendsWholeFramesOrNothing) {
    Start();
    TSendBar& bar = Tools().SendBar();
    TSendOptions o;
    o.Mode = TSendMode::Hex;
    o.Checksum = TChecksumKind::Crc16Modbus;
    o.Order = TByteOrder::LittleEndian;
    o.LineEnd = TLineEnd::None;
    bar.SetOptions(o);
    ASSERT_TRUE(bar.Send("01 03 00 00 00 01"));
    EXPECT_EQ(ReadAtFarEnd(8), std::string("\x01\x03\x00\x00\x00\x01\x84\x0a", 8));

    EXPECT_FALSE(bar.Send("01 0"));
    ASSERT_TRUE(bar.Model().Error.has_value());
    EXPECT_EQ(bar.Model().Error->Position, 3u);
    o.Mode = TSendMode::Text;
    o.Checksum = TChecksumKind::None;
    o.LineEnd = TLineEnd::CrLf;
    bar.SetOptions(o);
    EXPECT_FALSE(bar.Send("ab\\x4"));
    EXPECT_EQ(bar.Model().Error->Position, 2u);
    ASSERT_TRUE(bar.Send("ver\\t1"));
    EXPECT_EQ(ReadAtFarEnd(7), "ver\t1\r\n");  // the mistakes sent nothing before it

    // Another run of the window: the options and the history are the port's.
    window.reset();
    form.reset();
    Start();
    TSendBar& again = Tools().SendBar();
    EXPECT_EQ(again.Model().Options.Send.LineEnd, TLineEnd::CrLf);
    EXPECT_EQ(again.HistoryOlder(""), "ver\\t1");
    EXPECT_EQ(again.HistoryOlder(""), "01 03 00 00 00 01");
}

// A repeat every 10 ms to a far end that stops reading: frames pile up in no buffer
// of ours (at most the one frame waits in the output), and each frame arrives whole.
TEST_F(SendingOnAPty, ARepeatGoesNoFasterThanTheLineTakesIt) {
    Start();
    TSendBar& bar = Tools().SendBar();
    bar.SetRepeatMs(10);
    const std::string line(200, 'x');
    TSendOptions o;
    o.LineEnd = TLineEnd::Lf;
    bar.SetOptions(o);
    ASSERT_TRUE(bar.StartRepeat(line));
    // The far end reads nothing for a second: the pty fills, then the output ring.
    std::size_t mostWaiting = 0;
    PumpMessagesUntil(
        [&] {
            mostWaiting =
                std::max<std::size_t>(mostWaiting, port->ActiveDispatcher()->OutputCount());
            return false;
        },
        1000);
    EXPECT_LE(mostWaiting, line.size() + 1);
    bar.StopRepeat();
    const std::uint64_t frames = bar.Model().RepeatsSent;
    const std::string got = ReadAtFarEnd(frames * (line.size() + 1), 5000);
    EXPECT_EQ(got.size(), frames * (line.size() + 1));
    EXPECT_EQ(got.find_first_not_of("x\n"), std::string::npos);
    Pump(100);
    EXPECT_EQ(com1.ReadAvailable(), "") << "a frame went out after the stop";
}

// The wait's text comes in two reads with a pause between: the macro goes on after
// the second; a text that never comes stops the macro after its time, saying so, and
// nothing after the wait is sent.
TEST_F(SendingOnAPty, AMacroWaitsForTextAcrossReadsAndStopsWhenItNeverComes) {
    Start();
    TMacroSet macros;
    macros[0] = {"login", "root\\r\\w{assword:}3000secret\\r"};
    macros[1] = {"", "boot\\r\\w{=> }200after\\r"};
    Tools().SetMacros(macros);
    std::vector<std::string> messages;
    view.Status.Message.clear();
    std::string error;
    ASSERT_TRUE(Tools().RunMacro(0, error)) << error;
    EXPECT_EQ(ReadAtFarEnd(5), "root\r");
    EXPECT_NE(Tools().StatusText().find("waiting for \"assword:\""), std::string::npos)
        << Tools().StatusText();
    ASSERT_TRUE(com1.Write("Pass"));
    Pump(150);  // two reads on the far side of the port
    EXPECT_TRUE(Tools().MacroRunner().Running());
    ASSERT_TRUE(com1.Write("word: "));
    EXPECT_EQ(ReadAtFarEnd(7), "secret\r");
    ASSERT_TRUE(PumpMessagesUntil([&] { return !Tools().MacroRunner().Running(); }, 2000));
    EXPECT_EQ(view.Status.Message, "Macro \"login\" done");

    // An unnamed slot is called by its key; its wait times out.
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(Tools().RunMacro(1, error)) << error;
    EXPECT_EQ(ReadAtFarEnd(5), "boot\r");
    ASSERT_TRUE(PumpMessagesUntil([&] { return !Tools().MacroRunner().Running(); }, 3000));
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(190));
    EXPECT_EQ(view.Status.Message, "Macro \"F2\" stopped: \"=> \" did not arrive within 200 ms");
    Pump(100);
    EXPECT_EQ(com1.ReadAvailable(), "");
    // The wait's trigger went with it.
    TTriggerSnapshot triggers;
    port->ActiveDispatcher()->SaveTriggerLists(triggers);
    EXPECT_TRUE(triggers.DataTriggers->empty());

    // A mistake in a slot is told with its place, and an empty one says how to fill it.
    macros[2] = {"bad", "x\\q"};
    Tools().SetMacros(macros);
    EXPECT_FALSE(Tools().RunMacro(2, error));
    EXPECT_EQ(error, "Macro \"bad\": unknown escape \\q (at 2)");
    EXPECT_FALSE(Tools().RunMacro(5, error));
    EXPECT_NE(error.find("empty"), std::string::npos);
}

// A macro's DTR pulse holds the level for its time and puts the line back; closing
// the port stops a running macro.
TEST_F(SendingOnAPty, LinePulsesPutTheLineBackAndClosingStopsTheMacro) {
    Start();
    ASSERT_TRUE(port->DTR());
    TMacroSet macros;
    macros[0] = {"reset", "\\!dtr{0}150\\p5000"};
    Tools().SetMacros(macros);
    std::string error;
    ASSERT_TRUE(Tools().RunMacro(0, error)) << error;
    EXPECT_FALSE(port->DTR());
    Pump(60);
    EXPECT_FALSE(port->DTR());
    ASSERT_TRUE(PumpMessagesUntil([&] { return port->DTR(); }, 2000));
    EXPECT_NE(Tools().StatusText().find("pause of 5000 ms"), std::string::npos);
    window->ToggleConnection();
    EXPECT_FALSE(Tools().MacroRunner().Running());
    EXPECT_EQ(view.Status.Message, "Macro \"reset\" stopped: the port closed");
}

// A raw send pauses after each line and the terminal still shows what the device
// echoes meanwhile.
TEST_F(SendingOnAPty, ARawSendPausesAfterLinesWithTheTerminalStillOnThePort) {
    Start();
    const std::string path = ::testing::TempDir() + "raw-" + std::to_string(::getpid()) + ".txt";
    std::ofstream(path, std::ios::binary) << "one\ntwo\nthree\n";
    TTransferSettings s = Tools().Transfers().Settings();
    s.Delays.LineMs = 100;
    window->ApplyTransferSettings(s);
    std::string error;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(Tools().Transfers().StartSend(TProtocol::Raw, {path}, error)) << error;
    // The pauses show in the time the whole takes, not in how the reads split it: a slow
    // reader (a sanitizer build) may find two lines waiting at once.
    EXPECT_EQ(ReadAtFarEnd(14, 5000), "one\ntwo\nthree\n");
    ASSERT_TRUE(PumpMessagesUntil([&] { return !Tools().Transfers().Model().Active; }, 5000));
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(290));
    EXPECT_TRUE(Tools().Transfers().Model().Ok) << Tools().Transfers().Model().Result;
    EXPECT_TRUE(terminal->Attached());
    std::remove(path.c_str());

    // A protocol that cannot do what is asked is refused before anything starts.
    EXPECT_FALSE(Tools().Transfers().StartReceive(TProtocol::Raw, "/tmp", error));
    EXPECT_FALSE(Tools().Transfers().StartReceive(TProtocol::Ymodem, path + ".none", error));
    EXPECT_EQ(error, path + ".none is not a folder");
}

// A ZMODEM sender's first header, split over two reads, is seen on the terminal's
// intake; switched off, it is not looked for.
TEST_F(SendingOnAPty, TheZmodemStartIsSeenOnTheTerminalsIntake) {
    Start();
    ASSERT_TRUE(com1.Write("rz\r**\x18"));
    Pump(100);
    ASSERT_TRUE(com1.Write("B00000000000000\r\n"));
    ASSERT_TRUE(
        PumpMessagesUntil([&] { return Tools().Transfers().ZmodemStartsSeen() == 1; }, 3000));
    TTransferSettings s = Tools().Transfers().Settings();
    s.AutoZmodem = false;
    window->ApplyTransferSettings(s);
    ASSERT_TRUE(
        com1.Write("**\x18"
                   "B00000000000000\r\n"));
    Pump(300);
    EXPECT_EQ(Tools().Transfers().ZmodemStartsSeen(), 1);
}

}  // namespace
}  // namespace velmora::test
