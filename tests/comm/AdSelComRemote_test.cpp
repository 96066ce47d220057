// The port selection dialog's probe of a remote port (remote ports are Linux only
// so far, and the port is named by a symbolic link).
#include <gtest/gtest.h>
#include <unistd.h>

#include "comm/AdSelCom.h"
#include "support/VirtualSerialPort.h"

namespace velmora {
namespace {

class SelectRemotePortTest : public testing::Test {
  protected:
    ~SelectRemotePortTest() override { ProbeWithDispatcher = true; }
    test::VirtualSerialPorts ports_;
};

TEST_F(SelectRemotePortTest, RemotePortIsListedWithoutConnecting) {
    // 192.0.2.1 (TEST-NET-1) never answers: a probe that connected would wait out
    // the connect time-out (or fail at once without a network) and report the port
    // absent.
    const std::string link = ports_.DosDevices() + "/com12";
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink("rfc2217://192.0.2.1:3001", link.c_str()), 0);
    for (const bool viaDispatcher : {true, false}) {
        ProbeWithDispatcher = viaDispatcher;
        EXPECT_TRUE(IsPortAvailable(12)) << "dispatcher " << viaDispatcher;
    }
}

}  // namespace
}  // namespace velmora
