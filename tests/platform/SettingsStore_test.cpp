/*
 * Checks a settings store that keeps typed values under backslash-separated keys in one text file,
 * and the parser and formatter of that text. The fixture points XDG_CONFIG_HOME at a fresh
 * temporary folder before a store is built, so a test works on a file of its own. Tests write
 * through one store and look at the result through a second store, the raw bytes of the file or
 * the parser. The environment and the rename hook belong to the whole process, so TearDown puts
 * both back. The harder cases make the rename fail, hold the lock file, or fork programs that
 * write at once.
 */
#include "platform/SettingsStore.h"
#include "platform/SystemError.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A missing file gives an empty string rather than an
// error, so an equal "before" and "after" alone does not prove that the file exists.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so the file is flushed and closed at the end of the statement, before
// a store opens it.
void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Sorted because directory_iterator gives no fixed order and callers compare names by position.
std::vector<std::string> FolderContents(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A private XDG_CONFIG_HOME in a fresh temporary directory.
class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "velmora-settings-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so the template must be a
        // modifiable string and root_ is taken from it afterwards.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied before setenv below, which may invalidate the pointer getenv returned.
        if (old) oldXdg_ = old;
        // Kept apart from the text so that a variable set to nothing is restored as empty, not as
        // unset.
        hadXdg_ = old != nullptr;
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        // Where the store is expected to put its file. Neither the folder nor the file exists yet;
        // tests rely on that.
        file_ = root_ / "Velmora" / "registry";
    }
    // Runs after a failed ASSERT too, so a hook that a test left installed cannot make the writes
    // of later tests fail.
    void TearDown() override {
        SetSettingsRenameFunction(nullptr);
        if (hadXdg_)
            ::setenv("XDG_CONFIG_HOME", oldXdg_.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(root_);
    }

    fs::path root_, file_;
    std::string oldXdg_;
    bool hadXdg_ = false;
};

TEST_F(SettingsStoreTest, TheDefaultFileFollowsXdgConfigHome) {
    EXPECT_EQ(SettingsStore::DefaultPath(), file_);
    EXPECT_EQ(SettingsStore().Path(), file_);
    const char* home = std::getenv("HOME");
    // With HOME unset the expected base is the root folder, giving /.config/Velmora/registry.
    const fs::path fallback = fs::path(home ? home : "/") / ".config" / "Velmora" / "registry";
    // An empty value and a relative one both count as not set, so the path does not depend on the
    // current folder.
    for (const char* value : {"", "relative/dir"}) {
        ::setenv("XDG_CONFIG_HOME", value, 1);
        EXPECT_EQ(SettingsStore::DefaultPath(), fallback) << "XDG_CONFIG_HOME=" << value;
    }
}

TEST_F(SettingsStoreTest, ValuesOfAnyBytesRoundTripThroughTheFile) {
    // Built by appending, since a literal would end at the zero byte. Control bytes, quotes and
    // bytes above 0x7F are all in it.
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    // Mixes real line breaks with text that merely looks like an escape: the characters \x41 must
    // come back as four characters, not as "A", and the final backslash must not swallow the
    // closing quote in the file.
    const std::string awkward = "say \"hi\"\\n\nline two\\\r\n\t\\x41 end\\";
    {
        SettingsStore store;
        ASSERT_TRUE(store.OpenKey("Software\\Velmora\\Properties", true));
        store.WriteString("Com", "3");
        store.WriteString("every byte", everyByte);
        store.WriteString("awkward \"name\"\n", awkward);
        // An empty name is a value in its own right, separate from a missing one.
        store.WriteString("", "the default value");
        store.WriteInteger("Negative", -5);
        store.WriteInteger("Max", 0x7FFFFFFF);
    }
    SettingsStore store;
    ASSERT_TRUE(store.OpenKeyReadOnly("Software\\Velmora\\Properties"));
    EXPECT_EQ(store.ReadString("Com"), "3");
    EXPECT_EQ(store.ReadString("every byte"), everyByte);
    EXPECT_EQ(store.ReadString("awkward \"name\"\n"), awkward);
    EXPECT_EQ(store.ReadString(""), "the default value");
    EXPECT_EQ(store.ReadInteger("Negative"), -5);
    EXPECT_EQ(store.ReadInteger("Max"), 0x7FFFFFFF);
    EXPECT_EQ(store.GetValueType("Com"), SettingType::String);
    EXPECT_EQ(store.GetValueType("Negative"), SettingType::Number);
    EXPECT_EQ(store.GetValueType("Nothing"), SettingType::None);
    // The file stays readable text, one line per value.
    const std::string text = ReadFile(file_);
    // Com was written first, so it stands directly below the key's header; values keep the order
    // in which they were added.
    EXPECT_NE(text.find("[Software\\Velmora\\Properties]\n\"Com\"=\"3\"\n"), std::string::npos);
    // Numbers are stored as 32-bit two's complement in hex: -5 is 2^32 - 5 = 0xfffffffb.
    EXPECT_NE(text.find("\"Negative\"=dword:fffffffb\n"), std::string::npos);
    // Masked with perms::all and compared for equality, so a permission bit for the group or
    // others fails the test.
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsStoreTest, KeysAndValueNamesCompareWithoutCase) {
    {
        SettingsStore store;
        ASSERT_TRUE(store.OpenKey("Software\\Velmora\\", true));  // trailing backslash: same key
        ASSERT_TRUE(store.OpenKey("Software\\Velmora\\Properties", true));
        store.WriteString("Com", "7");
        store.WriteString("COM", "8");  // the same value, keeping its first spelling
    }
    SettingsStore store;
    EXPECT_TRUE(store.KeyExists("SOFTWARE"));  // parents exist
    EXPECT_FALSE(store.KeyExists("Software\\Other"));
    ASSERT_TRUE(store.OpenKeyReadOnly("software\\VELMORA\\properties\\"));
    EXPECT_EQ(store.ReadString("com"), "8");
    EXPECT_NE(ReadFile(file_).find("\"Com\"=\"8\""), std::string::npos);
    // The doubled backslash makes an empty key name between the two, which is an error rather than
    // a key that is not found.
    EXPECT_THROW(store.OpenKey("Software\\\\Velmora", true), ESettingsError);
}

TEST_F(SettingsStoreTest, ReadingTheWrongTypeOrAMissingValueFails) {
    SettingsStore store;
    ASSERT_TRUE(store.OpenKey("Software\\Velmora\\Properties", true));
    store.WriteInteger("Com", 3);
    store.WriteString("Text", "x");
    try {
        store.ReadString("Com");
        FAIL() << "a number read as a string";
    } catch (const ESettingsError& e) {
        // The message must name the value, so that a user can find the bad entry.
        EXPECT_NE(std::string(e.what()).find("'Com'"), std::string::npos) << e.what();
    }
    EXPECT_THROW(store.ReadInteger("Text"), ESettingsError);
    EXPECT_THROW(store.ReadString("Missing"), ESettingsError);
    EXPECT_THROW(store.ReadInteger("Missing"), ESettingsError);
    // The result tells whether there was something to delete: the first call finds the value
    // despite the other spelling, the second finds nothing.
    EXPECT_TRUE(store.DeleteValue("com"));
    EXPECT_FALSE(store.DeleteValue("Com"));
    EXPECT_FALSE(store.ValueExists("Com"));
    store.CloseKey();
    // Text still exists, but no key is open to look it up in.
    EXPECT_THROW(store.ReadString("Text"), ESettingsError);
}

TEST_F(SettingsStoreTest, ReadingNeverCreatesTheFileOrItsFolder) {
    SettingsStore store;
    EXPECT_FALSE(store.OpenKeyReadOnly("Software\\Velmora\\Properties"));
    EXPECT_FALSE(store.KeyExists("Software"));
    // With false as the second argument a missing key is reported, not created.
    EXPECT_FALSE(store.OpenKey("Software\\Velmora", false));
    ASSERT_TRUE(store.OpenKeyReadOnly(""));  // the root always exists
    EXPECT_FALSE(store.ValueExists("Com"));
    EXPECT_THROW(store.WriteString("Com", "1"), ESettingsError);  // read-only
    // Checking the folder covers the settings file and its lock file in one go.
    EXPECT_FALSE(fs::exists(root_ / "Velmora"));
}

TEST_F(SettingsStoreTest, ACorruptFileIsReportedReadAsEmptyAndKeptAsideOnWrite) {
    const std::string garbage = "[Software\\Velmora\\Properties]\n\"Com\"=\"3\nnot a line\n";
    WriteFile(file_, garbage);
    SettingsStore store;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(store.OpenKeyReadOnly("Software\\Velmora\\Properties"));
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find(file_.string()), std::string::npos) << report;
    EXPECT_NE(report.find("line 2"), std::string::npos) << report;

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(store.OpenKey("Software\\Velmora\\Properties", true));
    store.WriteString("Com", "4");
    ::testing::internal::GetCapturedStderr();
    std::vector<std::string> names = FolderContents(file_.parent_path());
    // Exactly one copy is kept aside although both a key and a value were written. Sorted, the
    // names fall in a known order, since ".c" comes before ".l".
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "registry");
    // rfind with position 0 tests for a prefix; the rest of the name is left open.
    EXPECT_EQ(names[1].rfind("registry.corrupt-", 0), 0u) << names[1];
    EXPECT_EQ(names[2], "registry.lock");
    EXPECT_EQ(ReadFile(file_.parent_path() / names[1]), garbage);
    SettingsStore fresh;
    ASSERT_TRUE(fresh.OpenKeyReadOnly("Software\\Velmora\\Properties"));
    EXPECT_EQ(fresh.ReadString("Com"), "4");
}

TEST_F(SettingsStoreTest, AWriteInterruptedBeforeTheRenameLeavesTheOldFileWhole) {
    SettingsStore store;
    ASSERT_TRUE(store.OpenKey("Software\\Velmora\\Properties", true));
    store.WriteString("Com", "1");
    const std::string before = ReadFile(file_);
    // Stands in for rename and fails as the real one does, with -1 and the reason in errno. By
    // then the new content has been prepared but the old file is not yet replaced.
    SetSettingsRenameFunction([](const char*, const char*) {
        errno = EIO;
        return -1;
    });
    EXPECT_THROW(store.WriteString("Com", "2"), EInOutError);
    EXPECT_EQ(ReadFile(file_), before);
    // The failed write must also clean up its temporary file, or such files would pile up beside
    // the settings.
    EXPECT_EQ(FolderContents(file_.parent_path()),
              (std::vector<std::string>{"registry", "registry.lock"}));
    SetSettingsRenameFunction(nullptr);
    store.WriteString("Com", "2");
    EXPECT_EQ(store.ReadString("Com"), "2");
}

// Another program holds the write lock and does not let go: the write gives up after
// a second, says so, and keeps the value; this program reads it, and the next write
// once the lock is free writes it too.
TEST_F(SettingsStoreTest, AWriteGivesUpOnAHeldLockAndKeepsTheValueForTheNextWrite) {
    SettingsStore store;
    ASSERT_TRUE(store.OpenKey("Software\\Velmora\\Properties", true));
    store.WriteString("Com", "1");
    const std::string before = ReadFile(file_);
    // Opened without O_CREAT, so this relies on the first write having left the lock file in
    // place.
    const int held = ::open((file_.string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // flock locks belong to the open file description, so this descriptor conflicts with the
    // store's own even within one process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);  // another open file: another program's lock

    const auto t0 = std::chrono::steady_clock::now();
    try {
        store.WriteString("Com", "2");
        ADD_FAILURE() << "written through a held lock";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, static_cast<std::int32_t>(ERROR_LOCK_VIOLATION));
    }
    // Three seconds leaves slack for a slow machine above the one-second limit, yet still catches
    // a write that waits for the lock without end.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(ReadFile(file_), before);
    EXPECT_EQ(store.ReadString("Com"), "2");
    SettingsStore another;  // of this program: it sees the kept value too
    ASSERT_TRUE(another.OpenKeyReadOnly("Software\\Velmora\\Properties"));
    EXPECT_EQ(another.ReadString("Com"), "2");

    ::close(held);
    // Only Baud is written here, but the kept Com goes out with it: the file must hold Com=2 and
    // then Baud=9600.
    store.WriteString("Baud", "9600");
    const auto data = ParseSettingsText(ReadFile(file_));
    ASSERT_TRUE(data);
    // The parsed map is indexed by the key path in lower case, whatever the spelling in the file.
    const auto& values = data->keys.at("software\\velmora\\properties").values;
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].text, "2");
    EXPECT_EQ(values[1].text, "9600");
}

// Counts replacements of the file. It is at namespace scope so that the hook's lambda needs no
// capture.
std::atomic<int> gRenames{0};

// The values of a dialog go in one replacement of the file; until then the store reads
// them as written, and a store dropped without committing leaves the file alone.
TEST_F(SettingsStoreTest, ChangesMadeTogetherAreWrittenInOneReplacement) {
    SettingsStore store;
    ASSERT_TRUE(store.OpenKey("Software\\Velmora\\Port3", true));
    const std::string before = ReadFile(file_);
    SetSettingsRenameFunction([](const char* from, const char* to) {
        ++gRenames;
        return ::rename(from, to);
    });
    // Reset after OpenKey, so that a write made for creating the key is not counted.
    gRenames = 0;
    store.BeginChanges();
    for (int i = 0; i < 10; ++i) store.WriteString("v" + std::to_string(i), std::to_string(i));
    EXPECT_TRUE(store.DeleteValue("v3"));
    EXPECT_EQ(store.ReadString("v9"), "9");
    EXPECT_FALSE(store.ValueExists("v3"));
    EXPECT_EQ(ReadFile(file_), before);
    store.CommitChanges();
    // Ten writes and one deletion end in a single rename.
    EXPECT_EQ(gRenames.load(), 1);
    SettingsStore fresh;
    ASSERT_TRUE(fresh.OpenKeyReadOnly("Software\\Velmora\\Port3"));
    EXPECT_EQ(fresh.ReadString("v0"), "0");
    EXPECT_EQ(fresh.ReadString("v9"), "9");
    EXPECT_FALSE(fresh.ValueExists("v3"));
    {
        // The scope ends without CommitChanges, so the destructor must discard the change: v0
        // stays "0" and the rename count stays 1.
        SettingsStore dropped;
        ASSERT_TRUE(dropped.OpenKey("Software\\Velmora\\Port3", false));
        dropped.BeginChanges();
        dropped.WriteString("v0", "never");
    }
    EXPECT_EQ(fresh.ReadString("v0"), "0");
    EXPECT_EQ(gRenames.load(), 1);
}

TEST_F(SettingsStoreTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    // A folder makes reading fail in a way that differs from corrupt text. Corrupt text may be set
    // aside and replaced; here the write has to refuse, since what is there is unknown.
    fs::create_directories(file_ / "inside");  // a folder where the file should be
    SettingsStore store;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(store.OpenKeyReadOnly("Software"));
    EXPECT_THROW(store.OpenKey("Software", true), EInOutError);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_directory(file_ / "inside"));
}

#if defined(__SANITIZE_THREAD__)
// GCC announces ThreadSanitizer with a macro, Clang through __has_feature. The feature test sits
// in a nested #if because a compiler without __has_feature could not parse it in the #elif line.
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Two processes add values with different names to the same key. A writer that replaced the file
// from an outdated copy would drop what the other had committed meanwhile, and those names would
// be missing at the end.
TEST_F(SettingsStoreTest, ProgramsWritingAtOnceLoseNothing) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "forked writers stall under ThreadSanitizer, which sees threads only";
    // 2 writers with 300 values in groups of 10 make 30 commits per writer, 60 together. Keep the
    // values a multiple of the group size, or the last group is left uncommitted.
    constexpr int kWriters = 2;
    constexpr int kValuesEach = 300;
    constexpr int kValuesPerChange = 10;  // as a dialog writes its values
    // Every commit syncs the file and its folder; on a disk even 60 syncs take
    // seconds. A memory file system (when there is one) locks and renames the same way.
    std::string shm = "/dev/shm/velmora-settings-XXXXXX";
    const bool inMemory = ::mkdtemp(shm.data()) != nullptr;
    // Set before the fork so that the children inherit it; TearDown restores the variable as
    // usual.
    if (inMemory) ::setenv("XDG_CONFIG_HOME", shm.c_str(), 1);
    // This folder lies outside root_, so TearDown would not remove it. A destructor does so even
    // when an ASSERT returns early.
    struct RemoveAfter {
        bool on;
        std::string dir;
        ~RemoveAfter() {
            if (on) fs::remove_all(dir);
        }
    } removeAfter{inMemory, shm};
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must leave through _exit on every path. Returning would carry on with the test
        // run in a second process and run the destructors that delete the shared folder.
        if (child == 0) {
            try {
                SettingsStore store;
                if (!store.OpenKey("Software\\Velmora\\Race", true)) ::_exit(2);
                for (int i = 0; i < kValuesEach; ++i) {
                    // Values 0, 10, 20 and so on open a group and 9, 19, 29 and so on commit it.
                    if (i % kValuesPerChange == 0) store.BeginChanges();
                    store.WriteInteger("w" + std::to_string(w) + "-" + std::to_string(i), i);
                    if (i % kValuesPerChange == kValuesPerChange - 1) store.CommitChanges();
                }
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        writers.push_back(child);
    }
    // One deadline for both writers together, not one for each.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    for (pid_t child : writers) {
        int status = 0;
        pid_t done;
        // With WNOHANG, 0 means the child is still running. The loop ends with the child's id,
        // with -1 on an error, or with 0 once the deadline has passed; the last two count as not
        // finished.
        while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done != child) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "a writer did not finish";
        }
        // A writer killed by a signal fails here as well as one that exits with 1 for an exception
        // or 2 for a key that did not open.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    // Read once: asking the store value by value would read the file 600 times.
    const auto data = ParseSettingsText(ReadFile(SettingsStore::DefaultPath()));
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->keys.count("software\\velmora\\race"));
    std::set<std::string> names;
    for (const auto& v : data->keys.at("software\\velmora\\race").values) names.insert(v.name);
    int missing = 0;
    // Rebuilds the names the writers used, w0-0 to w1-299, and adds one for each that is absent.
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kValuesEach; ++i)
            missing += !names.count("w" + std::to_string(w) + "-" + std::to_string(i));
    EXPECT_EQ(missing, 0) << "of " << kWriters * kValuesEach;
}

TEST(SettingsText, RejectsMalformedLinesAndSaysWhere) {
    struct Case {
        const char* text;
        const char* where;
    };
    const Case cases[] = {
        {"\"a\"=\"b\"\n", "line 1"},                 // a value before any key
        {"[k]\n\"a\"=\"b\n", "line 2"},              // no closing quote
        {"[k]\n\"a\"=dword:123456789\n", "line 2"},  // more than 32 bits
        {"[k]\n\"a\"=dword:\n", "line 2"},
        {"[k]\n\"a\"=dword:12g4\n", "line 2"},
        {"[k]\n\"a\"=\"b\" trailing\n", "line 2"},
        {"[k]\n\"a\"=\"\\q\"\n", "line 2"},   // unknown escape
        {"[k]\n\"a\"=\"\\x4\"\n", "line 2"},  // short \x
        {"[k]\n\"a\" \"b\"\n", "line 2"},     // no =
        {"; c\n[k\n", "line 2"},              // unterminated key
        {"[a\\\\b]\n", "line 1"},             // empty key name
        {"[a\x01]\n", "line 1"},              // control character in a key name
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseSettingsText(c.text, &error)) << c.text;
        // The message has to begin with the position; its wording after that is free.
        EXPECT_EQ(error.rfind(c.where, 0), 0u) << c.text << " -> " << error;
    }
}

TEST(SettingsText, AcceptsCommentsBlanksAndCrLf) {
    // Line ends are CRLF, and blanks may surround the name, the equals sign and the number. x is
    // first 0x2A, then 1.
    auto data = ParseSettingsText(
        "; comment\r\n# other\r\n\r\n[A\\B]\r\n\"x\"=dword:0000002A\r\n\"y\"=\"\"\r\n"
        "  \"x\" =\tdword:1 \r\n");
    ASSERT_TRUE(data);
    ASSERT_EQ(data->keys.size(), 2u);  // "a" and "a\b"
    const auto& key = data->keys.at("a\\b");
    // The second x replaces the first in its place, so x stays at index 0 and y at 1.
    ASSERT_EQ(key.values.size(), 2u);
    EXPECT_EQ(key.values[0].number, 1u);  // a name given twice keeps its last value
    // An empty string is still a String value, not a missing one.
    EXPECT_EQ(key.values[1].type, SettingType::String);
    // Formatting, parsing and formatting again must give the same text, so rewriting an unchanged
    // file does not alter it.
    EXPECT_EQ(FormatSettingsText(*ParseSettingsText(FormatSettingsText(*data))),
              FormatSettingsText(*data));
}

}  // namespace
}  // namespace velmora
