// Opening a device on a thread of its own: a remote port's connect and negotiation
// take up to the remote time-out, which the owner (GUI) thread must not wait out.
#include <new>
#include <system_error>

#include "comm/AwWin32.h"
#include "platform/SystemError.h"

namespace velmora {

bool TApdWin32Dispatcher::BeginOpenInBackground(const std::string& name,
                                                std::function<void()> done) {
    if (BackgroundOpen || Device) return false;
    std::unique_ptr<TBackgroundOpen> job;
    try {
        job = std::make_unique<TBackgroundOpen>();
        job->Device = NewDevice();
    } catch (const std::bad_alloc&) {
        return false;  // StartPort tries on this thread and reports what it meets
    }
    if (!job->Device->OpensOverNetwork(name)) return false;
    TBackgroundOpen* raw = job.get();
    try {
        // The thread owns nothing but the job's device and error until it ends; the
        // owner reads them only after joining it.
        raw->Thread = std::thread([raw, name, done = std::move(done)] {
            if (!raw->Device->Open(name))
                raw->Error = GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE;
            done();
        });
    } catch (const std::system_error&) {
        return false;  // no thread to be had: the open runs on the owner thread instead
    }
    BackgroundOpen = std::move(job);
    return true;
}

void TApdWin32Dispatcher::CancelOpenInBackground() {
    if (!BackgroundOpen) return;
    // The thread never replaces the device object, and CancelOpen may be called while
    // its Open runs.
    if (BackgroundOpen->Thread.joinable()) {
        BackgroundOpen->Device->CancelOpen();
        BackgroundOpen->Thread.join();
    }
    BackgroundOpen.reset();
}

bool TApdWin32Dispatcher::TakeBackgroundOpen(std::unique_ptr<SerialDevice>& device,
                                             std::uint32_t& error) {
    if (!BackgroundOpen) return false;
    if (BackgroundOpen->Thread.joinable()) BackgroundOpen->Thread.join();
    error = BackgroundOpen->Error;
    if (error == 0) device = std::move(BackgroundOpen->Device);
    BackgroundOpen.reset();
    return true;
}

}  // namespace velmora
