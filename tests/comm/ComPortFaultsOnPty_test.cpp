// A com port closed and reopened over and over while the far end of its
// pseudo-terminal keeps sending: the test drives the pty master itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/comm/ComPortFixture.h"
#include "tests/comm/DispatcherProbe.h"

namespace velmora::test {
namespace {

class ComPortFaultsOnPty : public ComPortFixture {
  protected:
    ComPortFaultsOnPty() {
        port.SetComNumber(3);
        port.SetAutoOpen(false);
        port.SetBaud(9600);
    }
    InstrumentedComPort port;
};

// The same on a pseudo-terminal whose far end keeps sending, so that closes land
// inside notifications at every point of the dispatch pass: every marker written
// right after a reopen arrives, in order.
TEST_F(ComPortFaultsOnPty, MarkersWrittenRightAfterReopensAllArriveWhileTheFarEndSends) {
    port.SetOnTriggerAvail([](TComponent*, std::uint16_t) {});
    port.SetOpen(true);
    const int master = com3_.MasterFd();
    std::atomic<bool> stop{false};
    std::string received;
    // One thread owns the master: it sends and reads, so nothing the port sent is
    // read by anyone else.
    std::thread farEnd([&] {
        char buffer[4096];
        for (int pass = 0;; ++pass) {
            pollfd p{master, static_cast<short>(stop ? POLLIN : POLLIN | POLLOUT), 0};
            if (::poll(&p, 1, stop ? 200 : 5) <= 0 && stop) break;
            if (p.revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
                // Between a close and the next open the master reads EIO.
                if (n <= 0 && stop) break;
            }
            if ((p.revents & POLLOUT) && pass % 4 == 0)
                (void)!::write(master, "incoming data\r\n", 15);
        }
    });
    std::string expected;
    for (int round = 0; round < 40; ++round) {
        const std::string marker = "<M" + std::to_string(round) + ">";
        expected += marker;
        port.SetOpen(false);
        port.SetOpen(true);
        port.SendString(marker);
        WaitFor([] { return false; }, round % 7);
    }
    port.SetOpen(false);  // drains what is queued
    stop = true;
    farEnd.join();
    EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace velmora::test
