// The main window on a remote port: the window is there while the port connects, says
// "connecting", and shows the outcome when it comes: the open, or the failure as any
// failed open is shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "frontend/FakeMainWindowView.h"
#include "frontend/MainFormComponents.h"
#include "frontend/MainFormPorts.h"
#include "frontend/MainWindow.h"
#include "platform/Application.h"
#include "platform/HeadlessCanvas.h"
#include "platform/Messages.h"
#include "support/HostileServer.h"
#include "support/RemotePorts.h"
#include "support/VirtualSerialPort.h"

namespace velmora::test {
namespace {

constexpr int kCom = 9;

class MainWindowOnRemotePort : public ::testing::Test {
  protected:
    MainWindowOnRemotePort() : savedTitle_(Application().Title()) {
        static int made = 0;
        Application().SetTitle("VelmoraRemoteView" + std::to_string(::getpid()) + "-" +
                               std::to_string(++made));
    }
    ~MainWindowOnRemotePort() override {
        window.reset();
        form.reset();
        Application().SetTitle(savedTitle_);
    }
    void Start(const std::string& address) {
        LinkRemote(ports.DosDevices(), kCom, address);
        WriteStoredComNumber(kCom);
        form = std::make_unique<TComponent>(nullptr);
        const TMainFormComponents made = LoadMainFormComponents(form.get());
        terminal = made.Terminal;
        port = made.ComPort;
        terminal->SetWindowHost(std::make_unique<THeadlessWindowHost>(640, 384, 8, 16));
        window = std::make_unique<TMainWindow>(*form, *terminal, *port, view, TCommandLine{});
        window->Start();
    }
    bool WaitFor(const std::function<bool()>& done) { return PumpMessagesUntil(done, 15000); }

    VirtualSerialPorts ports;
    TFakeMainWindowView view;
    std::unique_ptr<TComponent> form;
    TAdTerminal* terminal = nullptr;
    TApdComPort* port = nullptr;
    std::unique_ptr<TMainWindow> window;

  private:
    std::string savedTitle_;
};

TEST_F(MainWindowOnRemotePort, TheWindowSaysConnectingUntilTheServerAnswersThenOpens) {
    HostileServer server({HostileServer::Act::AnswerWhenReleased});
    Start(server.Address());
    // Start-up is over while the server has said nothing.
    EXPECT_EQ(port->State(), cpsConnecting);
    EXPECT_EQ(view.Status.StateText, "connecting");
    EXPECT_TRUE(view.Errors.empty());
    EXPECT_FALSE(terminal->Attached());

    server.Release();
    ASSERT_TRUE(WaitFor([&] { return terminal->Attached(); }))
        << "state " << int(port->State()) << " " << view.Status.StateText << " errors "
        << view.Errors.size() << " " << view.Status.Message;
    EXPECT_EQ(port->State(), cpsOpen);
    EXPECT_EQ(view.Status.StateText, "open");
    EXPECT_TRUE(view.Errors.empty());
    EXPECT_FALSE(view.Status.FailureDetails);
}

TEST_F(MainWindowOnRemotePort, AFailedConnectIsShownAsAFailedOpen) {
    Start("rfc2217://127.0.0.1:" + std::to_string(FreeTcpPort()));
    EXPECT_EQ(view.Status.StateText, "connecting");
    ASSERT_TRUE(WaitFor([&] { return !view.Errors.empty(); }));
    EXPECT_EQ(view.Errors.size(), 1u);
    EXPECT_EQ(port->State(), cpsClosed);
    EXPECT_EQ(view.Status.StateText, "closed");
    // The status bar's note and Details say why.
    EXPECT_TRUE(view.Status.FailureDetails);
    EXPECT_NE(view.Status.Message.find("refused"), std::string::npos) << view.Status.Message;
}

// The server goes away and comes back: the reconnector's looks start connects that
// fail without a word (and never hold the window), and the one that succeeds is told
// as a device back.
TEST_F(MainWindowOnRemotePort, ALostServerIsReconnectedInTheBackgroundWhenItIsBack) {
    Ser2net server;
    ASSERT_TRUE(server.Start()) << server.Log();
    Start(server.Address());
    ASSERT_TRUE(WaitFor([&] { return terminal->Attached(); })) << view.Status.Message;

    server.Kill();
    ASSERT_TRUE(WaitFor([&] { return window->Reconnector().Waiting(); }));
    const int looks = window->Reconnector().Looks();
    ASSERT_TRUE(WaitFor([&] { return window->Reconnector().Looks() >= looks + 2; }));
    EXPECT_EQ(view.Status.StateText, "reconnecting");
    EXPECT_TRUE(view.Errors.empty());

    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_TRUE(WaitFor([&] { return !window->Reconnector().Waiting() && terminal->Attached(); }));
    EXPECT_EQ(port->State(), cpsOpen);
    EXPECT_EQ(view.Status.StateText, "open");
    EXPECT_NE(view.Status.Message.find("device back"), std::string::npos) << view.Status.Message;
    EXPECT_TRUE(view.Errors.empty());
    ASSERT_TRUE(server.Far().Write("after"));
    EXPECT_TRUE(WaitFor([&] { return view.Status.RxBytes == 5; })) << view.Status.RxBytes;
}

}  // namespace
}  // namespace velmora::test
