// The main window's behaviour on a fake view: the start-up and open sequences, the
// port list, failures, settings per port, the command line, paste, device lost and
// back, and what the view is told after each. No toolkit: the terminal has a
// headless window host and the platform's own message loop runs the timers.
#include "frontend/MainWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "frontend/CaptureFormat.h"
#include "frontend/FakeMainWindowView.h"
#include "frontend/MainFormComponents.h"
#include "frontend/MainFormPorts.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/HeadlessCanvas.h"
#include "platform/Messages.h"
#include "platform/PrivateFile.h"
#include "platform/SettingsStore.h"
#include "platform/SystemError.h"
#include "support/VirtualSerialPort.h"
#include "terminal/ADTrmXtermKeys.h"
#include "vt100/ADTrmVT100.h"

namespace velmora::test {
namespace {

class MainWindowOnFakeView : public ::testing::Test {
  protected:
    MainWindowOnFakeView() : savedTitle_(Application().Title()) {
        // A title of its own per test: on Windows the settings store is the
        // registry, which outlives the test.
        static int made = 0;
        // Wine reuses process numbers from run to run: the time tells the runs apart.
        static const auto run = std::chrono::system_clock::now().time_since_epoch().count();
        Application().SetTitle("VelmoraFakeView" + std::to_string(::getpid()) + "-" +
                               std::to_string(run) + "-" + std::to_string(++made));
    }
    ~MainWindowOnFakeView() override {
        window.reset();
        form.reset();
        Application().SetTitle(savedTitle_);
    }

    void Make(TCommandLine line = {}) {
        form = std::make_unique<TComponent>(nullptr);
        const TMainFormComponents made = LoadMainFormComponents(form.get());
        terminal = made.Terminal;
        port = made.ComPort;
        terminal->SetWindowHost(std::make_unique<THeadlessWindowHost>(640, 384, 8, 16));
        window = std::make_unique<TMainWindow>(*form, *terminal, *port, view, std::move(line));
    }
    void Start(TCommandLine line = {}) {
        Make(std::move(line));
        window->Start();
        WaitFor([&] { return !port->Open() || terminal->Attached(); });
    }
    bool WaitFor(const std::function<bool()>& done, DWORD ms = 10000) {
        return PumpMessagesUntil(done, ms);
    }
    void StoreCom(int n) { WriteStoredComNumber(n); }
    std::string Screen(int rows) const {
        const TAdTerminalBuffer* b = terminal->ActiveEmulator()->Buffer();
        std::string screen;
        for (int row = 1; row <= rows; ++row) {
            std::string s(reinterpret_cast<const char*>(b->RowChars(row)),
                          static_cast<std::size_t>(b->ColCount()));
            s.erase(s.find_last_not_of(' ') + 1);
            screen += (row > 1 ? "\n" : "") + s;
        }
        return screen;
    }
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    VirtualSerialPorts ports;  // first made, last gone: the settings live in its folder
    TFakeMainWindowView view;
    std::unique_ptr<TComponent> form;
    TAdTerminal* terminal = nullptr;
    TApdComPort* port = nullptr;
    std::unique_ptr<TMainWindow> window;

  private:
    std::string savedTitle_;
};

TEST_F(MainWindowOnFakeView, WithNothingStoredTheLowestPortOpensAndTheViewIsToldAll) {
    ports.Add(2);
    ports.Add(5);
    Start();
    EXPECT_EQ(view.Title, Application().Title());
    EXPECT_EQ(view.PortNames(), (std::vector<std::string>{"COM2", "COM5"}));
    EXPECT_EQ(view.PortText, "COM2");
    ASSERT_TRUE(port->Open());
    EXPECT_EQ(port->ComNumber(), 2);
    EXPECT_EQ(port->Baud(), 9600);
    EXPECT_EQ(port->InSize(), 1024);
    // The fallback is not stored: only the user's choice is.
    EXPECT_EQ(ReadStoredComNumber(), 0);
    EXPECT_TRUE(view.Errors.empty());
    EXPECT_EQ(view.Status.State, TPortState::Open);
    EXPECT_EQ(view.Status.StateText, "open");
    EXPECT_EQ(view.Status.Summary, "COM2 9600 8N1 Auto");
    EXPECT_TRUE(view.Actions.Connected);
    EXPECT_TRUE(window->StatusTimerRunning());

    // Disconnect and connect again: the view follows each.
    window->ToggleConnection();
    EXPECT_FALSE(port->Open());
    EXPECT_EQ(view.Status.StateText, "closed");
    EXPECT_FALSE(view.Actions.Connected);
    EXPECT_FALSE(window->StatusTimerRunning());
    window->ToggleConnection();
    EXPECT_TRUE(port->Open());
    EXPECT_TRUE(view.Actions.Connected);
}

// A window that waits for a port: with none at start nothing is opened and no box
// comes; the terminal says so, and the first port that appears is opened.
TEST_F(MainWindowOnFakeView, WaitingForAPortOpensTheFirstThatAppears) {
    Make();
    window->SetWaitForAPort(true);
    window->Start();
    EXPECT_FALSE(port->Open());
    EXPECT_TRUE(view.Errors.empty());
    EXPECT_TRUE(view.Ports.empty());
    EXPECT_TRUE(Contains(Screen(2), "no serial port found")) << Screen(2);

    VirtualSerialPort& com3 = ports.Add(3);
    window->RefreshPorts();
    ASSERT_TRUE(port->Open());
    EXPECT_EQ(port->ComNumber(), 3);
    EXPECT_EQ(view.PortText, "COM3");
    EXPECT_EQ(ReadStoredComNumber(), 0);  // used, not chosen: nothing stored
    ASSERT_TRUE(WaitFor([&] { return terminal->Attached(); }));
    ASSERT_TRUE(com3.Write("late"));
    EXPECT_TRUE(WaitFor([&] { return Contains(Screen(3), "late"); })) << Screen(3);
    EXPECT_TRUE(view.Errors.empty());
}

TEST_F(MainWindowOnFakeView, AChosenPortIsStoredAndTextThatNamesNoneChangesNothing) {
    ports.Add(2);
    VirtualSerialPort& com4 = ports.Add(4);
    Start();
    window->PortChosen("COM4");
    EXPECT_EQ(port->ComNumber(), 4);
    EXPECT_TRUE(port->Open());
    EXPECT_EQ(ReadStoredComNumber(), 4);
    EXPECT_EQ(view.PortText, "COM4");
    ASSERT_TRUE(WaitFor([&] { return terminal->Attached(); }));
    ASSERT_TRUE(com4.Write("hello"));
    EXPECT_TRUE(WaitFor([&] { return Screen(1) == "hello"; })) << Screen(1);
    EXPECT_TRUE(WaitFor([&] { return view.Status.RxBytes == 5; }));

    EXPECT_THROW(window->PortChosen("COMX"), EConvertError);
    EXPECT_FALSE(port->Open());
    EXPECT_EQ(ReadStoredComNumber(), 4);
    EXPECT_EQ(SelectedCom, 4);
}

TEST_F(MainWindowOnFakeView, AFailedOpenShowsTheOneMessageAndSaysWhy) {
    ports.Add(1);
    StoreCom(7);  // nothing there
    Start();
    EXPECT_FALSE(port->Open());
    ASSERT_EQ(view.Errors, std::vector<std::string>{"COM7 port already open or doesn't exist!"});
    EXPECT_EQ(view.PortText, "");  // COM7 is not listed
    EXPECT_EQ(view.Status.StateText, "closed");
    EXPECT_TRUE(view.Status.FailureDetails);
    EXPECT_TRUE(Contains(view.Status.Message, "COM7")) << view.Status.Message;
    EXPECT_TRUE(Contains(view.Status.Note, "could not be opened")) << view.Status.Note;
    window->FailureDetailsClicked();
    ASSERT_EQ(view.Details.size(), 1u);
    EXPECT_EQ(view.Details[0].ComNumber, 7);
    EXPECT_EQ(view.Details[0].Summary, view.Status.Message);
    EXPECT_FALSE(view.Details[0].Details.empty());

    // A port that opens clears the failure.
    window->PortChosen("COM1");
    EXPECT_TRUE(port->Open());
    EXPECT_FALSE(view.Status.FailureDetails);
    EXPECT_EQ(view.Status.Message, "");
}

TEST_F(MainWindowOnFakeView, SettingsArePerPortAndTheCommandLinesAreForThisRunOnly) {
    ports.Add(1);
    ports.Add(3);
    StoreCom(1);
    TPortSettings fast;
    fast.Baud = 115200;
    fast.Parity = pEven;
    fast.DataBits = 7;
    fast.Paint = TPaint::Now;
    WritePortSettings(3, fast);
    TCommandLine line;
    line.ComNumber = 3;
    line.Baud = 57600;
    Start(line);
    EXPECT_EQ(port->ComNumber(), 3);
    EXPECT_EQ(port->Baud(), 57600);
    EXPECT_EQ(port->DataBits(), 7);
    EXPECT_EQ(view.Status.Summary, "COM3 57600 7E1 Auto");
    EXPECT_FALSE(terminal->UseLazyDisplay());
    EXPECT_EQ(ReadStoredComNumber(), 1);
    EXPECT_EQ(ReadPortSettings(3).Baud, 115200);

    // Another port takes its own (here: none stored, the defaults).
    window->PortChosen("COM1");
    EXPECT_EQ(port->Baud(), 9600);
    EXPECT_EQ(view.Status.Summary, "COM1 9600 8N1 Auto");
    EXPECT_TRUE(terminal->UseLazyDisplay());
    TPortSettings s = window->PortSettings();
    s.Baud = 19200;
    window->ApplyPortSettings(s);
    EXPECT_EQ(port->Baud(), 19200);
    EXPECT_EQ(ReadPortSettings(1).Baud, 19200);
    EXPECT_EQ(view.Status.Summary, "COM1 19200 8N1 Auto");
}

// The keys, colours and paste pacing stored with a port reach both emulators and the
// paste, and the next port's own replace them.
TEST_F(MainWindowOnFakeView, APortsKeysColoursAndPasteDelaysReachTheTerminal) {
    VirtualSerialPort& com1 = ports.Add(1);
    ports.Add(2);
    StoreCom(1);
    TPortSettings s;
    s.Emulation = TEmulation::Vt100;
    s.Palette = TPaletteChoice::Classic;
    s.BoldBrightens = false;
    s.AltSendsEscape = false;
    s.HomeEnd = THomeEndKeys::Tilde;
    s.PasteCharDelay = 7;
    s.PasteLineDelay = 90;
    WritePortSettings(1, s);
    Start();
    ASSERT_TRUE(port->Open());
    auto* vt100 = dynamic_cast<TAdVT100Emulator*>(terminal->Emulator());
    ASSERT_NE(vt100, nullptr);
    EXPECT_EQ(vt100->Palette(), kClassicPalette);
    EXPECT_FALSE(vt100->BoldBrightens());
    EXPECT_FALSE(vt100->AltSendsEscape());
    EXPECT_EQ(window->Paster().CharDelay(), 7);
    EXPECT_EQ(window->Paster().LineDelay(), 90);
    const auto home = [&] {
        std::uint16_t key = kVkHome;
        terminal->HostKeyDown(key, 0, 0x01470000u | (1u << 24));
        std::string got;
        WaitFor([&] {
            got += com1.ReadAvailable();
            return got.size() >= 4;
        });
        return got;
    };
    EXPECT_EQ(home(), "\x1b[1~");
    // The TTY sends the same for the keys a shell edits with.
    s.Emulation = TEmulation::Tty;
    window->ApplyPortSettings(s, false);
    EXPECT_EQ(home(), "\x1b[1~");

    window->PortChosen("COM2");  // nothing stored: the defaults
    EXPECT_EQ(vt100->Palette(), kReadablePalette);
    EXPECT_TRUE(vt100->BoldBrightens());
    EXPECT_TRUE(vt100->AltSendsEscape());
    EXPECT_FALSE(terminal->BuiltInEmulator()->KeyOptions.HomeEndAsTilde);
    EXPECT_EQ(window->Paster().LineDelay(), 0);
}

// After a switch to the VT100 the view shows the VT100's whole screen from its top row,
// whatever the TTY had scrolled into its scrollback before.
TEST_F(MainWindowOnFakeView, SwitchingToTheVT100ShowsItsScreenFromTheTopRow) {
    VirtualSerialPort& com1 = ports.Add(1);
    Start();
    ASSERT_TRUE(port->Open());
    std::string lines;
    for (int i = 0; i < 60; ++i) lines += "scrolled line " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(com1.Write(lines));
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(terminal->Rows()), "line 59"); }));
    const int rows = terminal->Rows();
    window->SetEmulation(TEmulation::Vt100);
    ASSERT_TRUE(com1.Write("\x1b[2J\x1b[Htop row\x1b[24;1Hbottom row"));
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(rows), "bottom row"); }));
    EXPECT_EQ(terminal->Rows(), rows);
    EXPECT_EQ(terminal->ViewRow(), 1);
    EXPECT_EQ(Screen(1), "top row");
}

// Pasted line ends go out as Enter sends them, whatever the clipboard held.
TEST_F(MainWindowOnFakeView, PastedLineEndsFollowEnterSends) {
    VirtualSerialPort& com1 = ports.Add(1);
    Start();
    ASSERT_TRUE(port->Open());
    const struct {
        TEnterSends enter;
        const char* sent;
    } cases[] = {
        {TEnterSends::Cr, "a\rb\rc\rd"},
        {TEnterSends::Lf, "a\nb\nc\nd"},
        {TEnterSends::CrLf, "a\r\nb\r\nc\r\nd"},
    };
    for (const auto& c : cases) {
        TPortSettings s = window->PortSettings();
        s.Enter = c.enter;
        window->ApplyPortSettings(s, false);
        window->Paste("a\r\nb\nc\rd");
        const std::string want = c.sent;
        std::string got;
        ASSERT_TRUE(WaitFor([&] {
            got += com1.ReadAvailable();
            return got.size() >= want.size();
        })) << got;
        EXPECT_EQ(got, want) << static_cast<int>(c.enter);
    }
    window->ToggleConnection();
    window->Paste("x");
    EXPECT_EQ(view.Status.Message, "Nothing pasted: the port is closed");
}

// After the device is back, everything the view shows is that of an open port: the
// button, the state, the counters of the new open.
TEST_F(MainWindowOnFakeView, ADeviceBackIsShownAsAnOpenPort) {
    VirtualSerialPort& com5 = ports.Add(5);
    Start();
    ASSERT_TRUE(port->Open()) << view.Status.Message;
    ASSERT_TRUE(com5.Write("before"));
    ASSERT_TRUE(WaitFor([&] { return Screen(1) == "before"; }));

    com5.HangUp();
    ASSERT_TRUE(WaitFor([&] { return !port->Open(); }));
    EXPECT_TRUE(window->Reconnector().Waiting());
    EXPECT_EQ(view.Status.StateText, "reconnecting");
    EXPECT_FALSE(view.Actions.Connected);
    EXPECT_TRUE(Contains(view.Status.Message, "COM5: device lost")) << view.Status.Message;
    EXPECT_TRUE(Contains(Screen(3), "waiting for it to come back")) << Screen(3);

    VirtualSerialPort& again = ports.Add(5);
    ASSERT_TRUE(WaitFor([&] { return port->Open(); }));
    EXPECT_FALSE(window->Reconnector().Waiting());
    EXPECT_EQ(view.Status.StateText, "open");
    EXPECT_TRUE(view.Actions.Connected);
    EXPECT_TRUE(Contains(view.Status.Message, "device back")) << view.Status.Message;
    EXPECT_TRUE(window->StatusTimerRunning());
    ASSERT_TRUE(WaitFor([&] { return terminal->Attached(); }));
    ASSERT_TRUE(again.Write("after"));
    EXPECT_TRUE(WaitFor([&] { return view.Status.RxBytes == 5; })) << view.Status.RxBytes;
    // The button now disconnects, as it says.
    window->ToggleConnection();
    EXPECT_FALSE(port->Open());
    EXPECT_EQ(view.Status.StateText, "closed");
}

// Display modes switched back and forth while data arrives, in both emulations:
// what was on the screen stays, and every byte received is shown in the mode of
// its time.
TEST_F(MainWindowOnFakeView, DisplayModesNeverLoseOrHideWhatArrived) {
    VirtualSerialPort& com1 = ports.Add(1);
    Start();
    ASSERT_TRUE(port->Open());
    for (const TEmulation emulation : {TEmulation::Tty, TEmulation::Vt100}) {
        window->SetEmulation(emulation);
        ASSERT_TRUE(WaitFor([&] { return terminal->Attached(); }));
        window->ClearScreen();
        const auto shows = [&](const std::string& part) {
            return WaitFor([&] { return Contains(Screen(12), part); });
        };
        ASSERT_TRUE(com1.Write("plain one\r\n"));
        EXPECT_TRUE(shows("plain one")) << Screen(12);
        window->SetTimestamps(true);
        ASSERT_TRUE(com1.Write("stamped two\r\n"));
        EXPECT_TRUE(shows("] stamped two")) << Screen(12);
        window->SetHexView(true);
        ASSERT_TRUE(com1.Write("hex3"));
        EXPECT_TRUE(shows("68 65 78 33")) << Screen(12);
        window->SetHexView(false);
        window->SetTimestamps(false);
        ASSERT_TRUE(com1.Write("plain four"));
        EXPECT_TRUE(shows("plain four")) << Screen(12);
        // Nothing of before went: each line is still where it was shown.
        const std::string screen = Screen(12);
        for (const char* part : {"plain one", "] stamped two", "68 65 78 33", "plain four"})
            EXPECT_TRUE(Contains(screen, part))
                << part << " (" << static_cast<int>(emulation) << ")\n"
                << screen;
        EXPECT_LT(screen.find("plain one"), screen.find("stamped two"));
        EXPECT_LT(screen.find("stamped two"), screen.find("68 65 78 33"));
        EXPECT_LT(screen.find("68 65 78 33"), screen.find("plain four"));
    }
}

TEST_F(MainWindowOnFakeView, TheToggleActionsAreShownAsTheyStand) {
    ports.Add(1);
    Start();
    ASSERT_TRUE(port->Open());
    EXPECT_TRUE(view.Actions.Dtr);
    window->ToggleDtr();
    EXPECT_FALSE(view.Actions.Dtr);
    EXPECT_FALSE(port->DTR());
    window->SendBreak();
    EXPECT_TRUE(view.Actions.Breaking);
    EXPECT_TRUE(WaitFor([&] { return !view.Actions.Breaking; }));
    window->SetTimestamps(true);
    EXPECT_TRUE(view.Actions.Timestamps);
    EXPECT_TRUE(window->WindowSettings().Timestamps);
    window->SetEmulation(TEmulation::Vt100);
    EXPECT_TRUE(view.Actions.Vt100);
    EXPECT_EQ(ReadPortSettings(1).Emulation, TEmulation::Vt100);
    window->SetAutoReconnect(false);
    EXPECT_FALSE(view.Actions.AutoReconnect);
    window->SetPaintNow(true);
    EXPECT_TRUE(view.Actions.PaintNow);
    EXPECT_FALSE(terminal->UseLazyDisplay());
    EXPECT_EQ(ReadPortSettings(1).Paint, TPaint::Now);
}

// ---- capture with timestamps, automatic names, the save with or without stamps -----

// The arrival clock the tests set: what the port's handler stamps bytes with. Local
// time is UTC meanwhile, so stamps read the same everywhere.
class CaptureOnFakeView : public MainWindowOnFakeView {
  protected:
    CaptureOnFakeView() {
        if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
        SetTz("UTC0");
        // A folder of its own per test: on Windows the ports' folder outlives a test.
        static int made = 0;
        folder_ = std::filesystem::path(ports.ConfigHome()) /
                  ("captures-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    ~CaptureOnFakeView() override {
        SetTz(savedTz_.empty() ? nullptr : savedTz_.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    static void SetTz(const char* value) {
#ifdef _WIN32
        _putenv_s("TZ", value ? value : "");
        _tzset();
#else
        if (value)
            setenv("TZ", value, 1);
        else
            unsetenv("TZ");
        tzset();
#endif
    }
    void StartWithClock() {
        Make();
        terminal->SetArrivalClock([this] {
            // 2026-12-30 20:15:02 UTC, plus what the test set.
            return std::chrono::system_clock::time_point{} + std::chrono::seconds(1798661702) +
                   std::chrono::milliseconds(nowMs_.load());
        });
        window->Start();
        WaitFor([&] { return !port->Open() || terminal->Attached(); });
    }
    // Sends bytes arriving at ms past the base time, and waits until the screen has them.
    void Arrive(VirtualSerialPort& com, int ms, const std::string& bytes, const std::string& seen) {
        nowMs_ = ms;
        ASSERT_TRUE(com.Write(bytes));
        ASSERT_TRUE(WaitFor([&] { return Contains(Screen(24), seen); })) << Screen(24);
    }
    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::filesystem::path> Captures() const {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(folder_))
            files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    std::filesystem::path folder_;
    std::atomic<int> nowMs_{0};

  private:
    std::string savedTz_;
};

// The file and the timestamp view carry the same time for a line: when its first byte
// reached the port, not when the screen took it.
TEST_F(CaptureOnFakeView, StampedCaptureHoldsTheArrivalTimesTheScreenShows) {
    VirtualSerialPort& com1 = ports.Add(1);
    StartWithClock();
    ASSERT_TRUE(port->Open());
    TCaptureOptions options;
    options.Stamp = TCaptureStamp::LocalTime;
    options.StripEscapes = true;
    window->SetCaptureOptions(options);
    EXPECT_EQ(view.Actions.Capture, options);
    EXPECT_EQ(ReadCaptureOptions(), options);  // stored
    window->SetTimestamps(true);
    window->SetEmulation(TEmulation::Vt100);  // colours on the screen, none in the file
    ASSERT_TRUE(WaitFor([&] { return terminal->Attached(); }));
    const std::filesystem::path file = folder_ / "stamped.log";
    window->StartCapture(file.string(), false);
    ASSERT_TRUE(window->Capturing()) << view.Status.Note;

    Arrive(com1, 5, "\x1b[1;31mred\x1b[0m\r\n", "red");
    Arrive(com1, 1250, "next line\r\n", "next line");
    EXPECT_TRUE(Contains(Screen(24), "[20:15:02.005] red\n[20:15:03.250] next line")) << Screen(24);
    window->StopCapture();
    EXPECT_EQ(Read(file), "[20:15:02.005] red\r\n[20:15:03.250] next line\r\n");
#ifndef _WIN32
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif

    // The scrollback saved with the view's stamps, or without them.
    const std::filesystem::path with = folder_ / "with.txt", without = folder_ / "without.txt";
    EXPECT_EQ(window->SaveScrollback(with.string(), true), "");
    EXPECT_EQ(window->SaveScrollback(without.string(), false), "");
    EXPECT_TRUE(Contains(Read(with), "[20:15:02.005] red\n[20:15:03.250] next line\n"))
        << Read(with);
    EXPECT_TRUE(Contains(Read(without), "red\nnext line\n")) << Read(without);
    EXPECT_FALSE(Contains(Read(without), "20:15")) << Read(without);
}

// A new file at each connect, and at each reconnect only when asked; the device back
// otherwise goes on in its connect's file.
TEST_F(CaptureOnFakeView, AutomaticNamesStartANewFileAtConnectOrReconnect) {
    VirtualSerialPort* com5 = &ports.Add(5);
    TCaptureOptions options;
    options.Naming = TCaptureNaming::EachReconnect;
    options.Folder = folder_.string();
    WriteCaptureOptions(options);
    StartWithClock();
    ASSERT_TRUE(port->Open());
    ASSERT_TRUE(window->Capturing()) << view.Status.Note;
    ASSERT_EQ(Captures().size(), 1u);
    const std::string name = Captures()[0].filename().string();
    EXPECT_EQ(name.rfind("velmora-COM5-", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".log") << name;

    const auto loseAndGetBack = [&] {
        com5->HangUp();
        ASSERT_TRUE(WaitFor([&] { return !port->Open(); }));
        com5 = &ports.Add(5);
        ASSERT_TRUE(WaitFor([&] { return port->Open(); }));
    };
    loseAndGetBack();
    EXPECT_EQ(Captures().size(), 2u);  // each reconnect: a file of its own

    options.Naming = TCaptureNaming::EachConnect;
    window->SetCaptureOptions(options);
    loseAndGetBack();
    EXPECT_EQ(Captures().size(), 2u);  // the device back goes on in the same file
    EXPECT_TRUE(window->Capturing());
    window->ToggleConnection();
    window->ToggleConnection();
    ASSERT_TRUE(port->Open());
    EXPECT_EQ(Captures().size(), 3u);  // a connect starts a new one
}

#ifndef _WIN32
// A link planted under the automatic name is never followed: the capture is refused
// with the reason, and the link's target stays as it was.
TEST_F(CaptureOnFakeView, ALinkPlantedUnderTheAutomaticNameIsRefusedWithANote) {
    ports.Add(2);
    TCaptureOptions options;
    options.Naming = TCaptureNaming::EachConnect;
    options.Folder = folder_.string();
    WriteCaptureOptions(options);
    const std::filesystem::path target = folder_ / "target";
    std::ofstream(target) << "keep";
    // The name holds the second of the connect: links for the seconds around it.
    const auto now = std::chrono::system_clock::now();
    for (int s = -1; s <= 20; ++s)
        std::filesystem::create_symlink(
            target, folder_ / AutoCaptureName("COM2", now + std::chrono::seconds(s)));
    StartWithClock();
    ASSERT_TRUE(port->Open());
    EXPECT_FALSE(window->Capturing());
    EXPECT_TRUE(Contains(view.Status.Note, kNotARegularFileText)) << view.Status.Note;
    EXPECT_EQ(Read(target), "keep");
}
#endif

TEST_F(MainWindowOnFakeView, PulseDtrDropsDtrForThePulseTimeAndBringsItBack) {
    VirtualSerialPort& com1 = ports.Add(1);
    (void)com1;
    Start();
    ASSERT_TRUE(port->Open());
    window->SetDtrPulseMs(150);
    const auto start = std::chrono::steady_clock::now();
    window->PulseDtr();
    EXPECT_FALSE(port->DTR());
    EXPECT_TRUE(window->PulsingDtr());
    window->PulseDtr();  // a second press while it is off changes nothing
    ASSERT_TRUE(WaitFor([&] { return port->DTR(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_TRUE(view.Actions.Dtr);
    EXPECT_FALSE(window->PulsingDtr());
    // A port closed during the pulse opens again with DTR on, and the timer that was
    // running ends without touching it.
    window->PulseDtr();
    window->ClosePort();
    window->PulseDtr();  // closed: nothing more
    window->OpenPort();
    ASSERT_TRUE(port->Open());
    EXPECT_TRUE(port->DTR());
    EXPECT_TRUE(WaitFor([&] { return !window->PulsingDtr(); }));
    EXPECT_TRUE(port->DTR());
}

TEST_F(MainWindowOnFakeView, TheMarkerSaysNewOutputWaitsUntilTheViewIsBackAtTheBottom) {
    VirtualSerialPort& com1 = ports.Add(1);
    Start();
    ASSERT_TRUE(port->Open());
    terminal->SetScrollback(true);
    terminal->SetHoldScrolledView(true);
    std::string lines;
    for (int i = 1; i <= 80; ++i) lines += "line " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(com1.Write(lines));
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(24), "line 80"); }));
    EXPECT_EQ(view.Marker, "");
    terminal->SetViewRow(terminal->ViewRow() - 30);
    const int held = terminal->ViewRow();
    ASSERT_TRUE(com1.Write("more\r\n"));
    ASSERT_TRUE(WaitFor([&] { return !view.Marker.empty(); }));
    EXPECT_NE(view.Marker.find("New output below"), std::string::npos);
    EXPECT_EQ(terminal->ViewRow(), held - 1);  // the rows in view stayed in view
    window->ViewToBottom();
    EXPECT_TRUE(terminal->ViewAtBottom());
    EXPECT_EQ(view.Marker, "");
}

TEST_F(MainWindowOnFakeView, SentAndReceivedAreToldApartByColourAndInTheHexView) {
    VirtualSerialPort& com1 = ports.Add(1);
    Start();
    ASSERT_TRUE(port->Open());
    window->SetLocalEcho(true);
    auto type = [&](const std::string& keys) {
        for (char c : keys) {
            char key = c;
            terminal->ActiveEmulator()->KeyPress(key);
        }
    };
    auto colour = [&](int row, int col) {
        return terminal->ActiveEmulator()->Buffer()->RowForeColors(row)[col - 1];
    };
    // Off unless asked for: the echo looks as received text does.
    EXPECT_FALSE(TWindowSettings{}.MarkDirections);
    EXPECT_FALSE(window->WindowSettings().MarkDirections);
    type("ab\r");
    ASSERT_EQ(com1.Read(3), "ab\r");
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(1), "ab"); }));
    const TColor received = colour(1, 1);
    window->SetMarkDirections(true);
    EXPECT_TRUE(view.Actions.MarkDirections);
    EXPECT_TRUE(ReadWindowSettings().MarkDirections);
    ASSERT_TRUE(com1.Write("rx "));
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(2), "rx"); }));
    type("tx");
    ASSERT_EQ(com1.Read(2), "tx");
    ASSERT_TRUE(com1.Write(" rx"));
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(2), "rx tx rx"); }));
    // The echo in its colour; the received text after it in the colour it had before.
    EXPECT_NE(received, TMainWindow::kEchoColor);
    EXPECT_NE(colour(2, 1), TMainWindow::kEchoColor);
    const std::vector<TColor> row = {colour(2, 1), colour(2, 4), colour(2, 5), colour(2, 7)};
    EXPECT_EQ(row, (std::vector<TColor>{colour(2, 1), TMainWindow::kEchoColor,
                                        TMainWindow::kEchoColor, colour(2, 1)}));

    // The hex view marks each row with its direction, each counting its own offsets.
    window->SetHexView(true);
    ASSERT_TRUE(com1.Write("AB"));
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(24), "< 00000000  41 42"); }));
    type("c");
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(24), "> 00000000  63"); }));
    ASSERT_TRUE(com1.Write("D"));
    ASSERT_TRUE(WaitFor([&] { return Contains(Screen(24), "< 00000002  44"); }));
    EXPECT_TRUE(Contains(Screen(24), "< 00000000  41 42"));  // kept, not written over
    EXPECT_EQ(com1.Read(1), "c");
}

}  // namespace
}  // namespace velmora::test
