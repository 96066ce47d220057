// The flight recorder: its ring's bounds (size and time), what a stretch of it holds,
// the text of a recording, and the recorder fed by a real port on a pty and on the
// simulated line (modem changes, line errors, the device's loss).
#include "comm/FlightRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Messages.h"
#include "support/SimulatedUart.h"
#include "support/VirtualSerialPort.h"
#include "tests/comm/DispatcherProbe.h"

namespace velmora::test {
namespace {

// Feeds a recorder by hand through RecordAt at chosen microsecond times, renders hand-made entries
// as text and file names, and attaches a recorder to a dispatcher through Flight before StartPort.
// Entries are read back with Between, by time, or After, by sequence number. Joined glues the
// payloads of one kind together, so a stream can be compared however it was split into entries.
// The tests fed by hand have exact results, while those on a port wait for conditions with
// WaitFor, since the dispatcher runs its own threads.
std::string Joined(const std::vector<TFlightEntry>& entries, TFlightKind kind) {
    std::string bytes;
    for (const TFlightEntry& e : entries)
        if (e.Kind == kind) bytes += e.Bytes;
    return bytes;
}

// The payloads alone come to 20 + 270 + 1600 = 1890 bytes, so a ring of 1000 must drop old entries
// whatever the header's size. The window of one hour keeps age out of it: the times span only 499
// microseconds.
TEST(FlightRecorder, KeepsTheNewestEntriesWithinItsSizeAndTakesItsSizeOnce) {
    constexpr std::size_t kCapacity = 1000;
    TFlightRecorder recorder(kCapacity, std::chrono::hours(1));
    EXPECT_EQ(0u, recorder.Allocated()) << "nothing is allocated before the first entry";
    std::string all;
    for (int i = 0; i < 500; ++i) {
        const std::string bytes = std::to_string(i) + ";";
        all += bytes;
        recorder.RecordAt(1000 + i, TFlightKind::Received, bytes.data(), bytes.size());
        // Checked after each entry, not just at the end, because the limit must also hold while
        // old entries make room for new ones.
        ASSERT_LE(recorder.Used(), kCapacity);
    }
    EXPECT_EQ(kCapacity, recorder.Allocated());
    const auto entries = recorder.Between(0, 1 << 30);
    ASSERT_FALSE(entries.empty());
    const std::string kept = Joined(entries, TFlightKind::Received);
    // What is kept is the newest part of the stream, whole entries, in order.
    EXPECT_EQ(all.substr(all.size() - kept.size()), kept);
    EXPECT_EQ("499;", entries.back().Bytes);
    // Entries are dropped only until the new one fits, so the space left over is smaller than one
    // largest entry, a header plus the 4 bytes of "499;".
    EXPECT_GT(recorder.Used(), kCapacity - (TFlightRecorder::kEntryHeader + 4));
}

// The window is given in milliseconds and the times in microseconds. When "new" arrives at 120'000
// the cutoff is 120'000 - 100'000 = 20'000, so the entry at 0 goes and the one at 50'000 stays.
// The ring of 1 MiB never fills, so only age can remove anything.
TEST(FlightRecorder, ForgetsWhatIsOlderThanItsWindow) {
    TFlightRecorder recorder(1 << 20, std::chrono::milliseconds(100));
    recorder.RecordAt(0, TFlightKind::Received, "old", 3);
    recorder.RecordAt(50'000, TFlightKind::Sent, "mid", 3);
    recorder.RecordAt(120'000, TFlightKind::Received, "new", 3);
    const auto entries = recorder.Between(0, 1'000'000);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("mid", entries[0].Bytes);
    EXPECT_EQ(TFlightKind::Sent, entries[0].Kind);
    EXPECT_EQ("new", entries[1].Bytes);
}

// Both ends of the range count: 20'000 to 30'000 holds milliseconds 20 through 30, which is 11
// entries. Each payload byte equals its millisecond, tying bytes to times, and the mixed kinds
// show that Between does not filter by direction.
TEST(FlightRecorder, AStretchHoldsExactlyTheEntriesInItsTimes) {
    TFlightRecorder recorder;
    for (int ms = 0; ms < 100; ++ms) {
        const char b = static_cast<char>(ms);
        recorder.RecordAt(ms * 1000, ms % 3 == 0 ? TFlightKind::Sent : TFlightKind::Received, &b,
                          1);
    }
    const auto entries = recorder.Between(20'000, 30'000);
    ASSERT_EQ(11u, entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(static_cast<std::int64_t>(20 + i) * 1000, entries[i].TimeUs);
        EXPECT_EQ(static_cast<char>(20 + i), entries[i].Bytes[0]);
    }
}

TEST(FlightRecorder, AReadLargerThanTheRingKeepsItsNewestBytes) {
    TFlightRecorder recorder(200, std::chrono::hours(1));
    std::string big(1000, 'a');
    big.replace(big.size() - 5, 5, "tail!");
    recorder.RecordAt(1, TFlightKind::Received, big.data(), big.size());
    const auto entries = recorder.Between(0, 10);
    ASSERT_EQ(1u, entries.size());
    // One entry may fill the whole ring, but its header takes part of the space, so 200 minus the
    // header is left for payload. The rest of the 1000 bytes is cut from the front and counted in
    // Truncated.
    EXPECT_EQ(200 - TFlightRecorder::kEntryHeader, entries[0].Bytes.size());
    EXPECT_EQ("tail!", entries[0].Bytes.substr(entries[0].Bytes.size() - 5));
    EXPECT_EQ(1000 - (200 - TFlightRecorder::kEntryHeader), recorder.Truncated());
}

// Sequence numbers start at 1, so a reader starts with seen = 0 and passes the last number it
// handled to get what came later. The 300 payloads total 1090 bytes, so the ring of 400 wraps
// while the reader keeps up.
TEST(FlightRecorder, AReaderThatFollowsItGetsEveryEntryOnceAcrossTheRingsWrap) {
    TFlightRecorder recorder(400, std::chrono::hours(1));
    std::uint64_t seen = 0;
    std::string got;
    std::string all;
    for (int i = 0; i < 300; ++i) {
        const std::string bytes = std::to_string(i) + ",";
        all += bytes;
        recorder.RecordAt(i, TFlightKind::Received, bytes.data(), bytes.size());
        if (i % 3 == 2) {  // read every third entry, as a view's timer would
            for (const TFlightEntry& e : recorder.After(seen)) {
                EXPECT_EQ(seen + 1, e.Sequence);
                seen = e.Sequence;
                got += e.Bytes;
            }
        }
    }
    EXPECT_EQ(all, got);
    // The last round, i = 299, is also a reading one (299 % 3 == 2), so nothing is left and seen
    // is 300.
    EXPECT_TRUE(recorder.After(seen).empty());
    // A reader that fell behind the ring gets what is still held, from the oldest.
    for (int i = 300; i < 400; ++i) recorder.RecordAt(i, TFlightKind::Sent, "x", 1);
    const auto late = recorder.After(seen);
    ASSERT_FALSE(late.empty());
    // A jump past seen + 1 is how a reader can tell that entries were overwritten before it read
    // them.
    EXPECT_GT(late.front().Sequence, seen + 1);
    EXPECT_EQ(400u, late.back().Sequence);
}

TEST(FlightRecording, TextShowsBothDirectionsEventsAndTheTriggerInTimeOrder) {
    TFlightRecordingInfo info;
    info.Port = "COM5";
    info.Trigger = "Ctrl+Shift+R";
    info.TriggerUs = 10'000'000;
    std::vector<TFlightEntry> entries = {
        {9'998'500, TFlightKind::Received, 0, "boot\r\n"},
        {9'999'000, TFlightKind::Sent, 0, std::string("AT\x01", 3)},
        {9'999'500, TFlightKind::ModemChange, 0x1000, ""},  // CTS went off
        {10'000'000, TFlightKind::Mark, 0, "Ctrl+Shift+R"},
        {10'000'250, TFlightKind::LineError, 0x08 | 0x10, ""},
        {10'001'000, TFlightKind::PortEvent, 1167, "device lost"},
        {10'002'000, TFlightKind::Received, 0, std::string(20, 'x')},
    };
    const std::string text = FormatFlightRecording(entries, info);
    const auto at = [&](const std::string& what) {
        const auto p = text.find(what);
        EXPECT_NE(std::string::npos, p) << what << " missing from:\n" << text;
        return p;
    };
    EXPECT_EQ(0u, at("Velmora flight recording\nPort: COM5\nTrigger: Ctrl+Shift+R at "));
    // Times are printed in milliseconds relative to the trigger: 9'998'500 - 10'000'000 is -1500
    // microseconds, hence -1.500.
    const auto rx = at("     -1.500  ");
    EXPECT_NE(std::string::npos, text.find("RX  62 6f 6f 74 0d 0a ", rx));
    EXPECT_NE(std::string::npos, text.find("|boot..|", rx));
    const auto tx = at("TX  41 54 01 ");
    const auto modem = at("--  modem: CTS off");
    const auto trigger = at("     +0.000  ");
    EXPECT_NE(std::string::npos, text.find("**  TRIGGER: Ctrl+Shift+R", trigger));
    // The Mark entry has the trigger's own time and text, so it must appear as the TRIGGER line
    // and not a second time as an ordinary mark.
    EXPECT_EQ(std::string::npos, text.find("**  mark: Ctrl+Shift+R")) << "the trigger once";
    const auto line = at("!!  line: framing error, break");
    const auto lost = at("--  port: device lost");
    // 20 bytes: a line of 16 and one of 4.
    const auto more = at("|xxxxxxxxxxxxxxxx|\n");
    at("|xxxx|\n");
    EXPECT_LT(rx, tx);
    EXPECT_LT(tx, modem);
    EXPECT_LT(modem, trigger);
    EXPECT_LT(trigger, line);
    EXPECT_LT(line, lost);
    EXPECT_LT(lost, more);
}

// Runs of characters unfit for a name shrink to one dash, and a leading run vanishes:
// "/dev/../etc/passwd" gives "dev-etc-passwd". An empty port becomes "port". The wall clock part
// varies from run to run, so only the pieces around it are compared.
TEST(FlightRecording, FileNamesSayPortTimeAndTriggerAndNeverLeaveTheFolder) {
    TFlightRecordingInfo info;
    info.TriggerWallClock = std::chrono::system_clock::now();
    const struct {
        const char* port;
        const char* trigger;
        const char* starts;
        const char* ends;
    } cases[] = {
        {"COM5", "Ctrl+Shift+R", "velmora-COM5-", "-Ctrl-Shift-R.flight"},
        {"/dev/../etc/passwd", "rule: boot loop", "velmora-dev-etc-passwd-",
         "-rule-boot-loop.flight"},
        {"rfc2217://host:7000", "", "velmora-rfc2217-host-7000-", "-rfc2217-host-7000"},
        {"", "\x1b[2J\\..\\", "velmora-port-", ".flight"},
    };
    for (const auto& c : cases) {
        info.Port = c.port;
        info.Trigger = c.trigger;
        const std::string name = FlightRecordingFileName(info);
        EXPECT_EQ(0u, name.find(c.starts)) << name;
        EXPECT_NE(std::string::npos, name.find(c.ends)) << name;
        EXPECT_EQ(std::string::npos, name.find('/')) << name;
        EXPECT_EQ(std::string::npos, name.find('\\')) << name;
        EXPECT_EQ(std::string::npos, name.find("..")) << name;
    }
}

// A counter stream through a pty with the far end answering: the recorder holds every
// byte read, in order, and every byte sent.
TEST(FlightRecorderOnAPort, HoldsEveryByteReadAndSentInOrder) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(4);
    // Declared after the ports so that it is destroyed first, shutting its port down while the pty
    // still exists.
    ProbeDispatcher d;
    auto recorder = std::make_shared<TFlightRecorder>();
    d.Flight = recorder;
    ASSERT_EQ(0, d.StartPort(com.Name(), 115200, NOPARITY, 8, 1, 4096, 4096, poDtrOn | poRtsOn));
    std::string stream;
    for (int i = 0; i < 4000; ++i) stream += std::to_string(i) + (i == 2500 ? " MARK " : " ");
    std::string sent;
    std::uint32_t got = 0;
    for (std::size_t at = 0; at < stream.size(); at += 700) {
        ASSERT_TRUE(com.Write(stream.substr(at, 700)));
        const std::string answer = "ack" + std::to_string(at) + "\r";
        ASSERT_EQ(0, d.SendBytes(answer.data(), static_cast<std::uint32_t>(answer.size())));
        sent += answer;
        char sink[8192];
        // Taken as a handler would, so the receive ring never fills.
        ASSERT_TRUE(WaitFor([&] {
            const int n = d.ReceiveBytes(sink, d.InputCount());
            if (n > 0) got += static_cast<std::uint32_t>(n);
            // The target grows by 700 with each round and is capped at the stream's length,
            // because the last piece is shorter.
            return got >= std::min(stream.size(), at + 700);
        }));
    }
    ASSERT_EQ(sent, com.Read(sent.size(), 5000));
    const auto entries = recorder->Between(0, FlightClockUs());
    // Compared as booleans: a difference in 18 KB would fill the log.
    EXPECT_TRUE(stream == Joined(entries, TFlightKind::Received));
    EXPECT_TRUE(sent == Joined(entries, TFlightKind::Sent));
    for (std::size_t i = 1; i < entries.size(); ++i)
        ASSERT_LE(entries[i - 1].TimeUs, entries[i].TimeUs) << "entries out of time order at " << i;
}

// Modem changes, line errors and the device's loss, where only the simulated line
// can make them.
TEST(FlightRecorderOnAPort, NotesModemChangesLineErrorsAndTheLoss) {
    auto uart = std::make_shared<SimulatedUart>();
    ProbeDispatcher d(true, uart);
    d.DispatchPollMs = 10;
    auto recorder = std::make_shared<TFlightRecorder>();
    d.Flight = recorder;
    ASSERT_EQ(0, d.StartPort("/sim/ttyS0", 9600, NOPARITY, 8, 1, 4096, 4096, poDtrOn | poRtsOn));
    // A mask of 0 accepts any entry of the kind; otherwise at least one of the mask's bits must be
    // set in Value.
    const auto has = [&](TFlightKind kind, std::uint32_t mask) {
        for (const TFlightEntry& e : recorder->Between(0, FlightClockUs()))
            if (e.Kind == kind && (mask == 0 || (e.Value & mask) != 0)) return true;
        return false;
    };
    uart->SetModemLines(MS_CTS_ON);
    EXPECT_TRUE(WaitFor([&] {
        d.ReadModemStatus(0xFF);
        // 0x10 is the MS_CTS_ON bit, so this needs an entry in which CTS is on. One like the
        // 0x1000 shown above as "CTS off" would not match.
        return has(TFlightKind::ModemChange, 0x10);
    }));
    uart->InjectLineErrors(CE_FRAME);
    uart->Receive("x");
    EXPECT_TRUE(WaitFor([&] { return has(TFlightKind::LineError, 0x08); }));
    uart->HangUp();
    EXPECT_TRUE(WaitFor([&] { return has(TFlightKind::PortEvent, 0); }));
    // Waits for the dispatcher's threads to end before the locals they may still use go out of
    // scope.
    StopAndWait(d);
}

}  // namespace
}  // namespace velmora::test
