// Opening, closing and the line settings of a serial device, on pseudo-terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/SerialLinux.h"
#include "platform/SystemError.h"
#include "support/Unprivileged.h"
#include "support/VirtualSerialPort.h"

namespace velmora {
namespace {

// The slave's settings as the far end sees them (the master reads the slave's).
termios2 LineOf(const test::VirtualSerialPort& port) {
    termios2 t{};
    EXPECT_EQ(ioctl(port.MasterFd(), TCGETS2, &t), 0);
    return t;
}

bool SameLine(const termios2& a, const termios2& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_ospeed == b.c_ospeed &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class SerialDeviceTest : public testing::Test {
  protected:
    test::VirtualSerialPorts ports_;
    test::VirtualSerialPort& com2_ = ports_.Add(2);
};

TEST_F(SerialDeviceTest, OpensByNumberNameOrPathAndCloses) {
    SerialDevice device;
    EXPECT_FALSE(device.IsOpen());
    ASSERT_TRUE(device.Open(2)) << GetLastError();
    EXPECT_TRUE(device.IsOpen());
    EXPECT_EQ(device.Path(), com2_.SlavePath());
    EXPECT_TRUE(device.Close());
    EXPECT_FALSE(device.IsOpen());

    ASSERT_TRUE(device.Open(com2_.Name())) << GetLastError();
    // Already open: refused like a port in use.
    EXPECT_FALSE(device.Open(2));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(device.Close());
    ASSERT_TRUE(device.Open(com2_.SlavePath())) << GetLastError();
    EXPECT_TRUE(device.Close());
    EXPECT_TRUE(device.Close());  // closing twice is harmless
}

TEST_F(SerialDeviceTest, OpenFailuresCarrySystemErrors) {
    SerialDevice device;
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"\\\\.\\COM1", ERROR_FILE_NOT_FOUND},  // linked to nothing
        {"\\\\.\\COM77", ERROR_FILE_NOT_FOUND},
        {"COM0", ERROR_FILE_NOT_FOUND},
        {"nonsense", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& [name, error] : cases) {
        SetLastError(0);
        EXPECT_FALSE(device.Open(name)) << name;
        EXPECT_EQ(GetLastError(), error) << name;
        EXPECT_FALSE(device.IsOpen());
    }
    // The far end gone before the open: the port is not there.
    com2_.HangUp();
    EXPECT_FALSE(device.Open(2));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SerialDeviceTest, WhatIsNoSerialPortIsRefusedAsSuchWithoutOpeningIt) {
    const std::string home = ports_.ConfigHome();
    const std::string file = home + "/capture.txt";
    std::ofstream(file) << "data";
    const std::string fifo = home + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string ptmxLink = home + "/ptmx-link";
    ASSERT_EQ(symlink("/dev/ptmx", ptmxLink.c_str()), 0);

    SerialDevice device;
    for (const std::string& path : {file, fifo, home, std::string("/dev/null"),
                                    std::string("/dev/zero"), ptmxLink, std::string("/dev/ptmx")}) {
        SetLastError(0);
        EXPECT_FALSE(device.Open(path)) << path;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION) << path;
        EXPECT_FALSE(device.IsOpen()) << path;
    }
    // The same through a COM name: the link points at what is no port.
    ASSERT_EQ(unlink((ports_.DosDevices() + "/com9").c_str()), 0);
    ASSERT_EQ(symlink(file.c_str(), (ports_.DosDevices() + "/com9").c_str()), 0);
    EXPECT_FALSE(device.Open(9));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    // The file was left as it was.
    std::ifstream in(file);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "data");
}

TEST_F(SerialDeviceTest, APortTheUserMayNotOpenIsNotAPortInUse) {
    // The node as a distribution ships it: the owner and its group only, and the
    // user in neither (not in the "dialout" group).
    ASSERT_EQ(chmod(com2_.SlavePath().c_str(), 0600), 0);
    const auto outcome = test::RunUnprivileged([&] {
        SerialDevice device;
        if (device.Open(com2_.SlavePath())) return 1;
        return GetLastError() == ERROR_PRIVILEGE_NOT_HELD ? 0 : 2;
    });
    if (!outcome.ran) GTEST_SKIP() << outcome.why;
    EXPECT_EQ(outcome.status, 0) << outcome.why;
}

TEST_F(SerialDeviceTest, APortInUseIsRefusedEvenForRoot) {
    SerialDevice first;
    ASSERT_TRUE(first.Open(2));
    SerialDevice second;
    EXPECT_FALSE(second.Open(2));  // our own process: the lock says no
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(first.Close());
    ASSERT_TRUE(second.Open(2));
    ASSERT_TRUE(second.Close());

    // Another program holding the lock.
    {
        const int other = open(com2_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(other, 0);
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        EXPECT_FALSE(second.Open(2));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        close(other);
    }
    // Another program holding it exclusively without a lock: root's open would pass
    // the flag, so the device must look at it.
    {
        const int other = open(com2_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(other, 0);
        ASSERT_EQ(ioctl(other, TIOCEXCL), 0);
        EXPECT_FALSE(second.Open(2));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        ioctl(other, TIOCNXCL);
        close(other);
    }
    ASSERT_TRUE(second.Open(2));
    // Closing clears the exclusive flag: on a pty it would otherwise outlive us.
    ASSERT_TRUE(second.Close());
    const int after = open(com2_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(after, 0);
    int exclusive = 1;
    ASSERT_EQ(ioctl(after, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(after);
}

TEST_F(SerialDeviceTest, LookingAtAPortLeavesItAsItWas) {
    // A console-like line: cooked, echoing, 19200 baud, 7E1 with XON/XOFF.
    termios2 console = LineOf(com2_);
    console.c_cflag = (console.c_cflag & ~(CBAUD | CSIZE)) | B19200 | CS7 | PARENB;
    console.c_iflag |= ICRNL | IXON;
    console.c_lflag |= ICANON | ECHO | ISIG;
    console.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(ioctl(com2_.MasterFd(), TCSETS2, &console), 0);
    const termios2 before = LineOf(com2_);

    SerialDevice device;
    ASSERT_TRUE(device.Open(2));
    // While open: raw transfer, but speed, framing and flow control untouched.
    const termios2 open = LineOf(com2_);
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(open.c_oflag & OPOST, 0u);
    EXPECT_EQ(open.c_iflag & ICRNL, 0u);
    EXPECT_EQ(open.c_cflag & (CBAUD | CSIZE | PARENB | CSTOPB | CRTSCTS),
              before.c_cflag & (CBAUD | CSIZE | PARENB | CSTOPB | CRTSCTS));
    EXPECT_EQ(open.c_iflag & IXON, IXON);
    DeviceControlBlock block;
    ASSERT_TRUE(device.GetState(block));
    EXPECT_EQ(block.BaudRate, 19200u);
    EXPECT_TRUE(block.Flags & dcbOutX);
    ASSERT_TRUE(device.Close());
    EXPECT_TRUE(SameLine(LineOf(com2_), before));

    // Once the line is written, it stays written.
    ASSERT_TRUE(device.Open(2));
    block.BaudRate = 57600;
    ASSERT_TRUE(device.SetState(block));
    ASSERT_TRUE(device.Close());
    EXPECT_EQ(LineOf(com2_).c_ospeed, 57600u);
}

TEST_F(SerialDeviceTest, WhatAPtyKeepsReadsBackAtTheFarEnd) {
    SerialDevice device;
    ASSERT_TRUE(device.Open(2));
    DeviceControlBlock block;
    ASSERT_TRUE(device.GetState(block));
    block.BaudRate = 31250;  // not a classic rate (MIDI)
    block.Flags |= dcbOutxCtsFlow | dcbOutX | dcbInX;
    block.Flags = WithRtsControl(block.Flags, RTS_CONTROL_HANDSHAKE);
    block.Flags = WithDtrControl(block.Flags, DTR_CONTROL_HANDSHAKE);
    block.XonChar = 0x01;
    block.XoffChar = 0x02;
    block.XonLim = 77;
    block.XoffLim = 99;
    ASSERT_TRUE(device.SetState(block)) << GetLastError();

    const termios2 line = LineOf(com2_);
    EXPECT_EQ(line.c_cflag & CBAUD, tcflag_t{BOTHER});
    EXPECT_EQ(line.c_ospeed, 31250u);
    EXPECT_EQ(line.c_cflag & CRTSCTS, tcflag_t{CRTSCTS});
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF), tcflag_t{IXON | IXOFF});
    EXPECT_EQ(line.c_cc[VSTART], 0x01);
    EXPECT_EQ(line.c_cc[VSTOP], 0x02);
    EXPECT_EQ(line.c_cflag & CLOCAL, tcflag_t{CLOCAL});

    DeviceControlBlock read;
    ASSERT_TRUE(device.GetState(read));
    EXPECT_EQ(read, block);

    // A refused block changes nothing.
    DeviceControlBlock bad = block;
    bad.ByteSize = 9;
    EXPECT_FALSE(device.SetState(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(device.GetState(read));
    EXPECT_EQ(read, block);
    EXPECT_EQ(LineOf(com2_).c_ospeed, 31250u);
}

TEST_F(SerialDeviceTest, QueuesTimeoutsAndClosedDevice) {
    SerialDevice device;
    ASSERT_TRUE(device.Open(2));
    EXPECT_TRUE(device.SetupQueues(1024, 1024));
    EXPECT_FALSE(device.SetupQueues(0, 1024));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CommTimeouts timeouts;
    timeouts.ReadIntervalTimeout = 0xFFFFFFFF;
    EXPECT_TRUE(device.SetTimeouts(timeouts));
    CommTimeouts read;
    EXPECT_TRUE(device.GetTimeouts(read));
    EXPECT_EQ(read, timeouts);
    EXPECT_FALSE(device.Rs485InKernel());
    ASSERT_TRUE(device.Close());

    DeviceControlBlock block;
    DWORD n = 0;
    char byte = 0;
    EXPECT_FALSE(device.GetState(block));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(device.Read(&byte, 1, n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(device.Write(&byte, 1, n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(device.SetMask(EV_RXCHAR));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SerialDeviceTest, RtsToggleWithoutKernelSupportIsLeftToTheEngine) {
    SerialDevice device;
    ASSERT_TRUE(device.Open(2));
    DeviceControlBlock block;
    ASSERT_TRUE(device.GetState(block));
    block.Flags = WithRtsControl(block.Flags, RTS_CONTROL_TOGGLE);
    ASSERT_TRUE(device.SetState(block));
    EXPECT_FALSE(device.Rs485InKernel());  // a pty has no RS-485 mode
    DeviceControlBlock read;
    ASSERT_TRUE(device.GetState(read));
    EXPECT_EQ(RtsControlOf(read.Flags), RTS_CONTROL_TOGGLE);
}

}  // namespace
}  // namespace velmora
