// velmora-screen as users run it: bytes in, screen out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct Result {
    std::string out;
    int status = -1;
};

// Runs the tool with the bytes in a temporary file.
Result RunScreen(const std::string& args, const std::string& bytes) {
    char path[] = "/tmp/velmora-screen-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    {
        std::ofstream f(path, std::ios::binary);
        f << bytes;
    }
    Result r;
    const std::string command = std::string(VELMORA_SCREEN) + " " + args + " " + path + " 2>&1";
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        r.status = pclose(p);
    }
    std::remove(path);
    return r;
}

TEST(VelmoraScreen, PrintsRowsAndCursor) {
    const Result r = RunScreen("--tty", "AB\r\nC");
    EXPECT_EQ(r.status, 0);
    std::string expect = "AB\nC\n";
    for (int i = 3; i <= 24; ++i) expect += "\n";
    expect += "cursor: 2,2\n";
    EXPECT_EQ(r.out, expect);
}

TEST(VelmoraScreen, SizeAndAttributes) {
    const Result r = RunScreen("--cols 6 --rows 2 --attrs", "ab\r\n\tc");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "ab\n"
              "|......| 1-6:#c0c0c0/#000000\n"
              "     c\n"
              "|......| 1-6:#c0c0c0/#000000\n"
              "cursor: 2,6\n");
}

TEST(VelmoraScreen, BadArgumentsAreRefused) {
    for (const char* args : {"--cols 1", "--rows x", "--bogus", "--vt100"}) {
        const Result r = RunScreen(args, "");
        EXPECT_NE(r.status, 0) << args;
        EXPECT_NE(r.out.find("velmora-screen:"), std::string::npos) << args;
    }
}

}  // namespace
