// The trace and dispatch log files, compared with golden text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "comm/AwWin32.h"
#include "support/VirtualSerialPort.h"
#include "tests/comm/DispatcherProbe.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Checks the text files made from the dispatcher's trace ring and its dispatch log. Most tests
// open no port: they start a ring, add entries by hand, write the file and compare it with the
// exact text expected. Writing a file stops the recording and, when it succeeds, uses up the ring,
// so each further file needs a new start. The last two tests open a port and check which device
// reads the log holds. Every test works in a temporary directory of its own, removed at the end.
class TraceLogFiles : public testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time in separate
        // processes out of each other's files.
        dir_ = fs::temp_directory_path() /
               ("velmora-tracelog-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const char* name) { return (dir_ / name).string(); }
    // A file that cannot be opened reads as an empty string.
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The table of a log file: its lines after the 7 header lines.
    static std::string Table(const std::string& path) {
        const std::string all = Contents(path);
        std::size_t at = 0;
        // Five lines about the program and device, then two of column headings. If a newline is
        // not found, npos + 1 is 0 and the search starts again at the top.
        for (int i = 0; i < 7; ++i) at = all.find('\n', at) + 1;
        return all.substr(at);
    }

    fs::path dir_;
    ProbeDispatcher d_{false};
};

TEST_F(TraceLogFiles, TraceKeepsTheNewestEntriesInSections) {
    ASSERT_EQ(0, d_.StartTrace(4));
    // The ring holds four entries, so the fifth, E, pushes this one out.
    d_.AddTraceEntry('R', 'A');
    d_.AddTraceEntry('R', 'B');
    for (char c : {'C', 'D', 'E'}) d_.AddTraceEntry('T', static_cast<std::uint8_t>(c));
    const std::string path = PathOf("ZOVA.TRC");
    ASSERT_EQ(0, d_.WriteTraceFile(path, false, true, false));
    // A change of entry type starts a new section after a blank line; the text ends without a
    // newline.
    EXPECT_EQ("Receive: \nB\n\nTransmit: \nCDE", Contents(path));
    EXPECT_FALSE(d_.TraceOn());
}

// The third argument of WriteTraceFile picks hex or decimal for bytes shown in brackets, and the
// fourth puts every byte in hex brackets. A space stays plain in decimal mode but is bracketed in
// hex mode. The literals are split after \x0D because a hex escape takes in every hex digit that
// follows, and A is one.
TEST_F(TraceLogFiles, TraceItems) {
    struct Case {
        std::string bytes;
        bool hex, allHex;
        std::string line;
    } cases[] = {
        {"\x0D"
         "A\xC8",
         false, false, "[13]A[200]"},
        {"\x0D"
         "A\xC8",
         true, false, "[0D]A[C8]"},
        {" ", false, false, " "},
        {" ", true, false, "[20]"},
        {"A ~", false, true, "[41][20][7E]"},
        {"\x05\x7F", false, false, "[5][127]"},
    };
    for (const auto& c : cases) {
        // The write at the end of each round uses up the ring, so every case starts a new one.
        ASSERT_EQ(0, d_.StartTrace(100));
        // Where char is signed, 0xC8 is negative; the cast makes it 200 again.
        for (char b : c.bytes) d_.AddTraceEntry('R', static_cast<std::uint8_t>(b));
        const std::string path = PathOf("items.trc");
        ASSERT_EQ(0, d_.WriteTraceFile(path, false, c.hex, c.allHex));
        EXPECT_EQ("Receive: \n" + c.line, Contents(path)) << c.line;
    }
}

TEST_F(TraceLogFiles, TraceLinesEndBeforeColumn79AndFilesAppend) {
    ASSERT_EQ(0, d_.StartTrace(100));
    for (int i = 0; i < 80; ++i) d_.AddTraceEntry('R', 'x');
    const std::string path = PathOf("wide.trc");
    ASSERT_EQ(0, d_.WriteTraceFile(path, false, true, false));
    // 78 characters fill a line, so the last two of the 80 go to the next.
    EXPECT_EQ("Receive: \n" + std::string(78, 'x') + "\nxx", Contents(path));

    ASSERT_EQ(0, d_.StartTrace(10));
    d_.AddTraceEntry('T', 'y');
    // A type other than R or T gets a section named after its letter.
    d_.AddTraceEntry('Q', 'z');
    ASSERT_EQ(0, d_.WriteTraceFile(path, true, true, false));
    // The appended text starts right behind the old xx: the first section of a write puts no
    // newline before its heading.
    EXPECT_EQ("Receive: \n" + std::string(78, 'x') + "\nxx" + "Transmit: \ny\n\nSpecial-Q: \nz",
              Contents(path));
}

TEST_F(TraceLogFiles, AnEmptyTraceLeavesTheFileAlone) {
    const std::string path = PathOf("kept.trc");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // dispatcher gets the path.
    std::ofstream(path) << "old";
    ASSERT_EQ(0, d_.StartTrace(10));
    // With append off a write replaces the file, but an empty ring returns 0 before touching it.
    EXPECT_EQ(0, d_.WriteTraceFile(path, false, true, false));
    EXPECT_EQ("old", Contents(path));
    EXPECT_EQ(errBadArgument, d_.StartTrace(MaxTraceEntries + 1));
    ASSERT_EQ(0, d_.StartTrace(10));
    d_.AddTraceEntry('R', 'r');
    // On Linux -2 is -ENOENT, for the missing directory.
    EXPECT_EQ(-2, d_.WriteTraceFile(PathOf("no/such/dir/x.trc"), false, true, false));
    EXPECT_EQ(0, d_.WriteTraceFile(path, false, true, false));  // the ring went with it
    EXPECT_EQ("old", Contents(path));
}

TEST_F(TraceLogFiles, TracePausesAndClears) {
    ASSERT_EQ(0, d_.StartTrace(10));
    d_.AddTraceEntry('R', '1');
    d_.PauseTrace();
    EXPECT_FALSE(d_.TraceOn());
    d_.ResumeTrace();
    // Drops the entry made so far but leaves the recording on, so only the T entry below reaches
    // the file.
    ASSERT_EQ(0, d_.ClearTrace());
    EXPECT_TRUE(d_.TraceOn());
    d_.AddTraceEntry('T', '2');
    const std::string path = PathOf("cleared.trc");
    ASSERT_EQ(0, d_.WriteTraceFile(path, false, true, false));
    EXPECT_EQ("Transmit: \n2", Contents(path));
}

TEST_F(TraceLogFiles, LogHeaderAndEntries) {
    // Set by hand for the Device line of the header, as no port is opened here.
    d_.DeviceName = "COM3";
    d_.StartDispatchLog(10000);
    d_.AddLogEntryAt(5, dtDispatch, dstWriteCom, 3, "ABC", 3);
    // Times are in milliseconds and print as seconds with three decimals. This one is later than
    // those that follow, yet the file keeps the order in which entries were added.
    d_.AddLogEntryAt(12345678, dtTriggerHandlerAlloc, dstWndHandler, 0x1F, nullptr, 0);
    d_.AddLogEntryAt(20, dtTrigger, dstAvail, 2, nullptr, 0);
    // The text beside a Telnet entry comes from its number, not from a payload: 24 is the Terminal
    // Type option.
    d_.AddLogEntryAt(21, dtTelnet, dstNone, 24, nullptr, 0);
    // The payload byte is the kind of status trigger, and the file shows its name instead of the
    // byte.
    d_.AddLogEntryAt(22, dtTriggerAlloc, dstStatusTrigger, 9, "\x03", 1);
    // The payload byte 0x30 prints as the character 0, followed by the names of its set bits: 0x10
    // is CTS, 0x20 is DSR.
    d_.AddLogEntryAt(23, dtDispatch, dstModemStatus, 0x30, "\x30", 1);
    const std::string path = PathOf("ZOVA.LOG");
    ASSERT_EQ(0, d_.WriteLogFile(path, false, true, false));

    std::istringstream lines(Contents(path));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ("ZOVA v4.06", line);
    std::getline(lines, line);
    // Compiler, system and time differ by machine and run, so only the form of these lines is
    // checked; regex_match needs the whole line to fit.
    EXPECT_TRUE(std::regex_match(line, std::regex("Compiler : (GCC|Clang) [0-9].*"))) << line;
    // 11 characters for the label, then at most 80 of compiler text.
    EXPECT_LE(line.size(), 11u + 80u);
    std::getline(lines, line);
    EXPECT_TRUE(std::regex_match(line, std::regex("Operating System : Linux \\S+ \\S+"))) << line;
    std::getline(lines, line);
    EXPECT_EQ("Device: COM3", line);
    std::getline(lines, line);
    EXPECT_TRUE(
        std::regex_match(line, std::regex("Date/time: \\d\\d/\\d\\d/\\d\\d, \\d\\d:\\d\\d:\\d\\d")))
        << line;

    EXPECT_EQ(
        "Time      Type      SubType       Data      OtherData\n"
        "--------  --------  ------------  --------  ---------\n"
        "0000.005  Dispatch  WriteCom      00000003  ABC\n"
        "12345.678  TrgHdAlc  Window        0000001F  \n"
        "0000.020  Trigger   Avail         00000002  \n"
        "0000.021  Telnet                  00000018  [Terminal Type]\n"
        "0000.022  TrigAllc  Status        00000009  (Output buffer free)\n"
        "0000.023  Dispatch  Modem status  00000030  0(CTS DSR)\n",
        Contents(path).substr(Contents(path).find("Time ")));
    EXPECT_FALSE(d_.LogOn());
}

TEST_F(TraceLogFiles, LogPayloadsWrapUnderTheirEntry) {
    // The columns before the payload take 10 + 10 + 14 + 10 = 44 characters, which is the indent
    // of the continuation lines. Plain text fills 33 columns, so 40 bytes give 33 and 7. In hex an
    // item takes four: eight use 32, and a ninth would need 36.
    d_.StartDispatchLog(10000);
    const std::string forty(40, 'w');
    d_.AddLogEntryAt(1, dtDispatch, dstReadCom, 40, forty.data(), 40);
    // A user entry's bytes are written as they are, even when every byte is asked for in hex.
    d_.AddLogEntryAt(2, dtUser, dstNone, 2, "\x01\x02", 2);
    const std::string path = PathOf("wrap.log");
    ASSERT_EQ(0, d_.WriteLogFile(path, false, true, true));
    EXPECT_EQ(
        "0000.001  Dispatch  ReadCom       00000028  "
        "[77][77][77][77][77][77][77][77]\n" +
            std::string(44, ' ') + "[77][77][77][77][77][77][77][77]\n" + std::string(44, ' ') +
            "[77][77][77][77][77][77][77][77]\n" + std::string(44, ' ') +
            "[77][77][77][77][77][77][77][77]\n" + std::string(44, ' ') +
            "[77][77][77][77][77][77][77][77]\n"
            "0000.002  User                    00000002  \x01\x02\n",
        Table(path));

    d_.StartDispatchLog(10000);
    d_.AddLogEntryAt(1, dtDispatch, dstReadCom, 40, forty.data(), 40);
    ASSERT_EQ(0, d_.WriteLogFile(path, false, true, false));
    EXPECT_EQ("0000.001  Dispatch  ReadCom       00000028  " + std::string(33, 'w') + "\n" +
                  std::string(44, ' ') + std::string(7, 'w') + "\n",
              Table(path));
}

TEST_F(TraceLogFiles, OldEntriesMakeRoomAndOversizedOnesAreDropped) {
    // Each entry costs 16 bytes plus its payload, so the fourth one pushes out the first.
    d_.StartDispatchLog(16 * 3);  // room for three entries without payload
    for (std::uint32_t i = 1; i <= 4; ++i) d_.AddLogEntryAt(i, dtTrigger, dstAvail, i, nullptr, 0);
    // 16 + 40 = 56 bytes exceed the whole 48-byte log. The entry is dropped before any older one
    // is given up for it, so 2, 3 and 4 stay.
    d_.AddLogEntryAt(9, dtDispatch, dstReadCom, 40, std::string(40, 'x').data(), 40);
    const std::string path = PathOf("small.log");
    ASSERT_EQ(0, d_.WriteLogFile(path, false, true, false));
    EXPECT_EQ(
        "0000.002  Trigger   Avail         00000002  \n"
        "0000.003  Trigger   Avail         00000003  \n"
        "0000.004  Trigger   Avail         00000004  \n",
        Table(path));
}

TEST_F(TraceLogFiles, ALogFileThatCannotBeOpenedKeepsTheEntries) {
    d_.StartDispatchLog(1000);
    d_.AddLogEntryAt(1, dtTrigger, dstAvail, 1, nullptr, 0);
    // Unlike a trace, whose ring is lost with a failed write, the log keeps its entries for
    // another try; only the recording stops.
    EXPECT_LT(d_.WriteLogFile(PathOf("no/such/dir/x.log"), false, true, false), 0);
    EXPECT_FALSE(d_.LogOn());
    const std::string path = PathOf("later.log");
    ASSERT_EQ(0, d_.WriteLogFile(path, false, true, false));
    EXPECT_EQ("0000.001  Trigger   Avail         00000001  \n", Table(path));
    // Written out, the ring is gone; writing again leaves the file untouched.
    EXPECT_EQ(0, d_.WriteLogFile(path, false, true, false));
    EXPECT_EQ("0000.001  Trigger   Avail         00000001  \n", Table(path));
}

// Every device read that brought bytes is one ReadCom entry; a fill that finds the
// driver empty (every idle 50 ms pass) or whose second read finds nothing more adds
// none, so an idle port does not fill its log.
TEST_F(TraceLogFiles, OnlyReadsThatBroughtBytesAreLogged) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(17);
    ASSERT_EQ(0, d_.StartPort(com.Name(), 9600, NOPARITY, 8, 1, 4096, 1024, poDtrOn));
    d_.StartDispatchLog(1 << 16);
    // Nothing has been sent yet, so these fills add no entry.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(d_.FillDispatchBuffer());

    // Moves the ring's head to 8190, so that the next arrival wraps.
    auto arrive = [&](const std::string& bytes) {
        const std::uint32_t before = d_.InputCount();
        ASSERT_TRUE(com.Write(bytes));
        ASSERT_TRUE(WaitFor([&] {
            d_.FillDispatchBuffer();
            return d_.InputCount() >= before + bytes.size();
        }));
        // Empties the ring after each arrival, so the second one finds room both before and after
        // the ring's end.
        std::string taken(d_.InputCount(), '\0');
        ASSERT_EQ(static_cast<int>(taken.size()),
                  d_.ReceiveBytes(taken.data(), static_cast<std::uint32_t>(taken.size())));
    };
    arrive(std::string(8190, '.'));
    arrive("0123456789");
    d_.PauseDispatchLog();
    const std::string path = PathOf("reads.log");
    ASSERT_EQ(0, d_.WriteLogFile(path, false, false, false));
    // d_ belongs to the fixture and outlives the local ports, so it must let go of the line before
    // they are destroyed.
    d_.StopPort();

    std::istringstream lines(Table(path));
    std::string line;
    std::vector<std::string> reads;
    std::uint32_t total = 0;
    while (std::getline(lines, line)) {
        // Continuation lines and other entries lack this word; an entry's byte count stands on its
        // first line alone.
        if (line.find("ReadCom") == std::string::npos) continue;
        // The data column starts at 10 + 10 + 14 = 34 and holds eight hex digits.
        const std::uint32_t n =
            static_cast<std::uint32_t>(std::stoul(line.substr(34, 8), nullptr, 16));
        EXPECT_GT(n, 0u) << line;
        total += n;
        reads.push_back(line.substr(44));
    }
    EXPECT_EQ(8200u, total);
    // The wrapped arrival: two bytes up to the ring's end, eight from its start.
    ASSERT_GE(reads.size(), 3u);
    EXPECT_EQ("01", reads[reads.size() - 2]);
    EXPECT_EQ("23456789", reads.back());
}

// A device read carries up to 8192 bytes, more than the scratch area sized from small
// queues: the whole payload still reaches the file (and nothing is written past the
// area: the sanitizer builds watch that).
TEST_F(TraceLogFiles, AReadLargerThanTheQueuesIsLoggedWhole) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com = ports.Add(16);
    ProbeDispatcher d;
    d.DeviceName = "COM16";
    RecordingHandler handler(d);
    d.AddMethodHandler(handler.Event());
    ASSERT_EQ(0, d.StartPort(com.Name(), 9600, NOPARITY, 8, 1, 64, 64, poDtrOn));
    d.SetAvailThreshold(1);
    d.StartDispatchLog(1 << 20);
    std::string sent(8192, '\0');
    // Letters print as themselves, so the logged text can be compared directly with what was sent.
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('A' + i % 26);
    ASSERT_TRUE(com.Write(sent));
    ASSERT_TRUE(handler.WaitData(sent.size()));
    d.PauseDispatchLog();
    const std::string path = PathOf("big.log");
    ASSERT_EQ(0, d.WriteLogFile(path, false, false, false));
    // The handler is destroyed before the dispatcher, so the threads that call it must have ended
    // first.
    ASSERT_TRUE(StopAndWait(d));

    std::istringstream lines(Table(path));
    std::string line, logged;
    bool inRead = false;
    while (std::getline(lines, line)) {
        // An entry starts with its time, so eight blanks mark a continuation line. It belongs to
        // the entry above it, and inRead tells whether that was a device read.
        if (line.compare(0, 8, std::string(8, ' ')) == 0) {
            if (inRead) logged += line.substr(44);
        } else {
            inRead = line.find("ReadCom") != std::string::npos;
            if (inRead) logged += line.substr(44);
        }
    }
    EXPECT_EQ(sent, logged);
}

}  // namespace
}  // namespace velmora::test
