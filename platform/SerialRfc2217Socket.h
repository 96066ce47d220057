// Remote serial ports, the operating system half: one TCP connection and the waits on
// it. Everything the remote backend asks of the system goes through here, so another
// system needs only another implementation of this header (Linux: SocketLinux.cpp).
// Failures store a system error number (SystemError.h) and return false.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/SerialRfc2217Protocol.h"

namespace velmora::rfc2217 {

// A wake-up that cannot be lost: Kick from any thread ends the next (or the current)
// wait that includes it.
class Wakeup {
  public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;
    bool Valid() const { return handle_ >= 0; }
    void Kick();
    void Drain();
    int Handle() const { return handle_; }

  private:
    int handle_ = -1;
};

enum class IoResult { Done, WouldBlock, Closed, Failed };

// What a wait saw.
struct Readiness {
    bool input = false;   // bytes (or the end of the stream) to read
    bool output = false;  // room to write
    bool hangUp = false;  // the peer closed or the connection broke
    bool woken = false;   // the wake-up was kicked (and is drained)
};

class Connection {
  public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Resolves the host and connects to the first of its addresses that answers,
    // within timeoutMs for everything, the name lookup included (a lookup that takes
    // longer fails with ERROR_TIMEOUT). Errors: ERROR_BAD_NETPATH (no such host),
    // ERROR_CONNECTION_REFUSED, ERROR_TIMEOUT, ERROR_HOST_UNREACHABLE, others mapped
    // from the system. The connected socket is non-blocking, with TCP_NODELAY (a
    // keystroke goes out at once) and keep-alive (a peer that vanished without a word
    // is noticed in about half a minute). A kick of cancel (when given) ends it at any
    // point with ERROR_OPERATION_ABORTED.
    bool Connect(const RemoteAddress& address, int timeoutMs, Wakeup* cancel = nullptr);
    void Close();
    bool Connected() const { return socket_ >= 0; }

    // Non-blocking transfers. Closed: the peer ended the stream (receive) or the
    // connection is gone; Failed: another error (stored).
    IoResult Receive(void* buffer, std::size_t count, std::size_t& received);
    IoResult Send(const void* buffer, std::size_t count, std::size_t& sent);
    // Bytes handed to Send that the peer has not acknowledged yet (still queued in the
    // system or in flight), or -1 where the system does not tell.
    long long Unacknowledged() const;

    // Level-triggered wait for input and/or room to write, or the wake-up; timeoutMs
    // < 0 waits without limit. Asked for neither, the socket takes no part (a wait for
    // the wake-up alone). False with a stored error when the wait itself fails.
    bool Wait(bool input, bool output, Wakeup* wakeup, int timeoutMs, Readiness& ready);

    int Handle() const { return socket_; }

  private:
    int socket_ = -1;
};

// The com thread's wait: input edges on the socket (one edge per arrival, so a full
// receive queue nobody reads cannot make it spin), output edges while asked for, and
// a wake-up.
class EventWait {
  public:
    EventWait() = default;
    ~EventWait();
    EventWait(const EventWait&) = delete;
    EventWait& operator=(const EventWait&) = delete;

    bool Attach(const Connection& connection, const Wakeup& wakeup);
    void Detach();
    // Takes the socket out of the set after a hang-up, so a hang-up that stays
    // signalled cannot wake later waits.
    void DropSocket();
    bool Wait(int timeoutMs, Readiness& ready);

  private:
    int poll_ = -1;
    int socket_ = -1;
    int wakeup_ = -1;
};

}  // namespace velmora::rfc2217
