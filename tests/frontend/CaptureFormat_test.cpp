// What the capture file holds with timestamps and escapes taken out, block by block
// against a fake clock, and the automatic names.
#include "frontend/CaptureFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/CaptureMenu.h"

namespace velmora::test {
namespace {

using TTime = TAdArrivalTimes::TTime;
using std::chrono::milliseconds;

// 2026-12-30 20:15:02.000 UTC.
const TTime kBase = TTime{} + std::chrono::seconds(1798661702);

// Local time is UTC for these tests, so a stamp reads the same on every machine.
class CaptureFormatTest : public ::testing::Test {
  protected:
    CaptureFormatTest() {
        const char* tz = std::getenv("TZ");
        if (tz) savedTz_ = tz, hadTz_ = true;
        SetTz("UTC0");
    }
    ~CaptureFormatTest() override {
        if (hadTz_)
            SetTz(savedTz_.c_str());
        else
            UnsetTz();
    }
    static void SetTz(const char* value) {
#ifdef _WIN32
        _putenv_s("TZ", value);
        _tzset();
#else
        setenv("TZ", value, 1);
        tzset();
#endif
    }
    static void UnsetTz() {
#ifdef _WIN32
        _putenv_s("TZ", "");
        _tzset();
#else
        unsetenv("TZ");
        tzset();
#endif
    }

    // One block: its bytes, and the arrivals within it (offset, ms after kBase).
    struct Block {
        std::string bytes;
        std::vector<std::pair<std::size_t, int>> arrivals;
    };
    static std::string Run(TCaptureFormat& format, const std::vector<Block>& blocks) {
        std::string file;
        for (const Block& b : blocks) {
            TAdArrivalTimes times;
            for (const auto& [offset, ms] : b.arrivals) times.Add(offset, kBase + milliseconds(ms));
            format.Transform(reinterpret_cast<const std::uint8_t*>(b.bytes.data()), b.bytes.size(),
                             times, file);
        }
        return file;
    }

  private:
    std::string savedTz_;
    bool hadTz_ = false;
};

// Each line gets the time its first byte arrived, however the blocks cut it.
TEST_F(CaptureFormatTest, EachLineIsStampedWithTheArrivalOfItsFirstByte) {
    const std::vector<Block> blocks = {
        {"boot\r\nlo", {{0, 5}, {3, 9}}},  // "boot" at 5 ms, "\r\nlo" at 9 ms
        {"ader ok\r\n", {{0, 1250}}},      // the rest of "loader ok" later
        {"\r\n\nlast", {{0, 61000}, {2, 61001}}},
    };
    struct Case {
        TCaptureStamp stamp;
        std::string expected;
    };
    const Case cases[] = {
        {TCaptureStamp::LocalTime,
         "[20:15:02.005] boot\r\n[20:15:02.009] loader ok\r\n[20:16:03.000] \r\n"
         "[20:16:03.001] \n[20:16:03.001] last"},
        {TCaptureStamp::IsoDateTime,
         "[2026-12-30T20:15:02.005] boot\r\n[2026-12-30T20:15:02.009] loader ok\r\n"
         "[2026-12-30T20:16:03.000] \r\n[2026-12-30T20:16:03.001] \n"
         "[2026-12-30T20:16:03.001] last"},
        {TCaptureStamp::SincePrevious,
         "[+0.000] boot\r\n[+0.004] loader ok\r\n[+60.991] \r\n[+0.001] \n[+0.000] last"},
    };
    for (const Case& c : cases) {
        TCaptureFormat format;
        format.SetOptions(c.stamp, false, false);
        EXPECT_EQ(Run(format, blocks), c.expected) << static_cast<int>(c.stamp);
    }
}

TEST_F(CaptureFormatTest, EscapeSequencesAreTakenOutAcrossBlocks) {
    struct Case {
        const char* what;
        std::vector<std::string> blocks;
        std::string expected;
    };
    const Case cases[] = {
        {"colours", {"\x1b[1;31mred\x1b[0m plain\r\n"}, "red plain\r\n"},
        {"a CSI cut in two", {"a\x1b[3", "8;5;20", "8mb"}, "ab"},
        {"title ended by BEL", {"\x1b]0;board\x07prompt$ "}, "prompt$ "},
        {"title ended by ST, cut", {"x\x1b]2;ti", "tle\x1b", "\\y"}, "xy"},
        {"DCS", {"\x1bP1$r0m\x1b\\z"}, "z"},
        {"charset and keypad",
         {"\x1b(B\x1b=\x1b"
          "7k\x1b"
          "8"},
         "k"},
        {"a line end inside a CSI still counts", {"\x1b[1\r\n2m"}, "\r\n"},
        {"CAN abandons", {"\x1b[12\x18text"}, "text"},
        {"UTF-8 stays whole", {"caf\xc3\xa9 \xe2\x9c\x93"}, "caf\xc3\xa9 \xe2\x9c\x93"},
    };
    for (const Case& c : cases) {
        TCaptureFormat format;
        format.SetOptions(TCaptureStamp::None, true, false);
        std::vector<Block> blocks;
        for (const std::string& b : c.blocks) blocks.push_back({b, {{0, 0}}});
        EXPECT_EQ(Run(format, blocks), c.expected) << c.what;
    }
}

// A line that starts with a sequence taken out is still stamped with that first
// byte's arrival, before its first kept byte; a restart (a new file) begins afresh.
TEST_F(CaptureFormatTest, StampsAndStrippingTogetherAndARestart) {
    TCaptureFormat format;
    format.SetOptions(TCaptureStamp::SincePrevious, true, false);
    EXPECT_EQ(Run(format, {{"\x1b[32m", {{0, 100}}}, {"ok\n", {{0, 700}}}, {"x", {{0, 900}}}}),
              "[+0.000] ok\n[+0.800] x");
    format.Restart();
    EXPECT_EQ(Run(format, {{"\x1b[0my\n", {{0, 5000}}}}), "[+0.000] y\n");
}

// For devices that end lines with CR alone: a CR ends the line, and the LF of a CR LF
// belongs to the same line end.
TEST_F(CaptureFormatTest, CrEndsALineWhenTheDeviceEndsLinesSo) {
    TCaptureFormat format;
    format.SetOptions(TCaptureStamp::LocalTime, false, true);
    EXPECT_EQ(Run(format, {{"one\rtwo\r", {{0, 1}, {4, 2}}}, {"\nthree", {{0, 3}, {1, 4}}}}),
              "[20:15:02.001] one\r[20:15:02.002] two\r\n[20:15:02.004] three");
}

TEST_F(CaptureFormatTest, AutomaticNamesAreTheirOwnAndStayInTheFolder) {
    EXPECT_EQ(AutoCaptureName("COM5", kBase + milliseconds(999)),
              "velmora-COM5-20261230-201502.log");
    EXPECT_EQ(AutoCaptureName("../../etc/x y", kBase), "velmora-.._.._etc_x_y-20261230-201502.log");
    EXPECT_EQ(AutoCaptureName("..", kBase), "velmora-port-20261230-201502.log");

    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("velmora-autoname-" + std::to_string(std::rand()));
    std::filesystem::create_directories(dir);
    const std::string first = AutoCapturePath(dir.string(), "COM5", kBase);
    EXPECT_EQ(std::filesystem::path(first).filename(), "velmora-COM5-20261230-201502.log");
    std::ofstream(first) << "earlier";
    // A second connect within the same second never writes over the first one's file.
    const std::string second = AutoCapturePath(dir.string(), "COM5", kBase);
    EXPECT_EQ(std::filesystem::path(second).filename(), "velmora-COM5-20261230-201502-2.log");
    std::filesystem::remove_all(dir);
}

// The menu both programs draw: one item checked per group, and each choice changes
// the option it names.
TEST_F(CaptureFormatTest, TheOptionsMenuShowsAndChangesTheOptions) {
    TCaptureOptions o;
    o = ChooseCaptureMenuItem(o, TCaptureMenuId::IsoStamps);
    o = ChooseCaptureMenuItem(o, TCaptureMenuId::StripEscapes);
    o = ChooseCaptureMenuItem(o, TCaptureMenuId::NameEachReconnect);
    o = ChooseCaptureMenuItem(o, TCaptureMenuId::Folder, "/tmp/logs");
    o = ChooseCaptureMenuItem(o, TCaptureMenuId::Folder, "");  // a cancelled question
    EXPECT_EQ(o.Stamp, TCaptureStamp::IsoDateTime);
    EXPECT_TRUE(o.StripEscapes);
    EXPECT_EQ(o.Naming, TCaptureNaming::EachReconnect);
    EXPECT_EQ(o.Folder, "/tmp/logs");
    std::vector<TCaptureMenuId> checked;
    for (const TCaptureMenuItem& item : CaptureMenuItems(o))
        if (item.Checked) checked.push_back(item.Id);
    EXPECT_EQ(checked,
              (std::vector<TCaptureMenuId>{TCaptureMenuId::IsoStamps, TCaptureMenuId::StripEscapes,
                                           TCaptureMenuId::NameEachReconnect}));
    o = ChooseCaptureMenuItem(o, TCaptureMenuId::StripEscapes);
    EXPECT_FALSE(o.StripEscapes);
}

}  // namespace
}  // namespace velmora::test
