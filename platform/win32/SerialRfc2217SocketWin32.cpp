// Remote serial ports on Windows: not there yet. The connection half of the remote
// backend is still to be written on Winsock; until then every connect fails with
// ERROR_NOT_SUPPORTED, so opening rfc2217:// or tcp:// tells the user plainly that
// this build has no remote ports, and nothing else of the backend ever runs.
#include "platform/SerialRfc2217Socket.h"
#include "platform/SystemError.h"

namespace velmora::rfc2217 {

namespace {

bool NotSupported() {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

}  // namespace

// Valid, so the backend gets as far as the connect and reports why it stops there.
Wakeup::Wakeup() : handle_(0) {}
Wakeup::~Wakeup() = default;
void Wakeup::Kick() {}
void Wakeup::Drain() {}

Connection::~Connection() {
    Close();
}

void Connection::Close() {
    socket_ = -1;
}

bool Connection::Connect(const RemoteAddress&, int) {
    Close();
    return NotSupported();
}

IoResult Connection::Receive(void*, std::size_t, std::size_t& received) {
    received = 0;
    SetLastError(ERROR_NOT_SUPPORTED);
    return IoResult::Failed;
}

IoResult Connection::Send(const void*, std::size_t, std::size_t& sent) {
    sent = 0;
    SetLastError(ERROR_NOT_SUPPORTED);
    return IoResult::Failed;
}

bool Connection::Wait(bool, bool, Wakeup*, int, Readiness& ready) {
    ready = Readiness{};
    return NotSupported();
}

EventWait::~EventWait() {
    Detach();
}

bool EventWait::Attach(const Connection&, const Wakeup&) {
    return NotSupported();
}

void EventWait::Detach() {
    poll_ = socket_ = wakeup_ = -1;
}

void EventWait::DropSocket() {
    socket_ = -1;
}

bool EventWait::Wait(int, Readiness& ready) {
    ready = Readiness{};
    return NotSupported();
}

}  // namespace velmora::rfc2217
