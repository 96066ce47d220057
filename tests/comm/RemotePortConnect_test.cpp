// Remote ports connect in the background: Open returns at once with the port
// "connecting", the outcome arrives as a message on the component's thread, and a close
// meanwhile ends the connect before anything of the port is freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "comm/AdExcept.h"
#include "comm/AdPort.h"
#include "platform/SerialRfc2217.h"
#include "platform/SystemError.h"
#include "support/HostileServer.h"
#include "support/RemotePorts.h"
#include "tests/comm/ComPortFixture.h"
#include "tests/comm/DispatcherProbe.h"

namespace velmora {
namespace {

using namespace test;

constexpr int kComNumber = 9;

bool Has(const std::vector<UINT>& messages, UINT msg) {
    return std::find(messages.begin(), messages.end(), msg) != messages.end();
}

class RemoteConnectTest : public ComPortFixture {
  protected:
    RemoteConnectTest() {
        port_->SetComNumber(kComNumber);
        port_->SetAutoOpen(false);
        port_->RegisterUser(user_.Handle());
        port_->SetOnPortOpen([this](TComponent*) { ++opened_; });
        port_->SetOnOpenFailed(
            [this](TComponent*, std::exception_ptr e) { failures_.push_back(e); });
    }
    ~RemoteConnectTest() override {
        port_.reset();
        SetRemotePortTimeout(5000);
    }
    void Link(const std::string& address) { LinkRemote(ports_.DosDevices(), kComNumber, address); }
    bool WaitOutcome() {
        return WaitFor([&] { return port_->State() != cpsConnecting; }, 15000);
    }

    RecordingWindow user_;
    int opened_ = 0;
    std::vector<std::exception_ptr> failures_;
    std::unique_ptr<TApdComPort> port_ = std::make_unique<TApdComPort>(nullptr);
};

TEST_F(RemoteConnectTest, OpenReturnsConnectingAndTheUsersAreToldOnceTheServerAnswers) {
    HostileServer server({HostileServer::Act::AnswerWhenReleased});
    Link(server.Address());
    port_->SetOpen(true);
    // The server has said nothing yet: the open did not wait for it.
    EXPECT_EQ(port_->State(), cpsConnecting);
    EXPECT_TRUE(port_->Open());
    EXPECT_EQ(port_->ActiveDispatcher(), nullptr);
    EXPECT_NE(port_->ComWindow(), 0u);
    // Settings made meanwhile go to the server with the open; purges have nothing to do.
    port_->SetBaud(57600);
    port_->PurgeInput();
    port_->PurgeOutput();
    // Open := True again does not start a second connect.
    port_->SetOpen(true);
    EXPECT_FALSE(Has(user_.messages, WM_PORTOPEN));
    EXPECT_EQ(opened_, 0);

    server.Release();
    ASSERT_TRUE(WaitOutcome());
    EXPECT_EQ(port_->State(), cpsOpen);
    EXPECT_TRUE(failures_.empty());
    EXPECT_EQ(std::count(user_.messages.begin(), user_.messages.end(), WM_PORTOPEN), 1);
    EXPECT_EQ(opened_, 1);
    ASSERT_NE(port_->ActiveDispatcher(), nullptr);
    EXPECT_TRUE(WaitFor([&] {
        const auto bauds = server.BaudRequests();
        return std::find(bauds.begin(), bauds.end(), 57600u) != bauds.end();
    }));

    port_->SetOpen(false);
    ExpectNothingLeft(*port_);
}

TEST_F(RemoteConnectTest, AWriteWhileConnectingWaitsAndGoesOutOnceOpen) {
    Ser2net server;
    ASSERT_TRUE(server.Start()) << server.Log();
    Link(server.Address());
    port_->SetOpen(true);
    // The outcome comes as a message, and none has been handled yet.
    ASSERT_EQ(port_->State(), cpsConnecting);
    port_->SendString("hello");
    EXPECT_EQ(port_->State(), cpsOpen);
    EXPECT_EQ(server.Far().Read(5), "hello");
    port_->SetOpen(false);
    ExpectNothingLeft(*port_);
}

TEST_F(RemoteConnectTest, AFailureIsTheOpensOwnErrorAndThePortIsClosedWhenItIsTold) {
    const std::string address = "rfc2217://127.0.0.1:" + std::to_string(FreeTcpPort());
    Link(address);
    // Told with the port closed already: the handler may try again, as the
    // reconnector does; the second attempt is told the same way.
    int tries = 0;
    port_->SetOnOpenFailed([&](TComponent*, std::exception_ptr e) {
        failures_.push_back(e);
        ExpectNothingLeft(*port_);
        if (++tries == 1) port_->SetOpen(true);
    });
    port_->SetOpen(true);
    EXPECT_EQ(port_->State(), cpsConnecting);
    EXPECT_TRUE(WaitFor([&] { return failures_.size() == 2 && port_->State() == cpsClosed; }));
    std::string text = FormatSystemMessage(ERROR_CONNECTION_REFUSED);
    text.erase(text.find_last_not_of("\r\n") + 1);
    for (const std::exception_ptr& failure : failures_) {
        try {
            std::rethrow_exception(failure);
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()), text);
            EXPECT_EQ(e.ErrorCode, static_cast<std::int32_t>(ERROR_CONNECTION_REFUSED));
        } catch (...) {
            ADD_FAILURE() << "not the open's own error";
        }
    }
    EXPECT_FALSE(Has(user_.messages, WM_PORTOPEN));
    EXPECT_FALSE(Has(user_.messages, WM_PORTCLOSE));
    EXPECT_EQ(opened_, 0);
    ExpectNothingLeft(*port_);
    // A write to a port whose connect failed raises, as to any closed port.
    EXPECT_THROW(port_->SendString("x"), ECommNotOpen);
}

TEST_F(RemoteConnectTest, CloseOrDestructionWhileConnectingEndsTheConnectAtOnce) {
    // Long enough that a connect left to run out would be noticed: it would be
    // recorded as a failed open of that address.
    SetRemotePortTimeout(30000);
    HostileServer server({HostileServer::Act::AnswerWhenReleased});
    Link(server.Address());
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "closed");
        port_->SetOpen(true);
        ASSERT_EQ(port_->State(), cpsConnecting);
        const HWND window = port_->ComWindow();
        if (destroy) {
            port_.reset();
            EXPECT_FALSE(IsWindow(window));
            EXPECT_EQ(LiveDispatchers(), 0u);
            port_ = std::make_unique<TApdComPort>(nullptr);
            port_->SetComNumber(kComNumber);
            port_->SetAutoOpen(false);
        } else {
            port_->SetOpen(false);
            ExpectNothingLeft(*port_, window);
        }
        EXPECT_EQ(LastRemoteOpenError(server.Address()), 0u);
        // Nothing was opened, so nothing is told: no open, no close, no failure.
        EXPECT_TRUE(user_.messages.empty());
        EXPECT_TRUE(failures_.empty());
    }
}

}  // namespace
}  // namespace velmora
