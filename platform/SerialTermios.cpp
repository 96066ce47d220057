// Control block <-> termios2. Pure functions: the device code reads and writes the
// terminal settings around them.
#include "platform/SerialLinux.h"

namespace velmora::serial_linux {

namespace {

// The classic speed codes, for settings written by another program without BOTHER.
struct SpeedCode {
    unsigned code;
    DWORD rate;
};
constexpr SpeedCode kSpeedCodes[] = {
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
    {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
    {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
    {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
    {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
    {B3500000, 3500000}, {B4000000, 4000000},
};

DWORD SpeedOf(const termios2& t) {
    const unsigned code = t.c_cflag & CBAUD;
    if (code == BOTHER) return t.c_ospeed;
    for (const SpeedCode& s : kSpeedCodes) {
        if (s.code == code) return s.rate;
    }
    return t.c_ospeed;  // B0 (hang up) or a code this table does not know
}

}  // namespace

bool ControlBlockValid(const DeviceControlBlock& b) {
    if (b.BaudRate == 0) return false;
    if (b.ByteSize < 5 || b.ByteSize > 8) return false;
    if (b.Parity > SPACEPARITY) return false;
    if (b.StopBits > TWOSTOPBITS) return false;
    if ((b.Flags & (dcbOutX | dcbInX)) && b.XonChar == b.XoffChar) return false;
    return true;
}

void ControlBlockToTermios(const DeviceControlBlock& b, termios2& t) {
    // Output and input speed alike: input bits of 0 mean "as the output".
    t.c_cflag &= ~(CBAUD | CIBAUD);
    t.c_cflag |= BOTHER;
    t.c_ospeed = b.BaudRate;
    t.c_ispeed = b.BaudRate;

    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (b.ByteSize) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        default:
            t.c_cflag |= CS8;
            break;
    }
    switch (b.Parity) {
        case ODDPARITY:
            t.c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            t.c_cflag |= PARENB;
            break;
        case MARKPARITY:  // "stick" parity: the parity bit is always the PARODD value
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SPACEPARITY:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    // Linux has no 1.5 stop bits setting; a UART sends 1.5 for CSTOPB with 5 data bits.
    if (b.StopBits != ONESTOPBIT) t.c_cflag |= CSTOPB;
    // CRTSCTS is both directions at once: CTS gates our output and the driver drops
    // RTS when its input fills. Either half asked for turns it on.
    if ((b.Flags & dcbOutxCtsFlow) || RtsControlOf(b.Flags) == RTS_CONTROL_HANDSHAKE) {
        t.c_cflag |= CRTSCTS;
    }
    t.c_cflag |= CLOCAL | CREAD;

    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if (b.Flags & dcbOutX) t.c_iflag |= IXON;
    if (b.Flags & dcbInX) t.c_iflag |= IXOFF;
    if ((b.Flags & dcbParity) && b.Parity != NOPARITY) t.c_iflag |= INPCK;
    t.c_cc[VSTART] = static_cast<cc_t>(b.XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(b.XoffChar);
}

DeviceControlBlock ControlBlockFromTermios(const termios2& t, const DeviceControlBlock& kept) {
    DeviceControlBlock b = kept;
    b.BaudRate = SpeedOf(t);
    switch (t.c_cflag & CSIZE) {
        case CS5:
            b.ByteSize = 5;
            break;
        case CS6:
            b.ByteSize = 6;
            break;
        case CS7:
            b.ByteSize = 7;
            break;
        default:
            b.ByteSize = 8;
            break;
    }
    if (!(t.c_cflag & PARENB)) {
        b.Parity = NOPARITY;
    } else if (t.c_cflag & CMSPAR) {
        b.Parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    } else {
        b.Parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    }
    if (!(t.c_cflag & CSTOPB)) {
        b.StopBits = ONESTOPBIT;
    } else {
        b.StopBits = kept.StopBits == ONE5STOPBITS ? ONE5STOPBITS : TWOSTOPBITS;
    }

    DWORD flags = kept.Flags | dcbBinary;
    const bool keptHardware =
        (kept.Flags & dcbOutxCtsFlow) || RtsControlOf(kept.Flags) == RTS_CONTROL_HANDSHAKE;
    if (t.c_cflag & CRTSCTS) {
        // Turned on by someone else: it is both halves.
        if (!keptHardware) {
            flags |= dcbOutxCtsFlow;
            flags = WithRtsControl(flags, RTS_CONTROL_HANDSHAKE);
        }
    } else {
        flags &= ~dcbOutxCtsFlow;
        if (RtsControlOf(flags) == RTS_CONTROL_HANDSHAKE) {
            flags = WithRtsControl(flags, RTS_CONTROL_ENABLE);
        }
    }
    flags &= ~(dcbOutX | dcbInX | dcbParity);
    if (t.c_iflag & IXON) flags |= dcbOutX;
    if (t.c_iflag & IXOFF) flags |= dcbInX;
    if (t.c_iflag & INPCK) flags |= dcbParity;
    b.Flags = flags;
    b.XonChar = static_cast<char>(t.c_cc[VSTART]);
    b.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
    return b;
}

void MakeRaw(termios2& t) {
    // IGNPAR and INPCK belong to the parity setting and IXON/IXOFF to flow control:
    // they stay as they are.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXANY |
                   IMAXBEL | IUTF8);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ISIG | ICANON | XCASE | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT |
                   ECHOKE | FLUSHO | PENDIN | IEXTEN | TOSTOP | NOFLSH);
    t.c_cflag |= CLOCAL | CREAD;
    // Readable (for poll and epoll) as soon as one byte is there; reads never wait
    // because the descriptor is non-blocking.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

}  // namespace velmora::serial_linux
