// The serial backend on Windows: the system's communications API on a device
// opened for overlapped I/O. The DCB and the event, error, modem and purge bits are
// the system's own (our constants carry the same values), and every failure is the
// system's own error number.
#pragma once

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>

#include "platform/SerialBackend.h"

namespace velmora {

class Win32SerialBackend final : public SerialBackend {
  public:
    Win32SerialBackend();
    ~Win32SerialBackend() override;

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

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
