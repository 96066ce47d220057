// Opening the com port on what is not a usable port: each cause is named, with the
// path, instead of all of them reading as "already open".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <typeinfo>

#include "comm/AdExcept.h"
#include "platform/Exceptions.h"
#include "support/Unprivileged.h"
#include "tests/comm/ComPortFixture.h"

namespace velmora {
namespace {

using test::ComPortFixture;

// Makes the component open things it must refuse and checks both the exception and what remains
// afterwards. One test repoints COM9 at a series of unsuitable targets and expects one error class
// with the target's path in the text. The other takes the permissions off a pseudo-terminal's node
// and opens it through RunUnprivileged, since root would pass the mode bits.
class ComPortOpenErrorTest : public ComPortFixture {
  protected:
    ComPortOpenErrorTest() { port_.SetAutoOpen(false); }

    // Points COM9 at target.
    void LinkCom9(const std::string& target) {
        const std::string link = ports_.DosDevices() + "/com9";
        // symlink fails on an existing name, so the old link goes first; com9 must therefore exist
        // on entry. A failed ASSERT here leaves this helper but not the calling test.
        ASSERT_EQ(unlink(link.c_str()), 0);
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    }

    test::InstrumentedComPort port_{nullptr};
};

TEST_F(ComPortOpenErrorTest, WhatIsNoSerialDeviceIsABadIdNamingThePath) {
    const std::string home = ports_.ConfigHome();
    const std::string file = home + "/notes.txt";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the open attempts. Reading it back at the end shows that a refused open neither truncated
    // nor overwrote it.
    std::ofstream(file) << "keep me";
    const std::string fifo = home + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string ptmxLink = home + "/ptmx";
    ASSERT_EQ(symlink("/dev/ptmx", ptmxLink.c_str()), 0);

    port_.SetComNumber(9);
    for (const std::string& target :
         {file, fifo, home, std::string("/dev/null"), std::string("/dev/zero"), ptmxLink}) {
        LinkCom9(target);
        try {
            port_.SetOpen(true);
            ADD_FAILURE() << target << " opened";
        } catch (const EBadId& e) {
            EXPECT_EQ(e.ErrorCode, errBadId) << target;
            // For ptmxLink the path looked for is the link in the home directory, not /dev/ptmx
            // behind it.
            EXPECT_NE(e.Message().find(target), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find("is not a serial device"), std::string::npos) << e.Message();
        } catch (const std::exception& e) {
            ADD_FAILURE() << target << ": " << typeid(e).name() << " " << e.what();
        }
        ExpectNothingLeft(port_);
    }
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
}

TEST_F(ComPortOpenErrorTest, APortTheUserMayNotOpenIsAccessDeniedNotAlreadyOpen) {
    test::VirtualSerialPort& com4 = ports_.Add(4);
    ASSERT_EQ(chmod(com4.SlavePath().c_str(), 0600), 0);
    // The user must be able to follow the COM link to the node.
    for (std::filesystem::path dir = ports_.DosDevices(); dir.string().size() > 5;
         dir = dir.parent_path())
        chmod(dir.c_str(), 0755);
    port_.SetComNumber(4);

    // The lambda reports by number: 0 is the expected refusal, 1 means the port opened, 2 a wrong
    // code or text, 3 another exception.
    const auto outcome = test::RunUnprivileged([&] {
        try {
            port_.SetOpen(true);
            return 1;
        } catch (const EInOutError& e) {
            const bool named = e.Message().find(com4.SlavePath()) != std::string::npos &&
                               e.Message().find("File access denied") == 0;
            return e.ErrorCode == 5 && named ? 0 : 2;
        } catch (...) {
            return 3;
        }
    });
    if (!outcome.ran) GTEST_SKIP() << outcome.why;
    EXPECT_EQ(outcome.status, 0) << outcome.why;
}

}  // namespace
}  // namespace velmora
