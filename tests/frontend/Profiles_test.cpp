// Named profiles in the settings store, today's per-COM settings as implicit
// profiles, and a board found by its identity after it moved.
#include "frontend/Profiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "frontend/CommandLine.h"
#include "platform/Application.h"
#include "platform/PortIdentity.h"
#include "platform/SettingsStore.h"
#include "support/VirtualSerialPort.h"

namespace velmora::test {
namespace {

class ProfilesTest : public ::testing::Test {
  protected:
    ProfilesTest() : savedTitle_(Application().Title()) {
        static int made = 0;
        // A title of its own per test: on Windows the store is the registry.
        Application().SetTitle("VelmoraProfiles" + std::to_string(::getpid()) + "-" +
                               std::to_string(++made));
    }
    ~ProfilesTest() override { Application().SetTitle(savedTitle_); }

    VirtualSerialPorts ports;  // the settings live in its folder

  private:
    std::string savedTitle_;
};

TEST_F(ProfilesTest, ANamedProfileKeepsItsPortSettingsAndSectionsForOthers) {
    struct Case {
        const char* port;
        TProfilePortKind kind;
    };
    const Case cases[] = {
        {"COM7", TProfilePortKind::ComNumber},
        {"/dev/ttyUSB0", TProfilePortKind::DevicePath},
        {"rfc2217://lab-host:2217", TProfilePortKind::Remote},
        {"id:A10K3NQF", TProfilePortKind::Identity},
    };
    int n = 0;
    for (const Case& c : cases) {
        TProfile p;
        p.Name = "board " + std::to_string(++n);
        std::string error;
        ASSERT_TRUE(ParseProfilePort(c.port, p.Port, error)) << c.port << ": " << error;
        EXPECT_EQ(p.Port.Kind, c.kind) << c.port;
        EXPECT_EQ(ProfilePortText(p.Port), c.port);
        p.Settings.Baud = 115200 + n;
        p.Settings.Flow = TFlowControl::RtsCts;
        p.Settings.Emulation = TEmulation::Vt100;
        p.Settings.Encoding = TAdCharEncoding::ceUtf8;
        p.Extra = {{"Macro1", "reset\r"}, {"SendDelay", "5"}};
        WriteProfile(p);
        EXPECT_EQ(FindProfile(p.Name), p) << c.port;
        EXPECT_EQ(FindProfile("BOARD " + std::to_string(n))->Name, p.Name);  // any case
    }
    EXPECT_EQ(ListProfiles().size(), 4u);
    EXPECT_FALSE(FindProfile("board 9"));

    for (const char* bad : {"COM0", "ttyUSB0", "id:", "id:../x", ""}) {
        TProfilePort port;
        std::string error;
        EXPECT_FALSE(ParseProfilePort(bad, port, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    for (const std::string& bad : {std::string(), std::string("a\\b"), std::string("COM5"),
                                   std::string(65, 'x'), std::string("tab\there")}) {
        std::string error;
        EXPECT_FALSE(ValidProfileName(bad, error)) << bad;
        TProfile p;
        p.Name = bad;
        EXPECT_THROW(WriteProfile(p), ESettingsError) << bad;
    }
}

#ifndef _WIN32
// A settings file as the window wrote it before profiles: each COM number's settings
// are its implicit profile, read as they are, and writing profiles changes none of it.
TEST_F(ProfilesTest, TodaysPerComSettingsAreImplicitProfilesReadAsStored) {
    const std::filesystem::path file = SettingsStore::DefaultPath();
    std::filesystem::create_directories(file.parent_path());
    const std::string title = Application().Title();
    const std::string today = "[Software\\" + title +
                              "\\Properties]\n\"Com\"=\"3\"\n"
                              "[Software\\" +
                              title +
                              "\\Ports\\COM3]\n\"Baud\"=\"115200\"\n\"DataBits\"=\"7\"\n"
                              "\"Parity\"=\"even\"\n\"Flow\"=\"rtscts\"\n\"Emulation\"=\"vt100\"\n"
                              "\"Encoding\"=\"8bit\"\n\"Enter\"=\"crlf\"\n"
                              "[Software\\" +
                              title + "\\Ports\\COM12]\n\"Baud\"=\"57600\"\n";
    std::ofstream(file) << today;

    const auto profiles = ListProfiles();
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].Name, "COM3");
    EXPECT_EQ(profiles[1].Name, "COM12");
    for (const TProfile& p : profiles) {
        EXPECT_TRUE(p.Implicit);
        EXPECT_EQ(p.Settings, ReadPortSettings(p.Port.ComNumber)) << p.Name;
    }
    const TPortSettings& com3 = profiles[0].Settings;
    EXPECT_EQ(com3.Baud, 115200);
    EXPECT_EQ(com3.DataBits, 7);
    EXPECT_EQ(com3.Parity, pEven);
    EXPECT_EQ(com3.Flow, TFlowControl::RtsCts);
    EXPECT_EQ(com3.Emulation, TEmulation::Vt100);
    EXPECT_EQ(com3.Encoding, TAdCharEncoding::ceEightBit);
    EXPECT_EQ(com3.Enter, TEnterSends::CrLf);
    EXPECT_EQ(profiles[1].Settings.Baud, 57600);
    EXPECT_EQ(FindProfile("com12"), profiles[1]);

    TProfile named;
    named.Name = "lab";
    named.Port.ComNumber = 4;
    WriteProfile(named);
    std::ifstream in(file);
    const std::string after{std::istreambuf_iterator<char>(in), {}};
    for (const char* kept : {"\"Baud\"=\"115200\"", "\"DataBits\"=\"7\"", "\"Encoding\"=\"8bit\"",
                             "\"Baud\"=\"57600\"", "\"Com\"=\"3\""})
        EXPECT_NE(after.find(kept), std::string::npos) << kept << "\n" << after;
    EXPECT_EQ(ListProfiles().size(), 3u);
}

// The board is found by its serial number whichever tty it is this time: a by-id link
// that moves from one pty to the other.
TEST_F(ProfilesTest, ABoardThatMovesIsFoundAgainByItsIdentity) {
    VirtualSerialPort& first = ports.Add(3);
    VirtualSerialPort& second = ports.Add(4);
    const std::filesystem::path byId = std::filesystem::path(ports.ConfigHome()) / "by-id";
    std::filesystem::create_directories(byId);
    SetPortIdentityRoots(byId.string(), "/nonexistent");
    const std::filesystem::path link = byId / "usb-FTDI_FT232R_USB_UART_A10K3NQF-if00-port0";
    std::filesystem::create_symlink(first.SlavePath(), link);

    TProfile board;
    board.Name = "board";
    std::string error;
    ASSERT_TRUE(ParseProfilePort("id:A10K3NQF", board.Port, error));
    board.Settings.Baud = 115200;
    WriteProfile(board);

    const auto run = [&]() -> TCommandLine {
        auto line = ParseCommandLine({"--profile", "board", "--flow", "rtscts"}, error);
        EXPECT_TRUE(line) << error;
        TCommandLine start = *line;
        EXPECT_EQ(LinkRunPort(start, error), nullptr) << error;  // a COM number stands for it
        return start;
    };
    TCommandLine start = run();
    EXPECT_EQ(start.ComNumber, 3) << error;
    // The profile's settings, with the command line's laid over them for the run.
    const TPortSettings s = start.Over(ReadPortSettings(3));
    EXPECT_EQ(s.Baud, 115200);
    EXPECT_EQ(s.Flow, TFlowControl::RtsCts);

    std::filesystem::remove(link);
    std::filesystem::create_symlink(second.SlavePath(), link);
    EXPECT_EQ(run().ComNumber, 4) << error;

    // Unplugged, the profile says why; a profile and a port together are refused.
    std::filesystem::remove(link);
    auto line = ParseCommandLine({"--profile", "board"}, error);
    ASSERT_TRUE(line);
    EXPECT_EQ(LinkRunPort(*line, error), nullptr);
    EXPECT_FALSE(line->ComNumber);
    EXPECT_NE(error.find("A10K3NQF"), std::string::npos) << error;
    EXPECT_FALSE(ParseCommandLine({"--profile", "board", "COM3"}, error));
    EXPECT_NE(ListText().find("board  id:A10K3NQF  115200 8N1"), std::string::npos) << ListText();
    SetPortIdentityRoots({}, {});
}
#endif

}  // namespace
}  // namespace velmora::test
