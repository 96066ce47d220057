// Remote ports and the user-interface thread: how long opening a remote port and
// changing its line hold the thread that owns the com port, measured with a probe of
// its message loop, and how many bytes a server that misbehaves gets delivered.
//
// The probe: a thread posts a time-stamped message to a window of the owner thread
// every 2 ms; the owner handles its messages between the steps of a scenario, and the
// longest time a probe message waited is the longest the loop was held. Scenarios,
// one line each:
//   hold_connect_ser2net_ms       opening (and closing) a port served by ser2net, x3
//   hold_line_ser2net_stream_ms   10 line changes through ser2net while the board streams
//   hold_line_hostile_stream_ms   10 line changes behind a hostile server's backlog
//   hold_connect_silent_ms        opening a port whose server accepts and never speaks
//   delivered_send_and_close      bytes delivered of 1 MiB sent before an orderly close,
//                                 counted when the loss is told
//   delivered_stream_line_changes the same for a stream during the line changes, ended
//                                 in order afterwards
//
// Usage: bench_remote_hold   (needs /usr/sbin/ser2net)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "comm/AdPort.h"
#include "platform/Application.h"
#include "platform/Messages.h"
#include "platform/SerialRfc2217.h"
#include "support/HostileServer.h"
#include "support/RemotePorts.h"
#include "support/VirtualSerialPort.h"

namespace {

using namespace velmora;
using namespace velmora::test;
using Clock = std::chrono::steady_clock;

constexpr UINT kProbe = 0x0400 + 17;
constexpr int kCom = 9;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Posts to the owner's window every 2 ms; the window records the longest wait.
class LoopProbe {
  public:
    LoopProbe() {
        RegisterWindowClass("RemoteHoldProbe");
        window_ = CreateWindow("RemoteHoldProbe", [this](HWND, UINT msg, WPARAM w, LPARAM) {
            if (msg == kProbe) {
                const auto sent = Clock::time_point(Clock::duration(static_cast<long long>(w)));
                const double waited = Ms(Clock::now() - sent);
                if (waited > longest_) longest_ = waited;
            }
            return LRESULT{0};
        });
        thread_ = std::thread([this] {
            while (!stop_) {
                PostMessage(window_, kProbe,
                            static_cast<WPARAM>(Clock::now().time_since_epoch().count()), 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~LoopProbe() {
        stop_ = true;
        thread_.join();
        DestroyWindow(window_);
    }
    // Starts a scenario: what waited before counts no more.
    void Reset() {
        Pump(20);
        longest_ = 0;
    }
    double Longest() {
        Pump(20);
        return longest_;
    }
    // The owner's loop, for ms.
    static void Pump(int ms) {
        PumpMessagesUntil([] { return false; }, static_cast<DWORD>(ms));
    }

  private:
    HWND window_ = 0;
    double longest_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Port {
    Port() {
        port.SetComNumber(kCom);
        port.SetAutoOpen(false);
        port.SetInSize(65535);
        port.SetOnTriggerAvail([this](TComponent*, std::uint16_t count) {
            std::string bytes(count, '\0');
            const int n = port.ActiveDispatcher()->ReceiveBytes(bytes.data(), count);
            if (n > 0) received += static_cast<std::size_t>(n);
        });
        port.SetOnDeviceLost([this](TComponent*, std::uint32_t) {
            if (!lost) atLoss = received;
            lost = true;
        });
    }
    TApdComPort port{nullptr};
    std::size_t received = 0;
    std::size_t atLoss = 0;
    bool lost = false;
};

bool PumpUntil(const std::function<bool()>& done, int ms) {
    return PumpMessagesUntil(done, static_cast<DWORD>(ms)) || done();
}

// What had arrived when the loss was told; when it never was, what arrived at all.
void Report(const char* name, const Port& p, std::size_t sent) {
    if (p.lost)
        std::printf("%s: %zu of %zu before the loss was told\n", name, p.atLoss, sent);
    else
        std::printf("%s: %zu of %zu, the loss never told (20 s)\n", name, p.received, sent);
}

void LineChanges(TApdComPort& port) {
    const std::int32_t bauds[] = {19200, 38400, 57600, 115200, 9600};
    for (int i = 0; i < 10; ++i) {
        port.SetBaud(bauds[i % 5]);
        LoopProbe::Pump(30);
    }
}

}  // namespace

int main() {
    auto backend = std::make_shared<HeadlessApplicationBackend>();
    Application().SetBackend(backend);
    VirtualSerialPorts ports;
    LoopProbe probe;

    {
        Ser2net server;
        if (!server.Start()) {
            std::fprintf(stderr, "ser2net did not start: %s\n", server.Log().c_str());
            return 1;
        }
        LinkRemote(ports.DosDevices(), kCom, server.Address());
        probe.Reset();
        for (int i = 0; i < 3; ++i) {
            Port p;
            p.port.SetOpen(true);
            PumpUntil([&] { return p.port.State() != cpsConnecting; }, 10000);
            LoopProbe::Pump(30);
            p.port.SetOpen(false);
            LoopProbe::Pump(30);
        }
        std::printf("hold_connect_ser2net_ms: %.1f\n", probe.Longest());

        Port p;
        p.port.SetOpen(true);
        std::atomic<bool> stop{false};
        std::thread board([&] {
            const std::string chunk(16384, 'b');
            while (!stop) server.Far().Write(chunk, 100);
        });
        PumpUntil([&] { return p.received > (1u << 20); }, 10000);
        probe.Reset();
        LineChanges(p.port);
        std::printf("hold_line_ser2net_stream_ms: %.1f\n", probe.Longest());
        stop = true;
        board.join();
        p.port.SetOpen(false);
    }
    {
        HostileServer server({HostileServer::Act::StreamAndAnswer});
        LinkRemote(ports.DosDevices(), kCom, server.Address());
        Port p;
        p.port.SetOpen(true);
        PumpUntil([&] { return p.received > (1u << 20); }, 10000);
        probe.Reset();
        LineChanges(p.port);
        std::printf("hold_line_hostile_stream_ms: %.1f\n", probe.Longest());
        server.EndStream();
        PumpUntil([&] { return p.lost; }, 20000);
        Report("delivered_stream_line_changes", p, server.DataSent());
        p.port.SetOpen(false);
    }
    {
        ScriptedPeer* self = nullptr;
        ScriptedPeer silent([&](int s) {
            while (!self->Stopping()) self->ReadSome(s, 50);
        });
        self = &silent;
        LinkRemote(ports.DosDevices(), kCom, silent.Address());
        Port p;
        // Expected: the server never agrees, and the failure is told after the time-out.
        bool failed = false;
        p.port.SetOnOpenFailed([&](TComponent*, std::exception_ptr) { failed = true; });
        probe.Reset();
        try {
            p.port.SetOpen(true);
            PumpUntil([&] { return p.port.State() != cpsConnecting; }, 10000);
        } catch (const std::exception&) {
            failed = true;
        }
        std::printf("hold_connect_silent_ms: %.1f%s\n", probe.Longest(),
                    failed ? "" : " (the open did not fail)");
        silent.Stop();
    }
    {
        constexpr std::size_t kTotal = 1u << 20;
        HostileServer server({HostileServer::Act::SendAndClose, kTotal});
        LinkRemote(ports.DosDevices(), kCom, server.Address());
        Port p;
        try {
            p.port.SetOpen(true);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "open: %s\n", e.what());
        }
        PumpUntil([&] { return p.lost; }, 20000);
        Report("delivered_send_and_close", p, kTotal);
        p.port.SetOpen(false);
    }
    return 0;
}
