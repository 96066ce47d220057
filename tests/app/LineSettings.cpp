// The far end's view of the line, read through the master with termios2 (the speed
// may be any number, which the classic termios calls cannot show). Apart from the
// tests' other files: this header and <termios.h> define the same names.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "MainWindowSupport.h"

namespace velmora::test {

LineSettings ReadLine(const VirtualSerialPort& port) {
    termios2 t{};
    LineSettings line;
    if (::ioctl(port.MasterFd(), TCGETS2, &t) != 0) return line;
    line.Baud = t.c_ospeed;
    line.DataBits = (t.c_cflag & CSIZE) == CS8 ? 8 : (t.c_cflag & CSIZE) == CS7 ? 7 : 0;
    line.Parity = (t.c_cflag & PARENB) != 0;
    line.TwoStopBits = (t.c_cflag & CSTOPB) != 0;
    return line;
}

void MakeRaw(const VirtualSerialPort& port) {
    const int fd = ::open(port.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) == 0) {
        t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        t.c_oflag &= ~OPOST;
        t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        ::ioctl(fd, TCSETS2, &t);
    }
    ::close(fd);
}

}  // namespace velmora::test
