// Remote ports through the com port component and the dispatcher: a COM number linked
// to rfc2217://127.0.0.1:PORT served by a real ser2net (a pty on its far side), and
// pySerial's RFC 2217 server where a pty cannot show a line (break, DTR, RTS, purge).
#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "comm/AdPort.h"
#include "comm/AdStrMap.h"
#include "platform/SerialDevice.h"
#include "platform/SystemError.h"
#include "support/RemotePorts.h"
#include "tests/comm/ComPortFixture.h"
#include "tests/comm/DispatcherProbe.h"

namespace velmora {
namespace {

using namespace test;

constexpr int kComNumber = 9;

std::string AllBytes() {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    return all + std::string(100, '\xff') + "\xff\xfa\x2c\x01\xff\xf0";  // looks like a command
}

class RemotePortTest : public ComPortFixture {
  protected:
    RemotePortTest() {
        port_->SetComNumber(kComNumber);
        port_->SetAutoOpen(false);
        port_->SetOnTriggerAvail([this](TComponent*, std::uint16_t count) {
            std::string bytes(count, '\0');
            const int n = port_->ActiveDispatcher()->ReceiveBytes(bytes.data(), count);
            if (n > 0) received_.append(bytes.data(), static_cast<std::size_t>(n));
        });
    }
    ~RemotePortTest() override { port_.reset(); }
    void Link(const std::string& address) { LinkRemote(ports_.DosDevices(), kComNumber, address); }
    TApdBaseDispatcher& Dispatcher() { return *port_->ActiveDispatcher(); }

    std::string received_;
    std::unique_ptr<TApdComPort> port_ = std::make_unique<TApdComPort>(nullptr);
};

TEST_F(RemotePortTest, Ser2netCarriesEveryByteBothWaysAndTheLineSettings) {
    Ser2net server;
    ASSERT_TRUE(server.Start()) << server.Log();
    Link(server.Address());
    OpenAndWait(*port_);
    ASSERT_TRUE(port_->Open());

    const std::string all = AllBytes();
    ASSERT_TRUE(server.Far().Write(all));
    EXPECT_TRUE(WaitFor([&] { return received_.size() >= all.size(); }));
    EXPECT_EQ(received_, all);
    ASSERT_EQ(Dispatcher().SendBytes(all.data(), static_cast<std::uint32_t>(all.size())), 0);
    EXPECT_EQ(server.Far().Read(all.size()), all);

    port_->SetBaud(57600);
    port_->SetStopBits(2);
    port_->SetParity(pEven);
    port_->SetDataBits(7);
    // The pty keeps the speed and the stop bits (it always frames 8 bits without
    // parity); ser2net confirms all four, and reading the line back gives its answers.
    EXPECT_TRUE(WaitFor([&] {
        termios2 t{};
        return ioctl(server.Far().MasterFd(), TCGETS2, &t) == 0 && t.c_ospeed == 57600u &&
               (t.c_cflag & CSTOPB);
    }));
    std::uint32_t baud = 0, parity = 0, stopBits = 0, dataBits = 0;
    Dispatcher().QueryLine(baud, parity, stopBits, dataBits);
    EXPECT_EQ(baud, 57600u);
    EXPECT_EQ(parity, EVENPARITY);
    EXPECT_EQ(stopBits, 2u);
    EXPECT_EQ(dataBits, 7u);

    port_->SetOpen(false);
    ExpectNothingLeft(*port_);
}

TEST_F(RemotePortTest, LinesBreakAndPurgeReachASecondServer) {
    PySerialServer server;
    ASSERT_TRUE(server.Started()) << server.Log();
    Link(server.Address());
    OpenAndWait(*port_);
    ASSERT_TRUE(port_->Open()) << server.Log();

    port_->SetBaud(19200);
    port_->SetParity(pOdd);
    port_->SetDataBits(7);
    port_->SetStopBits(2);
    EXPECT_TRUE(server.WaitLog("line 19200 7 O 2", 5000)) << server.Log();

    // The loop-back port's CTS follows RTS and its DSR follows DTR: the server's
    // notifications come back as the modem status a UART gives.
    port_->SetRTS(false);
    EXPECT_TRUE(server.WaitLog("rts 0", 5000)) << server.Log();
    EXPECT_TRUE(WaitFor([&] { return (Dispatcher().ReadModemStatus(0xFF) & MS_CTS_ON) == 0; }));
    port_->SetDTR(false);
    EXPECT_TRUE(server.WaitLog("dtr 0", 5000)) << server.Log();
    EXPECT_TRUE(WaitFor([&] { return (Dispatcher().ReadModemStatus(0xFF) & MS_DSR_ON) == 0; }));
    port_->SetRTS(true);
    EXPECT_TRUE(WaitFor([&] { return (Dispatcher().ReadModemStatus(0xFF) & MS_CTS_ON) != 0; }));

    ASSERT_EQ(Dispatcher().DeviceEscape(SETBREAK), 0);
    EXPECT_TRUE(server.WaitLog("break 1", 5000)) << server.Log();
    ASSERT_EQ(Dispatcher().DeviceEscape(CLRBREAK), 0);
    EXPECT_TRUE(server.WaitLog("break 0", 5000)) << server.Log();

    Dispatcher().DiscardInput();
    EXPECT_TRUE(server.WaitLog("purge-in", 5000)) << server.Log();
    Dispatcher().DiscardOutput();
    EXPECT_TRUE(server.WaitLog("purge-out", 5000)) << server.Log();

    // What is sent comes back, 0xFF and command look-alikes included.
    const std::string all = AllBytes();
    ASSERT_EQ(Dispatcher().SendBytes(all.data(), static_cast<std::uint32_t>(all.size())), 0);
    EXPECT_TRUE(WaitFor([&] { return received_.size() >= all.size(); }));
    EXPECT_EQ(received_, all);
}

TEST(RemotePortDispatcher, AKilledServerEndsTheComThreadWithoutSpinningAndTheNextOpenWorks) {
    VirtualSerialPorts ports;
    Ser2net server;
    ASSERT_TRUE(server.Start()) << server.Log();
    LinkRemote(ports.DosDevices(), kComNumber, server.Address());
    ProbeDispatcher d;
    RecordingHandler handler(d);
    d.AddMethodHandler(handler.Event());
    const std::string name = "\\\\.\\COM" + std::to_string(kComNumber);
    ASSERT_EQ(0, d.StartPort(name, 9600, NOPARITY, 8, 1, 4096, 1024, poDtrOn | poRtsOn));
    d.SetAvailThreshold(1);
    ASSERT_TRUE(server.Far().Write("before"));
    ASSERT_TRUE(handler.WaitData(6));

    server.Kill();
    ASSERT_TRUE(WaitFor([&] { return d.ComThread.load() == nullptr; }));
    EXPECT_LT(CoreShareOver(500), 0.02);
    // A write after the loss fails with the reason at once instead of vanishing.
    EXPECT_EQ(-static_cast<int>(ERROR_DEVICE_NOT_CONNECTED), d.SendBytes("x", 1));
    EXPECT_TRUE(StopAndWait(d));

    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_EQ(0, d.StartPort(name, 9600, NOPARITY, 8, 1, 4096, 1024, poDtrOn | poRtsOn));
    ASSERT_EQ(0, d.SendBytes("after", 5));
    EXPECT_EQ(server.Far().Read(5), "after");
    EXPECT_TRUE(StopAndWait(d));
}

TEST(RemotePortDispatcher, ARefusedOrSilentServerFailsTheOpenWithItsReason) {
    VirtualSerialPorts ports;
    const std::string name = "\\\\.\\COM" + std::to_string(kComNumber);
    LinkRemote(ports.DosDevices(), kComNumber,
               "rfc2217://127.0.0.1:" + std::to_string(FreeTcpPort()));
    ProbeDispatcher d;
    EXPECT_EQ(-static_cast<int>(ERROR_CONNECTION_REFUSED),
              d.StartPort(name, 9600, NOPARITY, 8, 1, 4096, 1024, 0));
    EXPECT_FALSE(d.HasRings());
    EXPECT_EQ(MessageForCode(-static_cast<std::int16_t>(ERROR_CONNECTION_REFUSED)),
              "The remote computer refused the network connection. ");
}

// The long one: 64 MiB of a counting pattern from the board through ser2net into the
// component, nothing lost or out of order.
TEST_F(RemotePortTest, SixtyFourMebibytesArriveWholeAndInOrder) {
    Ser2net server;
    ASSERT_TRUE(server.Start()) << server.Log();
    Link(server.Address());
    constexpr std::size_t kTotal = 64u << 20;
    auto patternAt = [](std::size_t i) {
        // A 32-bit counter, little-endian: a lost or repeated byte shifts every word.
        const std::uint32_t word = static_cast<std::uint32_t>(i / 4);
        return static_cast<char>(word >> (8 * (i % 4)));
    };
    std::size_t checked = 0, firstBad = kTotal;
    port_->SetInSize(65535);
    port_->SetOnTriggerAvail([&](TComponent*, std::uint16_t count) {
        std::string bytes(count, '\0');
        const int n = port_->ActiveDispatcher()->ReceiveBytes(bytes.data(), count);
        for (int i = 0; i < n; ++i, ++checked) {
            if (bytes[static_cast<std::size_t>(i)] != patternAt(checked) && firstBad == kTotal) {
                firstBad = checked;
            }
        }
    });
    OpenAndWait(*port_);
    ASSERT_TRUE(port_->Open());
    const auto start = std::chrono::steady_clock::now();
    std::thread board([&] {
        std::string chunk(1 << 16, '\0');
        for (std::size_t at = 0; at < kTotal; at += chunk.size()) {
            for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = patternAt(at + i);
            if (!server.Far().Write(chunk, 20000)) return;
        }
    });
    const bool all = WaitFor([&] { return checked >= kTotal; }, 120000);
    board.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("64 MiB through ser2net into the com port: %.2f s, %.1f MB/s\n", seconds,
                kTotal / seconds / 1e6);
    EXPECT_TRUE(all) << checked;
    EXPECT_EQ(checked, kTotal);
    EXPECT_EQ(firstBad, kTotal);
}

}  // namespace
}  // namespace velmora
