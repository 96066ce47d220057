// SerialDevice: picks the backend for a port when it is opened and forwards every
// operation to it.
#include "platform/SerialDevice.h"

#include "platform/SerialBackend.h"
#include "platform/SystemError.h"

namespace velmora {

SerialDevice::SerialDevice() : backend_(MakePlatformSerialBackend()) {}

SerialDevice::SerialDevice(std::unique_ptr<SerialBackend> backend) : backend_(std::move(backend)) {}

SerialDevice::~SerialDevice() {
    // Freeing a device object whose open failed must not wipe out why it failed: the
    // caller reads GetLastError after the object is gone.
    const std::uint32_t saved = GetLastError();
    backend_->Close();
    backend_.reset();
    SetLastError(saved);
}

bool SerialDevice::Open(int comNumber) {
    std::string path;
    if (!ResolveComPath(comNumber, path)) return false;
    return OpenResolved(path);
}

bool SerialDevice::Open(const std::string& name) {
    if (const int n = ComNumberFromName(name); n > 0) return Open(n);
    return OpenResolved(name);
}

bool SerialDevice::OpenResolved(const std::string& path) {
    if (backend_->IsOpen()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return backend_->Open(path);
}

bool SerialDevice::Close() {
    return backend_->Close();
}
bool SerialDevice::IsOpen() const {
    return backend_->IsOpen();
}
std::string SerialDevice::Path() const {
    return backend_->Path();
}
bool SerialDevice::GetState(DeviceControlBlock& block) {
    return backend_->GetState(block);
}
bool SerialDevice::SetState(const DeviceControlBlock& block) {
    return backend_->SetState(block);
}
bool SerialDevice::SetupQueues(DWORD inSize, DWORD outSize) {
    return backend_->SetupQueues(inSize, outSize);
}
bool SerialDevice::SetTimeouts(const CommTimeouts& timeouts) {
    return backend_->SetTimeouts(timeouts);
}
bool SerialDevice::GetTimeouts(CommTimeouts& timeouts) {
    return backend_->GetTimeouts(timeouts);
}
bool SerialDevice::SetMask(DWORD mask) {
    return backend_->SetMask(mask);
}
DWORD SerialDevice::Mask() const {
    return backend_->Mask();
}
bool SerialDevice::WaitEvent(DWORD& events) {
    return backend_->WaitEvent(events);
}
bool SerialDevice::Read(void* buffer, DWORD count, DWORD& bytesRead) {
    return backend_->Read(buffer, count, bytesRead);
}
bool SerialDevice::Write(const void* buffer, DWORD count, DWORD& written) {
    return backend_->Write(buffer, count, written);
}
bool SerialDevice::WaitWriteDone(DWORD& written) {
    return backend_->WaitWriteDone(written);
}
void SerialDevice::AbortWrite() {
    backend_->AbortWrite();
}
bool SerialDevice::WaitTransmitDone() {
    return backend_->WaitTransmitDone();
}
bool SerialDevice::ClearError(DWORD& errors, CommStatus& status) {
    return backend_->ClearError(errors, status);
}
bool SerialDevice::ReadLineErrors(DWORD& errors) {
    return backend_->ReadLineErrors(errors);
}
bool SerialDevice::Purge(DWORD flags) {
    return backend_->Purge(flags);
}
bool SerialDevice::Escape(DWORD code) {
    return backend_->Escape(code);
}
bool SerialDevice::GetModemStatus(DWORD& status) {
    return backend_->GetModemStatus(status);
}
bool SerialDevice::Rs485InKernel() const {
    return backend_->Rs485InKernel();
}

}  // namespace velmora
