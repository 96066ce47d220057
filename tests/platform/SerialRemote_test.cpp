// Remote serial ports through SerialDevice: names, connecting and its errors, data and
// line settings with a real ser2net, and what broken or vanishing servers do.
#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/SerialDevice.h"
#include "platform/SerialRfc2217.h"
#include "platform/SerialRfc2217Protocol.h"
#include "platform/SystemError.h"
#include "support/RemotePorts.h"
#include "support/VirtualSerialPort.h"

namespace velmora {
namespace {

using namespace test;
using rfc2217::kIac;

// The values are ints so that bytes above 127 can be listed without a cast at each call. A zero is
// kept like any other byte: Bytes({0xff, 0}) has length 2, where a string built from a C literal
// would stop at the zero.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Reads from the device until count bytes came or timeoutMs passed.
std::string ReadDevice(SerialDevice& device, std::size_t count, int timeoutMs = 5000) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        DWORD n = 0;
        // Asking for no more than what is still missing leaves later bytes in the device for the
        // next call. With count 320 and 100 bytes already here, this read takes at most 220.
        if (!device.Read(buffer, static_cast<DWORD>(std::min(sizeof buffer, count - got.size())),
                         n)) {
            // A failed read is not reported as such: the caller gets what came before it, and its
            // comparison with the expected bytes shows the shortfall.
            break;
        }
        got.append(buffer, n);
        if (n == 0) {
            // Zero-wait reads: the device has no wait for data of its own but WaitEvent.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return got;
}

// Polls pred until it holds or timeoutMs passes (the server applies a line setting
// after SetState has returned, and says nothing to us about the pty).
bool Eventually(const std::function<bool()>& pred, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // pred runs before the clock is looked at, so it is tried at least once, and once more after
    // the last sleep even if the deadline passed meanwhile.
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool WriteDevice(SerialDevice& device, const std::string& bytes) {
    DWORD written = 0;
    if (device.Write(bytes.data(), static_cast<DWORD>(bytes.size()), written)) return true;
    // Write may only have queued the bytes. ERROR_IO_PENDING is then no failure, and WaitWriteDone
    // gives the outcome; any other error makes the result false without waiting.
    return GetLastError() == ERROR_IO_PENDING && device.WaitWriteDone(written);
}

// What the ser2net side of the pty has as its line.
termios2 FarLine(Ser2net& server) {
    termios2 t{};
    // On Linux the master side of a pty answers with the line settings of the slave, which ser2net
    // has open. termios2 holds the speed as a plain number, so a rate without a B constant, such
    // as 1234567, can be compared too.
    ioctl(server.Far().MasterFd(), TCGETS2, &t);
    return t;
}

// A peer that agrees as ser2net does and answers the opening questions, then runs
// the rest of the script.
std::function<void(int)> Agreeing(ScriptedPeer*& self, std::function<void(int)> rest) {
    // self is captured by reference because the peer it points to is built from this very script.
    // It is read only when the script runs, so the caller must set it before a device connects.
    // rest is copied and may be a temporary.
    return [&self, rest](int s) {
        std::string got;
        // This is IAC WILL 44, the client's offer of the COM port option and the last of its
        // opening requests. It may come in pieces, so the search runs over all that was read so
        // far.
        while (got.find(Bytes({kIac, 251, 44})) == std::string::npos) {
            const std::string more = self->ReadSome(s, 5000);
            // An empty read means that nothing more is coming; the script then ends without
            // running rest, so a failed opening cannot hang the test.
            if (more.empty()) return;
            got += more;
        }
        self->SendAll(s, AgreeingServerHello());
        // Command 4 with value 0 asks for the current stop bits. got is not cleared after the
        // hello, so a question that came together with the offer is still found.
        while (got.find(Bytes({kIac, 250, 44, 4, 0})) == std::string::npos) {
            const std::string more = self->ReadSome(s, 5000);
            if (more.empty()) return;
            got += more;
        }
        // A server answers a command with its number plus 100: 102 gives 8 data bits, 103 with 1
        // means no parity, and 104 with 1 means one stop bit.
        self->SendAll(s, rfc2217::ComPortMessage(102, 8) + rfc2217::ComPortMessage(103, 1) +
                             rfc2217::ComPortMessage(104, 1));
        rest(s);
    };
}

class SerialRemote : public testing::Test {
  protected:
    // The timeout outlives a test, being set by a free function and not in a device. Setting it
    // before and after keeps a test that shortens it from affecting the next one.
    SerialRemote() { SetRemotePortTimeout(5000); }
    ~SerialRemote() override { SetRemotePortTimeout(5000); }
    VirtualSerialPorts ports_;
};

TEST_F(SerialRemote, ALinkWhoseTextIsAnAddressIsNeverFollowed) {
    LinkRemote(ports_.DosDevices(), 9, "rfc2217://lab-host:3001");
    LinkRemote(ports_.DosDevices(), 10, "tcp://127.0.0.1:7000");
    std::string path;
    // Only the link's text is resolved here. No server needs to exist at either address, and the
    // text must come back unchanged instead of being treated as a file path.
    ASSERT_TRUE(ResolveComPath(9, path));
    EXPECT_EQ(path, "rfc2217://lab-host:3001");
    ASSERT_TRUE(ResolveComPath(10, path));
    EXPECT_EQ(path, "tcp://127.0.0.1:7000");
}

TEST_F(SerialRemote, ConnectFailuresSayWhy) {
    // The unanswered case has to wait for the whole timeout, so it is made short enough to end
    // well within the three seconds allowed below.
    SetRemotePortTimeout(500);
    // A listener whose queue is full: the next connection is never answered.
    int port = 0;
    const int full = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The port was left at 0 in the bind, so the system chose a free one; getsockname tells which.
    ASSERT_EQ(::getsockname(full, reinterpret_cast<sockaddr*>(&a), &size), 0);
    port = ntohs(a.sin_port);
    // Nothing ever accepts here. Linux still queues a connection with a backlog of 0, which is why
    // the fillers below are needed before new connections go unanswered.
    ASSERT_EQ(::listen(full, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, since the connects that find the queue full would otherwise hold up the
        // test itself.
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    const std::string unanswered = "rfc2217://127.0.0.1:" + std::to_string(port);

    // Each address fails at a different stage: a port without a listener refuses at once, a name
    // under .invalid never resolves, a missing port or 99999 (above 65535) is rejected as an
    // address, and the full queue runs into the timeout.
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"rfc2217://127.0.0.1:" + std::to_string(FreeTcpPort()), ERROR_CONNECTION_REFUSED},
        {"tcp://127.0.0.1:" + std::to_string(FreeTcpPort()), ERROR_CONNECTION_REFUSED},
        {"rfc2217://no-such-host.invalid:2217", ERROR_BAD_NETPATH},
        {"rfc2217://127.0.0.1", ERROR_INVALID_NETNAME},
        {"rfc2217://127.0.0.1:99999", ERROR_INVALID_NETNAME},
        {unanswered, ERROR_TIMEOUT},
    };
    for (const auto& [address, error] : cases) {
        SerialDevice device;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(device.Open(address)) << address;
        EXPECT_EQ(GetLastError(), error) << address;
        EXPECT_FALSE(device.IsOpen());
        // The system's own connection attempts go on far longer than this, so passing shows that
        // the timeout set above was applied.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << address;
    }
    for (int c : fillers) ::close(c);
    ::close(full);
    EXPECT_EQ(FormatSystemMessage(ERROR_BAD_NET_RESP),
              "The server does not offer serial port control (RFC 2217).\r\n");
}

TEST_F(SerialRemote, AServerWithoutTheOptionFailsRfc2217ButServesRawTcp) {
    // The silent server below makes Open wait for the full timeout.
    SetRemotePortTimeout(400);
    // Never says a word (a plain TCP service): rfc2217:// gives up, tcp:// works and
    // passes every byte as it is.
    {
        ScriptedPeer* self = nullptr;
        ScriptedPeer silent([&](int s) {
            while (!self->Stopping()) self->ReadSome(s, 50);
        });
        self = &silent;
        SerialDevice device;
        EXPECT_FALSE(device.Open(silent.Address()));
        EXPECT_EQ(GetLastError(), ERROR_BAD_NET_RESP);
    }
    {
        ScriptedPeer* self = nullptr;
        // Declared before the peer, so it is destroyed after it: the script running in the peer
        // uses it.
        std::promise<std::string> heard;
        ScriptedPeer echo([&](int s) {
            std::string got;
            while (got.size() < 4) got += self->ReadSome(s, 5000);
            heard.set_value(got);
            // The first three bytes are IAC DO 44, which an RFC 2217 session would take out as a
            // command. Over raw TCP all four must reach the reader.
            self->SendAll(s, Bytes({0xff, 0xfd, 0x2c, 'x'}));
            self->ReadSome(s, 5000);
        });
        self = &echo;
        SerialDevice device;
        ASSERT_TRUE(device.Open(echo.Address("tcp")));
        EXPECT_EQ(device.Path(), echo.Address("tcp"));
        // Escaping would double both 0xff bytes and put six bytes on the wire, so the comparison
        // at the peer's end would fail.
        ASSERT_TRUE(WriteDevice(device, Bytes({0xff, 0, 0xff, 'a'})));
        EXPECT_EQ(heard.get_future().get(), Bytes({0xff, 0, 0xff, 'a'}));
        EXPECT_EQ(ReadDevice(device, 4), Bytes({0xff, 0xfd, 0x2c, 'x'}));
        DeviceControlBlock block;
        block.BaudRate = 57600;
        EXPECT_TRUE(device.SetState(block));  // kept, read back as written
        DeviceControlBlock back;
        ASSERT_TRUE(device.GetState(back));
        EXPECT_EQ(back, block);
        // Raw TCP has no way to carry a break, yet the call succeeds, so a program that sends one
        // keeps working.
        EXPECT_TRUE(device.Escape(SETBREAK));
    }
    {
        // Refuses the option outright: no need to wait.
        ScriptedPeer* self = nullptr;
        ScriptedPeer refusing([&](int s) {
            self->ReadSome(s, 5000);
            self->SendAll(s, Bytes({kIac, 254, 44}));
            self->ReadSome(s, 5000);
        });
        self = &refusing;
        // With five seconds to wait and a limit of two below, only the refusal itself can have
        // ended Open in time.
        SetRemotePortTimeout(5000);
        SerialDevice device;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(device.Open(refusing.Address()));
        EXPECT_EQ(GetLastError(), ERROR_BAD_NET_RESP);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

TEST_F(SerialRemote, Ser2netCarriesDataAndLineSettings) {
    Ser2net server;
    ASSERT_TRUE(server.Start()) << server.Log();
    LinkRemote(ports_.DosDevices(), 9, server.Address());
    SerialDevice device;
    ASSERT_TRUE(device.Open("\\\\.\\COM9")) << GetLastError();
    EXPECT_EQ(device.Path(), server.Address());
    // Opening changed nothing; the line reads back as ser2net has it.
    DeviceControlBlock block;
    ASSERT_TRUE(device.GetState(block));
    EXPECT_EQ(block.ByteSize, 8);
    EXPECT_EQ(block.Parity, NOPARITY);
    EXPECT_EQ(block.StopBits, ONESTOPBIT);

    // A second client is turned away, as a local port held by another program is.
    SerialDevice second;
    EXPECT_FALSE(second.Open(server.Address()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    std::string all;
    // Every byte value once, then 64 more of 0xff: 320 bytes of data. The session doubles each of
    // the 65 bytes of 0xff, so 385 bytes cross the connection each way, and a lost or extra escape
    // shows as a difference.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    all += std::string(64, '\xff');
    ASSERT_TRUE(server.Far().Write(all));
    EXPECT_EQ(ReadDevice(device, all.size()), all);
    ASSERT_TRUE(WriteDevice(device, all));
    EXPECT_EQ(server.Far().Read(all.size()), all);

    block.BaudRate = 115200;
    block.StopBits = TWOSTOPBITS;
    block.ByteSize = 7;
    block.Parity = ODDPARITY;
    ASSERT_TRUE(device.SetState(block));
    // SetState does not wait for the answers; it reads back as written meanwhile.
    DeviceControlBlock back;
    ASSERT_TRUE(device.GetState(back));
    EXPECT_EQ(back, block);
    // Only speed and stop bits are looked for on the pty. A Linux pty stays at 8 bits without
    // parity whatever is set, so those two are checked through GetState alone.
    EXPECT_TRUE(Eventually([&] {
        const termios2 t = FarLine(server);
        return t.c_ospeed == 115200u && (t.c_cflag & CSTOPB);
    }));
    // Read again because the server's answers may have come in by now; they must agree with what
    // was set.
    ASSERT_TRUE(device.GetState(back));
    EXPECT_EQ(back.BaudRate, 115200u);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS);
    EXPECT_EQ(back.ByteSize, 7);
    EXPECT_EQ(back.Parity, ODDPARITY);

    block.BaudRate = 1234567;  // any rate the server's driver takes
    block.Flags |= dcbOutxCtsFlow;
    // Hardware flow control takes both halves: CTS holding back output, and RTS as a handshake for
    // input. RTS control is a field of several bits, so it is replaced through WithRtsControl and
    // not just or-ed in.
    block.Flags = WithRtsControl(block.Flags, RTS_CONTROL_HANDSHAKE);
    ASSERT_TRUE(device.SetState(block));
    EXPECT_TRUE(Eventually([&] { return (FarLine(server).c_cflag & CRTSCTS) != 0; }));
    // Once the answer came, the rate reads back as the server's driver made it.
    EXPECT_TRUE(Eventually(
        [&] { return device.GetState(back) && back.BaudRate == FarLine(server).c_ospeed; }));
    block.Flags &= ~dcbOutxCtsFlow;
    block.Flags = WithRtsControl(block.Flags, RTS_CONTROL_ENABLE);
    ASSERT_TRUE(device.SetState(block));
    EXPECT_TRUE(Eventually([&] { return (FarLine(server).c_cflag & CRTSCTS) == 0; }));
    EXPECT_TRUE(device.Close());
}

TEST_F(SerialRemote, AKilledServerIsAHangUpReportedOnceWithoutSpinning) {
    Ser2net server;
    ASSERT_TRUE(server.Start()) << server.Log();
    SerialDevice device;
    ASSERT_TRUE(device.Open(server.Address()));
    ASSERT_TRUE(device.SetMask(EV_RXCHAR | EV_CTS));
    ASSERT_TRUE(server.Far().Write("last words"));
    DWORD events = 0;
    ASSERT_TRUE(device.WaitEvent(events));
    EXPECT_EQ(events, EV_RXCHAR);
    // Takes all that came, so the next wait cannot end because of these old bytes.
    EXPECT_EQ(ReadDevice(device, 10), "last words");

    auto firstWait = std::async(std::launch::async, [&] {
        DWORD e = 0;
        const bool ok = device.WaitEvent(e);
        // The last error belongs to the thread, so it has to be picked up here, in the thread that
        // waited.
        return std::make_pair(ok, GetLastError());
    });
    server.Kill();
    // Bytes or the end first, then the hang-up.
    auto [ok, error] = firstWait.get();
    // The wait may end in two ways. If it failed, it has already reported the hang-up. If it
    // returned an event, the read finds the end of the connection and the next wait reports the
    // hang-up.
    if (ok) {
        DWORD n = 0;
        char c;
        EXPECT_FALSE(device.Read(&c, 1, n));
        EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
        DWORD e = 0;
        ok = device.WaitEvent(e);
        error = GetLastError();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, ERROR_DEVICE_NOT_CONNECTED);
    DWORD written = 0;
    EXPECT_FALSE(device.Write("x", 1, written));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);

    // Later waits end only by SetMask or Close, and burn no time meanwhile.
    rusage before{};
    // RUSAGE_SELF covers all threads of the process, and so the one that waits below.
    getrusage(RUSAGE_SELF, &before);
    auto laterWait = std::async(std::launch::async, [&] {
        DWORD e = 0;
        return device.WaitEvent(e);
    });
    // Still waiting after 300 ms: the hang-up was reported once and is not given again to each new
    // wait.
    EXPECT_EQ(laterWait.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // User and system time in seconds. The microsecond part may be negative and still adds up:
    // from 1.9 s to 2.1 s is 1 - 0.8 = 0.2. A wait that spins would use about 0.3 s here, well
    // over the limit.
    const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                       (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                       1e-6 * ((after.ru_utime.tv_usec - before.ru_utime.tv_usec) +
                               (after.ru_stime.tv_usec - before.ru_stime.tv_usec));
    EXPECT_LT(cpu, 0.1);
    ASSERT_TRUE(device.SetMask(EV_RXCHAR));
    // Changing the mask ends a pending wait with success, even though the connection is gone.
    EXPECT_TRUE(laterWait.get());
    EXPECT_TRUE(device.Close());

    // The server comes back: the port opens again.
    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_TRUE(device.Open(server.Address())) << GetLastError();
    ASSERT_TRUE(server.Far().Write("again"));
    EXPECT_EQ(ReadDevice(device, 5), "again");
}

TEST_F(SerialRemote, ModemAndLineNotificationsAreEventsAndStatus) {
    ScriptedPeer* self = nullptr;
    // Holds the script back until the mask is set, so that the notifications do not arrive while
    // the device is still opening.
    std::promise<void> go;
    auto goFuture = go.get_future();
    ScriptedPeer peer(Agreeing(self, [&](int s) {
        goFuture.wait();
        // 0x31 is CTS (0x10) and DSR (0x20) up, with the change flag for CTS only (0x01); DSR must
        // still give its event because its state differs from before. In message 106, 0x10 is a
        // break. The letters around them show that data passes in between.
        self->SendAll(
            s, "a" + rfc2217::ComPortMessage(107, 0x31) + "b" + rfc2217::ComPortMessage(106, 0x10));
        while (!self->Stopping()) self->ReadSome(s, 50);
    }));
    self = &peer;
    SerialDevice device;
    ASSERT_TRUE(device.Open(peer.Address())) << GetLastError();
    // Data events are not asked for: the wait still reads the notifications.
    ASSERT_TRUE(device.SetMask(EV_CTS | EV_DSR | EV_BREAK | EV_ERR));
    go.set_value();
    DWORD seen = 0;
    // The two notifications may be seen in one wait or spread over several, so the events are
    // gathered until all three are there, in at most four waits.
    for (int i = 0; i < 4 && seen != (EV_CTS | EV_DSR | EV_BREAK); ++i) {
        DWORD events = 0;
        ASSERT_TRUE(device.WaitEvent(events));
        seen |= events;
    }
    EXPECT_EQ(seen, EV_CTS | EV_DSR | EV_BREAK);
    DWORD status = 0;
    ASSERT_TRUE(device.GetModemStatus(status));
    EXPECT_EQ(status, MS_CTS_ON | MS_DSR_ON);
    DWORD errors = 0;
    CommStatus counts;
    ASSERT_TRUE(device.ClearError(errors, counts));
    EXPECT_EQ(errors, CE_BREAK);
    // Only the two letters count as received data; the notifications between them take no room in
    // the queue.
    EXPECT_EQ(counts.InQueue, 2u);
    EXPECT_EQ(ReadDevice(device, 2), "ab");
    peer.Stop();
}

TEST_F(SerialRemote, ABrokenPeerEndsTheConnectionWithAClearMessage) {
    const std::string faults[] = {
        Bytes({kIac, 250, 44, 107, 0x10, kIac, 251}),          // subnegotiation cut by a command
        Bytes({kIac, 250, 44, 101}) + std::string(1000, 'z'),  // never ends
        rfc2217::ComPortMessage(107, std::string(2, '\x10')),  // wrong size
    };
    for (const std::string& fault : faults) {
        ScriptedPeer* self = nullptr;
        std::promise<void> go;
        auto goFuture = go.get_future();
        ScriptedPeer peer(Agreeing(self, [&](int s) {
            goFuture.wait();
            // The data before the fault must still be delivered and nothing after it, so "ok" is
            // all that may be read.
            self->SendAll(s, "ok" + fault + "never");
            while (!self->Stopping()) self->ReadSome(s, 50);
        }));
        self = &peer;
        SerialDevice device;
        ASSERT_TRUE(device.Open(peer.Address())) << GetLastError();
        ASSERT_TRUE(device.SetMask(EV_RXCHAR));
        go.set_value();
        testing::internal::CaptureStderr();
        std::string got;
        DWORD events = 0;
        bool ok;
        while ((ok = device.WaitEvent(events))) got += ReadDevice(device, 2, 100);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(GetLastError(), ERROR_UNEXP_NET_ERR);
        EXPECT_EQ(got, "ok");
        // The message has to name the address, so that the user can tell which of several ports
        // failed.
        EXPECT_NE(said.find(peer.Address()), std::string::npos) << said;
        EXPECT_NE(said.find("subnegotiation"), std::string::npos) << said;
        peer.Stop();
    }
}

TEST_F(SerialRemote, AServerThatAsksWithoutReadingTheAnswersIsCutOff) {
    ScriptedPeer* self = nullptr;
    std::promise<void> go;
    auto goFuture = go.get_future();
    ScriptedPeer peer(Agreeing(self, [&](int s) {
        const int small = 4096;
        // A small receive buffer makes the unread answers back up to the client sooner.
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        goFuture.wait();
        std::string asks;
        // Each request of three bytes calls for a refusal of three bytes. One pass is 65536 * 3 =
        // 196608 bytes, so 64 passes would bring 12 MiB of answers that this peer does not read
        // while it sends.
        for (int i = 0; i < 65536; ++i) asks += Bytes({kIac, 253, 99});  // DO an unknown option
        for (int i = 0; i < 64 && !self->Stopping(); ++i) self->SendAll(s, asks);  // 12 MiB
        while (!self->Stopping()) self->ReadSome(s, 50);
    }));
    self = &peer;
    SerialDevice device;
    ASSERT_TRUE(device.Open(peer.Address())) << GetLastError();
    ASSERT_TRUE(device.SetMask(EV_RXCHAR));
    go.set_value();
    testing::internal::CaptureStderr();
    DWORD events = 0;
    while (device.WaitEvent(events)) ReadDevice(device, 1, 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(GetLastError(), ERROR_UNEXP_NET_ERR);
    EXPECT_NE(said.find("does not take the answers"), std::string::npos) << said;
    DWORD errors = 0;
    CommStatus counts;
    ASSERT_TRUE(device.ClearError(errors, counts));
    // The unsent answers stay within 64 KiB even though far more were asked for, and the queue can
    // still be asked about after the connection was ended.
    EXPECT_LE(counts.OutQueue, 64u * 1024);
    peer.Stop();
}

TEST_F(SerialRemote, AnswersTheSocketHoldsUnreadCountAgainstTheLimit) {
    // 300 KB of answers: the system's send buffer takes them all, so nothing waits in the
    // backend itself; the server's side acknowledges only what its receive buffer holds.
    ScriptedPeer* self = nullptr;
    std::promise<void> go;
    auto goFuture = go.get_future();
    ScriptedPeer peer(Agreeing(self, [&](int s) {
        goFuture.wait();
        std::string asks;
        // Unlike the test before, the receive buffer keeps its normal size and the script only
        // sleeps afterwards, so none of the 100000 * 3 = 300000 bytes of answers is ever read.
        for (int i = 0; i < 100000; ++i) asks += Bytes({kIac, 253, 99});
        self->SendAll(s, asks);
        while (!self->Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }));
    self = &peer;
    SerialDevice device;
    ASSERT_TRUE(device.Open(peer.Address())) << GetLastError();
    ASSERT_TRUE(device.SetMask(EV_RXCHAR));
    go.set_value();
    testing::internal::CaptureStderr();
    DWORD events = 0;
    while (device.WaitEvent(events)) ReadDevice(device, 1, 1);
    const std::string said = testing::internal::GetCapturedStderr();
    // Not the hang-up that the connection's timeout gives half a minute later.
    EXPECT_EQ(GetLastError(), ERROR_UNEXP_NET_ERR);
    EXPECT_NE(said.find("does not take the answers"), std::string::npos) << said;
    peer.Stop();
}

TEST_F(SerialRemote, EndlessCommandsNeitherHoldTheDataNorGrowMemory) {
    ScriptedPeer* self = nullptr;
    ScriptedPeer peer(Agreeing(self, [&](int s) {
        std::string nops;
        // 65536 NOP commands of two bytes make 128 KiB a pass. They carry no data and need no
        // answer, so neither queue has a reason to grow.
        for (int i = 0; i < 65536; ++i) nops += Bytes({kIac, 241});
        for (int i = 0; i < 128 && !self->Stopping(); ++i) self->SendAll(s, nops);  // 16 MiB
        self->SendAll(s, "data");
        while (!self->Stopping()) self->ReadSome(s, 50);
    }));
    self = &peer;
    SerialDevice device;
    ASSERT_TRUE(device.Open(peer.Address())) << GetLastError();
    ASSERT_TRUE(device.SetMask(EV_RXCHAR));
    std::string got;
    DWORD events = 0;
    DWORD largest = 0;
    // A wait may end with nothing to read while commands are being taken out, so the loop goes on
    // until the four bytes are there or a wait fails.
    while (got.size() < 4 && device.WaitEvent(events)) {
        got += ReadDevice(device, 4 - got.size(), 10);
        DWORD errors = 0;
        CommStatus counts;
        device.ClearError(errors, counts);
        // Both queues are sampled on each round, since a look at the end would miss a peak in
        // between. Keeping the 16 MiB of commands would go far past the 256 KiB allowed below.
        largest = std::max(largest, counts.InQueue + counts.OutQueue);
    }
    EXPECT_EQ(got, "data");
    EXPECT_LE(largest, 256u * 1024);
    peer.Stop();
}

}  // namespace
}  // namespace velmora
