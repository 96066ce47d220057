// The packet view: where rows break (quiet gaps, a delimiter, a fixed length, the
// direction), where line errors show, how rows are written and copied, and the view
// in the window over a real pty with bursts at known gaps.
#include "frontend/PacketView.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frontend/FakeMainWindowView.h"
#include "frontend/MainFormComponents.h"
#include "frontend/MainWindow.h"
#include "platform/Application.h"
#include "platform/HeadlessCanvas.h"
#include "platform/Messages.h"
#include "support/VirtualSerialPort.h"
#include "terminal/ADTrmEmu.h"

namespace velmora::test {
namespace {

using std::chrono::microseconds;

// Entries are filled by position: microseconds, kind, the place where the line-error test puts its
// error bits (zero here), the bytes and a trailing zero.
TFlightEntry Rx(std::int64_t us, std::string bytes) {
    return {us, TFlightKind::Received, 0, std::move(bytes), 0};
}
TFlightEntry Tx(std::int64_t us, std::string bytes) {
    return {us, TFlightKind::Sent, 0, std::move(bytes), 0};
}

// Feeds every entry before taking once at nowUs, so the result depends on that moment as well: a
// row whose gap has not yet passed is missing from the list. The T: or R: prefix lets one string
// comparison check both direction and bytes.
std::vector<std::string> RowsOf(TPacketOptions options, const std::vector<TFlightEntry>& entries,
                                std::int64_t nowUs) {
    TPacketRows rows(options);
    for (const TFlightEntry& e : entries) rows.Add(e);
    std::vector<std::string> out;
    for (const TPacketRow& row : rows.Take(nowUs))
        out.push_back((row.Sent ? "T:" : "R:") + row.Bytes);
    return out;
}

TEST(PacketRows, BreakWhereTheLineWentQuietAtADelimiterAtALengthAndAtTheDirection) {
    TPacketOptions gap5;  // the default: 5 ms
    TPacketOptions delimited;
    // One second is far above the few microseconds between this case's entries, so the gap cannot
    // break a row and the delimiter alone must. For the same reason the unfinished "th" is still
    // held back at 30.
    delimited.Gap = microseconds(1'000'000);
    delimited.Delimiter = '\n';
    TPacketOptions fixed;
    fixed.Gap = microseconds(1'000'000);
    // Ten bytes at a length of 4 give two full rows; the last two bytes, "ij", stay in the open
    // row because the long gap has not passed at 10.
    fixed.FixedLength = 4;
    TPacketOptions withSent = gap5;
    withSent.IncludeSent = true;
    // Each case is filled by position, so the order of these members must match the initializers
    // below. The first one runs as 0 and 2 ms joined (2 is under 5), then breaks at 12 and at 62
    // ms.
    const struct {
        const char* what;
        TPacketOptions options;
        std::vector<TFlightEntry> entries;
        std::int64_t now;
        std::vector<std::string> rows;
    } cases[] = {
        {"gaps of 2, 10 and 50 ms against 5",
         gap5,
         {Rx(0, "ab"), Rx(2'000, "cd"), Rx(12'000, "ef"), Rx(62'000, "gh")},
         100'000,
         {"R:abcd", "R:ef", "R:gh"}},
        {"a gap of exactly the threshold does not break",
         gap5,
         {Rx(0, "a"), Rx(5'000, "b")},
         100'000,
         {"R:ab"}},
        {"the open row waits until its gap has passed",
         gap5,
         {Rx(0, "a"), Rx(20'000, "b")},
         23'000,
         {"R:a"}},
        {"a delimiter ends its row, within one read too",
         delimited,
         {Rx(0, "one\ntw"), Rx(10, "o\n"), Rx(20, "th")},
         30,
         {"R:one\n", "R:two\n"}},
        {"fixed length", fixed, {Rx(0, "abcdefghij")}, 10, {"R:abcd", "R:efgh"}},
        {"sent bytes are left out unless asked",
         gap5,
         {Rx(0, "q"), Tx(1'000, "AT"), Rx(2'000, "r")},
         100'000,
         {"R:qr"}},
        {"sent and received rows interleave in time order",
         withSent,
         {Rx(0, "q"), Tx(1'000, "AT"), Rx(2'000, "ok")},
         100'000,
         {"R:q", "T:AT", "R:ok"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rows, RowsOf(c.options, c.entries, c.now)) << c.what;
}

// Default options, so the gap is 5 ms. "cd" comes 1 ms after "ab" and joins it; "ef" comes 38 ms
// after "cd" and opens the second row.
TEST(PacketRows, RowsCarryTheirTimesAndTheLineErrorsWhereTheyHappened) {
    TPacketRows rows;
    rows.Add(Rx(1'000, "ab"));
    // An entry with error bits and no bytes. It lands between two reads of one row and must not
    // split that row.
    rows.Add({1'500, TFlightKind::LineError, 0x08, "", 0});
    rows.Add(Rx(2'000, "cd"));
    rows.Add(Rx(40'000, "ef"));
    const auto taken = rows.Take(100'000);
    ASSERT_EQ(2u, taken.size());
    EXPECT_EQ(1'000, taken[0].TimeUs);
    EXPECT_EQ(0, taken[0].SincePreviousUs);
    ASSERT_EQ(1u, taken[0].LineErrors.size());
    // The position is a zero-based offset into the row's bytes: two bytes were there when the
    // error came. The written row counts from one, hence "byte 3" below.
    EXPECT_EQ(2u, taken[0].LineErrors[0].first) << "before the byte it came with";
    // Measured from row start to row start, 40'000 - 1'000, and not from the last byte of the row
    // before, which would give 38'000.
    EXPECT_EQ(39'000, taken[1].SincePreviousUs);

    // The clock time passed in differs on every run, so the checks search for fixed parts instead
    // of comparing the whole line.
    const std::string line = FormatPacketRow(taken[0], std::chrono::system_clock::now());
    EXPECT_NE(std::string::npos, line.find("  +0.000000  RX  61 62 63 64  |abcd|")) << line;
    EXPECT_NE(std::string::npos, line.find("!framing error before byte 3")) << line;
}

TEST(PacketRows, RowsAreCopiedAsHexTextOrACArrayFromTheViewsLines) {
    TPacketRow row;
    // The explicit length keeps the zero byte and the 0xff after it; built from the literal alone
    // the string would end at "He".
    row.Bytes = std::string("He\0\xff", 4);
    row.Sent = true;
    EXPECT_EQ("48 65 00 FF", PacketRowHex(row));
    // Text copy turns 00 and FF into the same dot, so text like this could not restore the bytes
    // that the round trip below expects back.
    EXPECT_EQ("He..", PacketRowText(row));
    EXPECT_EQ("{ 0x48, 0x65, 0x00, 0xff }", PacketRowCArray(row));
    const std::string shown = FormatPacketRow(row, std::chrono::system_clock::now());
    const auto back = ParsePacketLine(shown);
    ASSERT_TRUE(back);
    EXPECT_EQ(row.Bytes, back->Bytes);
    EXPECT_TRUE(back->Sent);
    // A selection of lines: rows copied one per line, other lines (notes) left out.
    TPacketRow second;
    second.Bytes = "ok";
    // The lines are joined with CR LF as in a selection, and the last has no line end. The copied
    // rows come back joined by a bare LF, with none after the last.
    const std::string selection = "[Packet view: ...]\r\n" + shown + "\r\n" +
                                  FormatPacketRow(second, std::chrono::system_clock::now());
    EXPECT_EQ("48 65 00 FF\n6F 6B", CopyPacketLines(selection, TPacketCopy::Hex));
    EXPECT_EQ("{ 0x48, 0x65, 0x00, 0xff }\n{ 0x6f, 0x6b }",
              CopyPacketLines(selection, TPacketCopy::CArray));
    EXPECT_EQ("", CopyPacketLines("no rows here", TPacketCopy::Text));
}

// Bursts through a pty with known gaps: the window's view breaks them where the gap
// is above the threshold, and the emulator is given none of the bytes.
TEST(PacketViewInTheWindow, BurstsBreakAtGapsAboveTheThreshold) {
    // Declared first so that it is destroyed last: if an ASSERT leaves the test early, the window
    // and form go before the port they use.
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(3);
    // Stored settings are keyed by the application title, so a title unique to the run keeps other
    // runs' settings out.
    Application().SetTitle(UniqueRunName("VelmoraPackets"));
    TFakeMainWindowView view;
    auto form = std::make_unique<TComponent>(nullptr);
    const TMainFormComponents parts = LoadMainFormComponents(form.get());
    parts.Terminal->SetWindowHost(std::make_unique<THeadlessWindowHost>(1000, 384, 8, 16));
    auto window =
        std::make_unique<TMainWindow>(*form, *parts.Terminal, *parts.ComPort, view, TCommandLine{});
    window->Start();
    // Bytes are written after the port is open, and the options below are set before the view is
    // turned on, so no row is broken by the default 5 ms gap.
    ASSERT_TRUE(PumpMessagesUntil([&] { return parts.ComPort->Open(); }, 10000));
    TPacketOptions options;
    // Wider than the scheduler's delays on a loaded machine, narrower than the gaps
    // that must break.
    options.Gap = microseconds(25'000);
    window->PacketRows().SetOptions(options);
    window->SetPacketView(true);
    EXPECT_TRUE(view.Actions.PacketView);

    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // Against the 25 ms threshold, the 2 ms pause must join AAAA and BBBB, while the 100 and 250
    // ms pauses must each start a new row.
    ASSERT_TRUE(com.Write("AAAA"));
    pause(2);
    ASSERT_TRUE(com.Write("BBBB"));
    pause(100);
    ASSERT_TRUE(com.Write("CCCC"));
    pause(250);
    ASSERT_TRUE(com.Write("DDDD"));

    // Reads the emulator's buffer afresh on every call. Rows count from 1, and each is copied by
    // column count, since its characters are not taken to end in a zero.
    const auto screen = [&] {
        const TAdTerminalBuffer* b = parts.Terminal->ActiveEmulator()->Buffer();
        std::string text;
        for (int row = 1; row <= b->RowCount(); ++row)
            text += std::string(reinterpret_cast<const char*>(b->RowChars(row)),
                                static_cast<std::size_t>(b->ColCount())) +
                    "\n";
        return text;
    };
    // DDDD is the last burst, so once its row shows, the earlier ones are on the screen too and a
    // single snapshot serves the checks below.
    ASSERT_TRUE(PumpMessagesUntil(
        [&] { return screen().find("44 44 44 44  |DDDD|") != std::string::npos; }, 10000))
        << screen();
    const std::string shown = screen();
    EXPECT_NE(std::string::npos, shown.find("RX  41 41 41 41 42 42 42 42  |AAAABBBB|")) << shown;
    EXPECT_NE(std::string::npos, shown.find("RX  43 43 43 43  |CCCC|")) << shown;
    EXPECT_EQ(std::string::npos, shown.find("AAAABBBBCCCC")) << "the emulator got the bytes";
    // The times since the row before: well past the threshold (a read that came late
    // shortens the next row's gap, so not the whole pause the far end made).
    const auto since = [&](const char* hex) {
        // Finds the row by its hex, steps back to the nearest plus sign and reads the eight
        // characters after it, as in "0.102000": one digit, the point and six decimals.
        const std::size_t at = shown.find(hex);
        const std::size_t plus = shown.rfind('+', at);
        return std::stod(shown.substr(plus + 1, 8));
    };
    // The row times run from start to start, so CCCC should be near 102 ms (2 + 100) and DDDD near
    // 250; the floors leave room for late reads.
    EXPECT_GE(since("RX  43 43 43 43"), 0.050);
    EXPECT_GE(since("RX  44 44 44 44"), 0.100);

    // With the view off, new bytes must reach the emulator again and appear as ordinary text.
    window->SetPacketView(false);
    ASSERT_TRUE(com.Write("plain"));
    ASSERT_TRUE(
        PumpMessagesUntil([&] { return screen().find("plain") != std::string::npos; }, 10000));
    // The window works on the form's terminal and port, so it has to go first.
    window.reset();
    form.reset();
}

}  // namespace
}  // namespace velmora::test
