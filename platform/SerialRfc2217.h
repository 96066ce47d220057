// The serial backend for remote ports: rfc2217://HOST:PORT (a Telnet connection with
// the COM-PORT-OPTION, as ser2net serves it) and tcp://HOST:PORT (raw bytes, no line
// control). It behaves as the tty backend does, so nothing above SerialDevice changes:
// the same events (from the server's line and modem notifications), line settings as
// the server confirmed them, and a lost connection reported as a hang-up.
//
// Written against std:: threads and SerialRfc2217Socket.h only; the system calls are
// in SerialRfc2217Socket<System>.cpp.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/SerialBackend.h"
#include "platform/SerialRfc2217Protocol.h"
#include "platform/SerialRfc2217Socket.h"

namespace velmora {

// How long the name lookup, connecting and the opening negotiation may take together
// (5 s unless set).
void SetRemotePortTimeout(int milliseconds);
int RemotePortTimeout();

// How the last open of a remote address failed (a system error number), 0 when it
// succeeded or was never tried: what the window's "why did it not open" tells from.
std::uint32_t LastRemoteOpenError(const std::string& address);

class Rfc2217Backend final : public SerialBackend {
  public:
    Rfc2217Backend();
    ~Rfc2217Backend() override;

    // Errors of Open: ERROR_INVALID_NETNAME (not an address), ERROR_BAD_NETPATH (no
    // such host), ERROR_CONNECTION_REFUSED, ERROR_TIMEOUT, ERROR_HOST_UNREACHABLE,
    // ERROR_BAD_NET_RESP (rfc2217:// and the server refuses the option, never answers
    // or breaks the protocol), ERROR_ACCESS_DENIED (the server closed the connection
    // after agreeing: ser2net does so when another client holds the port).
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
    void CancelOpen() override;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The backend's state. `life` is held shared by every call in progress and
// exclusively by Open and Close. Within it: protoMutex guards the session and the
// received data, sendMutex what goes out, waitMutex the event wait's bookkeeping, in
// that order when more than one is taken.
struct Rfc2217Backend::Impl {
    // Decoded data not yet read (filled by every reader except Read itself), at most
    // this much; beyond it the socket is left for Read.
    static constexpr std::size_t kReceiveLimit = 256 * 1024;
    // Control bytes the server has not taken yet, at most this much: those waiting here
    // and those in the socket that the server has not acknowledged. The system's send
    // buffer alone can hold megabytes, so a server that asks and never reads the answers
    // would otherwise go unnoticed until the connection times out.
    static constexpr std::size_t kControlLimit = 64 * 1024;
    static constexpr std::size_t kReceiveBudget = 1024 * 1024;

    mutable std::shared_mutex life;
    std::atomic<bool> closing{false};
    // CancelOpen: the open in progress (which holds life) gives up at its next wait,
    // and later ones at once. cancelKick ends that wait.
    std::atomic<bool> openCancelled{false};
    rfc2217::Wakeup cancelKick;
    rfc2217::Connection connection;
    rfc2217::Wakeup eventKick;     // ends a pending WaitEvent (SetMask, Close, news)
    rfc2217::Wakeup outputKick;    // ends a pending write's wait (abort, purge, Close)
    rfc2217::EventWait eventWait;  // com thread (attached at open)
    std::string path;
    bool telnet = true;

    // Session and received data, under protoMutex.
    std::mutex protoMutex;
    std::unique_ptr<rfc2217::Session> session;
    std::string received;
    std::size_t receivedStart = 0;
    bool receiveMore = false;  // the last receive stopped at its budget, not at the end
    DWORD lineErrors = 0;
    DeviceControlBlock kept;  // as last written (or found at open)
    bool lineWritten = false;
    // Line settings are not waited for: a request is sent and the server's answer is
    // taken whenever a reader meets it. Until then the field reads back as written.
    // awaited[c]: how many requests (questions included) for command c were sent, so
    // the answer count that answers the last of them; awaitedFlow likewise for the
    // flow settings (two requests each time).
    std::uint64_t awaited[rfc2217::kSetStopSize + 1] = {};
    std::uint64_t awaitedFlow = 0;
    CommTimeouts timeouts;
    DWORD inQueue = 0, outQueue = 0;

    // What goes out, under sendMutex.
    std::mutex sendMutex;
    std::string control;  // whole commands, sent before more data
    // Bytes handed to the socket so far, and where in that stream the control bytes
    // went, as [start, end) ranges, oldest first (adjacent ones joined): what of them
    // the server has not acknowledged still counts against kControlLimit.
    std::uint64_t wireSent = 0;
    std::deque<std::pair<std::uint64_t, std::uint64_t>> answersOnWire;
    std::string encoded;  // the current write, escaped
    std::size_t encodedSent = 0;
    const unsigned char* writeData = nullptr;
    DWORD writeCount = 0;
    bool writePending = false;
    bool outputBusy = false;  // inside Write, WaitWriteDone or WaitTransmitDone
    bool outputAborted = false;
    bool localXoff = false;        // SETXOFF: act as if XOFF had come
    bool serverSuspended = false;  // FLOWCONTROL-SUSPEND from the server

    // The event wait, under waitMutex.
    std::mutex waitMutex;
    std::atomic<DWORD> mask{0};
    bool waitPending = false;
    bool waitKicked = false;
    DWORD pendingEvents = 0;
    // The connection is gone (end, error, protocol fault), for the reason in lostError.
    // What the socket still holds is read all the same until it says there is no more
    // (drained): only then, and once every byte received has been read, does the
    // event wait report the hang-up.
    std::atomic<bool> lost{false};
    std::atomic<std::uint32_t> lostError{0};
    std::atomic<bool> drained{false};   // the socket has nothing more (end, error, fault)
    std::atomic<bool> finished{false};  // lost, drained, and every byte read: the end
    bool lostDataAnnounced = false;     // com thread: the reader was sent for the rest
    bool hangUpReported = false;        // com thread

    // Helpers (SerialRfc2217.cpp, SerialRfc2217Io.cpp).
    bool Connect(const rfc2217::RemoteAddress& address);  // life held exclusively
    void Release();                                       // life held exclusively
    // Receives what the socket has into `received` (up to kReceiveLimit, and at most
    // kReceiveBudget bytes off the wire, so that a server sending nothing but commands
    // cannot hold the caller); protoMutex.
    rfc2217::IoResult ReceiveIntoBufferLocked();
    // After the session has seen bytes: its answers go out, its events to the wait,
    // a protocol fault ends the connection; protoMutex.
    void HarvestLocked(bool dataQueued);
    // Queues control bytes and sends what the socket takes; sendMutex.
    void QueueControlLocked(std::string bytes);
    rfc2217::IoResult FlushLocked();  // sendMutex
    // Control bytes the server has not taken: queued here or unacknowledged; sendMutex.
    std::size_t AnswersWaitingLocked();
    void NoteSentLocked(std::size_t bytes, bool controlBytes);  // sendMutex
    void SendCommand(const std::string& message);               // protoMutex
    // Sends a line-setting request (or question) whose answer is awaited; protoMutex.
    void AskLocked(std::uint8_t command, const std::string& message);
    // The line as the server's answers and what was written make it; protoMutex.
    DeviceControlBlock BlockNowLocked(const DeviceControlBlock& written) const;
    // Waits (pumping the socket) until the server's count of line-setting answers
    // reaches lineTarget, the connection is lost, data fills our buffer (the server
    // plainly serves us; its answers are taken later) or timeoutMs passes;
    // protoMutex held by the lock given, released while waiting.
    bool WaitForAnswers(std::unique_lock<std::mutex>& proto, std::uint64_t lineTarget,
                        int timeoutMs);
    // Ends the connection for error (ERROR_DEVICE_NOT_CONNECTED: it ended or broke;
    // ERROR_UNEXP_NET_ERR: the server broke the protocol, `why` says how, and nothing
    // after the fault is read). Any thread, no lock but life.
    void MarkLost(std::uint32_t error, const char* why = nullptr);
    void MarkDrained(std::uint32_t error);  // the socket said its last: end or failure
    void CheckFinishedLocked();             // protoMutex: sets finished when it is so
    bool UnreadLocked() const { return received.size() > receivedStart; }  // protoMutex
    void Notify(DWORD events);  // any thread: events for the next wait
    DWORD UserBytesSentLocked() const;
    bool KickOutput();
    bool IsLost() const { return lost; }
    bool MidEscapeLocked() const;  // sendMutex: half of an escaped 0xFF went out
    void DropUnsentLocked();       // sendMutex: the rest of the write will not go
};

}  // namespace velmora
