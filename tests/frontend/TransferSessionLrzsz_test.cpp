// File transfer from the window against lrzsz on the far end of the window's port:
// a YMODEM batch from sb arrives in the chosen folder whole while the terminal has let
// go of the port (and takes it back after); a receive cancelled mid-way ends with the
// protocol's cancel, which sb hears, and keeps the partial file under a name that says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "frontend/FakeMainWindowView.h"
#include "frontend/MainFormComponents.h"
#include "frontend/MainWindow.h"
#include "platform/Application.h"
#include "platform/HeadlessCanvas.h"
#include "platform/Messages.h"
#include "support/LineRelay.h"
#include "support/VirtualSerialPort.h"
#include "tests/transfer/TransferTestSupport.h"

namespace velmora::test {
namespace {

// Runs a real window on a virtual serial port and has lrzsz's sb send files to it through a relay
// on the port's master side. The constructor makes a scratch folder, with "far" for what sb sends
// and "in" for what the window receives, and then waits for the terminal to attach. Each test
// starts the receive first and sb second, and pumps messages until the session is no longer
// active. During a transfer the session has the port, and the terminal must have it back at the
// end.
class TransferFromTheWindow : public ::testing::Test {
  protected:
    TransferFromTheWindow() : savedTitle_(Application().Title()) {
        Application().SetTitle("VelmoraTransfer" + std::to_string(::getpid()));
        std::string pattern =
            (std::filesystem::temp_directory_path() / "window-transfer-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so pattern has to be a writable,
        // non-const string.
        folder_ = mkdtemp(pattern.data());
        std::filesystem::create_directory(folder_ / "far");
        std::filesystem::create_directory(folder_ / "in");
        form = std::make_unique<TComponent>(nullptr);
        const TMainFormComponents made = LoadMainFormComponents(form.get());
        terminal = made.Terminal;
        port = made.ComPort;
        terminal->SetWindowHost(std::make_unique<THeadlessWindowHost>(640, 384, 8, 16));
        window = std::make_unique<TMainWindow>(*form, *terminal, *port, view, TCommandLine{});
        window->Start();
        // The result is not checked here, because gtest's ASSERT macros cannot be used in a
        // constructor.
        PumpMessagesUntil([&] { return terminal->Attached(); }, 10000);
    }
    ~TransferFromTheWindow() override {
        // The window was built on references to the form, terminal and port, so it has to go
        // before the form.
        window.reset();
        form.reset();
        std::filesystem::remove_all(folder_);
        Application().SetTitle(savedTitle_);
    }
    TTransferSession& Session() { return window->Sending().Transfers(); }
    bool WaitUntilDone(DWORD ms) {
        return PumpMessagesUntil([&] { return !Session().Model().Active; }, ms);
    }

    VirtualSerialPorts ports;
    VirtualSerialPort& com1 = ports.Add(1);
    // Members are built in the order declared, so the relay must stay below com1, whose descriptor
    // it takes.
    LineRelay relay{com1.MasterFd()};
    std::filesystem::path folder_;
    TFakeMainWindowView view;
    std::unique_ptr<TComponent> form;
    TAdTerminal* terminal = nullptr;
    TApdComPort* port = nullptr;
    std::unique_ptr<TMainWindow> window;

  private:
    std::string savedTitle_;
};

TEST_F(TransferFromTheWindow, AYmodemBatchFromSbArrivesWholeInTheChosenFolder) {
    VELMORA_NEED_LRZSZ();
    ASSERT_TRUE(terminal->Attached());
    // 5000 bytes do not fill a whole number of YMODEM blocks, so the comparison below also shows
    // that the padding of the last block was cut off.
    const std::string first = RandomBytes(5000, 1);
    const std::string second = EveryByteValue();
    WriteWholeFile(folder_ / "far" / "first.bin", first);
    WriteWholeFile(folder_ / "far" / "second.bin", second);
    std::string error;
    ASSERT_TRUE(Session().StartReceive(TProtocol::Ymodem, (folder_ / "in").string(), error))
        << error;
    // No messages are pumped since StartReceive, so the terminal must have let go of the port
    // before that call returned.
    EXPECT_FALSE(terminal->Attached());
    FarEndProgram sb(relay.FarEndPath(), (folder_ / "far").string(),
                     {"sb", "-q", "first.bin", "second.bin"});
    ASSERT_TRUE(WaitUntilDone(30000));
    EXPECT_EQ(sb.Wait(5000), 0) << sb.ErrorText();
    EXPECT_TRUE(Session().Model().Ok) << Session().Model().Result;
    EXPECT_EQ(Session().Model().Done, second.size());  // the last file's bytes
    EXPECT_EQ(ReadWholeFile(folder_ / "in" / "first.bin"), first);
    EXPECT_EQ(ReadWholeFile(folder_ / "in" / "second.bin"), second);
    EXPECT_TRUE(terminal->Attached());
    EXPECT_NE(view.Status.Message.find("YMODEM receive done"), std::string::npos)
        << view.Status.Message;
}

TEST_F(TransferFromTheWindow, ACancelEndsWithTheProtocolsCancelAndKeepsThePartialFile) {
    VELMORA_NEED_LRZSZ();
    // 4 MiB leaves plenty still to send when the cancel comes, just past 20,000 bytes.
    WriteWholeFile(folder_ / "far" / "big.bin", RandomBytes(4 << 20, 2));
    std::string error;
    ASSERT_TRUE(Session().StartReceive(TProtocol::Ymodem, (folder_ / "in").string(), error))
        << error;
    FarEndProgram sb(relay.FarEndPath(), (folder_ / "far").string(), {"sb", "-q", "-k", "big.bin"});
    ASSERT_TRUE(PumpMessagesUntil([&] { return Session().Model().Done > 20000; }, 20000))
        << Session().Model().Text;
    Session().Cancel();
    // Cancel only begins the ending; the session stays active until messages have been pumped, and
    // the result is read after that.
    ASSERT_TRUE(WaitUntilDone(15000));
    EXPECT_FALSE(Session().Model().Ok);
    const std::string& result = Session().Model().Result;
    EXPECT_NE(result.find("YMODEM receive failed: cancelled"), std::string::npos) << result;
    EXPECT_NE(result.find("big.bin.partial"), std::string::npos) << result;
    // The partial file must not stand under the final name, where it would pass for a complete
    // one.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "in" / "big.bin"));
    // An exit status of 0 would mean sb took the batch as delivered.
    EXPECT_GT(sb.Wait(10000), 0) << "sb did not hear the cancel";
    EXPECT_TRUE(terminal->Attached());
}

}  // namespace
}  // namespace velmora::test
