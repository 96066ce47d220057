// Serial devices: the comm operations the serial engine is written against, with
// the semantics it expects of them (exclusive open, a device control block, an
// event mask and a blocking event wait, zero-wait reads, writes that may pend,
// purge, line escapes, error and modem status). The operating system behind them is
// the implementation's business (SerialLinux*.cpp); nothing here names it.
//
// Failures: every operation that can fail returns false (or the documented value),
// after storing a system error number with SetLastError (platform/SystemError.h).
// The engine folds it into a result code as -GetLastError().
//
// Threads. One SerialDevice is shared by the threads of one dispatcher:
//   owner (GUI) thread : Open, Close, GetState, SetState, SetupQueues, SetTimeouts,
//                        Escape, Rs485InKernel
//   com thread         : WaitEvent (one caller at a time)
//   dispatch thread    : Read, GetModemStatus, GetState
//   output thread      : Write, WaitWriteDone, WaitTransmitDone (one caller at a time)
//   any thread         : SetMask (a mask of 0 ends a pending WaitEvent), AbortWrite,
//                        Purge, IsOpen, Path
//   any thread, one at a time: ClearError, ReadLineErrors. Both report the errors since
//                        the last look of either, so the caller serialises them (the
//                        dispatcher makes every look under its OutputLock); the tty
//                        backend also guards its own record of the last look.
// Close may run while the other threads are still inside a call: it wakes the
// pending waits (they fail with ERROR_OPERATION_ABORTED), waits until every call in
// progress has left, and only then releases the device; later calls fail with
// ERROR_INVALID_HANDLE. The destructor closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Types.h"

namespace velmora {

// ---- Device control block -------------------------------------------------------

// Bits of DeviceControlBlock::Flags, laid out as the engine's flow-control code
// reads and writes them.
constexpr DWORD dcbBinary = 0x0001;            // always on: there is no text mode
constexpr DWORD dcbParity = 0x0002;            // check parity on input
constexpr DWORD dcbOutxCtsFlow = 0x0004;       // CTS gates our output
constexpr DWORD dcbOutxDsrFlow = 0x0008;       // DSR gates our output (kept, not done)
constexpr DWORD dcbDtrControlMask = 0x0030;    // DTR_CONTROL_* << 4
constexpr DWORD dcbDsrSensitivity = 0x0040;    // kept, not done
constexpr DWORD dcbTxContinueOnXoff = 0x0080;  // kept, not done
constexpr DWORD dcbOutX = 0x0100;              // obey XON/XOFF from the peer when sending
constexpr DWORD dcbInX = 0x0200;               // send XON/XOFF when our input fills
constexpr DWORD dcbErrorChar = 0x0400;         // kept, not done
constexpr DWORD dcbNull = 0x0800;              // null stripping: kept, not done
constexpr DWORD dcbRtsControlMask = 0x3000;    // RTS_CONTROL_* << 12
constexpr DWORD dcbAbortOnError = 0x4000;      // kept, not done

constexpr int dcbDtrControlShift = 4;
constexpr int dcbRtsControlShift = 12;

constexpr DWORD DTR_CONTROL_DISABLE = 0;
constexpr DWORD DTR_CONTROL_ENABLE = 1;
constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;  // kept, not done: the line stays as it is

constexpr DWORD RTS_CONTROL_DISABLE = 0;
constexpr DWORD RTS_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;  // hardware flow control (with dcbOutxCtsFlow)
constexpr DWORD RTS_CONTROL_TOGGLE = 3;     // RTS high while sending (RS-485)

constexpr DWORD DtrControlOf(DWORD flags) {
    return (flags & dcbDtrControlMask) >> dcbDtrControlShift;
}
constexpr DWORD RtsControlOf(DWORD flags) {
    return (flags & dcbRtsControlMask) >> dcbRtsControlShift;
}
constexpr DWORD WithDtrControl(DWORD flags, DWORD control) {
    return (flags & ~dcbDtrControlMask) | ((control << dcbDtrControlShift) & dcbDtrControlMask);
}
constexpr DWORD WithRtsControl(DWORD flags, DWORD control) {
    return (flags & ~dcbRtsControlMask) | ((control << dcbRtsControlShift) & dcbRtsControlMask);
}

// Parity codes (in the order of the engine's parity type).
constexpr std::uint8_t NOPARITY = 0;
constexpr std::uint8_t ODDPARITY = 1;
constexpr std::uint8_t EVENPARITY = 2;
constexpr std::uint8_t MARKPARITY = 3;
constexpr std::uint8_t SPACEPARITY = 4;

// Stop-bit codes.
constexpr std::uint8_t ONESTOPBIT = 0;
constexpr std::uint8_t ONE5STOPBITS = 1;  // sent as two stop bits; reads back as written
constexpr std::uint8_t TWOSTOPBITS = 2;

struct DeviceControlBlock {
    DWORD BaudRate = 9600;  // any rate the driver accepts, not only the classic ones
    DWORD Flags = dcbBinary | (DTR_CONTROL_ENABLE << dcbDtrControlShift) |
                  (RTS_CONTROL_ENABLE << dcbRtsControlShift) | dcbTxContinueOnXoff;
    std::uint16_t XonLim = 2048;  // kept, not done: the driver has its own thresholds
    std::uint16_t XoffLim = 512;  // kept, not done
    std::uint8_t ByteSize = 8;    // 5..8
    std::uint8_t Parity = NOPARITY;
    std::uint8_t StopBits = ONESTOPBIT;
    char XonChar = 0x11;
    char XoffChar = 0x13;
    friend bool operator==(const DeviceControlBlock&, const DeviceControlBlock&) = default;
};

// ---- Events, errors, status -----------------------------------------------------

// Event mask bits (SetMask, WaitEvent).
constexpr DWORD EV_RXCHAR = 0x0001;   // a character arrived (one per arrival burst)
constexpr DWORD EV_RXFLAG = 0x0002;   // not reported
constexpr DWORD EV_TXEMPTY = 0x0004;  // not reported
constexpr DWORD EV_CTS = 0x0008;
constexpr DWORD EV_DSR = 0x0010;
constexpr DWORD EV_RLSD = 0x0020;  // DCD changed
constexpr DWORD EV_BREAK = 0x0040;
constexpr DWORD EV_ERR = 0x0080;  // frame, overrun or parity error
constexpr DWORD EV_RING = 0x0100;
constexpr DWORD EV_RING_TE = 0x2000;  // ring trailing edge: accepted, reported as EV_RING

// Line error bits (ClearError).
constexpr DWORD CE_RXOVER = 0x0001;  // receive queue overrun
constexpr DWORD CE_OVERRUN = 0x0002;
constexpr DWORD CE_RXPARITY = 0x0004;
constexpr DWORD CE_FRAME = 0x0008;
constexpr DWORD CE_BREAK = 0x0010;

// Modem status bits (GetModemStatus).
constexpr DWORD MS_CTS_ON = 0x0010;
constexpr DWORD MS_DSR_ON = 0x0020;
constexpr DWORD MS_RING_ON = 0x0040;
constexpr DWORD MS_RLSD_ON = 0x0080;

// Purge flags.
constexpr DWORD PURGE_TXABORT = 0x0001;  // a pending write ends with ERROR_OPERATION_ABORTED
constexpr DWORD PURGE_RXABORT = 0x0002;  // nothing to do: reads never pend
constexpr DWORD PURGE_TXCLEAR = 0x0004;  // drop the driver's transmit queue
constexpr DWORD PURGE_RXCLEAR = 0x0008;  // drop the driver's receive queue

// Escape codes.
constexpr DWORD SETXOFF = 1;  // act as if XOFF had been received
constexpr DWORD SETXON = 2;   // act as if XON had been received
constexpr DWORD SETRTS = 3;
constexpr DWORD CLRRTS = 4;
constexpr DWORD SETDTR = 5;
constexpr DWORD CLRDTR = 6;
constexpr DWORD SETBREAK = 8;
constexpr DWORD CLRBREAK = 9;

struct CommStatus {
    DWORD Flags = 0;     // hold reasons: always 0 here
    DWORD InQueue = 0;   // bytes the driver holds for reading
    DWORD OutQueue = 0;  // bytes the driver has yet to send (0 on a pseudo-terminal)
};

// Stored and read back. Reads are always zero-wait whatever is set here (the engine
// only ever asks for that form: interval 0xFFFFFFFF, everything else 0).
struct CommTimeouts {
    DWORD ReadIntervalTimeout = 0;
    DWORD ReadTotalTimeoutMultiplier = 0;
    DWORD ReadTotalTimeoutConstant = 0;
    DWORD WriteTotalTimeoutMultiplier = 0;
    DWORD WriteTotalTimeoutConstant = 0;
    friend bool operator==(const CommTimeouts&, const CommTimeouts&) = default;
};

// ---- Names ----------------------------------------------------------------------

// The number of a "\\.\COM%d" or "COM%d" name (letters in any case), or 0.
int ComNumberFromName(const std::string& name);

// The device path behind COM number n: the dosdevices link comN (or COMN) under
// $XDG_CONFIG_HOME/Velmora/dosdevices/ wins; otherwise the default table. A link whose
// text is a remote port's address (rfc2217://HOST:PORT, tcp://HOST:PORT) gives that
// address, never followed as a path. False with ERROR_FILE_NOT_FOUND when nothing is
// there (including a UART node with no UART).
bool ResolveComPath(int comNumber, std::string& path);

// The dosdevices folder in use (ends without a slash).
std::string DosDevicesFolder();

// ---- The device -----------------------------------------------------------------

class SerialBackend;

// The device the engine talks to. Every operation goes to a backend (SerialBackend.h)
// chosen when the device is opened: a remote port for an address rfc2217://HOST:PORT
// or tcp://HOST:PORT (given as the name, or as the text of a dosdevices link), the
// platform's own serial driver for other COM names and device paths. A backend given
// to the constructor (a simulated UART in tests) is used for every open instead.
class SerialDevice {
  public:
    SerialDevice();
    explicit SerialDevice(std::unique_ptr<SerialBackend> backend);
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Exclusive open. Fails with ERROR_ACCESS_DENIED when another open (in this or
    // another process) holds the port, ERROR_PRIVILEGE_NOT_HELD when the node's
    // permissions keep the user out, ERROR_FILE_NOT_FOUND when it does not exist,
    // ERROR_INVALID_FUNCTION when the path is not a terminal device (a file, a FIFO,
    // a directory, /dev/null, the pty multiplexer). Opening changes no
    // speed, framing or flow setting; only SetState does. The name is "\\.\COM%d",
    // "COM%d", an absolute device path or a remote port's address. An object that is
    // already open fails with ERROR_ACCESS_DENIED.
    bool Open(int comNumber);
    bool Open(const std::string& name);
    // Whether opening name waits on a network (a remote port's connect and
    // negotiation, up to RemotePortTimeout): such an open belongs on a thread of its
    // own, not on the owner's. False for local ports, for names that resolve to
    // nothing and for a device with a fixed backend.
    bool OpensOverNetwork(const std::string& name) const;
    // Any thread: an Open in progress on another thread gives up as soon as it can
    // (false, ERROR_OPERATION_ABORTED), and so does every later Open of this object.
    void CancelOpen();
    // Puts back what the device had before (exclusive flag, lock, RS-485 setting and,
    // when SetState never wrote the line, the terminal settings found at open).
    // True also when the device was not open.
    bool Close();
    bool IsOpen() const;
    std::string Path() const;

    // The line as the driver has it, with the fields it cannot represent (DTR
    // handshake, DSR flow, XonLim/XoffLim, ...) as last written.
    bool GetState(DeviceControlBlock& block);
    // Writes the line. ERROR_INVALID_PARAMETER for a block out of range or a speed
    // the driver does not take (the previous settings then stay). Also drives DTR and
    // RTS as the block's control fields say (enable = on, disable = off) and switches
    // RS-485 transmit control on or off for RTS_CONTROL_TOGGLE.
    bool SetState(const DeviceControlBlock& block);
    // Queue sizes are the driver's own; the sizes are checked (non-zero) and kept.
    bool SetupQueues(DWORD inSize, DWORD outSize);
    bool SetTimeouts(const CommTimeouts& timeouts);
    bool GetTimeouts(CommTimeouts& timeouts);

    // Sets the events WaitEvent reports. Ends a pending WaitEvent (it returns true
    // with a mask of 0), whatever the new mask is.
    bool SetMask(DWORD mask);
    DWORD Mask() const;
    // Blocks until one of the masked events happens (true, *events = the bits that
    // happened), SetMask ends the wait (true, *events = 0), the device hangs up
    // (false, ERROR_DEVICE_NOT_CONNECTED, reported once; later waits only end by
    // SetMask or Close) or Close ends it (false, ERROR_OPERATION_ABORTED). A mask of
    // 0 fails at once with ERROR_INVALID_PARAMETER. Events that happen between two
    // waits are reported by the next wait.
    bool WaitEvent(DWORD& events);

    // Zero-wait read: what the driver holds, up to count bytes (0 when empty).
    // After a hang-up: false, ERROR_DEVICE_NOT_CONNECTED.
    bool Read(void* buffer, DWORD count, DWORD& bytesRead);

    // Writes count bytes. True when all went to the driver at once (written =
    // count). Otherwise false: ERROR_IO_PENDING means the rest is pending and the
    // buffer must stay valid until WaitWriteDone returns; any other error means
    // nothing more will be written (written = what went out). A Write while another
    // is pending fails with ERROR_INVALID_PARAMETER.
    bool Write(const void* buffer, DWORD count, DWORD& written);
    // Ends a pending write: true when every byte went to the driver; false with
    // ERROR_OPERATION_ABORTED after AbortWrite, Purge(PURGE_TXABORT) or Close,
    // ERROR_DEVICE_NOT_CONNECTED after a hang-up. written = all bytes of the write
    // that went out. Without a pending write: true, written = 0.
    bool WaitWriteDone(DWORD& written);
    // Ends the pending write, if any (it fails with ERROR_OPERATION_ABORTED). A
    // write that starts afterwards is not affected.
    void AbortWrite();
    // Waits until the driver has sent everything (for RTS toggling done by the
    // engine itself). False with ERROR_OPERATION_ABORTED when AbortWrite, a transmit
    // purge or Close intervenes.
    bool WaitTransmitDone();

    // Line errors since the last call (CE_* bits) and the queue counts.
    bool ClearError(DWORD& errors, CommStatus& status);
    // The line errors alone, without the queue counts: asking a tty for its input
    // count takes a lock its sender contends for, so the receive path avoids it.
    bool ReadLineErrors(DWORD& errors);
    bool Purge(DWORD flags);
    // Line escapes. True for every known code also where the driver has no modem
    // lines (a pseudo-terminal); ERROR_INVALID_PARAMETER for an unknown code.
    bool Escape(DWORD code);
    // MS_* bits; 0 where the driver has no modem lines.
    bool GetModemStatus(DWORD& status);

    // After SetState with RTS_CONTROL_TOGGLE: true when the driver raises RTS while
    // sending by itself; false when the engine must toggle RTS around its writes.
    bool Rs485InKernel() const;
    // What a short read says of the driver (see SerialBackend::ReadPiece).
    DWORD ReadPiece() const;
    // Whether an event is reported once only (see SerialBackend::EventsOnceEach).
    bool EventsOnceEach() const;

  private:
    bool OpenResolved(const std::string& path);

    SerialBackend& Active() const { return *active_.load(std::memory_order_acquire); }

    // Every backend made lives as long as the device, so that a thread still inside a
    // call when Close runs never meets a freed backend. The active one changes only
    // in Open, while the device is closed.
    std::unique_ptr<SerialBackend> local_;
    std::unique_ptr<SerialBackend> remote_;  // made at the first open of a remote port
    bool fixedBackend_ = false;              // the constructor's backend serves every open
    std::atomic<SerialBackend*> active_{nullptr};
    // Guards the making of remote_ against CancelOpen from another thread.
    mutable std::mutex openMutex_;
    bool openCancelled_ = false;  // under openMutex_
};

}  // namespace velmora
