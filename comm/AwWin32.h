// The device layer of the dispatcher for serial ports, and its three threads.
//
// TApdWin32Dispatcher implements the dispatcher's virtual operations on a SerialDevice
// (platform/SerialDevice.h) and runs, per open port:
//   TComThread  : waits for device events and hands each one to the dispatch thread
//                 (ComEventReady), then waits until that pass is done (DispatchDone);
//                 on a device that reports each arrival only once (a tty), only while
//                 the passes read whole driver pieces.
//   TDispThread : at least every 50 ms, and on each device event, reads the device into
//                 DispatchBuffer, refreshes modem status and line errors, scans the
//                 triggers and calls the handlers.
//   TOutThread  : writes OutputRing to the device; a write that cannot complete at once
//                 stays pending until the device takes it or a purge abandons it.
//
// The six events and their roles (reset mode; who sets; who waits):
//   ComEventReady (auto; com thread per event, stop; dispatch thread, <= 50 ms)
//   DispatchDone  (auto; dispatch thread per pass, CloseDeviceHandle, stop; com thread)
//   ThreadAck     (auto; each thread as its loop starts, com thread as it ends, dispatch
//                  thread when its loop ends by itself; StartDispatcher 3000 ms per thread)
//   FlushAck      (auto; output thread when it gives way to a flush; DevicePurge 5000 ms)
//   OutputWaiting (auto; QueueOutput; output thread)
//   WriteDone     (manual; kept for the record layout: the device's own pending-write
//                  wait stands in for it)
//   OutputFlush   (auto; DevicePurge(0), stop; output thread, idle or mid-write)
//
// Threads are created by StartDispatcher in the order com, dispatch, output, each
// waited for (ThreadAck, 3000 ms) before the next. StopDispatcher ends them in the
// order output, com, dispatch while keeping the caller's window messages flowing, and
// holds no dispatcher lock while it waits (see AwUser.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "comm/AwUser.h"

namespace velmora {

// A class derived from a dispatcher whose threads may run must call ShutDown() first
// thing in its destructor: the threads make virtual calls until they are gone.
class TApdWin32Dispatcher : public TApdBaseDispatcher {
  public:
    explicit TApdWin32Dispatcher(TComponent* owner);
    ~TApdWin32Dispatcher() override;

    int DeviceEscape(DWORD code) override;
    int DevicePurge(DWORD queue) override;
    std::uint32_t ReadDeviceErrors(CommStatus& status) override;
    std::uint32_t ReadDeviceLineErrors() override;
    std::uint32_t DriverOutputCount() override;
    int NoteReadError(int code) override;
    int ReadDeviceState(DeviceControlBlock& block) override;
    int ReadDevice(void* buffer, std::uint32_t count) override;
    int WriteDeviceState(const DeviceControlBlock& block) override;
    int QueueOutput(const void* buffer, std::uint32_t count) override;
    bool WaitDeviceEvent(DWORD& mask) override;
    bool SetupDeviceQueues(std::uint32_t inSize, std::uint32_t outSize) override;
    void StartDispatcher() override;
    void StopDispatcher() override;
    std::intptr_t OpenDeviceHandle(const std::string& name, std::uint32_t inSize,
                                   std::uint32_t outSize) override;
    int CloseDeviceHandle() override;
    int YieldTime() override;
    bool BeginOpenInBackground(const std::string& name, std::function<void()> done) override;
    void CancelOpenInBackground() override;

  protected:
    // The device object OpenDeviceHandle opens: the platform's serial device. Tests
    // hand in one on a simulated line instead; the product never overrides it.
    virtual std::unique_ptr<SerialDevice> NewDevice();

    friend class TComThread;
    friend class TDispThread;
    friend class TOutThread;

    // The loops' bodies.
    void ComThreadLoop();
    void DispThreadLoop();
    void OutThreadLoop();
    void EventPass();
    void TimerStatusPass();
    // Writes what OutputRing holds; false when a flush stopped it.
    void DrainOutputRing();
    void AdvanceOutput(std::uint32_t n, std::uint32_t purges);
    // Waits, handling the caller's window messages, until the thread in slot is gone;
    // at most ticks ticks of 55 ms (negative: no limit). True when it is gone.
    bool WaitThreadGone(std::atomic<TApdDispatcherThread*>& slot, std::int32_t ticks);
    // A process-unique number standing for an open device.
    static std::intptr_t NextHandle();

    // Counted by the dispatch thread at the end of every event pass (DispatchDone),
    // so that the com thread waits for a pass that ends after its hand-off rather
    // than taking a signal left from an earlier one.
    std::atomic<std::uint64_t> EventPassesDone{0};
    // Whether the last event pass read a whole driver piece: a stream that keeps the
    // driver refilling while the pass reads, as opposed to arrivals smaller than that.
    std::atomic<bool> PassReadFullPieces{false};

    // A background open (AwWin32Open.cpp). Made and joined on the owner thread; while
    // its thread runs, the thread alone touches the device and the error.
    struct TBackgroundOpen {
        std::unique_ptr<SerialDevice> Device;  // open when the thread ended with Error 0
        std::uint32_t Error = 0;               // why it did not open
        std::thread Thread;
    };
    std::unique_ptr<TBackgroundOpen> BackgroundOpen;
    // The outcome OpenDeviceHandle takes: true when there was a background open.
    bool TakeBackgroundOpen(std::unique_ptr<SerialDevice>& device, std::uint32_t& error);
};

// The same layer for a device that someone else has already opened: it takes over that
// device instead of opening one. A device that is not open stands for a handle of 0.
class TApdTAPI32Dispatcher : public TApdWin32Dispatcher {
  public:
    TApdTAPI32Dispatcher(TComponent* owner, std::unique_ptr<SerialDevice> device);
    ~TApdTAPI32Dispatcher() override;
    std::intptr_t OpenDeviceHandle(const std::string& name, std::uint32_t inSize,
                                   std::uint32_t outSize) override;
};

class TComThread : public TApdDispatcherThread {
  public:
    explicit TComThread(TApdWin32Dispatcher* d) : TApdDispatcherThread(d, "com thread") {}

  protected:
    void Execute() override;
    void Finished() override;
};

class TDispThread : public TApdDispatcherThread {
  public:
    explicit TDispThread(TApdWin32Dispatcher* d) : TApdDispatcherThread(d, "dispatch thread") {}

  protected:
    void Execute() override;
    void Finished() override;
};

class TOutThread : public TApdDispatcherThread {
  public:
    explicit TOutThread(TApdWin32Dispatcher* d) : TApdDispatcherThread(d, "output thread") {}

  protected:
    void Execute() override;
};

}  // namespace velmora
