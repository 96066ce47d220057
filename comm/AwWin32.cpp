// The device layer's operations on a serial device.
#include "comm/AwWin32.h"

#include <cstring>
#include <new>

#include "platform/Clock.h"
#include "platform/SystemError.h"

namespace velmora {

TApdWin32Dispatcher::TApdWin32Dispatcher(TComponent* owner) : TApdBaseDispatcher(owner) {}

TApdWin32Dispatcher::~TApdWin32Dispatcher() {
    CancelOpenInBackground();
    ShutDown();
}

std::intptr_t TApdWin32Dispatcher::NextHandle() {
    static std::atomic<std::intptr_t> next{1};
    return next++;
}

int TApdWin32Dispatcher::DeviceEscape(DWORD code) {
    // Whatever the line does, the escape counts as done (a pseudo-terminal has no
    // modem lines).
    if (Device) Device->Escape(code);
    return 0;
}

int TApdWin32Dispatcher::DevicePurge(DWORD queue) {
    if (!Device) return 0;
    bool ok;
    if (queue == 0) {
        TApdDispatcherThread* out = OutThread;
        if (out && out != TApdDispatcherThread::Current()) {
            FlushAck.Reset();
            OutputFlush.Set();
            // The flag first, then the abort: an output thread that starts a write after
            // the abort sees the flag and abandons that write itself.
            Device->AbortWrite();
            FlushAck.Wait(5000);
        }
        {
            CriticalSectionGuard output(OutputLock);
            OutputHead = OutputTail = 0;
            OutputFull = false;
            ++OutputPurges;
        }
        ok = Device->Purge(PURGE_TXABORT | PURGE_TXCLEAR);
    } else {
        ok = Device->Purge(PURGE_RXABORT | PURGE_RXCLEAR);
    }
    return ok ? 0 : -static_cast<int>(GetLastError());
}

std::uint32_t TApdWin32Dispatcher::ReadDeviceErrors(CommStatus& status) {
    CriticalSectionGuard output(OutputLock);
    DWORD errors = 0;
    if (!Device || !Device->ClearError(errors, status)) {
        errors = 0;
        status = CommStatus{};
    }
    // The driver's output count is replaced by what our own ring still holds.
    status.OutQueue = OutputUsedLocked();
    return errors;
}

std::uint32_t TApdWin32Dispatcher::ReadDeviceLineErrors() {
    // The device compares its error counters with those of the last look, so every
    // look, from whatever thread, goes under the one lock they all take: OutputLock.
    CriticalSectionGuard output(OutputLock);
    DWORD errors = 0;
    return Device && Device->ReadLineErrors(errors) ? errors : 0;
}

std::uint32_t TApdWin32Dispatcher::DriverOutputCount() {
    CriticalSectionGuard output(OutputLock);
    DWORD errors = 0;
    CommStatus status;
    if (!Device || !Device->ClearError(errors, status)) return 0;
    LineErrors |= CountLineErrors(errors) & 0x1F;
    return status.OutQueue;
}

int TApdWin32Dispatcher::NoteReadError(int /*code*/) {
    return 0;
}

int TApdWin32Dispatcher::ReadDeviceState(DeviceControlBlock& block) {
    return Device && Device->GetState(block) ? 0 : -1;
}

int TApdWin32Dispatcher::ReadDevice(void* buffer, std::uint32_t count) {
    DWORD n = 0;
    if (!Device || !Device->Read(buffer, count, n)) return -1;
    return static_cast<int>(n);
}

int TApdWin32Dispatcher::WriteDeviceState(const DeviceControlBlock& block) {
    if (!Device) return -static_cast<int>(ERROR_INVALID_HANDLE);
    return Device->SetState(block) ? 0 : -static_cast<int>(GetLastError());
}

int TApdWin32Dispatcher::QueueOutput(const void* buffer, std::uint32_t count) {
    {
        CriticalSectionGuard output(OutputLock);
        if (!OutputRing || OutQueueSize == 0) return 0;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        const std::uint32_t first = std::min(count, OutQueueSize - OutputHead);
        std::memcpy(OutputRing.get() + OutputHead, bytes, first);
        std::memcpy(OutputRing.get(), bytes + first, count - first);
        OutputHead += count;
        if (OutputHead >= OutQueueSize) OutputHead -= OutQueueSize;
    }
    OutputWaiting.Set();
    return static_cast<int>(count);
}

bool TApdWin32Dispatcher::WaitDeviceEvent(DWORD& mask) {
    return Device && Device->WaitEvent(mask);
}

bool TApdWin32Dispatcher::SetupDeviceQueues(std::uint32_t inSize, std::uint32_t outSize) {
    return Device && Device->SetupQueues(inSize, outSize);
}

std::unique_ptr<SerialDevice> TApdWin32Dispatcher::NewDevice() {
    return std::make_unique<SerialDevice>();
}

std::intptr_t TApdWin32Dispatcher::OpenDeviceHandle(const std::string& name,
                                                    std::uint32_t /*inSize*/,
                                                    std::uint32_t /*outSize*/) {
    std::unique_ptr<SerialDevice> device;
    if (std::uint32_t error = 0; TakeBackgroundOpen(device, error)) {
        // Opened (or failed) on the background open's thread already.
        if (!device) {
            SetLastError(error);
            return -1;
        }
        Device = std::move(device);
        return NextHandle();
    }
    try {
        device = NewDevice();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -8;
    }
    if (!device->Open(name)) {
        // Freeing the device object must not lose the reason the open failed.
        const std::uint32_t err = GetLastError();
        device.reset();
        SetLastError(err);
        return -1;
    }
    Device = std::move(device);
    return NextHandle();
}

int TApdWin32Dispatcher::CloseDeviceHandle() {
    if (ThreadsStarted) {
        KillThreads = true;
        // Ends the com thread's pending wait, and lets it go if it waits for a pass.
        if (Device) Device->SetMask(0);
        DispatchDone.Set();
        ThreadAck.Reset();
        // The dispatch thread may be in its poll wait: wake it to end now.
        ComEventReady.Set();
    }
    // Close waits until every call in progress has left; the object itself stays until
    // the destructor, because the threads may still call it (and get an error).
    if (Device && !Device->Close()) return -1;
    DeviceHandle = -1;
    return 0;
}

int TApdWin32Dispatcher::YieldTime() {
    SleepMs(0);
    return 0;
}

// ---- A device opened elsewhere --------------------------------------------------------

TApdTAPI32Dispatcher::TApdTAPI32Dispatcher(TComponent* owner, std::unique_ptr<SerialDevice> device)
    : TApdWin32Dispatcher(owner) {
    Device = std::move(device);
    DeviceHandle = Device && Device->IsOpen() ? NextHandle() : 0;
}

TApdTAPI32Dispatcher::~TApdTAPI32Dispatcher() {
    ShutDown();
}

std::intptr_t TApdTAPI32Dispatcher::OpenDeviceHandle(const std::string& /*name*/,
                                                     std::uint32_t /*inSize*/,
                                                     std::uint32_t /*outSize*/) {
    if (DeviceHandle == 0) {
        SetLastError(static_cast<std::uint32_t>(-errCommNotOpen));
        return errCommNotOpen;
    }
    return DeviceHandle;
}

}  // namespace velmora
