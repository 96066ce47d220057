// velmora-screen as users run it: bytes in, screen out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The status is what pclose returns, a wait status and not a plain exit code; 0 still means a
// normal exit with 0. It stays -1 if the command could not be started, so that cannot pass for
// success.
struct Result {
    std::string out;
    int status = -1;
};

// Runs the tool with the bytes in a temporary file.
Result RunScreen(const std::string& args, const std::string& bytes) {
    // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/velmora-screen-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    {
        // Binary mode keeps the bytes as given, and the inner scope closes the stream so that they
        // are all in the file before the tool starts.
        std::ofstream f(path, std::ios::binary);
        f << bytes;
    }
    Result r;
    // The shell splits args at its spaces, and the file comes last. Standard error is joined to
    // the output, which the test of bad arguments needs to find the message.
    const std::string command = std::string(VELMORA_SCREEN) + " " + args + " " + path + " 2>&1";
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        r.status = pclose(p);
    }
    // The file may go only after pclose has waited for the tool to end.
    std::remove(path);
    return r;
}

TEST(VelmoraScreen, PrintsRowsAndCursor) {
    const Result r = RunScreen("--tty", "AB\r\nC");
    EXPECT_EQ(r.status, 0);
    std::string expect = "AB\nC\n";
    // Text fills rows 1 and 2 of the default 24, and the 22 empty rows still print a line each.
    for (int i = 3; i <= 24; ++i) expect += "\n";
    expect += "cursor: 2,2\n";
    EXPECT_EQ(r.out, expect);
}

TEST(VelmoraScreen, SizeAndAttributes) {
    // With six columns the tab stops at the last one. The c is put there and the cursor stays at
    // column 6 instead of moving past the edge.
    const Result r = RunScreen("--cols 6 --rows 2 --attrs", "ab\r\n\tc");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "ab\n"
              "|......| 1-6:#c0c0c0/#000000\n"
              "     c\n"
              "|......| 1-6:#c0c0c0/#000000\n"
              "cursor: 2,6\n");
}

// --xterm is the VT100 with its xterm extensions: colours, italic and the title show; without
// it the same bytes are the exact VT100's.
TEST(VelmoraScreen, XtermExtensions) {
    const std::string bytes = "\033]2;board\007\033[38;5;208;3mA\033[0mB";
    const Result xterm = RunScreen("--xterm --cols 4 --rows 2 --attrs", bytes);
    EXPECT_EQ(xterm.status, 0);
    EXPECT_EQ(xterm.out,
              "AB\n"
              "|T...| line=single 1-1:#ff8700/#000000:T@USASCII 2-4:#c0c0c0/#000000@USASCII\n"
              "\n"
              "|....| line=single 1-4:#c0c0c0/#000000@USASCII\n"
              "cursor: 1,3\n"
              "title: board\n");
    // The exact VT100 does not know the title sequence, so "2;board" is printed as text. Its seven
    // characters and AB leave the cursor at column 10, and 12 columns hold them without a wrap.
    const Result exact = RunScreen("--vt100 --cols 12 --rows 2", bytes);
    EXPECT_EQ(exact.out, "2;boardAB\n\ncursor: 1,10\n");
}

TEST(VelmoraScreen, VT100LineAttributesAndCharacterSets) {
    // Rows print the stored letters, "lq" and not the line glyphs; only the attribute line names
    // the set. Bold and the shift to the second set are never undone, so Z on row 3 still has
    // both.
    const Result r = RunScreen("--vt100 --cols 8 --rows 3 --attrs",
                               "\033#6ab\033(0lq\033(B\r\n\033[1mx\033)0\x0ey\033[3;1H\033#3Z");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "ablq\n"
              "|........| line=double-width 1-2:#c0c0c0/#000000@USASCII "
              "3-4:#c0c0c0/#000000@linedraw 5-8:#c0c0c0/#000000@USASCII\n"
              "xy\n"
              "|BB......| line=single 1-1:#c0c0c0/#000000:B@USASCII "
              "2-2:#c0c0c0/#000000:B@linedraw 3-8:#c0c0c0/#000000@USASCII\n"
              "Z\n"
              "|B.......| line=double-top 1-1:#c0c0c0/#000000:B@linedraw "
              "2-4:#c0c0c0/#000000@USASCII 5-8:#c0c0c0/#000000@linedraw\n"
              "cursor: 3,2\n");
}

TEST(VelmoraScreen, EncodingPrintsRowsAsUtf8WithWideCharactersOnce) {
    // A wide character, a mark after its base, a sequence cut short by CR, box drawing.
    const std::string bytes = "\xE6\x97\xA5x e\xCC\x81 \xC3\r\n\xE2\x94\x80";
    // The wide character takes cells 1 and 2, the second flagged ~, and the accent shares cell 5
    // with its e. The cut-off C3 becomes one replacement in cell 7.
    const Result tty = RunScreen("--tty --encoding utf-8 --cols 8 --rows 2 --attrs", bytes);
    EXPECT_EQ(tty.status, 0);
    EXPECT_EQ(tty.out,
              "\xE6\x97\xA5x e\xCC\x81 \xEF\xBF\xBD\n"
              "|.~......| 1-8:#c0c0c0/#000000\n"
              "\xE2\x94\x80\n"
              "|........| 1-8:#c0c0c0/#000000\n"
              "cursor: 2,2\n");
    const Result vt = RunScreen("--vt100 --encoding auto --cols 8 --rows 2", "\xE6\x97\xA5x");
    EXPECT_EQ(vt.out, "\xE6\x97\xA5x\n\ncursor: 1,4\n");
    // The default stays 8-bit: one byte a cell, printed as it came.
    const Result eight = RunScreen("--tty --cols 8 --rows 2", "\xC3\xA9");
    // The output reads as one character in UTF-8, but the cursor at column 3 shows that two cells
    // were filled.
    EXPECT_EQ(eight.out, "\xC3\xA9\n\ncursor: 1,3\n");
}

TEST(VelmoraScreen, BadArgumentsAreRefused) {
    for (const char* args : {"--cols 1", "--rows x", "--bogus", "--encoding latin1"}) {
        const Result r = RunScreen(args, "");
        EXPECT_NE(r.status, 0) << args;
        EXPECT_NE(r.out.find("velmora-screen:"), std::string::npos) << args;
    }
}

}  // namespace
