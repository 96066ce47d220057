// The command line, the settings' texts, and the display modes' transformation.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "comm/AdStrMap.h"
#include "frontend/CommandLine.h"
#include "frontend/ReceiveView.h"
#include "frontend/WindowSettings.h"
#include "platform/SystemError.h"

namespace velmora::test {

namespace {

TEST(CommandLine, WhatItTakes) {
    std::string error;
    auto line = ParseCommandLine({}, error);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->Empty());
    EXPECT_EQ(line->Action, TCommandLine::TAction::Run);

    line =
        ParseCommandLine({"com12", "--baud", "3000000", "--line", "5n1.5", "--flow", "rtscts",
                          "--tty", "--encoding", "UTF-8", "--paint", "now", "--capture", "log.cap"},
                         error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->ComNumber, 12);
    EXPECT_EQ(line->Baud, 3000000);
    const TPortSettings s = line->Over(TPortSettings{});
    EXPECT_EQ(LineText(s), "5N1.5");
    EXPECT_EQ(s.Flow, TFlowControl::RtsCts);
    EXPECT_EQ(s.Emulation, TEmulation::Tty);
    EXPECT_EQ(s.Paint, TPaint::Now);
    TPortSettings storedNow;
    storedNow.Paint = TPaint::Now;
    EXPECT_EQ(ParseCommandLine({"--paint", "lazy"}, error)->Over(storedNow).Paint, TPaint::Lazy);
    EXPECT_EQ(ParseCommandLine({"--vt100"}, error)->Over(storedNow).Paint, TPaint::Now);
    EXPECT_EQ(s.Encoding, TAdCharEncoding::ceUtf8);
    EXPECT_EQ(TPortSettings{}.Encoding, TAdCharEncoding::ceAuto);  // a port with nothing stored
    EXPECT_EQ(line->CaptureFile, "log.cap");
    EXPECT_EQ(PortSummary(12, s), "COM12 3000000 5N1.5 RTS/CTS");

    // The exact VT100 for one run; the stored setting otherwise stays.
    line = ParseCommandLine({"--vt100", "--exact-vt100"}, error);
    ASSERT_TRUE(line) << error;
    const TPortSettings exact = line->Over(TPortSettings{});
    EXPECT_EQ(exact.Emulation, TEmulation::Vt100);
    EXPECT_FALSE(exact.XtermExtensions);
    EXPECT_TRUE(ParseCommandLine({"--vt100"}, error)->Over(TPortSettings{}).XtermExtensions);

    for (const char* action : {"--help", "--version", "--list"}) {
        line = ParseCommandLine({action}, error);
        ASSERT_TRUE(line) << action;
        EXPECT_NE(line->Action, TCommandLine::TAction::Run);
    }
}

TEST(CommandLine, MistakesAreExplained) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--baud"}, "--baud needs a value"},
        {{"--baud", "0"}, "--baud takes a rate from 50 to 4000000"},
        // Slower than any line runs: refused here, not by the device at open.
        {{"--baud", "10"}, "--baud takes a rate from 50 to 4000000, not \"10\""},
        {{"--baud", "9600x"}, "not \"9600x\""},
        {{"--line", "9N1"}, "--line takes data bits 5-8"},
        {{"--line", "8X1"}, "--line takes"},
        {{"--line", "8N3"}, "--line takes"},
        {{"--flow", "hardware"}, "--flow takes none, rtscts or xonxoff"},
        {{"--vt100", "--tty"}, "exclude each other"},
        {{"--paint", "soon"}, "--paint takes now or lazy, not \"soon\""},
        {{"--paint"}, "--paint needs a value"},
        {{"--encoding", "latin1"}, "--encoding takes auto, utf-8 or 8bit, not \"latin1\""},
        {{"--tty", "--exact-vt100"}, "exclude each other"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"COM1", "COM2"}, "one port only"},
        {{"COMX"}, "neither COMn nor a device path"},
        {{"/nonexistent/ttyUSB9"}, "/nonexistent/ttyUSB9"},
        {{"tcp://host-without-port"}, "is not of the form rfc2217://HOST:PORT"},
        {{"--capture", ""}, "--capture needs a file name"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseCommandLine(c.args, error)) << c.args[0];
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // A rate the engine refuses is refused in the engine's own words.
    std::string error;
    EXPECT_FALSE(ParseCommandLine({"--baud", "10"}, error));
    std::string engine =
        MessageForCode(static_cast<std::int16_t>(-static_cast<int>(ERROR_INVALID_PARAMETER)));
    engine.erase(engine.find_last_not_of(' ') + 1);
    EXPECT_NE(error.find(engine), std::string::npos) << error << " / " << engine;
}

TEST(CommandLine, UsageNamesEveryOption) {
    const std::string usage = UsageText();
    for (const char* option : {"--baud", "--line", "--flow", "--vt100", "--exact-vt100", "--tty",
                               "--encoding", "--paint", "--capture", "--list", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// On Windows too: the block is also compiled in as data beside the system's own
// version resource.
TEST(CommandLine, VersionIsTheVersionBlocks) {
    EXPECT_EQ(VersionText(), "velmora 1.0.0.0\n");
}

std::string Shown(TReceiveView& view, std::string_view bytes) {
    std::string out;
    view.Transform(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                   static_cast<int>(bytes.size()), out);
    return out;
}

TEST(ReceiveView, HexRowsAreShownAsTheyFillAndWrittenOverWhenFull) {
    TReceiveView view;
    view.SetModes({false, false, true});
    EXPECT_FALSE(view.PassThrough());
    EXPECT_EQ(Shown(view, "Hi"),
              "00000000  48 69                                             |Hi|\r");
    // The row again from its start, now full, then the next row begun.
    EXPECT_EQ(Shown(view, std::string("\x00\x7f\x80", 3) + "0123456789abc"),
              "00000000  48 69 00 7f 80 30 31 32  33 34 35 36 37 38 39 61  |Hi...0123456789a|\r\n"
              "00000010  62 63                                             |bc|\r");
}

TEST(ReceiveView, TimestampsStartEachLineAndNewLineOnLFAddsTheReturn) {
    TReceiveView view;
    std::tm local{};
    local.tm_year = 126;
    local.tm_mon = 11;
    local.tm_mday = 15;
    local.tm_hour = 13;
    local.tm_min = 5;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    const auto when =
        std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(42);
    view.SetClock([when] { return when; });
    view.SetModes({true, true, false});
    EXPECT_EQ(Shown(view, "ab\ncd"), "\r[13:05:09.042] ab\r\n\r[13:05:09.042] cd");
    // A line that goes on in the next block has no second stamp; the bytes after an
    // LF at the end of a block do.
    EXPECT_EQ(Shown(view, "e\n"), "e\r\n");
    EXPECT_EQ(Shown(view, "f"), "\r[13:05:09.042] f");

    view.SetModes({true, false, false});
    EXPECT_EQ(Shown(view, "\n\r\n"), "\r\n\r\r\n");
    // CR as new line: a bare CR starts a line, CR LF is still one line end, also when
    // the LF comes in the next block; with timestamps each line gets one.
    view.SetModes({false, false, false, true});
    EXPECT_EQ(Shown(view, "a\rb\r\nc\r"), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(Shown(view, "\nd"), "d");
    view.SetModes({false, true, false, true});
    EXPECT_EQ(Shown(view, "x\r\ny"), "\r[13:05:09.042] x\r\n\r[13:05:09.042] y");
    view.SetModes({});
    EXPECT_TRUE(view.PassThrough());
}

TEST(WindowSettings, LineTexts) {
    const struct {
        const char* text;
        bool ok;
        const char* back;
    } cases[] = {{"8N1", true, "8N1"}, {"7e2", true, "7E2"}, {"5M1.5", true, "5M1.5"},
                 {"6S1", true, "6S1"}, {"8O1", true, "8O1"}, {"4N1", false, ""},
                 {"8N", false, ""},    {"8N1x", false, ""},  {"", false, ""}};
    for (const auto& c : cases) {
        TPortSettings s;
        EXPECT_EQ(ParseLineText(c.text, s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(LineText(s), c.back);
        }
    }
}

}  // namespace

}  // namespace velmora::test
