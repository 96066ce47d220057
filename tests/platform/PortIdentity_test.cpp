// Stable identities on Linux: udev's by-id links and the serial numbers in sysfs,
// in folders made for the test.
#include "platform/PortIdentity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

class PortIdentityTest : public ::testing::Test {
  protected:
    PortIdentityTest() {
        root_ = fs::temp_directory_path() / ("velmora-identity-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "by-id");
        fs::create_directories(root_ / "dev");
        SetPortIdentityRoots((root_ / "by-id").string(), (root_ / "sys").string());
    }
    ~PortIdentityTest() override {
        SetPortIdentityRoots({}, {});
        fs::remove_all(root_);
    }
    fs::path Device(const std::string& name) {
        const fs::path p = root_ / "dev" / name;
        std::ofstream(p) << "";
        return fs::canonical(p);
    }
    void Link(const std::string& name, const fs::path& target) {
        fs::remove(root_ / "by-id" / name);
        fs::create_symlink(target, root_ / "by-id" / name);
    }
    fs::path root_;
};

TEST_F(PortIdentityTest, AByIdNameOrASerialNumberFindsTheDeviceWhereverItIs) {
    const fs::path usb0 = Device("ttyUSB0"), usb1 = Device("ttyUSB1"), acm0 = Device("ttyACM0");
    const std::string name = "usb-FTDI_FT232R_USB_UART_A10K3NQF-if00-port0";
    Link(name, usb0);
    Link("usb-Arduino_Uno_85736323-if00", acm0);
    std::string why;
    EXPECT_EQ(FindPortByIdentity(name, why), usb0.string()) << why;
    EXPECT_EQ(FindPortByIdentity("A10K3NQF", why), usb0.string()) << why;
    EXPECT_EQ(FindPortByIdentity("85736323", why), acm0.string()) << why;
    EXPECT_EQ(IdentityOfDevice(usb0.string()), name);

    // Plugged in again, the board is ttyUSB1: the same identity finds it there.
    Link(name, usb1);
    EXPECT_EQ(FindPortByIdentity("A10K3NQF", why), usb1.string()) << why;

    // Part of a serial number is not a serial number; a path is not an identity.
    for (const char* wrong : {"A10K3", "0K3NQF", "../dev/ttyUSB1", ""}) {
        why.clear();
        EXPECT_FALSE(FindPortByIdentity(wrong, why)) << wrong;
        EXPECT_FALSE(why.empty()) << wrong;
    }
    // A link whose device has gone finds nothing, and says so.
    fs::remove(usb1);
    EXPECT_FALSE(FindPortByIdentity(name, why));
    EXPECT_NE(why.find("points to no device"), std::string::npos) << why;
}

// Without udev's links, the serial number of the USB device above a tty in sysfs.
TEST_F(PortIdentityTest, WithoutByIdLinksTheSerialInSysfsFindsTheTty) {
    const fs::path usb = root_ / "sys/devices/pci0000:00/usb1/1-2";
    fs::create_directories(usb / "1-2:1.0/ttyUSB3");
    std::ofstream(usb / "idVendor") << "0403\n";
    std::ofstream(usb / "serial") << "B0012XYZ\n";
    fs::create_directories(root_ / "sys/class/tty/ttyUSB3");
    fs::create_symlink(usb / "1-2:1.0/ttyUSB3", root_ / "sys/class/tty/ttyUSB3/device");
    std::string why;
    EXPECT_EQ(FindPortByIdentity("B0012XYZ", why), "/dev/ttyUSB3") << why;
    EXPECT_FALSE(FindPortByIdentity("B0012XY", why));
}

}  // namespace
}  // namespace velmora::test
