// Received files: names the far end chooses made safe, never written over what is
// there (links included), created for the owner only, kept as partial on failure.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/transfer/TransferTestSupport.h"
#include "transfer/ReceivedFile.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The name is cut after the last slash or backslash, and a single drive letter with its colon is
// dropped: "D:fw.hex" gives "fw.hex", while the colon in "ab:c" becomes an underscore. Control
// characters are replaced too, and a name left empty or made only of dots becomes "received".
TEST(ReceivedFile, KeepsOnlyASafeBaseName) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.txt", "report.txt"},
        {"../../etc/passwd", "passwd"},
        {"/abs/path/x.bin", "x.bin"},
        {"C:\\Users\\me\\fw.hex", "fw.hex"},
        {"D:fw.hex", "fw.hex"},
        {"..", "received"},
        {".", "received"},
        {"dir/", "received"},
        {"", "received"},
        {"bad\x1b[2Jname\x07", "bad_[2Jname_"},
        {"ab:c*d?.txt", "ab_c_d_.txt"},
    };
    for (const auto& [given, kept] : cases) EXPECT_EQ(CleanReceivedName(given), kept) << given;
}

class ReceivedFileFolder : public testing::Test {
  protected:
    ReceivedFileFolder() {
        // mkdtemp fills in the X's in place, so the pattern has to be a modifiable string.
        std::string pattern = (fs::temp_directory_path() / "received-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
    }
    ~ReceivedFileFolder() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(ReceivedFileFolder, NeverWritesOverAFileOrThroughALink) {
    test::WriteWholeFile(folder_ / "data.bin", "precious");
    // The link's target does not exist. A check that follows links would find nothing there, and
    // an ordinary open for writing would then create the target.
    fs::create_symlink(folder_ / "target", folder_ / "link.bin");
    std::string error;

    EXPECT_FALSE(TReceivedFile::Create(folder_.string(), "data.bin", TExistingFile::Refuse, error));
    EXPECT_NE(error.find("exists already"), std::string::npos);
    EXPECT_FALSE(TReceivedFile::Create(folder_.string(), "link.bin", TExistingFile::Refuse, error));
    EXPECT_FALSE(fs::exists(folder_ / "target"));

    auto renamed =
        TReceivedFile::Create(folder_.string(), "data.bin", TExistingFile::NewName, error);
    ASSERT_TRUE(renamed) << error;
    // NewName adds a number after the whole name, extension included.
    EXPECT_EQ(renamed->Path(), (folder_ / "data.bin.1").string());
    ASSERT_TRUE(renamed->Write("new", 3));
    // The file is finished before its content and permissions are looked at.
    ASSERT_TRUE(renamed->Finish());
    EXPECT_EQ(test::ReadWholeFile(folder_ / "data.bin"), "precious");
    // The mask leaves just the permission bits, which must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(fs::status(folder_ / "data.bin.1").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ReceivedFileFolder, KeepsWhatCameOfAFailedFileUnderAPartialName) {
    std::string error;
    auto file = TReceivedFile::Create(folder_.string(), "fw.bin", TExistingFile::Refuse, error);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("half", 4));
    // Abandon returns the path where the data was kept, and the name first asked for is left free.
    EXPECT_EQ(file->Abandon(), (folder_ / "fw.bin.partial").string());
    EXPECT_EQ(test::ReadWholeFile(folder_ / "fw.bin.partial"), "half");
    EXPECT_FALSE(fs::exists(folder_ / "fw.bin"));

    // Nothing came: nothing is left behind.
    auto empty = TReceivedFile::Create(folder_.string(), "none.bin", TExistingFile::Refuse, error);
    ASSERT_TRUE(empty);
    // With no byte written there is no partial file to name, so the result is empty and the
    // created file is gone.
    EXPECT_EQ(empty->Abandon(), std::nullopt);
    EXPECT_FALSE(fs::exists(folder_ / "none.bin"));
}

}  // namespace
}  // namespace velmora
