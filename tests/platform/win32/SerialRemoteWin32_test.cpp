// Remote ports on Windows (the Winsock half of the remote backend), against peers on
// the Linux side of Wine: pySerial's RFC 2217 server over a loop-back line, and plain
// TCP peers (tests/support/wine/wine-ports.py).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/SerialDevice.h"
#include "platform/SerialRfc2217.h"
#include "platform/SystemError.h"
#include "support/win32/WinePeers.h"
// After the project's headers (the system's define macros of their names).
#include <winsock2.h>

#include "platform/win32/Win32Api.h"

namespace velmora {
namespace {

using test::StartWinePeer;

std::string Address(const char* scheme, int port) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

// Every byte value, and a run of the byte the RFC 2217 stream escapes.
std::string AllBytes() {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    return all + std::string(64, '\xff');
}

// Zero-wait reads until count bytes came or five seconds passed.
std::string ReadFor(SerialDevice& device, std::size_t count) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        char buffer[512];
        DWORD n = 0;
        if (!device.Read(buffer, sizeof buffer, n)) break;
        got.append(buffer, n);
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
}

bool WriteAll(SerialDevice& device, const std::string& bytes) {
    DWORD written = 0;
    if (device.Write(bytes.data(), static_cast<DWORD>(bytes.size()), written)) return true;
    return GetLastError() == ERROR_IO_PENDING && device.WaitWriteDone(written);
}

// WaitEvent on another thread. A wait still pending after five seconds is ended with
// a new mask (and counts as not having seen anything), so a broken wake-up fails the
// test instead of hanging it.
struct WaitResult {
    bool finished = false;  // ended by itself within the time
    bool ok = false;
    DWORD events = 0;
    std::uint32_t error = 0;
};
WaitResult WaitWithin(SerialDevice& device, const std::function<void()>& meanwhile,
                      std::atomic<bool>* ended = nullptr) {
    auto wait = std::async(std::launch::async, [&device, ended] {
        WaitResult r;
        r.ok = device.WaitEvent(r.events);
        r.error = GetLastError();
        if (ended) *ended = true;
        return r;
    });
    meanwhile();
    if (wait.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        device.SetMask(device.Mask());
        wait.get();
        return WaitResult{};
    }
    WaitResult r = wait.get();
    r.finished = true;
    return r;
}

class SerialRemoteWin32 : public testing::Test {
  protected:
    SerialRemoteWin32() { SetRemotePortTimeout(5000); }
    ~SerialRemoteWin32() override { SetRemotePortTimeout(5000); }
};

TEST_F(SerialRemoteWin32, Rfc2217CarriesDataAndLineSettings) {
    SerialDevice device;
    ASSERT_TRUE(device.Open(Address("rfc2217", StartWinePeer("rfc2217")))) << GetLastError();
    DeviceControlBlock block;
    ASSERT_TRUE(device.GetState(block));
    block.BaudRate = 19200;
    block.ByteSize = 7;
    block.Parity = EVENPARITY;
    block.StopBits = TWOSTOPBITS;
    ASSERT_TRUE(device.SetState(block)) << GetLastError();
    DeviceControlBlock back;
    ASSERT_TRUE(device.GetState(back));
    EXPECT_EQ(back.BaudRate, 19200u);
    EXPECT_EQ(back.ByteSize, 7);
    EXPECT_EQ(back.Parity, EVENPARITY);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS);

    // The line loops back: what goes out arrives, and its arrival ends the event wait.
    ASSERT_TRUE(device.SetMask(EV_RXCHAR));
    const std::string all = AllBytes();
    const WaitResult r = WaitWithin(device, [&] { ASSERT_TRUE(WriteAll(device, all)); });
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.events, static_cast<DWORD>(EV_RXCHAR));
    EXPECT_EQ(ReadFor(device, all.size()), all);
    EXPECT_TRUE(device.Close());
}

TEST_F(SerialRemoteWin32, RawTcpCarriesEveryByteUnchanged) {
    SerialDevice device;
    ASSERT_TRUE(device.Open(Address("tcp", StartWinePeer("echo")))) << GetLastError();
    const std::string all = AllBytes();
    ASSERT_TRUE(WriteAll(device, all));
    EXPECT_EQ(ReadFor(device, all.size()), all);  // no escaping: 0xFF goes as it is
    EXPECT_TRUE(device.Close());
}

TEST_F(SerialRemoteWin32, ANewMaskOrACloseEndsAPendingWait) {
    SerialDevice device;
    ASSERT_TRUE(device.Open(Address("tcp", StartWinePeer("echo")))) << GetLastError();
    ASSERT_TRUE(device.SetMask(EV_RXCHAR));
    // The new mask may come before the other thread has begun to wait, which then
    // waits on: it is given again until the wait ends.
    std::atomic<bool> ended{false};
    WaitResult r = WaitWithin(
        device,
        [&] {
            for (int i = 0; i < 250 && !ended; ++i) {
                device.SetMask(EV_RXCHAR | EV_ERR);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        },
        &ended);
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.events, 0u);

    // A close before the wait begins fails it at once; one during it ends it.
    r = WaitWithin(device, [&] { device.Close(); });
    EXPECT_TRUE(r.finished);
    EXPECT_FALSE(r.ok);
}

TEST_F(SerialRemoteWin32, APeerThatClosesIsAHangUp) {
    SerialDevice device;
    ASSERT_TRUE(device.Open(Address("tcp", StartWinePeer("hangup")))) << GetLastError();
    ASSERT_TRUE(device.SetMask(EV_RXCHAR));
    ASSERT_TRUE(WriteAll(device, "x"));  // the peer closes on it
    // Whichever notices first, the reader or the event wait, says the device is gone.
    std::uint32_t error = ERROR_SUCCESS;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (error == ERROR_SUCCESS && std::chrono::steady_clock::now() < end) {
        const WaitResult r = WaitWithin(device, [] {});
        if (!r.finished) break;
        char buffer[16];
        DWORD n = 0;
        if (!r.ok)
            error = r.error;
        else if (!device.Read(buffer, sizeof buffer, n))
            error = GetLastError();
    }
    EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_DEVICE_NOT_CONNECTED));
    DWORD written = 0;
    EXPECT_FALSE(device.Write("y", 1, written));
    EXPECT_TRUE(device.Close());
}

// The user's registry names the remote port behind a COM number; the value is gone
// when the object goes.
class RemotePortValue {
  public:
    RemotePortValue(int comNumber, const std::string& text)
        : name_("COM" + std::to_string(comNumber)) {
        ::RegSetKeyValueA(HKEY_CURRENT_USER, kKey, name_.c_str(), REG_SZ, text.c_str(),
                          static_cast<::DWORD>(text.size() + 1));
    }
    ~RemotePortValue() { ::RegDeleteKeyValueA(HKEY_CURRENT_USER, kKey, name_.c_str()); }

  private:
    static constexpr const char* kKey = "Software\\Velmora\\RemotePorts";
    std::string name_;
};

TEST_F(SerialRemoteWin32, AComNumberCanStandForARemotePort) {
    const std::string address = Address("tcp", StartWinePeer("echo"));
    {
        RemotePortValue value(49, address);
        std::string path;
        ASSERT_TRUE(ResolveComPath(49, path));
        EXPECT_EQ(path, address);
        SerialDevice device;
        ASSERT_TRUE(device.Open("\\\\.\\COM49")) << GetLastError();
        EXPECT_EQ(device.Path(), address);
        ASSERT_TRUE(WriteAll(device, "ping"));
        EXPECT_EQ(ReadFor(device, 4), "ping");
        EXPECT_TRUE(device.Close());
    }
    // Text that is not an address never becomes a path to open.
    RemotePortValue notAnAddress(49, "C:\\windows\\win.ini");
    std::string path;
    ASSERT_TRUE(ResolveComPath(49, path));
    EXPECT_EQ(path, "\\\\.\\COM49");
}

TEST_F(SerialRemoteWin32, ConnectFailuresSayWhy) {
    // A port nobody listens on: one the system just handed out and took back.
    SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int size = sizeof a;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &size), 0);
    const int closed = ::ntohs(a.sin_port);
    ::closesocket(probe);

    const std::pair<std::string, std::uint32_t> cases[] = {
        {Address("rfc2217", closed), ERROR_CONNECTION_REFUSED},
        {Address("tcp", closed), ERROR_CONNECTION_REFUSED},
        {"rfc2217://no-such-host.invalid:2217", ERROR_BAD_NETPATH},
        {"rfc2217://127.0.0.1", ERROR_INVALID_NETNAME},
    };
    for (const auto& [address, error] : cases) {
        SerialDevice device;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(device.Open(address)) << address;
        EXPECT_EQ(GetLastError(), error) << address;
        EXPECT_FALSE(device.IsOpen());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << address;
    }
}

}  // namespace
}  // namespace velmora
