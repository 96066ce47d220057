// The seam between SerialDevice and what drives a port: a backend implements the
// device operations for one kind of port (a local serial driver, a simulated UART in
// the tests). The semantics, failure codes and the thread that may call each
// operation are those of SerialDevice (SerialDevice.h); SerialDevice forwards every
// call unchanged, so a backend must honour that contract itself, including Close
// waking the pending waits and waiting for every call in progress to leave.
#pragma once

#include <memory>
#include <string>

#include "platform/SerialDevice.h"

namespace velmora {

class SerialBackend {
  public:
    virtual ~SerialBackend() = default;

    // path: what the COM name resolved to (ResolveComPath), or the name as given
    // when it is not a COM name. A backend refuses a path it cannot open with
    // ERROR_FILE_NOT_FOUND.
    virtual bool Open(const std::string& path) = 0;
    virtual bool Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual std::string Path() const = 0;

    virtual bool GetState(DeviceControlBlock& block) = 0;
    virtual bool SetState(const DeviceControlBlock& block) = 0;
    virtual bool SetupQueues(DWORD inSize, DWORD outSize) = 0;
    virtual bool SetTimeouts(const CommTimeouts& timeouts) = 0;
    virtual bool GetTimeouts(CommTimeouts& timeouts) = 0;

    virtual bool SetMask(DWORD mask) = 0;
    virtual DWORD Mask() const = 0;
    virtual bool WaitEvent(DWORD& events) = 0;

    virtual bool Read(void* buffer, DWORD count, DWORD& bytesRead) = 0;
    virtual bool Write(const void* buffer, DWORD count, DWORD& written) = 0;
    virtual bool WaitWriteDone(DWORD& written) = 0;
    virtual void AbortWrite() = 0;
    virtual bool WaitTransmitDone() = 0;

    virtual bool ClearError(DWORD& errors, CommStatus& status) = 0;
    virtual bool ReadLineErrors(DWORD& errors) = 0;
    virtual bool Purge(DWORD flags) = 0;
    virtual bool Escape(DWORD code) = 0;
    virtual bool GetModemStatus(DWORD& status) = 0;
    virtual bool Rs485InKernel() const = 0;
    // The most one read hands out while the driver holds more: a read that returns
    // fewer bytes than this (and than it asked for) took everything there was.
    // 0 where short reads tell nothing (reads handed out in smaller pieces).
    virtual DWORD ReadPiece() const { return 0; }
    // True when WaitEvent reports an arrival once, and bytes left unread raise no new
    // event: the com thread may then wait for the next event while the dispatch thread
    // is still reading. False where a wait would return again at once for the same bytes.
    virtual bool EventsOnceEach() const { return false; }
    // Any thread: an Open in progress on another thread, and every later one, fail
    // with ERROR_OPERATION_ABORTED as soon as they can. Only a backend whose open
    // waits on something slow (a network) needs more than this no-op.
    virtual void CancelOpen() {}
};

// The backend for a resolved path: the platform's own serial driver (a tty on
// Linux). Defined by the platform's serial backend file.
std::unique_ptr<SerialBackend> MakePlatformSerialBackend();

// The backend for a remote port, rfc2217://HOST:PORT or tcp://HOST:PORT
// (SerialRfc2217.cpp).
std::unique_ptr<SerialBackend> MakeRemoteSerialBackend();

}  // namespace velmora
