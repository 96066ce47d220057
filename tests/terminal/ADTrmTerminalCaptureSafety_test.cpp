// The capture file is never written through a link, into a FIFO or into a file another
// user planted, a new one is its owner's alone, and a full disk or a file-size limit
// stops it with a reason instead of losing the rest in silence or killing the program
// (symbolic links, FIFOs, owners, modes and limits as Linux has them).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "support/FileSizeLimit.h"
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

// A file another user owns receives nothing, whatever its mode; a file of the user's
// own that others may write to is used only once the user has confirmed it, and the
// confirmation goes with the name it was given for.
TEST_F(TerminalCaptureSafety, AnotherUsersFileGetsNothingAndASharedOneOnlyOnceConfirmed) {
    struct Case {
        const char* name;
        bool othersFile;
        const char* reason;
    };
    const Case cases[] = {
        {"planted.cap", true, "belongs to another user"},
        {"shared.cap", false, "Other users may write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.name, "before|");
        ASSERT_EQ(chmod((dir_ / c.name).c_str(), 0666), 0);
        if (c.othersFile && chown((dir_ / c.name).c_str(), 65534, 65534) != 0) {
            ADD_FAILURE() << "no other user to give the file to (needs root)";
            continue;
        }
        term_.SetCapture(cmOff);
        term_.SetCaptureFile(c.name);
        for (TAdCaptureMode mode : {cmAppend, cmOn}) {
            term_.SetCapture(cmOff);
            try {
                term_.SetCapture(mode);
                ADD_FAILURE() << "opened";
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.ErrorCode, 5);
                EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
            }
            Show("password: hunter2");
        }
        EXPECT_EQ(FileText(c.name), "before|");  // neither written nor emptied
        term_.SetCapture(cmOff);
        term_.SetCaptureSharedConfirmed(true);
        if (c.othersFile) {
            EXPECT_THROW(term_.SetCapture(cmAppend), EInOutError);
        } else {
            term_.SetCapture(cmAppend);
            Show("confirmed");
            EXPECT_EQ(FileText(c.name), "before|confirmed");
            // Another name needs its own confirmation.
            term_.SetCapture(cmOff);
            WriteFile("other.cap", "x");
            ASSERT_EQ(chmod((dir_ / "other.cap").c_str(), 0666), 0);
            term_.SetCaptureFile("other.cap");
            EXPECT_THROW(term_.SetCapture(cmAppend), EInOutError);
        }
    }
}

// The file may grow to 64 KiB only: the capture keeps what fitted, stops, and says so
// once; the terminal shows everything and the program lives on (SIGXFSZ, by default,
// would have killed it).
TEST_F(TerminalCaptureSafety, AWriteThatFailsStopsTheCaptureWithItsReason) {
    constexpr std::size_t kLimit = 64 * 1024;
    std::string stream;
    for (int i = 0; stream.size() < 3 * kLimit; ++i) stream += "line " + std::to_string(i) + "\r\n";
    const auto outcome = test::RunWithFileSizeLimit(kLimit, [&] {
        std::vector<std::string> told;
        term_.OnCaptureStopped = [&](TComponent*, const std::string& why) { told.push_back(why); };
        term_.SetCaptureFile("limited.cap");
        term_.SetCapture(cmOn);
        for (std::size_t at = 0; at < stream.size(); at += 4096) Show(stream.substr(at, 4096));
        Show("the end");
        if (term_.Capture() != cmOff) return 1;
        if (told.size() != 1) return 2;
        if (told[0].find("exceeds the limit") == std::string::npos ||
            told[0].find("limited.cap") == std::string::npos)
            return 3;
        if (ScreenRow(24) != "the end") return 4;
        return 0;
    });
    EXPECT_EQ(outcome.status, 0) << outcome.why;
    const std::string kept = FileText("limited.cap");
    EXPECT_EQ(kept.size(), kLimit);
    EXPECT_EQ(kept, stream.substr(0, kept.size()));
}

}  // namespace
}  // namespace velmora
