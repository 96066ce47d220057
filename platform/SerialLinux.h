// Linux side of the serial devices: the control block <-> terminal settings mapping
// (pure functions, so that what a pseudo-terminal ignores can still be checked), the
// COM name table with replaceable roots, and the device's private state shared by
// the SerialLinux*.cpp files.
//
// This header pulls in <asm/termbits.h> for termios2 (any baud via BOTHER); that
// header and <termios.h> define the same names, so a file that includes this one
// must not include <termios.h> (nor <pty.h>).
#pragma once

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/SerialBackend.h"
#include "platform/SerialDevice.h"

namespace velmora::serial_linux {

// ---- Control block <-> termios2 ---------------------------------------------------

// Range check of a block before it is written: baud > 0, 5..8 data bits, a known
// parity and stop-bit code, distinct XON and XOFF characters when either direction
// uses them.
bool ControlBlockValid(const DeviceControlBlock& block);

// Writes the block's speed, framing and flow control into t and leaves every other
// field (the raw-mode flags, the other control characters) as it is.
void ControlBlockToTermios(const DeviceControlBlock& block, termios2& t);

// The block the settings in t stand for. Fields termios cannot hold (DTR handshake,
// DSR flow and sensitivity, XonLim/XoffLim, 1.5 stop bits, null stripping, ...) come
// from kept, the block last written, so that they read back as written.
DeviceControlBlock ControlBlockFromTermios(const termios2& t, const DeviceControlBlock& kept);

// Raw byte transfer: no input or output processing, no echo, no signals, reads
// ready at one byte, receiver on and modem lines not required. Speed, framing and
// flow control are left as they are.
void MakeRaw(termios2& t);

// ---- Names -------------------------------------------------------------------------

// The default table, without looking at the file system: COM1-4 /dev/ttyS0-3,
// COM5-20 /dev/ttyUSB0-15, COM21-36 /dev/ttyACM0-15, COM37-50 /dev/ttyAMA0-13 (the
// "/dev" part replaced by devRoot). Empty outside 1..50.
std::string DefaultComPath(int comNumber, const std::string& devRoot = "/dev");

// ResolveComPath with its roots given: the dosdevices folder, the device folder of
// the default table and the sysfs root for the UART check.
bool ResolveComPathIn(int comNumber, const std::string& dosDevices, const std::string& devRoot,
                      const std::string& sysRoot, std::string& path);

// False for a ttyS node (by its name after following links) whose sysfs type is 0:
// the node exists but there is no UART behind it.
bool UartPresent(const std::string& path, const std::string& sysRoot = "/sys");

}  // namespace velmora::serial_linux

namespace velmora {

// The serial backend on a Linux tty (SerialLinux.cpp, SerialLinuxIo.cpp).
class TtyBackend final : public SerialBackend {
  public:
    TtyBackend();
    ~TtyBackend() override;

    bool Open(const std::string& path) override;
    bool Close() override;
    bool IsOpen() const override;
    std::string Path() const override;
    bool GetState(DeviceControlBlock& block) override;
    bool SetState(const DeviceControlBlock& block) override;
    bool SetupQueues(DWORD inSize, DWORD outSize) override;
    bool SetTimeouts(const CommTimeouts& timeouts) override;
    bool GetTimeouts(CommTimeouts& timeouts) override;
    bool SetMask(DWORD mask) override;
    DWORD Mask() const override;
    bool WaitEvent(DWORD& events) override;
    bool Read(void* buffer, DWORD count, DWORD& bytesRead) override;
    bool Write(const void* buffer, DWORD count, DWORD& written) override;
    bool WaitWriteDone(DWORD& written) override;
    void AbortWrite() override;
    bool WaitTransmitDone() override;
    bool ClearError(DWORD& errors, CommStatus& status) override;
    bool ReadLineErrors(DWORD& errors) override;
    bool Purge(DWORD flags) override;
    bool Escape(DWORD code) override;
    bool GetModemStatus(DWORD& status) override;
    bool Rs485InKernel() const override;
    // A tty's line discipline hands out what it holds, up to its 4 KiB buffer.
    DWORD ReadPiece() const override { return 4096; }
    // The tty is watched edge-triggered: new bytes make an event, unread ones do not.
    bool EventsOnceEach() const override { return true; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The device's state. Locking: `life` is held shared by every call in progress and
// exclusively by Open and Close, so the descriptors never change under a call.
// Within that, each group below belongs to the thread named (see SerialDevice.h)
// or to the mutex named.
struct TtyBackend::Impl {
    std::shared_mutex life;
    std::atomic<bool> closing{false};  // Close has begun: pending waits give up
    int fd = -1;
    int epollFd = -1;     // the tty (edge-triggered) and eventKick
    int eventKick = -1;   // eventfd: ends a pending WaitEvent (SetMask, Close)
    int outputKick = -1;  // eventfd: ends a pending write (AbortWrite, purge, Close)
    std::string path;

    // Owner thread, and stateMutex for GetState from the dispatch thread.
    std::mutex stateMutex;
    termios2 foundAtOpen{};
    bool lineWritten = false;  // SetState wrote the line: keep it at close
    DeviceControlBlock kept;
    CommTimeouts timeouts;
    DWORD inQueue = 0;
    DWORD outQueue = 0;
    bool rs485Saved = false;
    serial_rs485 rs485Original{};
    std::atomic<bool> rs485Kernel{false};

    // Event mask and the pending wait, under waitMutex.
    std::mutex waitMutex;
    std::atomic<DWORD> mask{0};
    bool waitPending = false;
    bool waitKicked = false;

    // Com thread: the wait's view of the line.
    bool ttyInEpoll = false;
    bool icountAbsent = false;
    bool modemLinesAbsent = false;
    serial_icounter_struct waitCounts{};
    int waitLines = 0;

    // Output thread, with outputMutex for the abort flag.
    std::mutex outputMutex;
    bool outputBusy = false;  // inside Write, WaitWriteDone or WaitTransmitDone
    bool outputAborted = false;
    const unsigned char* pendingData = nullptr;
    DWORD pendingLeft = 0;
    DWORD pendingDone = 0;

    // The error counters at the last ClearError or ReadLineErrors, under errorMutex:
    // the engine looks from its dispatch thread and from whatever thread sends.
    std::mutex errorMutex;
    bool errorCountsAbsent = false;
    serial_icounter_struct errorCounts{};
    // Set once TIOCMGET has said the driver has no modem lines; any thread.
    std::atomic<bool> modemStatusAbsent{false};

    // Helpers shared by the SerialLinux*.cpp files.
    bool OpenPath(const std::string& devicePath);  // with `life` held exclusively
    void ReleaseLocked();                          // with `life` held exclusively
    DWORD PollLineChanges(DWORD wanted);           // com thread
    void CollectLineErrors(DWORD& errors);         // any thread (errorMutex)
    bool ApplyRs485(bool on);                      // owner thread
    bool KickOutput();                             // any thread
};

// ioctl with EINTR retried.
template <typename... Args>
int RetryIoctl(int fd, unsigned long request, Args... args) {
    int r;
    do {
        r = ::ioctl(fd, request, args...);
    } while (r < 0 && errno == EINTR);
    return r;
}

// An optional ioctl the driver does not have (a pseudo-terminal, some USB adapters).
inline bool NotSupportedErrno(int err) {
    return err == ENOTTY || err == EINVAL || err == EOPNOTSUPP;
}

// Writes one count to an eventfd (a wake-up that cannot be lost).
void KickEventFd(int fd);
// Empties an eventfd.
void DrainEventFd(int fd);

}  // namespace velmora
