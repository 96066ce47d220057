// The Windows serial backend (SerialWin32.h).
//
// Threads and lifetime. `life` is held shared by every call in progress and
// exclusively by Open and Close, so the handle never changes under a call. Close
// first sets `closing` and the manual-reset `closeEvent` (which every blocking wait
// also watches) and cancels the device's pending I/O, then takes `life`
// exclusively: by then every wait has ended and left. Each overlapped record
// belongs to one thread: `readIo` to the dispatch thread, `waitIo` to the com
// thread, `writeIo` to the output thread.
//
// Event waits. SetMask wakes a pending WaitEvent through `kickEvent` as well as by
// the system's own rule (a new mask completes the pending wait), because not every
// driver keeps that rule (Wine's does not); the wait then reports no event and
// leaves its request with the driver, to be waited on by the next WaitEvent.
#include "platform/win32/SerialWin32.h"

#include <cctype>
#include <mutex>
#include <set>

#include "platform/SystemError.h"
#include "platform/win32/Win32Api.h"

namespace velmora {

struct Win32SerialBackend::Impl {
    mutable std::shared_mutex life;
    std::atomic<bool> closing{false};
    HANDLE device = INVALID_HANDLE_VALUE;
    std::string path;

    // Made once, for the object's whole life.
    HANDLE closeEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE kickEvent = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE abortEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED readIo{};
    OVERLAPPED waitIo{};
    OVERLAPPED writeIo{};

    std::atomic<DWORD> mask{0};
    // The com thread's event request (its record is waitIo): what it reports, and
    // whether it is still with the driver.
    ::DWORD waitEvents = 0;
    bool waitInFlight = false;
    // Events the driver refused (modem lines on a device without them).
    std::atomic<::DWORD> unsupported{0};
    // Line errors a read collected on its way (it asks the driver for its queue).
    std::atomic<::DWORD> pendingErrors{0};
    std::atomic<bool> writePending{false};
    std::atomic<bool> rtsToggle{false};
    CommTimeouts timeouts;  // as last set (owner thread)

    Impl() {
        readIo.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        waitIo.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        writeIo.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~Impl() {
        for (HANDLE h :
             {closeEvent, kickEvent, abortEvent, readIo.hEvent, waitIo.hEvent, writeIo.hEvent})
            if (h != nullptr) ::CloseHandle(h);
    }

    // Shared hold on `life` for one call; false (ERROR_INVALID_HANDLE) when closed.
    bool Usable() const {
        if (device == INVALID_HANDLE_VALUE || closing) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        return true;
    }
};

namespace {

constexpr ::DWORD kModemEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_RING_TE;

// The ports this process holds. The system refuses a second open of a port held
// elsewhere; within one process it is refused here too, also where a driver lets
// it through (Wine's does).
std::mutex gHeldMutex;
std::set<std::string> gHeld;

std::string HeldKey(const std::string& path) {
    std::string key = path;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

bool Fail(::DWORD error) {
    SetLastError(error);
    return false;
}

void ToSystem(const DeviceControlBlock& b, DCB& dcb) {
    dcb.BaudRate = b.BaudRate;
    dcb.fBinary = 1;
    dcb.fParity = (b.Flags & dcbParity) != 0;
    dcb.fOutxCtsFlow = (b.Flags & dcbOutxCtsFlow) != 0;
    dcb.fOutxDsrFlow = (b.Flags & dcbOutxDsrFlow) != 0;
    dcb.fDtrControl = DtrControlOf(b.Flags);
    dcb.fDsrSensitivity = (b.Flags & dcbDsrSensitivity) != 0;
    dcb.fTXContinueOnXoff = (b.Flags & dcbTxContinueOnXoff) != 0;
    dcb.fOutX = (b.Flags & dcbOutX) != 0;
    dcb.fInX = (b.Flags & dcbInX) != 0;
    dcb.fErrorChar = (b.Flags & dcbErrorChar) != 0;
    dcb.fNull = (b.Flags & dcbNull) != 0;
    dcb.fRtsControl = RtsControlOf(b.Flags);
    dcb.fAbortOnError = (b.Flags & dcbAbortOnError) != 0;
    dcb.XonLim = b.XonLim;
    dcb.XoffLim = b.XoffLim;
    dcb.ByteSize = b.ByteSize;
    dcb.Parity = b.Parity;
    dcb.StopBits = b.StopBits;
    dcb.XonChar = b.XonChar;
    dcb.XoffChar = b.XoffChar;
}

void FromSystem(const DCB& dcb, DeviceControlBlock& b) {
    b.BaudRate = dcb.BaudRate;
    DWORD flags = dcbBinary;
    if (dcb.fParity) flags |= dcbParity;
    if (dcb.fOutxCtsFlow) flags |= dcbOutxCtsFlow;
    if (dcb.fOutxDsrFlow) flags |= dcbOutxDsrFlow;
    flags = WithDtrControl(flags, dcb.fDtrControl);
    if (dcb.fDsrSensitivity) flags |= dcbDsrSensitivity;
    if (dcb.fTXContinueOnXoff) flags |= dcbTxContinueOnXoff;
    if (dcb.fOutX) flags |= dcbOutX;
    if (dcb.fInX) flags |= dcbInX;
    if (dcb.fErrorChar) flags |= dcbErrorChar;
    if (dcb.fNull) flags |= dcbNull;
    flags = WithRtsControl(flags, dcb.fRtsControl);
    if (dcb.fAbortOnError) flags |= dcbAbortOnError;
    b.Flags = flags;
    b.XonLim = dcb.XonLim;
    b.XoffLim = dcb.XoffLim;
    b.ByteSize = dcb.ByteSize;
    b.Parity = dcb.Parity;
    b.StopBits = dcb.StopBits;
    b.XonChar = dcb.XonChar;
    b.XoffChar = dcb.XoffChar;
}

// Reads return at once with what the driver holds, whatever the caller stores.
bool ApplyTimeouts(HANDLE device, const CommTimeouts& t) {
    COMMTIMEOUTS system{};
    system.ReadIntervalTimeout = MAXDWORD;
    system.ReadTotalTimeoutMultiplier = 0;
    system.ReadTotalTimeoutConstant = 0;
    system.WriteTotalTimeoutMultiplier = t.WriteTotalTimeoutMultiplier;
    system.WriteTotalTimeoutConstant = t.WriteTotalTimeoutConstant;
    return ::SetCommTimeouts(device, &system) != FALSE;
}

}  // namespace

Win32SerialBackend::Win32SerialBackend() : impl_(std::make_unique<Impl>()) {}

Win32SerialBackend::~Win32SerialBackend() {
    Close();
}

bool Win32SerialBackend::Open(const std::string& path) {
    Impl& d = *impl_;
    std::unique_lock lock(d.life);
    if (d.device != INVALID_HANDLE_VALUE) return Fail(ERROR_ACCESS_DENIED);
    {
        std::lock_guard held(gHeldMutex);
        if (!gHeld.insert(HeldKey(path)).second) return Fail(ERROR_ACCESS_DENIED);
    }
    auto release = [&path] {
        std::lock_guard held(gHeldMutex);
        gHeld.erase(HeldKey(path));
    };
    HANDLE device =
        ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        const ::DWORD error = ::GetLastError();
        release();
        return Fail(error);  // the system's own reason
    }
    // Something that is not a communications device (a file, a pipe) has no line.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(device, &dcb)) {
        ::CloseHandle(device);
        release();
        return Fail(ERROR_INVALID_FUNCTION);
    }
    CommTimeouts none;
    ApplyTimeouts(device, none);
    d.device = device;
    d.path = path;
    d.timeouts = none;
    d.mask = 0;
    d.writePending = false;
    d.waitInFlight = false;
    d.unsupported = 0;
    d.rtsToggle = dcb.fRtsControl == RTS_CONTROL_TOGGLE;
    d.closing = false;
    ::ResetEvent(d.closeEvent);
    ::ResetEvent(d.abortEvent);
    return true;
}

bool Win32SerialBackend::Close() {
    Impl& d = *impl_;
    {
        std::shared_lock check(d.life);
        if (d.device == INVALID_HANDLE_VALUE) return true;
        d.closing = true;
        ::SetEvent(d.closeEvent);
        // Pending waits, reads and writes end with ERROR_OPERATION_ABORTED.
        ::CancelIoEx(d.device, nullptr);
    }
    std::unique_lock lock(d.life);
    if (d.device == INVALID_HANDLE_VALUE) return true;
    const bool closed = ::CloseHandle(d.device) != FALSE;
    d.device = INVALID_HANDLE_VALUE;
    {
        std::lock_guard held(gHeldMutex);
        gHeld.erase(HeldKey(d.path));
    }
    d.writePending = false;
    return closed;
}

bool Win32SerialBackend::IsOpen() const {
    std::shared_lock lock(impl_->life);
    return impl_->device != INVALID_HANDLE_VALUE && !impl_->closing;
}

std::string Win32SerialBackend::Path() const {
    std::shared_lock lock(impl_->life);
    return impl_->device != INVALID_HANDLE_VALUE ? impl_->path : std::string();
}

bool Win32SerialBackend::GetState(DeviceControlBlock& block) {
    Impl& d = *impl_;
    std::shared_lock lock(d.life);
    if (!d.Usable()) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(d.device, &dcb)) return false;
    FromSystem(dcb, block);
    return true;
}

bool Win32SerialBackend::SetState(const DeviceControlBlock& block) {
    Impl& d = *impl_;
    std::shared_lock lock(d.life);
    if (!d.Usable()) return false;
    if (block.BaudRate == 0 || block.ByteSize < 5 || block.ByteSize > 8 ||
        block.Parity > SPACEPARITY || block.StopBits > TWOSTOPBITS)
        return Fail(ERROR_INVALID_PARAMETER);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(d.device, &dcb)) return false;
    ToSystem(block, dcb);
    if (!::SetCommState(d.device, &dcb)) return false;
    d.rtsToggle = RtsControlOf(block.Flags) == RTS_CONTROL_TOGGLE;
    return true;
}

bool Win32SerialBackend::SetupQueues(DWORD inSize, DWORD outSize) {
    Impl& d = *impl_;
    std::shared_lock lock(d.life);
    if (!d.Usable()) return false;
    if (inSize == 0 || outSize == 0) return Fail(ERROR_INVALID_PARAMETER);
    return ::SetupComm(d.device, inSize, outSize) != FALSE;
}

bool Win32SerialBackend::SetTimeouts(const CommTimeouts& timeouts) {
    Impl& d = *impl_;
    std::shared_lock lock(d.life);
    if (!d.Usable()) return false;
    if (!ApplyTimeouts(d.device, timeouts)) return false;
    d.timeouts = timeouts;
    return true;
}

bool Win32SerialBackend::GetTimeouts(CommTimeouts& timeouts) {
    Impl& d = *impl_;
    std::shared_lock lock(d.life);
    if (!d.Usable()) return false;
    timeouts = d.timeouts;
    return true;
}

bool Win32SerialBackend::SetMask(DWORD mask) {
    Impl& d = *impl_;
    std::shared_lock lock(d.life);
    if (!d.Usable()) return false;
    d.mask = mask;
    const bool set = ::SetCommMask(d.device, mask & ~d.unsupported) != FALSE;
    ::SetEvent(d.kickEvent);
    return set;
}

DWORD Win32SerialBackend::Mask() const {
    return impl_->mask;
}

bool Win32SerialBackend::WaitEvent(DWORD& events) {
    Impl& d = *impl_;
    events = 0;
    std::shared_lock lock(d.life);
    if (!d.Usable()) return false;
    if (d.mask == 0) return Fail(ERROR_INVALID_PARAMETER);
    // Only a new mask set while this wait runs ends it.
    ::ResetEvent(d.kickEvent);
    // A request that a new mask interrupted is still with the driver (not every
    // driver ends it, and a cancelled one may not let go of its record at once): it
    // is waited on again rather than issued twice.
    if (!d.waitInFlight && (d.mask & ~d.unsupported) != 0) {
        d.waitEvents = 0;
        ::ResetEvent(d.waitIo.hEvent);
        if (::WaitCommEvent(d.device, &d.waitEvents, &d.waitIo)) {
            events = d.waitEvents;
            return true;
        }
        const ::DWORD error = ::GetLastError();
        if (error == ERROR_NOT_SUPPORTED && (d.unsupported & kModemEvents) == 0) {
            // A driver without modem lines (Wine on a pty) refuses their events:
            // that source is simply absent, the others are still waited for.
            d.unsupported |= kModemEvents;
            ::SetCommMask(d.device, d.mask & ~d.unsupported);
            lock.unlock();
            return WaitEvent(events);
        }
        if (error != ERROR_IO_PENDING) {
            if (d.closing) return Fail(ERROR_OPERATION_ABORTED);
            return Fail(error);
        }
        d.waitInFlight = true;
    }
    // With nothing the driver can report, only a new mask or the close end the wait.
    const HANDLE waits[] = {d.waitIo.hEvent, d.kickEvent, d.closeEvent};
    const ::DWORD which = d.waitInFlight
                              ? ::WaitForMultipleObjects(3, waits, FALSE, INFINITE)
                              : ::WaitForMultipleObjects(2, waits + 1, FALSE, INFINITE) + 1;
    if (which == WAIT_OBJECT_0) {
        ::DWORD ignored = 0;
        const bool done = ::GetOverlappedResult(d.device, &d.waitIo, &ignored, FALSE) != FALSE;
        const ::DWORD error = ::GetLastError();
        d.waitInFlight = false;
        ::ResetEvent(d.waitIo.hEvent);
        if (!done) return d.closing ? Fail(ERROR_OPERATION_ABORTED) : Fail(error);
        events = d.waitEvents;
        return true;
    }
    // A new mask: no event. The close: the request ends with the handle.
    if (which == WAIT_OBJECT_0 + 1 && !d.closing) return true;
    return Fail(ERROR_OPERATION_ABORTED);
}

bool Win32SerialBackend::Read(void* buffer, DWORD count, DWORD& bytesRead) {
    Impl& d = *impl_;
    bytesRead = 0;
    std::shared_lock lock(d.life);
    if (!d.Usable()) return false;
    // Only what the driver already holds is asked for, so the read cannot wait
    // whatever a driver makes of the zero-wait time-outs.
    ::DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(d.device, &errors, &status)) return false;
    d.pendingErrors |= errors;  // kept for the next ClearError
    const ::DWORD wanted = status.cbInQue < count ? status.cbInQue : count;
    if (wanted == 0) return true;
    ::DWORD n = 0;
    ::ResetEvent(d.readIo.hEvent);
    if (!::ReadFile(d.device, buffer, wanted, &n, &d.readIo)) {
        if (::GetLastError() != ERROR_IO_PENDING) return false;
        if (::WaitForSingleObject(d.readIo.hEvent, 1000) != WAIT_OBJECT_0)
            ::CancelIoEx(d.device, &d.readIo);
        const bool done = ::GetOverlappedResult(d.device, &d.readIo, &n, TRUE) != FALSE;
        ::ResetEvent(d.readIo.hEvent);
        if (!done && ::GetLastError() != ERROR_OPERATION_ABORTED) return false;
    }
    bytesRead = n;
    return true;
}

bool Win32SerialBackend::Write(const void* buffer, DWORD count, DWORD& written) {
    Impl& d = *impl_;
    written = 0;
    std::shared_lock lock(d.life);
    if (!d.Usable()) return false;
    if (d.writePending) return Fail(ERROR_INVALID_PARAMETER);
    ::ResetEvent(d.abortEvent);
    ::ResetEvent(d.writeIo.hEvent);
    ::DWORD n = 0;
    if (::WriteFile(d.device, buffer, count, &n, &d.writeIo)) {
        written = n;
        return n == count ? true : Fail(ERROR_GEN_FAILURE);
    }
    if (::GetLastError() != ERROR_IO_PENDING) return false;
    d.writePending = true;
    return Fail(ERROR_IO_PENDING);
}

bool Win32SerialBackend::WaitWriteDone(DWORD& written) {
    Impl& d = *impl_;
    written = 0;
    std::shared_lock lock(d.life);
    if (!d.writePending) return true;
    if (d.device == INVALID_HANDLE_VALUE) return Fail(ERROR_OPERATION_ABORTED);
    const HANDLE waits[] = {d.writeIo.hEvent, d.abortEvent, d.closeEvent};
    const ::DWORD which = ::WaitForMultipleObjects(3, waits, FALSE, INFINITE);
    if (which != WAIT_OBJECT_0) ::CancelIoEx(d.device, &d.writeIo);
    ::DWORD n = 0;
    const bool done = ::GetOverlappedResult(d.device, &d.writeIo, &n, TRUE) != FALSE;
    const ::DWORD error = ::GetLastError();
    ::ResetEvent(d.writeIo.hEvent);
    d.writePending = false;
    written = n;
    if (which != WAIT_OBJECT_0) {
        ::ResetEvent(d.abortEvent);
        return Fail(ERROR_OPERATION_ABORTED);
    }
    return done ? true : Fail(error);
}

void Win32SerialBackend::AbortWrite() {
    // Only a write in progress is ended; Write clears the request for the next one.
    if (impl_->writePending) ::SetEvent(impl_->abortEvent);
}

bool Win32SerialBackend::WaitTransmitDone() {
    Impl& d = *impl_;
    std::shared_lock lock(d.life);
    if (!d.Usable()) return false;
    // The driver has no "transmitter empty" event of its own: its output count is
    // watched every few milliseconds until it is 0, and a purge or close ends it.
    for (;;) {
        ::DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(d.device, &errors, &status)) return false;
        if (status.cbOutQue == 0) return true;
        const HANDLE waits[] = {d.abortEvent, d.closeEvent};
        if (::WaitForMultipleObjects(2, waits, FALSE, 2) != WAIT_TIMEOUT)
            return Fail(ERROR_OPERATION_ABORTED);
    }
}

bool Win32SerialBackend::ClearError(DWORD& errors, CommStatus& status) {
    Impl& d = *impl_;
    errors = 0;
    status = {};
    std::shared_lock lock(d.life);
    if (!d.Usable()) return false;
    ::DWORD systemErrors = 0;
    COMSTAT systemStatus{};
    if (!::ClearCommError(d.device, &systemErrors, &systemStatus)) return false;
    errors = systemErrors | d.pendingErrors.exchange(0);
    status.Flags = (systemStatus.fCtsHold ? 0x01u : 0u) | (systemStatus.fDsrHold ? 0x02u : 0u) |
                   (systemStatus.fRlsdHold ? 0x04u : 0u) | (systemStatus.fXoffHold ? 0x08u : 0u) |
                   (systemStatus.fXoffSent ? 0x10u : 0u) | (systemStatus.fEof ? 0x20u : 0u) |
                   (systemStatus.fTxim ? 0x40u : 0u);
    status.InQueue = systemStatus.cbInQue;
    status.OutQueue = systemStatus.cbOutQue;
    return true;
}

bool Win32SerialBackend::ReadLineErrors(DWORD& errors) {
    CommStatus ignored;
    return ClearError(errors, ignored);
}

bool Win32SerialBackend::Purge(DWORD flags) {
    Impl& d = *impl_;
    std::shared_lock lock(d.life);
    if (!d.Usable()) return false;
    if (flags & PURGE_TXABORT) AbortWrite();
    return ::PurgeComm(d.device, flags) != FALSE;
}

bool Win32SerialBackend::Escape(DWORD code) {
    Impl& d = *impl_;
    std::shared_lock lock(d.life);
    if (!d.Usable()) return false;
    switch (code) {
        case SETXOFF:
        case SETXON:
        case SETRTS:
        case CLRRTS:
        case SETDTR:
        case CLRDTR:
        case SETBREAK:
        case CLRBREAK:
            break;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
    // A driver without modem lines (Wine on a pseudo-terminal) refuses the line
    // escapes; the caller asked for a line that does not exist and nothing is lost.
    ::EscapeCommFunction(d.device, code);
    return true;
}

bool Win32SerialBackend::GetModemStatus(DWORD& status) {
    Impl& d = *impl_;
    status = 0;
    std::shared_lock lock(d.life);
    if (!d.Usable()) return false;
    ::DWORD lines = 0;
    // A driver without modem lines (Wine on a pseudo-terminal) fails here: no line
    // is on.
    if (::GetCommModemStatus(d.device, &lines)) status = lines;
    return true;
}

bool Win32SerialBackend::Rs485InKernel() const {
    // RTS_CONTROL_TOGGLE is the driver's own: it raises RTS while it sends.
    return impl_->rtsToggle;
}

std::unique_ptr<SerialBackend> MakePlatformSerialBackend() {
    return std::make_unique<Win32SerialBackend>();
}

}  // namespace velmora
