// The capture file is never written through a link or into a FIFO, and a new one is
// its owner's alone (symbolic links, FIFOs and modes as Linux has them).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Exceptions.h"
#include "terminal/TerminalControlSupport.h"

namespace velmora {
namespace {

using test::TerminalFixture;

class TerminalCaptureSafety : public test::CaptureFixture {};

TEST_F(TerminalCaptureSafety, NeverWritesThroughALinkOrIntoAFifoAndKeepsNewFilesPrivate) {
    WriteFile("victim", "precious");
    std::filesystem::create_symlink(dir_ / "victim", dir_ / "link.cap");
    std::filesystem::create_symlink("/dev/null", dir_ / "null.cap");
    ASSERT_EQ(mkfifo((dir_ / "fifo.cap").c_str(), 0600), 0);
    std::filesystem::create_directory(dir_ / "dir.cap");
    for (const char* name : {"link.cap", "null.cap", "fifo.cap", "dir.cap"}) {
        for (TAdCaptureMode mode : {cmOn, cmAppend}) {
            term_.SetCapture(cmOff);
            term_.SetCaptureFile(name);
            try {
                term_.SetCapture(mode);  // a FIFO without a reader must not block here
                ADD_FAILURE() << name << " was opened";
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.ErrorCode, 5) << name;
                EXPECT_NE(e.Message().find("not a regular file"), std::string::npos) << e.Message();
            }
            Show("secret");
        }
    }
    EXPECT_EQ(FileText("victim"), "precious");

    term_.SetCapture(cmOff);
    const mode_t saved = umask(0);
    term_.SetCaptureFile("new.cap");
    term_.SetCapture(cmOn);
    umask(saved);
    struct stat st {};
    ASSERT_EQ(stat((dir_ / "new.cap").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace velmora
