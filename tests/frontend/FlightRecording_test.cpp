// Flight recordings from the window: the seconds before and after the moment the
// user asked, from a real port on a pty, written beside the capture, while the
// recorder goes on for the next recording.
#include "frontend/FlightRecording.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "frontend/FakeMainWindowView.h"
#include "frontend/MainFormComponents.h"
#include "frontend/MainWindow.h"
#include "platform/Application.h"
#include "platform/HeadlessCanvas.h"
#include "platform/Messages.h"
#include "support/VirtualSerialPort.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kPosixFileModes = false;
#else
constexpr bool kPosixFileModes = true;
#endif

// The received bytes a recording's file shows: the text columns of its RX lines
// (the counter stream is printable, so the column is the bytes themselves).
std::string ReceivedIn(const std::string& file, const char* dir = "RX  ") {
    std::ifstream in(file);
    std::string line;
    std::string bytes;
    while (std::getline(in, line)) {
        if (line.find(dir) == std::string::npos) continue;
        const auto open = line.find('|');
        bytes += line.substr(open + 1, line.size() - open - 2);
    }
    return bytes;
}

std::string ReadAll(const std::string& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Pumps the window's messages until done, looking again at least every few
// milliseconds: what it waits for (a device read) posts nothing to this thread.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        PumpMessagesUntil(done, 5);
    }
    return true;
}

class FlightRecordingFromTheWindow : public ::testing::Test {
  protected:
    FlightRecordingFromTheWindow() {
        static int made = 0;
        Application().SetTitle(UniqueRunName("VelmoraFlight"));
        folder = fs::temp_directory_path() /
                 ("velmora-flight-" + std::to_string(::getpid()) + "-" + std::to_string(made));
        fs::create_directories(folder);
    }
    ~FlightRecordingFromTheWindow() override {
        window.reset();
        form.reset();
        WaitForBackgroundFileWrites(10000);
        fs::remove_all(folder);
    }
    void Start() {
        form = std::make_unique<TComponent>(nullptr);
        const TMainFormComponents made = LoadMainFormComponents(form.get());
        terminal = made.Terminal;
        port = made.ComPort;
        terminal->SetWindowHost(std::make_unique<THeadlessWindowHost>(640, 384, 8, 16));
        window = std::make_unique<TMainWindow>(*form, *terminal, *port, view, TCommandLine{});
        window->Start();
        ASSERT_TRUE(PumpUntil([&] { return port->Open() && terminal->Attached(); }, 10000));
    }
    // Waits until the recorder holds the bytes written so far (their device read).
    bool Recorded(const std::string& bytes) {
        return PumpUntil(
            [&] {
                std::string all;
                for (const TFlightEntry& e :
                     window->FlightRecordings().Recorder()->Between(0, FlightClockUs()))
                    if (e.Kind == TFlightKind::Received) all += e.Bytes;
                return all.find(bytes) != std::string::npos;
            },
            10000);
    }
    // The file of the recording asked for last, once written; empty when it was not.
    std::string Written() {
        const std::string before = window->FlightRecordings().LastFile();
        const bool done = PumpUntil(
            [&] {
                return window->FlightRecordings().LastFile() != before &&
                       view.Status.Note.find("written to") != std::string::npos;
            },
            20000);
        if (!done || !WaitForBackgroundFileWrites(10000)) return {};
        return window->FlightRecordings().LastFile();
    }

    VirtualSerialPorts ports;
    TFakeMainWindowView view;
    std::unique_ptr<TComponent> form;
    TAdTerminal* terminal = nullptr;
    TApdComPort* port = nullptr;
    std::unique_ptr<TMainWindow> window;
    fs::path folder;
};

TEST_F(FlightRecordingFromTheWindow, HoldsTheSecondsAroundTheMomentAndRecordingGoesOn) {
    VirtualSerialPort& com = ports.Add(3);
    Start();
    window->StartCapture((folder / "session.log").string(), false);
    TFlightRecordingOptions& options = window->FlightRecordings().Options();
    options.Before = std::chrono::milliseconds(1000);
    options.After = std::chrono::milliseconds(1500);

    // Older than the second before the moment: not in the recording.
    ASSERT_TRUE(com.Write("old 1 2 3 "));
    ASSERT_TRUE(Recorded("old 1 2 3 "));
    PumpMessagesUntil([] { return false; }, 1300);

    ASSERT_TRUE(com.Write("4 5 6 7 "));
    ASSERT_TRUE(Recorded("4 5 6 7 "));
    window->SaveFlightRecording();
    // After the moment, within the second and a half after it; and an answer sent.
    ASSERT_TRUE(com.Write("8 9 MARK 10 "));
    window->Paste("reset\r");
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (answer.size() < 6 && std::chrono::steady_clock::now() < deadline) {
        PumpMessagesUntil([] { return false; }, 5);  // the paste is paced by a timer
        answer += com.Read(6 - answer.size(), 5);
    }
    ASSERT_EQ("reset\r", answer);
    const std::string path = Written();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(folder.string(), fs::path(path).parent_path().string()) << "beside the capture";
    // After the recording's end: for the next one.
    ASSERT_TRUE(com.Write("11 12 13 "));
    ASSERT_TRUE(Recorded("11 12 13 "));

    EXPECT_EQ("4 5 6 7 8 9 MARK 10 ", ReceivedIn(path));
    EXPECT_EQ("reset.", ReceivedIn(path, "TX  "));
    const std::string text = ReadAll(path);
    EXPECT_NE(std::string::npos, text.find("Port: COM3\n"));
    EXPECT_NE(std::string::npos, text.find("**  TRIGGER: Ctrl+Shift+R"));
    // Only POSIX has the owner-only mode to check (Windows files take their folder's rights).
    if (kPosixFileModes) {
        struct stat st {};
        ASSERT_EQ(0, ::stat(path.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777);
    }

    // The next recording, right after: what followed, and never over the first file.
    options.After = std::chrono::milliseconds(0);
    window->SaveFlightRecording();
    const std::string second = window->FlightRecordings().LastFile();
    ASSERT_NE(path, second);
    ASSERT_TRUE(WaitForBackgroundFileWrites(10000));
    const std::string next = ReceivedIn(second);
    EXPECT_NE(std::string::npos, next.find("11 12 13 ")) << next;
    EXPECT_EQ(std::string::npos, next.find("old")) << next;
    EXPECT_EQ("4 5 6 7 8 9 MARK 10 ", ReceivedIn(path)) << "the first file is left as it was";
}

TEST_F(FlightRecordingFromTheWindow, AFolderThatCannotTakeTheFileIsSaidAndNothingElseChanges) {
    ports.Add(3);
    Start();
    TFlightRecordings& recordings = window->FlightRecordings();
    recordings.Options().After = std::chrono::milliseconds(0);
    recordings.Options().Folder = (folder / "missing" / "deeper").string();
    recordings.Save("COM3", "test");
    EXPECT_NE(std::string::npos, view.Status.Note.find("could not be made")) << view.Status.Note;
    EXPECT_TRUE(port->Open());
    // A planted link under the name is refused, never followed.
    recordings.Options().Folder = folder.string();
    TFlightRecordingInfo info;
    info.Port = "COM3";
    info.Trigger = "test";
    info.TriggerWallClock = std::chrono::system_clock::now();
    const fs::path target = folder / "target";
    { std::ofstream(target) << "keep"; }
    std::error_code linked;
    for (int n = 1; n <= 100 && !linked; ++n) {
        std::string name = FlightRecordingFileName(info);
        if (n > 1) name.insert(name.rfind('.'), "-" + std::to_string(n));
        fs::create_symlink(target, folder / name, linked);
    }
    if (linked) GTEST_SKIP() << "no symbolic links here: " << linked.message();
    recordings.Save("COM3", "test");
    EXPECT_EQ("keep", ReadAll(target.string()));
}

}  // namespace
}  // namespace velmora::test
