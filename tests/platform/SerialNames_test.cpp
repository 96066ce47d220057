// COM numbers to device paths: dosdevices links first, then the default table; a
// UART node without a UART behind it counts as absent.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/SerialLinux.h"
#include "platform/SystemError.h"
#include "support/VirtualSerialPort.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using serial_linux::DefaultComPath;
using serial_linux::ResolveComPathIn;

// Each case must give a whole COM name, in either letter case and with or without the device
// prefix; whatever else is passed gives 0. That covers the prefix alone, trailing text as in
// COM1x, and eleven digits, which do not fit in an int.
TEST(SerialNames, ComNumberFromName) {
    const std::pair<const char*, int> cases[] = {
        {"\\\\.\\COM1", 1}, {"\\\\.\\COM50", 50}, {"COM7", 7},  {"com12", 12},
        {"\\\\.\\com3", 3}, {"COM", 0},           {"COM1x", 0}, {"LPT1", 0},
        {"\\\\.\\", 0},     {"/dev/ttyS0", 0},    {"", 0},      {"COM99999999999", 0},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(ComNumberFromName(name), number) << name;
}

// The cases take both ends of each block of the table, where an offset wrong by one would show:
// COM20 is the sixteenth port from COM5, hence ttyUSB15. Numbers outside 1 to 50 give an empty
// path.
TEST(SerialNames, DefaultTable) {
    const std::pair<int, const char*> cases[] = {
        {1, "/dev/ttyS0"},
        {4, "/dev/ttyS3"},
        {5, "/dev/ttyUSB0"},
        {20, "/dev/ttyUSB15"},
        {21, "/dev/ttyACM0"},
        {36, "/dev/ttyACM15"},
        {37, "/dev/ttyAMA0"},
        {50, "/dev/ttyAMA13"},
        {0, ""},
        {51, ""},
        {-1, ""},
    };
    for (const auto& [n, path] : cases) EXPECT_EQ(DefaultComPath(n), path) << "COM" << n;
}

// A fake device folder, sysfs and dosdevices folder in a temporary directory.
class SerialNamesFolders : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/velmora-names-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(Dev());
        fs::create_directories(Dos());
        for (const char* node : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM2", "other"}) {
            // Regular files take the place of device nodes, so the tests need neither hardware nor
            // privileges.
            std::ofstream(Dev() + "/" + node).put('\n');
        }
        Uart("ttyS0", 4);  // a 16550A
        Uart("ttyS1", 0);  // a node with nothing behind it
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string Dev() const { return root_ + "/dev"; }
    std::string Sys() const { return root_ + "/sys"; }
    std::string Dos() const { return root_ + "/dosdevices"; }
    // Writes the sysfs type file for one node. ttyUSB0 and ttyACM2 get none, and TableAndUartCheck
    // still expects them to resolve.
    void Uart(const std::string& name, int type) {
        fs::create_directories(Sys() + "/class/tty/" + name);
        std::ofstream(Sys() + "/class/tty/" + name + "/type") << type << "\n";
    }
    // The target is stored as plain text and need not exist, which is what makes relative and
    // dangling links possible here.
    void Link(const std::string& name, const std::string& target) {
        fs::create_symlink(target, Dos() + "/" + name);
    }
    // The resolved path, or "error N".
    std::string Resolve(int n) {
        std::string path;
        // Cleared first, so that a code left by an earlier call cannot pass for this one's result.
        SetLastError(0);
        if (ResolveComPathIn(n, Dos(), Dev(), Sys(), path)) return path;
        EXPECT_TRUE(path.empty());
        return "error " + std::to_string(GetLastError());
    }

    std::string root_;
};

TEST_F(SerialNamesFolders, LinksWinOverTheTable) {
    Link("com1", Dev() + "/other");
    Link("COM5", Dev() + "/ttyS0");    // upper-case link name
    Link("com21", "../dev/ttyACM2");   // relative to the dosdevices folder
    Link("com4", root_ + "/nowhere");  // a dangling link hides the table entry
    EXPECT_EQ(Resolve(1), Dev() + "/other");
    EXPECT_EQ(Resolve(5), Dev() + "/ttyS0");
    // Both sides are made canonical because the resolved path may still contain the link's "..".
    EXPECT_EQ(fs::canonical(Resolve(21)), fs::canonical(Dev() + "/ttyACM2"));
    EXPECT_EQ(Resolve(4), "error 2");
    EXPECT_EQ(Resolve(3), "error 2");  // table entry /dev/ttyS2 does not exist
}

TEST_F(SerialNamesFolders, TableAndUartCheck) {
    EXPECT_EQ(Resolve(1), Dev() + "/ttyS0");
    EXPECT_EQ(Resolve(2), "error 2");  // ttyS1: type 0, no UART
    EXPECT_EQ(Resolve(5), Dev() + "/ttyUSB0");
    // The ttyACM block starts at COM21, so COM23 is ttyACM2.
    EXPECT_EQ(Resolve(23), Dev() + "/ttyACM2");
    // COM6 is ttyUSB1, a node SetUp does not create.
    EXPECT_EQ(Resolve(6), "error 2");
    EXPECT_EQ(Resolve(0), "error 2");
    EXPECT_EQ(Resolve(51), "error 2");
    // A link to the phantom UART does not bring it back.
    Link("com9", Dev() + "/ttyS1");
    EXPECT_EQ(Resolve(9), "error 2");
}

TEST(SerialNames, DosDevicesFolderFollowsXdgConfigHome) {
    const char* old = getenv("XDG_CONFIG_HOME");
    // A copy is needed: the setenv calls below may invalidate the pointer from getenv. After them,
    // old only tells whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/tmp/some/config/", 1);
    // The trailing slash of the variable must not be doubled in the result.
    EXPECT_EQ(DosDevicesFolder(), "/tmp/some/config/Velmora/dosdevices");
    setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    if (!home.empty()) {
        EXPECT_EQ(DosDevicesFolder(), home + "/.config/Velmora/dosdevices");
    }
    // The environment belongs to the whole process, so later tests need it back as it was, unset
    // rather than empty if it was unset.
    if (old) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(SerialNames, VirtualPortsHideTheMachinesPorts) {
    test::VirtualSerialPorts ports;
    test::VirtualSerialPort& com3 = ports.Add(3);
    std::string path;
    ASSERT_TRUE(ResolveComPath(3, path));
    EXPECT_EQ(path, com3.SlavePath());
    // Even numbers whose default node exists on this machine must fail while the virtual ports are
    // in place.
    for (int n = 1; n <= 50; ++n) {
        if (n == 3) continue;
        SetLastError(0);
        EXPECT_FALSE(ResolveComPath(n, path)) << "COM" << n << " -> " << path;
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
}

}  // namespace
}  // namespace velmora
