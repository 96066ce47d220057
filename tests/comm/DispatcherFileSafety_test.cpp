// Where the trace and the dispatch log are written: never through a link or into a
// FIFO, a folder, a device or a file another user planted; new files private to their
// owner; large ones written without holding the caller; a write that fails reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "comm/AwWin32.h"
#include "platform/SystemError.h"
#include "tests/comm/DispatcherProbe.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

class DispatcherFileSafety : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmora-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        HoldBackgroundFileWrites(false);
        EXPECT_TRUE(WaitForBackgroundFileWrites(60000));
        fs::remove_all(dir_);
    }
    std::string PathOf(const char* name) const { return (dir_ / name).string(); }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The unsafe things a name in the current folder can be, each made under name.
    // A FIFO is tried with and without a reader: without one, open would block a
    // blocking writer; with one, it opens and must still be refused.
    struct Plant {
        const char* what;
        std::function<void(const std::string& name)> make;
    };
    std::vector<Plant> Plants() {
        const std::string victim = PathOf("victim");
        return {
            {"link to a file",
             [victim](const std::string& n) { symlink(victim.c_str(), n.c_str()); }},
            {"link to nothing",
             [this](const std::string& n) { symlink(PathOf("absent").c_str(), n.c_str()); }},
            {"fifo", [](const std::string& n) { mkfifo(n.c_str(), 0600); }},
            {"fifo with a reader",
             [this](const std::string& n) {
                 mkfifo(n.c_str(), 0600);
                 reader_ = open(n.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             }},
            {"folder", [](const std::string& n) { mkdir(n.c_str(), 0700); }},
            {"link to a device", [](const std::string& n) { symlink("/dev/null", n.c_str()); }},
        };
    }

    fs::path dir_;
    int reader_ = -1;
    ProbeDispatcher d_{false};
};

TEST_F(DispatcherFileSafety, UnsafeNamesAreRefusedAndNothingIsWrittenThroughThem) {
    std::ofstream(PathOf("victim")) << "precious";
    int n = 0;
    for (const Plant& plant : Plants()) {
        for (const bool append : {false, true}) {
            const std::string trace = PathOf(("trace" + std::to_string(n++)).c_str());
            plant.make(trace);
            ASSERT_EQ(0, d_.StartTrace(100));
            d_.AddTraceEntry('R', 'x');
            EXPECT_EQ(d_.WriteTraceFile(trace, append, false, false),
                      -static_cast<int>(ERROR_ACCESS_DENIED))
                << plant.what;

            const std::string log = PathOf(("log" + std::to_string(n++)).c_str());
            plant.make(log);
            d_.StartDispatchLog(1000);
            d_.AddLogEntryAt(1, dtTrigger, dstAvail, 1, nullptr, 0);
            EXPECT_EQ(d_.WriteLogFile(log, append, false, false),
                      -static_cast<int>(ERROR_ACCESS_DENIED))
                << plant.what;
            d_.StopDispatchLog();

            if (reader_ >= 0) {
                char byte;
                EXPECT_LE(read(reader_, &byte, 1), 0) << plant.what << ": the FIFO got data";
                close(reader_);
                reader_ = -1;
            }
        }
    }
    EXPECT_EQ(Contents(PathOf("victim")), "precious");
    EXPECT_FALSE(fs::exists(PathOf("absent")));
}

TEST_F(DispatcherFileSafety, NewFilesAreTheOwnersOnlyAndOldOnesAreReplacedInPlace) {
    const mode_t saved = umask(0);
    ASSERT_EQ(0, d_.StartTrace(100));
    d_.AddTraceEntry('T', 'a');
    const std::string trace = PathOf("new.trc");
    EXPECT_EQ(0, d_.WriteTraceFile(trace, false, false, false));
    d_.StartDispatchLog(1000);
    d_.AddLogEntryAt(1, dtTrigger, dstAvail, 1, nullptr, 0);
    const std::string log = PathOf("new.log");
    EXPECT_EQ(0, d_.WriteLogFile(log, false, false, false));
    umask(saved);
    for (const std::string& path : {trace, log}) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    }

    // A longer file under the name is replaced, not overwritten at its start.
    std::ofstream(trace) << std::string(1000, '#');
    ASSERT_EQ(0, d_.StartTrace(100));
    d_.AddTraceEntry('T', 'b');
    EXPECT_EQ(0, d_.WriteTraceFile(trace, false, false, false));
    EXPECT_EQ(Contents(trace), "Transmit: \nb");
}

TEST_F(DispatcherFileSafety, ALargeLogIsWrittenWhileTheCallerGoesOn) {
    constexpr std::uint32_t kEntries = 1 << 16;  // 1 MiB of ring: past the inline limit
    d_.DeviceName = "COM4";
    d_.StartDispatchLog(kEntries * LogEntryHeaderSize);
    for (std::uint32_t i = 0; i < kEntries; ++i)
        d_.AddLogEntryAt(i, dtTrigger, dstAvail, i, nullptr, 0);
    const std::string path = PathOf("large.log");

    // The writer is held: the call returns all the same, the ring is handed over
    // and the dispatcher can log again at once.
    HoldBackgroundFileWrites(true);
    EXPECT_EQ(0, d_.WriteLogFile(path, false, true, false));
    EXPECT_FALSE(d_.LogOn());
    d_.StartDispatchLog(1000);
    d_.AddLogEntryAt(1, dtTrigger, dstAvail, 1, nullptr, 0);
    d_.StopDispatchLog();
    EXPECT_EQ(Contents(path), "");

    HoldBackgroundFileWrites(false);
    ASSERT_TRUE(WaitForBackgroundFileWrites(60000));
    const std::string text = Contents(path);
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), kEntries + 7);
    EXPECT_NE(text.find("Device: COM4\n"), std::string::npos);
    EXPECT_NE(text.find("0065.535  Trigger   Avail         0000FFFF  \n"), std::string::npos);
}

TEST_F(DispatcherFileSafety, ALargeTraceIsWrittenWhileTheCallerGoesOn) {
    constexpr std::uint32_t kEntries = 1 << 20;
    ASSERT_EQ(0, d_.StartTrace(kEntries));
    for (std::uint32_t i = 0; i < kEntries; ++i) d_.AddTraceEntry('R', 'A' + i % 26);
    const std::string path = PathOf("large.trc");
    HoldBackgroundFileWrites(true);
    EXPECT_EQ(0, d_.WriteTraceFile(path, false, false, false));
    EXPECT_FALSE(d_.TraceOn());
    EXPECT_EQ(Contents(path), "");
    HoldBackgroundFileWrites(false);
    ASSERT_TRUE(WaitForBackgroundFileWrites(60000));
    const std::string text = Contents(path);
    ASSERT_EQ(text.rfind("Receive: \nABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFG", 0), 0u);
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
                                                     [](char c) { return c >= 'A' && c <= 'Z'; })),
              kEntries + 1);  // and the R of "Receive"
}

// A planted file (another user's, writable by all) gets nothing; the user's own file
// that others may write to is written only once the user has confirmed it.
TEST_F(DispatcherFileSafety, FilesOfOthersOrWritableByOthersNeedTheirOwnersWord) {
    const std::string planted = PathOf("planted.trc");
    const std::string shared = PathOf("shared.log");
    for (const std::string& path : {planted, shared}) {
        std::ofstream(path) << "before|";
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    }
    ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0) << "needs root";
    auto trace = [&](const std::string& path, bool confirmed) {
        EXPECT_EQ(0, d_.StartTrace(100));
        d_.AddTraceEntry('R', 'p');
        return d_.WriteTraceFile(path, true, false, false, confirmed);
    };
    auto log = [&](const std::string& path, bool confirmed) {
        d_.StartDispatchLog(1000);
        d_.AddLogEntryAt(1, dtTrigger, dstAvail, 1, nullptr, 0);
        const int r = d_.WriteLogFile(path, true, false, false, confirmed);
        d_.StopDispatchLog();
        return r;
    };
    const int denied = -static_cast<int>(ERROR_ACCESS_DENIED);
    for (const bool confirmed : {false, true}) {
        EXPECT_EQ(trace(planted, confirmed), denied);
        EXPECT_EQ(log(planted, confirmed), denied);
    }
    EXPECT_EQ(trace(shared, false), denied);
    EXPECT_EQ(log(shared, false), denied);
    EXPECT_EQ(Contents(planted), "before|");
    EXPECT_EQ(Contents(shared), "before|");
    EXPECT_EQ(log(shared, true), 0);
    EXPECT_EQ(Contents(shared).rfind("before|ZOVA", 0), 0u);
}

// Files may grow to 4 KiB only (the file-size limit, as a full disk would): a trace
// written at once says why it failed, a large log written in the background is
// reported to the handler, and the program is not killed by SIGXFSZ.
TEST_F(DispatcherFileSafety, AFileThatCannotBeWrittenWholeIsReported) {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::uint32_t>> reported;
    SetBackgroundFileWriteFailureHandler([&](const std::string& name, std::uint32_t error) {
        std::lock_guard lock(mutex);
        reported.emplace_back(name, error);
    });
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 4096;  // only the soft limit: it is raised back afterwards

    ASSERT_EQ(0, d_.StartTrace(20000));
    for (int i = 0; i < 20000; ++i) d_.AddTraceEntry('R', 'a' + i % 26);
    constexpr std::uint32_t kEntries = 1 << 16;  // past the inline limit
    d_.StartDispatchLog(kEntries * LogEntryHeaderSize);
    for (std::uint32_t i = 0; i < kEntries; ++i)
        d_.AddLogEntryAt(i, dtTrigger, dstAvail, i, nullptr, 0);

    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int traced = d_.WriteTraceFile(PathOf("limited.trc"), false, false, false);
    const int logged = d_.WriteLogFile(PathOf("limited.log"), false, false, false);
    const bool idle = WaitForBackgroundFileWrites(60000);
    setrlimit(RLIMIT_FSIZE, &saved);
    SetBackgroundFileWriteFailureHandler(nullptr);

    EXPECT_EQ(traced, -static_cast<int>(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(logged, 0);  // handed to the writer thread
    ASSERT_TRUE(idle);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, PathOf("limited.log"));
    EXPECT_EQ(reported[0].second, static_cast<std::uint32_t>(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(fs::file_size(PathOf("limited.trc")), 4096u);
}

}  // namespace
}  // namespace velmora::test
