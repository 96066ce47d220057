// Saving the scrollback: the file's bytes, its mode, a planted link and a full disk, as
// Linux has them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/FileSizeLimit.h"
#include "terminal/TerminalControlSupport.h"
#include "terminal/TerminalText.h"

namespace velmora {
namespace {

class Saving : public test::CaptureFixture {
  protected:
    Saving() {
        std::string text;
        for (int i = 1; i <= 150; ++i) text += "line " + std::to_string(i) + "\r\n";
        Show(text);
    }
};

TEST_F(Saving, SavedTextIsTheLinesInAPrivateFileAndALinkIsRefused) {
    EXPECT_EQ(term_.SaveText("saved.txt"), "");
    const std::string text = FileText("saved.txt");
    EXPECT_EQ(text, AllText(Buffer(), "\n"));
    EXPECT_EQ(text.substr(0, 14), "line 1\nline 2\n");
    struct stat st {};
    ASSERT_EQ(stat((dir_ / "saved.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    WriteFile("target", "keep");
    std::filesystem::create_symlink(dir_ / "target", dir_ / "planted.txt");
    EXPECT_NE(term_.SaveText("planted.txt").find("not a regular file"), std::string::npos);
    EXPECT_EQ(FileText("target"), "keep");

    // A disk that is full after 512 bytes: the save says so.
    const auto outcome = test::RunWithFileSizeLimit(512, [&] {
        const std::string why = term_.SaveText("full.txt");
        return why.rfind("Not all was saved: ", 0) == 0 ? 0 : 1;
    });
    EXPECT_EQ(outcome.status, 0) << outcome.why;
    EXPECT_EQ(FileText("full.txt").size(), 512u);  // what fitted stays
}

}  // namespace
}  // namespace velmora
