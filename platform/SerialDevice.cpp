// SerialDevice: picks the backend for a port when it is opened and forwards every
// operation to it.
#include "platform/SerialDevice.h"

#include "platform/SerialBackend.h"
#include "platform/SerialRfc2217Protocol.h"
#include "platform/SystemError.h"

namespace velmora {

// Owns a local backend from construction on and adds a remote one at the first open of a remote
// address; active_ points at the one in use. Open turns a COM name into a path, chooses the
// backend under openMutex_ and then opens it with the mutex released. The other device operations
// go to whatever active_ points at. Both backends live as long as the object, so switching between
// them never frees one that another thread may still be calling.
SerialDevice::SerialDevice() : local_(MakePlatformSerialBackend()) {
    active_ = local_.get();
}

// A backend handed in takes every path, remote addresses included: fixedBackend_ keeps
// OpenResolved from switching away from it.
SerialDevice::SerialDevice(std::unique_ptr<SerialBackend> backend)
    : local_(std::move(backend)), fixedBackend_(true) {
    active_ = local_.get();
}

SerialDevice::~SerialDevice() {
    // Freeing a device object whose open failed must not wipe out why it failed: the
    // caller reads GetLastError after the object is gone.
    const std::uint32_t saved = GetLastError();
    // Closing comes before the resets because active_ points into one of the two backends; after
    // them it dangles, so no other thread may still be using the object.
    Active().Close();
    remote_.reset();
    local_.reset();
    SetLastError(saved);
}

bool SerialDevice::Open(int comNumber) {
    std::string path;
    if (!ResolveComPath(comNumber, path)) return false;
    return OpenResolved(path);
}

bool SerialDevice::Open(const std::string& name) {
    // Only a name that yields a number above 0 is looked up as a COM port; any other is used as
    // the path as it stands.
    if (const int n = ComNumberFromName(name); n > 0) return Open(n);
    return OpenResolved(name);
}

bool SerialDevice::OpenResolved(const std::string& path) {
    {
        // The lock covers the choice but not the open, which may wait long on a network while
        // CancelOpen needs this mutex. A cancel that gets the lock first is seen in
        // openCancelled_; a later one finds the chosen backend already made.
        std::lock_guard lock(openMutex_);
        if (openCancelled_) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return false;
        }
        // Tested before active_ moves: switching away from an open port would send later calls,
        // Close among them, to the other backend.
        if (Active().IsOpen()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (!fixedBackend_) {
            if (rfc2217::IsRemoteAddress(path)) {
                // Made once and reused by later remote opens, even with local ones in between.
                if (!remote_) remote_ = MakeRemoteSerialBackend();
                // The release order lets a thread that loads the pointer with acquire see a fully
                // built backend.
                active_.store(remote_.get(), std::memory_order_release);
            } else {
                active_.store(local_.get(), std::memory_order_release);
            }
        }
    }
    // A cancel from now on reaches the backend, which keeps it for this open.
    return Active().Open(path);
}

bool SerialDevice::OpensOverNetwork(const std::string& name) const {
    if (fixedBackend_) return false;
    std::string path = name;
    // A COM number replaces path with what it resolves to; one that does not resolve counts as not
    // remote.
    if (const int n = ComNumberFromName(name); n > 0 && !ResolveComPath(n, path)) return false;
    return rfc2217::IsRemoteAddress(path);
}

void SerialDevice::CancelOpen() {
    std::lock_guard lock(openMutex_);
    // Set as well as told to the backends, because the remote one may not exist yet when the
    // cancel comes.
    openCancelled_ = true;
    // Both backends may be the one in use; each keeps the cancel for its open.
    if (remote_) remote_->CancelOpen();
    local_->CancelOpen();
}

// The closed backend stays the active one until an open chooses again.
bool SerialDevice::Close() {
    return Active().Close();
}
bool SerialDevice::IsOpen() const {
    return Active().IsOpen();
}
std::string SerialDevice::Path() const {
    return Active().Path();
}
bool SerialDevice::GetState(DeviceControlBlock& block) {
    return Active().GetState(block);
}
bool SerialDevice::SetState(const DeviceControlBlock& block) {
    return Active().SetState(block);
}
bool SerialDevice::SetupQueues(DWORD inSize, DWORD outSize) {
    return Active().SetupQueues(inSize, outSize);
}
bool SerialDevice::SetTimeouts(const CommTimeouts& timeouts) {
    return Active().SetTimeouts(timeouts);
}
bool SerialDevice::GetTimeouts(CommTimeouts& timeouts) {
    return Active().GetTimeouts(timeouts);
}
bool SerialDevice::SetMask(DWORD mask) {
    return Active().SetMask(mask);
}
DWORD SerialDevice::Mask() const {
    return Active().Mask();
}
// No openMutex_ here or in the other forwarders: a thread waiting in the backend must not keep
// Close on another thread from reaching it and waking the wait.
bool SerialDevice::WaitEvent(DWORD& events) {
    return Active().WaitEvent(events);
}
bool SerialDevice::Read(void* buffer, DWORD count, DWORD& bytesRead) {
    return Active().Read(buffer, count, bytesRead);
}
bool SerialDevice::Write(const void* buffer, DWORD count, DWORD& written) {
    return Active().Write(buffer, count, written);
}
bool SerialDevice::WaitWriteDone(DWORD& written) {
    return Active().WaitWriteDone(written);
}
void SerialDevice::AbortWrite() {
    Active().AbortWrite();
}
bool SerialDevice::WaitTransmitDone() {
    return Active().WaitTransmitDone();
}
bool SerialDevice::ClearError(DWORD& errors, CommStatus& status) {
    return Active().ClearError(errors, status);
}
bool SerialDevice::ReadLineErrors(DWORD& errors) {
    return Active().ReadLineErrors(errors);
}
bool SerialDevice::Purge(DWORD flags) {
    return Active().Purge(flags);
}
bool SerialDevice::Escape(DWORD code) {
    return Active().Escape(code);
}
bool SerialDevice::GetModemStatus(DWORD& status) {
    return Active().GetModemStatus(status);
}
bool SerialDevice::Rs485InKernel() const {
    return Active().Rs485InKernel();
}
// The answer is that of the backend active now, so one taken before an Open may not hold after it.
DWORD SerialDevice::ReadPiece() const {
    return Active().ReadPiece();
}
bool SerialDevice::EventsOnceEach() const {
    return Active().EventsOnceEach();
}

}  // namespace velmora
