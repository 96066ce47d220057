// Port descriptions and open-failure diagnosis: a made-up sysfs tree for the
// hardware, pseudo-terminals linked as COM ports for the rest (held, flagged,
// forbidden to another user, missing), and the folder watch.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/PortInfo.h"
#include "platform/PortInfoLinux.h"
#include "platform/SerialDevice.h"
#include "support/VirtualSerialPort.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::VirtualSerialPort;
using test::VirtualSerialPorts;

// Missing parent folders are made first, so a caller can name a deep attribute path at once. An
// existing file is overwritten, and the text gets a closing newline, as sysfs attributes have.
void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

// Each test gets its own tree under /tmp. ReadHardware takes both roots as arguments, so the
// machine's real hardware plays no part in the results.
class FakeSysfs : public ::testing::Test {
  protected:
    FakeSysfs() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/velmora-sysfs-XXXXXX";
        root_ = ::mkdtemp(pattern);
        sys_ = root_ / "sys";
        udev_ = root_ / "udev";
        fs::create_directories(udev_);
    }
    // remove_all deletes symbolic links themselves and does not follow them, so the driver and
    // device links in the tree need no special order.
    ~FakeSysfs() override { fs::remove_all(root_); }

    // A USB adapter: the tty under its interface, the USB device above.
    void AddUsbTty(const std::string& name, const std::string& dev, bool named) {
        // The ids and names sit two levels above the tty: 1-1/1-1:1.0/ttyUSB0. A reader starting
        // at the tty has to climb past the interface to find them.
        const fs::path usb = sys_ / "devices/pci0000:00/usb1/1-1";
        const fs::path tty = usb / "1-1:1.0" / name;
        fs::create_directories(tty);
        Write(usb / "idVendor", "0403");
        Write(usb / "idProduct", "6001");
        // Without names the device still has its vendor and product ids, which leaves the udev
        // entry as the source of readable text.
        if (named) {
            Write(usb / "manufacturer", "FTDI");
            Write(usb / "product", "FT232R USB UART");
            Write(usb / "serial", "A1B2C3");
        }
        fs::create_directories(sys_ / "bus/usb-serial/drivers/ftdi_sio");
        // The target comes first, the new link second. The driver's name is the last part of the
        // target, here ftdi_sio.
        fs::create_symlink(sys_ / "bus/usb-serial/drivers/ftdi_sio", tty / "driver");
        const fs::path cls = sys_ / "class/tty" / name;
        fs::create_directories(cls);
        fs::create_symlink(tty, cls / "device");
        // The major:minor pair ties the tty to its udev entry: 188:1 belongs to the file c188:1.
        Write(cls / "dev", dev);
    }

    fs::path root_, sys_, udev_;
};

TEST_F(FakeSysfs, UsbAdaptersUartsAndTheUdevDatabaseNameTheHardware) {
    AddUsbTty("ttyUSB0", "188:0", true);
    TPortInfo usb;
    usb.Device = "/dev/ttyUSB0";
    // The udev folder is empty in this test, so the names expected below can come from the sysfs
    // files alone.
    port_info_linux::ReadHardware(sys_, udev_, "ttyUSB0", usb);
    EXPECT_EQ(usb.Kind, "USB serial");
    EXPECT_EQ(usb.Driver, "ftdi_sio");
    EXPECT_EQ(DescribePort(usb), "/dev/ttyUSB0, FTDI FT232R USB UART, serial A1B2C3");

    // A UART: its type says which chip.
    Write(sys_ / "class/tty/ttyS0/type", "4");
    TPortInfo uart;
    uart.Device = "/dev/ttyS0";
    port_info_linux::ReadHardware(sys_, udev_, "ttyS0", uart);
    EXPECT_EQ(DescribePort(uart), "/dev/ttyS0, UART 16550A");

    // Nothing known about the tty: only its path.
    TPortInfo bare;
    bare.Device = "/dev/ttyAMA3";
    // No class/tty entry exists for this name; the lookup has to cope with that and leave the
    // description at the path.
    port_info_linux::ReadHardware(sys_, udev_, "ttyAMA3", bare);
    EXPECT_EQ(DescribePort(bare), "/dev/ttyAMA3");
}

TEST_F(FakeSysfs, AnAdapterWithoutNamesTakesThemFromUdev) {
    AddUsbTty("ttyUSB1", "188:1", false);
    // The file is named "c" plus the device number. Only the E: lines carry properties; the S:
    // line is a link name and must not show up in the description. Values contain spaces and
    // commas, so each runs to the end of its line.
    Write(udev_ / "c188:1",
          "S:serial/by-id/usb-0403_6001-if00-port0\nE:ID_VENDOR_FROM_DATABASE=Future Technology "
          "Devices International, Ltd\nE:ID_MODEL_FROM_DATABASE=FT232 Serial (UART) IC\n"
          "E:ID_SERIAL_SHORT=XYZ9");
    TPortInfo info;
    info.Device = "/dev/ttyUSB1";
    port_info_linux::ReadHardware(sys_, udev_, "ttyUSB1", info);
    EXPECT_EQ(DescribePort(info),
              "/dev/ttyUSB1, Future Technology Devices International, Ltd FT232 Serial (UART) "
              "IC, serial XYZ9");
}

TEST(PortInfo, ALinkShowsItsTargetAndAPseudoTerminalSaysWhatItIs) {
    VirtualSerialPorts ports;
    VirtualSerialPort& com3 = ports.Add(3);
    const TPortInfo info = QueryPortInfo(3);
    EXPECT_EQ(info.Link, "com3");
    EXPECT_EQ(info.LinkTarget, com3.SlavePath());
    EXPECT_EQ(info.Device, com3.SlavePath());
    EXPECT_EQ(DescribePort(info), "com3 \u2192 " + com3.SlavePath() + ", pseudo-terminal");

    // A link to nowhere says so.
    const TPortInfo missing = QueryPortInfo(4);
    // Port 4 was never added, yet its link exists and points at a path that does not.
    EXPECT_EQ(DescribePort(missing), "com4 \u2192 " + ports.MissingPath(4) + " (missing)");
}

TEST(PortDiagnosis, MissingDeviceAndAHolderInThisProgram) {
    VirtualSerialPorts ports;
    ports.Add(2);
    const TOpenFailure missing = DiagnoseOpenFailure(6);
    EXPECT_EQ(missing.Kind, TOpenFailureKind::ofMissing);
    EXPECT_NE(missing.Summary.find(ports.MissingPath(6)), std::string::npos) << missing.Summary;
    EXPECT_NE(missing.Summary.find("does not exist"), std::string::npos) << missing.Summary;

    SerialDevice holder;
    // The holder has to stay open during the diagnosis, which looks for processes that have the
    // device open now.
    ASSERT_TRUE(holder.Open(2));
    const TOpenFailure held = DiagnoseOpenFailure(2);
    EXPECT_EQ(held.Kind, TOpenFailureKind::ofHeld);
    ASSERT_EQ(held.Holders.size(), 1u);
    EXPECT_TRUE(held.Holders[0].Self);
    EXPECT_EQ(held.Holders[0].Pid, static_cast<int>(::getpid()));
    EXPECT_NE(held.Summary.find("in use by this Velmora"), std::string::npos) << held.Summary;
    holder.Close();
    // With the holder closed nothing stands in the way any more, so no cause is found: the
    // diagnosis reads the present state, not an earlier failure.
    EXPECT_EQ(DiagnoseOpenFailure(2).Kind, TOpenFailureKind::ofUnknown);
}

TEST(PortDiagnosis, AnExclusiveFlagLeftBehindIsNamedAndCleared) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the administrator opens a flagged tty";
    VirtualSerialPorts ports;
    VirtualSerialPort& com5 = ports.Add(5);
    // A program that set the flag and died without clearing it.
    const int fd = ::open(com5.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // The flag belongs to the terminal, not to this descriptor. The master end held by com5 keeps
    // the terminal alive, so the flag survives the close below.
    ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
    ::close(fd);
    SerialDevice device;
    ASSERT_FALSE(device.Open(5));

    const TOpenFailure f = DiagnoseOpenFailure(5);
    // An exclusive flag with no holder is what tells this case from ofHeld.
    EXPECT_EQ(f.Kind, TOpenFailureKind::ofStaleExclusive);
    EXPECT_TRUE(f.CanClear);
    EXPECT_TRUE(f.Holders.empty());
    EXPECT_NE(f.Summary.find("exclusive flag"), std::string::npos) << f.Summary;

    std::string error;
    ASSERT_TRUE(ClearStaleExclusive(5, error)) << error;
    EXPECT_TRUE(device.Open(5));
}

TEST(PortDiagnosis, AUserOutsideTheDevicesGroupIsToldWhichGroupToJoin) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to become another user";
    const group* dialout = ::getgrnam("dialout");
    if (!dialout) GTEST_SKIP() << "no dialout group";
    VirtualSerialPorts ports;
    VirtualSerialPort& com7 = ports.Add(7);
    // Owner root, group dialout and mode 0660 leave other users no access, so group membership
    // alone decides.
    ASSERT_EQ(::chown(com7.SlavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(com7.SlavePath().c_str(), 0660), 0);
    // The user "nobody" must be able to read the links.
    for (fs::path p = ports.DosDevices(); p != "/tmp" && p != "/"; p = p.parent_path())
        ::chmod(p.c_str(), 0755);

    // The child's findings travel through a pipe, because a failed expectation in a forked process
    // would not be counted in the parent.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // The order matters: once setuid has given up root, the group calls would be refused.
        // Clearing the supplementary groups keeps an inherited dialout membership from granting
        // access.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const TOpenFailure f = DiagnoseOpenFailure(7);
        // One field per line, with the kind first and the summary last, so the parent can match
        // the group as a whole line.
        const std::string answer = std::to_string(static_cast<int>(f.Kind)) + "\n" + f.Group +
                                   "\n" + f.JoinCommand + "\n" + f.Summary;
        // The child leaves through _exit, which skips destructors and exit handlers; the ports
        // stay for the parent to clean up.
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[512];
    // Reading ends when no write end is left open, which is why the parent closed its own copy
    // first. Emptying the pipe before waitpid also means the child cannot block on a full one.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A failed change of user ends with status 2 and stops the test here, before the answer is
    // examined.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(answer.substr(0, answer.find('\n')),
              std::to_string(static_cast<int>(TOpenFailureKind::ofPermission)))
        << answer;
    EXPECT_NE(answer.find("\ndialout\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("sudo usermod -aG dialout nobody"), std::string::npos) << answer;
    EXPECT_NE(answer.find("belongs to group dialout, and you are not in it"), std::string::npos)
        << answer;
}

TEST(PortWatcher, ALinkAppearingInTheDosdevicesFolderIsSeen) {
    VirtualSerialPorts ports;
    TPortWatcher watcher;
    ASSERT_GE(watcher.Fd(), 0);
    // The watcher was made after the ports, so links set up earlier do not count as changes.
    EXPECT_FALSE(watcher.Drain());
    ports.Add(9);
    pollfd p{watcher.Fd(), POLLIN, 0};
    // poll returns the number of ready descriptors: 1 when a change is seen, 0 after five seconds
    // without one.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    // One added port may raise several events; a single Drain has to take them all for the next
    // call to return false.
    EXPECT_TRUE(watcher.Drain());
    EXPECT_FALSE(watcher.Drain());  // emptied
}

}  // namespace
}  // namespace velmora
