// The control block <-> termios2 mapping, as pure functions: a pseudo-terminal
// forces eight data bits and no parity, so framing can only be checked here.
#include <gtest/gtest.h>

#include "platform/SerialLinux.h"

namespace velmora {
namespace {

using serial_linux::ControlBlockFromTermios;
using serial_linux::ControlBlockToTermios;
using serial_linux::ControlBlockValid;
using serial_linux::MakeRaw;

// ControlBlockToTermios puts speed and hardware flow bits into c_cflag too, so framing is compared
// through this mask.
constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

struct FramingCase {
    std::uint8_t byteSize;
    std::uint8_t parity;
    std::uint8_t stopBits;
    tcflag_t cflag;             // the framing bits expected
    std::uint8_t readStopBits;  // what reads back with an empty kept block
};

// Takes each row to termios2 and back twice: with a default block as the kept one, where the bits
// alone must decide (CSTOPB then reads as two stop bits, even if 1.5 was written), and with the
// written block, where the result must equal it in full.
TEST(SerialTermios, FramingMapsBothWays) {
    const FramingCase cases[] = {
        {8, NOPARITY, ONESTOPBIT, CS8, ONESTOPBIT},
        {7, ODDPARITY, ONESTOPBIT, CS7 | PARENB | PARODD, ONESTOPBIT},
        {7, EVENPARITY, TWOSTOPBITS, CS7 | PARENB | CSTOPB, TWOSTOPBITS},
        {8, MARKPARITY, ONESTOPBIT, CS8 | PARENB | CMSPAR | PARODD, ONESTOPBIT},
        {8, SPACEPARITY, ONESTOPBIT, CS8 | PARENB | CMSPAR, ONESTOPBIT},
        {6, NOPARITY, TWOSTOPBITS, CS6 | CSTOPB, TWOSTOPBITS},
        // Linux has no 1.5 setting: sent as CSTOPB (a UART makes 1.5 of it at 5 bits).
        {5, NOPARITY, ONE5STOPBITS, CS5 | CSTOPB, TWOSTOPBITS},
        {5, EVENPARITY, ONESTOPBIT, CS5 | PARENB, ONESTOPBIT},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.byteSize) << " bits, parity " << int(c.parity)
                                        << ", stop code " << int(c.stopBits));
        DeviceControlBlock block;
        block.ByteSize = c.byteSize;
        block.Parity = c.parity;
        block.StopBits = c.stopBits;
        termios2 t{};
        // CS5 is zero on Linux, so the five-bit rows come out right only if CSIZE is cleared
        // before the new size is set; with OR alone the stale CS7 would stay.
        t.c_cflag = CS7 | PARENB | PARODD | CMSPAR | CSTOPB;  // stale bits must go
        ControlBlockToTermios(block, t);
        EXPECT_EQ(t.c_cflag & kFraming, c.cflag);

        const DeviceControlBlock fromNothing = ControlBlockFromTermios(t, DeviceControlBlock{});
        EXPECT_EQ(fromNothing.ByteSize, c.byteSize);
        EXPECT_EQ(fromNothing.Parity, c.parity);
        EXPECT_EQ(fromNothing.StopBits, c.readStopBits);
        // Against the block that was written, everything reads back as written.
        EXPECT_EQ(ControlBlockFromTermios(t, block), block);
    }
}

TEST(SerialTermios, SpeedIsAnyRateAndInputFollowsOutput) {
    for (DWORD baud : {DWORD{50}, DWORD{9600}, DWORD{12345}, DWORD{250000}, DWORD{3000000}}) {
        DeviceControlBlock block;
        block.BaudRate = baud;
        termios2 t{};
        t.c_cflag = B38400 | (B1200 << IBSHIFT);
        ControlBlockToTermios(block, t);
        EXPECT_EQ(t.c_cflag & CBAUD, tcflag_t{BOTHER});
        // An input code of zero tells Linux to use the output rate for input; a leftover B1200
        // here would make the line receive at another speed than it sends.
        EXPECT_EQ(t.c_cflag & CIBAUD, 0u);
        EXPECT_EQ(t.c_ospeed, baud);
        EXPECT_EQ(t.c_ispeed, baud);
        EXPECT_EQ(ControlBlockFromTermios(t, block).BaudRate, baud);
    }
    // Settings another program wrote with a classic speed code.
    termios2 classic{};
    classic.c_cflag = B115200 | CS8;
    // With c_ospeed at zero, 115200 can only come from decoding the speed code in c_cflag.
    classic.c_ospeed = 0;
    EXPECT_EQ(ControlBlockFromTermios(classic, DeviceControlBlock{}).BaudRate, 115200u);
}

TEST(SerialTermios, FlowControlMapsBothWays) {
    struct FlowCase {
        DWORD flags;
        tcflag_t cflag;  // CRTSCTS or 0
        tcflag_t iflag;  // IXON/IXOFF/INPCK
    };
    const DWORD base = DeviceControlBlock{}.Flags;
    // CRTSCTS covers both directions at once, so CTS flow, RTS handshake and the two together give
    // the same bit. Telling them apart in the last check of the loop depends on the kept block.
    const FlowCase cases[] = {
        {base, 0, 0},
        {base | dcbOutxCtsFlow, CRTSCTS, 0},
        {WithRtsControl(base, RTS_CONTROL_HANDSHAKE), CRTSCTS, 0},
        {WithRtsControl(base, RTS_CONTROL_HANDSHAKE) | dcbOutxCtsFlow, CRTSCTS, 0},
        {base | dcbOutX, 0, IXON},
        {base | dcbInX, 0, IXOFF},
        {base | dcbOutX | dcbInX, 0, IXON | IXOFF},
        {base | dcbParity, 0, INPCK},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        DeviceControlBlock block;
        block.Flags = c.flags;
        block.Parity = EVENPARITY;
        block.XonChar = 0x05;
        block.XoffChar = 0x06;
        termios2 t{};
        // IXANY is in no expected value, so it must be cleared; left on, any received byte would
        // restart output stopped by XOFF.
        t.c_iflag = IXANY | IXON | IXOFF | INPCK;
        t.c_cflag = CRTSCTS;
        ControlBlockToTermios(block, t);
        EXPECT_EQ(t.c_cflag & CRTSCTS, c.cflag);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | INPCK), c.iflag);
        EXPECT_EQ(t.c_cc[VSTART], 0x05);
        EXPECT_EQ(t.c_cc[VSTOP], 0x06);
        EXPECT_EQ(ControlBlockFromTermios(t, block), block);
    }
}

// These flags and limits have no termios2 counterpart, so they survive only because
// ControlBlockFromTermios takes them from the kept block.
TEST(SerialTermios, WhatLinuxCannotDoReadsBackAsWritten) {
    DeviceControlBlock block;
    block.Flags = WithDtrControl(block.Flags, DTR_CONTROL_HANDSHAKE) | dcbOutxDsrFlow |
                  dcbDsrSensitivity | dcbNull | dcbErrorChar | dcbAbortOnError;
    block.Flags &= ~dcbTxContinueOnXoff;
    block.XonLim = 100;
    block.XoffLim = 924;
    termios2 t{};
    ControlBlockToTermios(block, t);
    EXPECT_EQ(ControlBlockFromTermios(t, block), block);
}

// The limit of the kept block's role: where termios2 has a bit for a setting, the bit wins and the
// kept block may not revive the old value.
TEST(SerialTermios, SettingsChangedBehindOurBackWin) {
    DeviceControlBlock kept;
    kept.Flags = WithRtsControl(kept.Flags, RTS_CONTROL_HANDSHAKE) | dcbOutxCtsFlow | dcbOutX;
    termios2 t{};
    ControlBlockToTermios(kept, t);
    t.c_cflag &= ~CRTSCTS;  // someone turned hardware flow off
    t.c_iflag &= ~IXON;
    DeviceControlBlock read = ControlBlockFromTermios(t, kept);
    EXPECT_FALSE(read.Flags & dcbOutxCtsFlow);
    // Clearing one bit undoes two settings: CTS flow goes off and RTS falls back from handshake to
    // plain enable, not to disabled.
    EXPECT_EQ(RtsControlOf(read.Flags), RTS_CONTROL_ENABLE);
    EXPECT_FALSE(read.Flags & dcbOutX);

    t.c_cflag |= CRTSCTS;  // and on again, with nothing in the kept block saying so
    read = ControlBlockFromTermios(t, DeviceControlBlock{});
    EXPECT_TRUE(read.Flags & dcbOutxCtsFlow);
    EXPECT_EQ(RtsControlOf(read.Flags), RTS_CONTROL_HANDSHAKE);
}

TEST(SerialTermios, BlocksOutOfRangeAreRefused) {
    // Each refused case is a default block with one edit, and the default itself is checked first,
    // so the refusal can come only from that edit.
    auto with = [](auto change) {
        DeviceControlBlock b;
        change(b);
        return b;
    };
    EXPECT_TRUE(ControlBlockValid(DeviceControlBlock{}));
    EXPECT_FALSE(ControlBlockValid(with([](auto& b) { b.BaudRate = 0; })));
    EXPECT_FALSE(ControlBlockValid(with([](auto& b) { b.ByteSize = 4; })));
    EXPECT_FALSE(ControlBlockValid(with([](auto& b) { b.ByteSize = 9; })));
    EXPECT_FALSE(ControlBlockValid(with([](auto& b) { b.Parity = 5; })));
    EXPECT_FALSE(ControlBlockValid(with([](auto& b) { b.StopBits = 3; })));
    EXPECT_FALSE(ControlBlockValid(with([](auto& b) {
        b.Flags |= dcbOutX;
        b.XonChar = b.XoffChar = 0x11;
    })));
    // Equal characters do no harm while neither direction uses them.
    EXPECT_TRUE(ControlBlockValid(with([](auto& b) { b.XonChar = b.XoffChar = 0; })));
}

TEST(SerialTermios, RawModeLeavesSpeedFramingAndFlowAlone) {
    termios2 t{};
    t.c_iflag = ICRNL | IXON | IXOFF | INPCK | IGNPAR | BRKINT | ISTRIP;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG | IEXTEN | ECHOE;
    t.c_cflag = BOTHER | CS7 | PARENB | CSTOPB | CRTSCTS | HUPCL;
    t.c_ospeed = t.c_ispeed = 4800;
    t.c_cc[VSTART] = 1;
    t.c_cc[VSTOP] = 2;
    termios2 raw = t;
    MakeRaw(raw);
    // ICRNL, BRKINT and ISTRIP would alter or flush received data: ICRNL turns 0x0D into 0x0A and
    // ISTRIP cuts 0xFF to 0x7F. The flow and parity bits belong to the control block and stay.
    EXPECT_EQ(raw.c_iflag, tcflag_t{IXON | IXOFF | INPCK | IGNPAR});
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // Unlike cfmakeraw, which forces CS8 and turns parity off, MakeRaw only adds bits here. CREAD
    // enables the receiver and CLOCAL ignores the carrier line, so a port without carrier can
    // still be used.
    EXPECT_EQ(raw.c_cflag, t.c_cflag | CLOCAL | CREAD);
    EXPECT_EQ(raw.c_ospeed, 4800u);
    EXPECT_EQ(raw.c_cc[VSTART], 1);
    EXPECT_EQ(raw.c_cc[VSTOP], 2);
    // A blocking read returns as soon as one byte is there and has no timeout of its own.
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
}

}  // namespace
}  // namespace velmora
