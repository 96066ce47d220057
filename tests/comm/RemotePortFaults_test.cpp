// Remote ports against a server that misbehaves on purpose: every byte it sent before
// it ended the stream reaches the component, a backlog behind the confirmations
// neither stalls nor is lost, and every connection that ends is the device lost, with
// its reason.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "comm/AdPort.h"
#include "platform/Exceptions.h"
#include "platform/PortInfo.h"
#include "platform/SerialDevice.h"
#include "platform/SerialRfc2217.h"
#include "platform/SystemError.h"
#include "support/HostileServer.h"
#include "support/RemotePorts.h"
#include "tests/comm/ComPortFixture.h"
#include "tests/comm/DispatcherProbe.h"

namespace velmora {
namespace {

using namespace test;
using Act = HostileServer::Act;

constexpr int kComNumber = 9;

class RemotePortFaults : public ComPortFixture {
  protected:
    RemotePortFaults() {
        port_->SetComNumber(kComNumber);
        port_->SetAutoOpen(false);
        port_->SetInSize(65535);
        port_->SetOnTriggerAvail([this](TComponent*, std::uint16_t count) {
            std::string bytes(count, '\0');
            const int n = port_->ActiveDispatcher()->ReceiveBytes(bytes.data(), count);
            if (n > 0) received_.append(bytes.data(), static_cast<std::size_t>(n));
        });
        // What the window does: the port is closed as soon as its device is lost, so
        // what had not arrived by then never does.
        port_->SetOnDeviceLost([this](TComponent*, std::uint32_t error) {
            ++losses_;
            lostError_ = error;
            receivedAtLoss_ = received_.size();
        });
    }
    ~RemotePortFaults() override { port_.reset(); }

    void Open(const HostileServer& server) {
        LinkRemote(ports_.DosDevices(), kComNumber, server.Address());
        OpenAndWait(*port_);
        ASSERT_TRUE(port_->Open());
    }

    std::string received_;
    int losses_ = 0;
    std::uint32_t lostError_ = 0;
    std::size_t receivedAtLoss_ = 0;
    std::unique_ptr<TApdComPort> port_ = std::make_unique<TApdComPort>(nullptr);
};

TEST_F(RemotePortFaults, EveryByteSentBeforeAnOrderlyCloseArrivesBeforeTheLoss) {
    // Sent at once, ahead of the answers to the opening questions: the open waits for
    // those while the data piles up.
    for (const std::size_t total : {std::size_t{1} << 20, std::size_t{300000}, std::size_t{10}}) {
        SCOPED_TRACE(total);
        received_.clear();
        losses_ = 0;
        HostileServer server({Act::SendAndClose, total});
        Open(server);
        ASSERT_TRUE(WaitFor([&] { return losses_ > 0; }, 20000)) << received_.size();
        EXPECT_EQ(receivedAtLoss_, total);
        EXPECT_EQ(HostileServer::FirstWrong(received_), received_.size());
        EXPECT_EQ(lostError_, ERROR_DEVICE_NOT_CONNECTED);
        port_->SetOpen(false);
        EXPECT_EQ(losses_, 1);
    }
}

TEST_F(RemotePortFaults, LineChangesDuringAFloodNeitherStallNorLoseData) {
    HostileServer server({Act::StreamAndAnswer});
    Open(server);
    ASSERT_TRUE(WaitFor([&] { return received_.size() > (1u << 20); }, 20000));
    const std::uint32_t bauds[] = {19200, 38400, 57600, 115200, 230400};
    for (const std::uint32_t baud : bauds) {
        const auto start = std::chrono::steady_clock::now();
        port_->SetBaud(static_cast<std::int32_t>(baud));
        // Nothing waits for the server's answer, which sits behind the backlog.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000))
            << baud;
        const std::size_t at = received_.size();
        EXPECT_TRUE(WaitFor([&] { return received_.size() > at + (256u << 10); }, 20000)) << baud;
    }
    // Every change reached the server, and the line reads back as asked.
    EXPECT_TRUE(WaitFor([&] {
        const auto asked = server.BaudRequests();
        return !asked.empty() && asked.back() == 230400u;
    }));
    const std::vector<std::uint32_t> asked = server.BaudRequests();
    ASSERT_GE(asked.size(), 5u);
    EXPECT_EQ(std::vector<std::uint32_t>(asked.end() - 5, asked.end()),
              std::vector<std::uint32_t>(std::begin(bauds), std::end(bauds)));
    std::uint32_t baud = 0, parity = 0, stopBits = 0, dataBits = 0;
    port_->ActiveDispatcher()->QueryLine(baud, parity, stopBits, dataBits);
    EXPECT_EQ(baud, 230400u);

    server.EndStream();
    ASSERT_TRUE(WaitFor([&] { return losses_ > 0; }, 20000));
    EXPECT_EQ(receivedAtLoss_, server.DataSent());
    EXPECT_EQ(HostileServer::FirstWrong(received_), received_.size());
    EXPECT_EQ(losses_, 1);
}

TEST_F(RemotePortFaults, AProtocolFaultIsTheDeviceLostWithItsReason) {
    HostileServer server({Act::EndlessSubnegotiation});
    testing::internal::CaptureStderr();
    Open(server);
    EXPECT_TRUE(WaitFor([&] { return losses_ > 0; }, 10000));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(received_, "ok");
    EXPECT_EQ(lostError_, ERROR_UNEXP_NET_ERR);
    EXPECT_NE(said.find("subnegotiation"), std::string::npos) << said;
    // A write after the loss says why instead of "not connected".
    try {
        port_->SendString("x");
        ADD_FAILURE() << "a write to a lost connection succeeded";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), FormatSystemMessage(ERROR_UNEXP_NET_ERR));
    }
    EXPECT_EQ(losses_, 1);
}

TEST_F(RemotePortFaults, OpenFailuresAreNamedAndExplained) {
    SetRemotePortTimeout(400);
    // Accepts and says nothing, as a plain TCP service does.
    ScriptedPeer* self = nullptr;
    ScriptedPeer silent([&](int s) {
        while (!self->Stopping()) self->ReadSome(s, 50);
    });
    self = &silent;
    const struct {
        std::string address;
        std::uint32_t error;
        const char* summary;  // what the status bar says
    } cases[] = {
        {"rfc2217://127.0.0.1:" + std::to_string(FreeTcpPort()), ERROR_CONNECTION_REFUSED,
         "refused the connection"},
        {"rfc2217://no-such-host.invalid:2217", ERROR_BAD_NETPATH, "no host named"},
        {"rfc2217://127.0.0.1:99999", ERROR_INVALID_NETNAME, "is not a remote port address"},
        {silent.Address(), ERROR_BAD_NET_RESP, "does not offer serial port control"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        LinkRemote(ports_.DosDevices(), kComNumber, c.address);
        std::string text = FormatSystemMessage(c.error);
        text.erase(text.find_last_not_of("\r\n") + 1);
        try {
            OpenAndWait(*port_);
            ADD_FAILURE() << "opened";
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()), text);
            EXPECT_EQ(e.ErrorCode, static_cast<std::int32_t>(c.error));
        }
        ExpectNothingLeft(*port_);
        const TOpenFailure why = DiagnoseOpenFailure(kComNumber);
        EXPECT_NE(why.Summary.find(c.summary), std::string::npos) << why.Summary;
        EXPECT_EQ(why.Details.find("unplugged"), std::string::npos) << why.Details;
    }
    silent.Stop();
    SetRemotePortTimeout(5000);
}

}  // namespace
}  // namespace velmora
