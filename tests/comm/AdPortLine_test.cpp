// The com port component's line settings as the far end of a pseudo-terminal sees
// them (the master's termios2): Linux only, the Windows build checks the same
// settings through the device's own control block.
#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include "comm/AdExcept.h"
#include "platform/SerialDevice.h"
#include "platform/SystemError.h"
#include "tests/comm/ComPortFixture.h"

namespace velmora {
namespace {

using test::ComPortFixture;
using test::VirtualSerialPort;

class ComPortLineTest : public ComPortFixture {
  protected:
    ComPortLineTest() {
        port_.SetComNumber(3);
        // Reading ActiveDispatcher must never open the port behind a test's back.
        port_.SetAutoOpen(false);
    }
    // The slave's line as the far end sees it.
    static termios2 LineOf(const VirtualSerialPort& port) {
        termios2 t{};
        EXPECT_EQ(ioctl(port.MasterFd(), TCGETS2, &t), 0);
        return t;
    }
    test::InstrumentedComPort port_{nullptr};
};

TEST_F(ComPortLineTest, LineSettingsReachTheOpenDevice) {
    port_.SetOpen(true);
    TApdBaseDispatcher& d = *port_.ActiveDispatcher();
    EXPECT_EQ(LineOf(com3_).c_ospeed, 19200u);

    port_.SetBaud(57600);
    EXPECT_EQ(LineOf(com3_).c_ospeed, 57600u);
    // The same value again asks nothing of the device: a speed changed behind the
    // component's back stays.
    termios2 t = LineOf(com3_);
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_ospeed = t.c_ispeed = 9600;
    ASSERT_EQ(ioctl(com3_.MasterFd(), TCSETS2, &t), 0);
    port_.SetBaud(57600);
    EXPECT_EQ(LineOf(com3_).c_ospeed, 9600u);
    port_.SetBaud(38400);
    EXPECT_EQ(LineOf(com3_).c_ospeed, 38400u);

    // A pseudo-terminal always frames CS8 without parity: parity and data bits are
    // checked in the block the device accepted; two stop bits show on the tty.
    port_.SetParity(pEven);
    port_.SetDataBits(7);
    port_.SetStopBits(2);
    DeviceControlBlock block = port_.Layer()->LastWritten();
    EXPECT_EQ(block.BaudRate, 38400u);
    EXPECT_EQ(block.Parity, EVENPARITY);
    EXPECT_EQ(block.ByteSize, 7);
    EXPECT_EQ(block.StopBits, TWOSTOPBITS);
    EXPECT_NE(LineOf(com3_).c_cflag & CSTOPB, 0u);
    std::uint32_t baud, parity, stopBits, dataBits;
    d.QueryLine(baud, parity, stopBits, dataBits);
    EXPECT_EQ(baud, 38400u);
    EXPECT_EQ(stopBits, 2u);

    // A rejected value is refused by the device and not kept by the property.
    try {
        port_.SetDataBits(4);
        ADD_FAILURE() << "4 data bits accepted";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, static_cast<std::int32_t>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(port_.DataBits(), 7);
    EXPECT_EQ(port_.Layer()->LastWritten().ByteSize, 7);

    // Flow control reaches the line.
    port_.SetHWFlowOptions({hwfRequireCTS});
    EXPECT_NE(LineOf(com3_).c_cflag & CRTSCTS, 0u);
    port_.SetHWFlowOptions({});
    EXPECT_EQ(LineOf(com3_).c_cflag & CRTSCTS, 0u);
    // Switching software flow on brings back DC1/DC3, so the characters come after.
    port_.SetSWFlowOptions(swfBoth);
    port_.SetXOnChar('A');
    port_.SetXOffChar('B');
    t = LineOf(com3_);
    EXPECT_NE(t.c_iflag & IXON, 0u);
    EXPECT_NE(t.c_iflag & IXOFF, 0u);
    EXPECT_EQ(t.c_cc[VSTART], 'A');
    EXPECT_EQ(t.c_cc[VSTOP], 'B');
    port_.SetSWFlowOptions(swfNone);
    EXPECT_EQ(LineOf(com3_).c_iflag & (IXON | IXOFF), 0u);

    // Options and the avail threshold go to the dispatcher.
    port_.SetUseEventWord(false);
    EXPECT_EQ(d.OptionFlags() & 4, 0u);
    port_.SetUseEventWord(true);
    EXPECT_EQ(d.OptionFlags() & 4, 4u);
    port_.SetTriggerLength(7);
    TTriggerSnapshot snapshot;
    d.SaveTriggerLists(snapshot);
    EXPECT_EQ(snapshot.AvailThreshold, 7u);
    port_.SetInSize(1024);  // the driver keeps its own queues; nothing raises
    EXPECT_EQ(port_.InSize(), 1024);
    port_.SetDTR(false);
    port_.SetRTS(false);
    EXPECT_FALSE(port_.DTR());
    EXPECT_FALSE(port_.RTS());

    // Data goes out.
    port_.SendString("hi");
    port_.SendChar('!');
    EXPECT_EQ(com3_.Read(3), "hi!");
}

TEST_F(ComPortLineTest, StoredSettingsAreAppliedAtOpen) {
    port_.SetBaud(115200);
    port_.SetHWFlowOptions({hwfRequireCTS});
    port_.SetXOnChar('Q');
    port_.SetSWFlowOptions(swfReceive);
    port_.SetTriggerLength(3);
    port_.SetOpen(true);
    const termios2 t = LineOf(com3_);
    EXPECT_EQ(t.c_ospeed, 115200u);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(t.c_iflag & IXOFF, 0u);
    EXPECT_EQ(t.c_cc[VSTART], 'Q');
    TTriggerSnapshot snapshot;
    port_.ActiveDispatcher()->SaveTriggerLists(snapshot);
    EXPECT_EQ(snapshot.AvailThreshold, 3u);
}

TEST_F(ComPortLineTest, RS485ModeAndRtsFlowControlExcludeEachOther) {
    port_.SetHWFlowOptions({hwfUseDTR, hwfUseRTS, hwfRequireCTS});
    port_.SetRS485Mode(true);
    EXPECT_EQ(port_.HWFlowOptions(), (THWFlowOptionSet{hwfUseDTR}));
    EXPECT_FALSE(port_.RTS());
    port_.SetHWFlowOptions({hwfUseDTR, hwfUseRTS});
    EXPECT_FALSE(port_.RS485Mode());

    // The same while open, with the line following.
    port_.SetHWFlowOptions({hwfRequireCTS});
    port_.SetRTS(true);
    port_.SetOpen(true);
    EXPECT_NE(LineOf(com3_).c_cflag & CRTSCTS, 0u);
    port_.SetRS485Mode(true);
    EXPECT_TRUE(port_.RS485Mode());
    EXPECT_TRUE(port_.HWFlowOptions().Empty());
    // RTS now keys the transmitter: the device refuses to drive it (result 1) and the
    // property keeps its value.
    EXPECT_TRUE(port_.RTS());
    EXPECT_EQ(RtsControlOf(port_.Layer()->LastWritten().Flags), RTS_CONTROL_TOGGLE);
    EXPECT_EQ(LineOf(com3_).c_cflag & CRTSCTS, 0u);
    port_.SetHWFlowOptions({hwfRequireCTS});
    EXPECT_FALSE(port_.RS485Mode());
    EXPECT_NE(LineOf(com3_).c_cflag & CRTSCTS, 0u);
}

}  // namespace
}  // namespace velmora
