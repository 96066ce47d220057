// The dispatcher's three threads: their loops, starting and stopping them.

#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "comm/AwWin32.h"
#include "platform/Exceptions.h"
#include "platform/HostSystem.h"
#include "platform/SystemError.h"

namespace velmora {

namespace {
// Most fills one event pass makes while the driver keeps delivering: 64 pieces of a
// pseudo-terminal's 4 KiB, a few milliseconds at its speed, well under the 50 ms the
// timer triggers are checked at. Each pass costs the com thread's hand-off and its
// wait for the pass, two wake-ups that land on other cores on a machine with many:
// fewer, longer passes under a stream keep the path level with a plain reader.
constexpr int kFillsPerPass = 64;

// The failures of a wait or a write that mean the device is gone for good: a hang-up,
// and a remote port's server that broke the protocol (the connection is closed then).
bool EndsTheConnection(std::uint32_t error) {
    return error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_UNEXP_NET_ERR;
}
}  // namespace

// ---- The thread base ----------------------------------------------------------------

namespace {
thread_local TApdDispatcherThread* currentThread = nullptr;
}

TApdDispatcherThread::TApdDispatcherThread(TApdBaseDispatcher* dispatcher, const char* name)
    : H(dispatcher), name_(name) {}

TApdDispatcherThread::~TApdDispatcherThread() = default;

TApdDispatcherThread* TApdDispatcherThread::Current() {
    return currentThread;
}

void TApdDispatcherThread::Start() {
    std::thread([this] { Run(); }).detach();
}

void TApdDispatcherThread::SetPriorityLevel(int steps) {
    priority_ = steps;
    if (const long tid = tid_; tid != 0) SetSystemThreadPriority(tid, steps);
}

void TApdDispatcherThread::Run() {
    currentThread = this;
    tid_ = CurrentSystemThreadId();
    if (const int steps = priority_; steps != 0) SetSystemThreadPriority(tid_.load(), steps);
    // Kept on this stack: after counting itself out the thread may no longer touch the
    // dispatcher, but it still has to say that it is gone.
    auto rendezvous = H->Rendezvous;
    auto report = [this](const char* what) {
        std::fprintf(stderr, "Velmora: exception in the dispatcher's %s: %s\n", name_, what);
    };
    try {
        Execute();
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("unknown exception");
    }
    try {
        Finished();
        H->ThreadEnded(this);
    } catch (const std::exception& e) {
        report(e.what());
        // Counting out must happen whatever failed, or the dispatcher waits for ever.
        CriticalSectionGuard general(H->GeneralLock);
        if (rendezvous->Running.fetch_sub(1) == 1) H->ThreadsStarted = false;
    }
    currentThread = nullptr;
    rendezvous->Changed.Set();
    delete this;
}

// ---- Starting and stopping ----------------------------------------------------------

void TApdWin32Dispatcher::StartDispatcher() {
    CriticalSectionGuard general(GeneralLock);
    if (ThreadsStarted) throw Exception("Dispatcher already started");
    ThreadsStarted = true;
    KillThreads = false;
    // The event wait never blocks a read: reads take what the driver holds at once.
    if (Device) {
        CommTimeouts timeouts;
        timeouts.ReadIntervalTimeout = 0xFFFFFFFF;
        Device->SetTimeouts(timeouts);
    }
    auto start = [&](TApdDispatcherThread* thread, std::atomic<TApdDispatcherThread*>& slot) {
        // Counted in before it runs, so that nobody can see a count of 0 while a thread
        // is about to start.
        Rendezvous->Running.fetch_add(1);
        slot = thread;
        try {
            thread->Start();
        } catch (...) {
            slot = nullptr;
            if (Rendezvous->Running.fetch_sub(1) == 1) ThreadsStarted = false;
            delete thread;
            throw;
        }
        ThreadAck.Wait(3000);
    };
    start(new TComThread(this), ComThread);
    start(new TDispThread(this), DispThread);
    start(new TOutThread(this), OutThread);
    const std::uint8_t boost = ThreadBoostLevel;
    if (boost != 0) {
        ThreadBoostLevel = 0;
        SetThreadBoost(boost);
    }
}

bool TApdWin32Dispatcher::WaitThreadGone(std::atomic<TApdDispatcherThread*>& slot,
                                         std::int32_t ticks) {
    TickTimer timer;
    if (ticks >= 0) SetTickTimer(timer, ticks);
    while (slot.load() != nullptr) {
        if (ticks >= 0 && TickTimerExpired(timer)) return false;
        PumpOrWait(2);
    }
    return true;
}

void TApdWin32Dispatcher::StopDispatcher() {
    {
        CriticalSectionGuard general(GeneralLock);
        if (!ThreadsStarted) return;
        KillThreads = true;
    }
    // The dispatch thread may be in its poll wait: wake it rather than wait it out.
    ComEventReady.Set();
    // No dispatcher lock is held from here to the closing of the events: a dispatch
    // thread in the middle of a pass may need GeneralLock to finish it.
    TApdDispatcherThread* self = TApdDispatcherThread::Current();

    if (TApdDispatcherThread* out = OutThread; out && out != self) {
        OutputFlush.Set();
        if (Device) Device->AbortWrite();
        WaitThreadGone(OutThread, -1);
    }
    if (TApdDispatcherThread* com = ComThread; com && com != self) {
        if (Device) Device->SetMask(0);
        DispatchDone.Set();
        ThreadAck.Reset();
        WaitThreadGone(ComThread, -1);
    }
    bool abandoned = false;
    if (TApdDispatcherThread* disp = DispThread; disp && disp != self) {
        if (!WaitThreadGone(DispThread, DispatchStopTicks)) {
            ComEventReady.Set();
            // A dispatch thread still running after this (a handler that does not
            // return) is left to finish by itself: KillThreads ends its loop, the rings
            // it may still reach are checked under their locks, the events stay
            // allocated, and the destructor waits for it to count itself out.
            abandoned = !WaitThreadGone(DispThread, DispatchStopTicks);
        }
    }
    // A thread leaves its slot before it counts itself out; unless this runs on one of
    // the threads, the stop ends only when all of them have, so that the owner finds
    // ThreadsStarted false as soon as the stop returns.
    if (!self && !abandoned)
        while (RunningThreads() > 0) PumpOrWait(2);

    CriticalSectionGuard general(GeneralLock);
    for (TThreadEvent* e : ThreadEvents()) e->Close();
}

// ---- Com thread -------------------------------------------------------------------------

void TComThread::Execute() {
    static_cast<TApdWin32Dispatcher*>(H)->ComThreadLoop();
}

void TComThread::Finished() {
    static_cast<TApdWin32Dispatcher*>(H)->ThreadAck.Set();
}

void TApdWin32Dispatcher::ComThreadLoop() {
    if (Device) Device->SetMask(DefaultEventMask);
    const bool eventsOnceEach = Device && Device->EventsOnceEach();
    ThreadAck.Set();
    do {
        DWORD mask = 0;
        if (!WaitDeviceEvent(mask)) {
            // The device hung up or was closed: this thread ends; the dispatch thread
            // goes on polling every 50 ms, and reports a hang-up.
            const std::uint32_t error = GetLastError();
            if (!KillThreads && EndsTheConnection(error)) NoteDeviceLost(error);
            return;
        }
        if (mask & (EV_RING | EV_RING_TE)) RingSeen = true;
        // Added to what the dispatch thread has not taken yet, never in its place.
        DeviceEventMask.fetch_or(mask);
        if (KillThreads) return;
        const std::uint64_t passes = EventPassesDone;
        ComEventReady.Set();
        if (!eventsOnceEach) {
            // The wait would report the unread bytes again at once: wait for a pass.
            DispatchDone.Wait(INFINITE);
        } else if (PassReadFullPieces) {
            // A stream that fills the driver's pieces: the pass reads what arrives
            // while it runs, so waiting for a pass that ends after this hand-off saves
            // a wake-up per refill of the driver.
            while (EventPassesDone == passes && !KillThreads) DispatchDone.Wait(INFINITE);
        }
        // Otherwise (small arrivals on a device that reports each once) this thread
        // watches for the next arrival while the pass reads: one hand-off, not two.
    } while (!KillThreads);
}

// ---- Dispatch thread ----------------------------------------------------------------

void TDispThread::Execute() {
    static_cast<TApdWin32Dispatcher*>(H)->DispThreadLoop();
}

void TDispThread::Finished() {
    auto* d = static_cast<TApdWin32Dispatcher*>(H);
    d->FreeAfterStop = d->ClosePending || d->KillThreads;
}

void TApdWin32Dispatcher::DispThreadLoop() {
    ThreadAck.Set();
    do {
        ComEventReady.Wait(DispatchPollMs);
        if (KillThreads) return;
        EventPass();
        TimerStatusPass();
    } while (!KillThreads && !ClosePending);
    ThreadAck.Set();
}

void TApdWin32Dispatcher::EventPass() {
    // A pass the poll started repeats the steps of the last event's bits; only the
    // bits taken now are new transitions.
    const DWORD taken = DeviceEventMask.exchange(0);
    if (taken != 0) LastEventMask = taken;
    const DWORD mask = LastEventMask;
    auto scanStatus = [&]() -> bool {  // false: the port is closing, leave the pass
        while (ScanStatusTriggers())
            if (ClosePending) return false;
        if (ClosePending) return false;
        if (StatusHit) ResetStatusHits();
        return true;
    };
    if (mask & ModemEventBits) {
        RefreshModemChanges(taken);
        if (!InDispatch && !scanStatus()) return;
    }
    if (mask & LineEventBits) {
        RefreshLineErrors();
        if (!InDispatch && !scanStatus()) return;
    }
    // The device wait reports an arrival once; a driver that hands out its bytes in
    // pieces (a pseudo-terminal: 4 KiB at a time) refills while the handlers run. So
    // the pass reads, and notifies, until the driver is empty, a bounded number of
    // times so that the timer and status triggers stay on time under a steady stream.
    if (!InDispatch) RearmLeftoverAnnouncement();
    bool fullPieces = false;
    // Under a stream the driver is often refilled by the time the handlers are done
    // with what the last read took: one more read then finds it, where ending the pass
    // costs the com thread's wake-up, its device wait and this thread's (three sleeps
    // on as many cores) for bytes that are already there.
    bool lookedAgain = false;
    for (int fill = 0;; ++fill) {
        const std::uint64_t before = DispatchHeadPosition;
        FillDispatchBuffer();
        if (!InDispatch) {
            if (fill == 0) ReadModemStatus(0xFF);
            while (ScanStatusTriggers())
                if (ClosePending) return;
            if (ClosePending) return;
            while (ScanReceivedData())
                if (ClosePending) return;
            if (ClosePending) return;
        }
        if (KillThreads) break;
        bool drained = DispatchHeadPosition == before;
        if (!drained) {
            // The read came back short: the driver had no more, and another read
            // would fail. Bytes arriving from now on are reported as a new event.
            CriticalSectionGuard dispatch(DispatchLock);
            if (LastReadFull) fullPieces = true;
            drained = LastReadShort;
        }
        if (drained) {
            if (!fullPieces || lookedAgain) break;
            lookedAgain = true;
            continue;
        }
        lookedAgain = false;
        if (fill + 1 >= kFillsPerPass) {
            // The driver may still hold bytes, and no new device event will say so:
            // the next pass follows at once instead of after the 50 ms wait.
            ComEventReady.Set();
            break;
        }
    }
    if (StatusHit) ResetStatusHits();
    if (!InDispatch) ReportDeviceLost();
    PassReadFullPieces = fullPieces;
    ++EventPassesDone;
    DispatchDone.Set();
}

void TApdWin32Dispatcher::TimerStatusPass() {
    if (ClosePending || InDispatch) return;
    StatusHit = false;
    bool more;
    do {
        more = ScanStatusTriggers();
        if (!more) more = ScanTimerTriggers();
    } while (more && !ClosePending);
    if (StatusHit) ResetStatusHits();
}

// ---- Output thread ------------------------------------------------------------------

void TOutThread::Execute() {
    static_cast<TApdWin32Dispatcher*>(H)->OutThreadLoop();
}

void TApdWin32Dispatcher::OutThreadLoop() {
    ThreadAck.Set();
    do {
        const int which = TThreadEvent::WaitForEither(OutputWaiting, OutputFlush);
        if (which == 0) {
            if (KillThreads) return;
            DrainOutputRing();
        } else {
            FlushAck.Set();
        }
    } while (!KillThreads && !ClosePending);
}

void TApdWin32Dispatcher::AdvanceOutput(std::uint32_t n, std::uint32_t purges) {
    CriticalSectionGuard output(OutputLock);
    // A purge emptied the ring while the write was out: its indexes are not ours.
    if (purges != OutputPurges || n == 0 || !OutputRing) return;
    OutputTail += n;
    if (OutputTail >= OutQueueSize) OutputTail = 0;
    if (OutputTail == OutputHead) OutputTail = OutputHead = 0;
    OutputFull = false;
}

void TApdWin32Dispatcher::DrainOutputRing() {
    for (;;) {
        std::uint32_t tail;
        std::uint32_t count;
        std::uint32_t purges;
        {
            CriticalSectionGuard output(OutputLock);
            if (!OutputRing || !(OutputFull || OutputHead != OutputTail)) return;
            const std::uint32_t size = OutQueueSize;
            if (OutputHead > OutputTail) {
                count = OutputHead - OutputTail;
            } else if (OutputHead == 0) {
                count = size - OutputTail;
            } else {
                // The pending bytes wrap (or fill the ring with head and tail past 0):
                // move them into one run from index 0, so one write takes them all.
                const std::uint32_t pending = OutputUsedLocked();
                std::unique_ptr<std::uint8_t[]> front(new std::uint8_t[OutputHead]);
                std::memcpy(front.get(), OutputRing.get(), OutputHead);
                std::memmove(OutputRing.get(), OutputRing.get() + OutputTail, size - OutputTail);
                std::memcpy(OutputRing.get() + (size - OutputTail), front.get(), OutputHead);
                OutputHead = OutputHead + size - OutputTail;
                if (OutputHead == size) OutputHead = 0;
                OutputTail = 0;
                count = pending;
            }
            tail = OutputTail;
            purges = OutputPurges;
        }

        // RS-485 where the driver cannot toggle RTS by itself: raise it around the write
        // and lower it once the transmitter has sent everything.
        const bool toggleRts = Rs485Mode && Device && !Device->Rs485InKernel();
        if (toggleRts) Device->Escape(SETRTS);

        DWORD written = 0;
        const std::uint8_t* run = OutputRing.get() + tail;
        // A device that hung up takes no more: the run is dropped, and the loss is
        // reported (SendBytes refuses from then on).
        auto dropRun = [&] {
            if (const std::uint32_t error = GetLastError(); EndsTheConnection(error))
                NoteDeviceLost(error);
            AdvanceOutput(count, purges);
        };
        if (Device && Device->Write(run, count, written)) {
            AdvanceOutput(written, purges);
        } else if (Device && GetLastError() == ERROR_IO_PENDING) {
            // A purge that set the flag before this write began could not abort it.
            if (OutputFlush.IsSet()) Device->AbortWrite();
            DWORD total = 0;
            if (Device->WaitWriteDone(total)) {
                AdvanceOutput(total, purges);
            } else if (OutputFlush.Wait(0)) {
                // Given way to a flush: the purge that asked for it empties the ring.
                FlushAck.Set();
                if (toggleRts) Device->Escape(CLRRTS);
                return;
            } else {
                dropRun();  // the device failed
            }
        } else {
            dropRun();  // the device failed
        }

        if (toggleRts) {
            Device->WaitTransmitDone();
            Device->Escape(CLRRTS);
        }
    }
}

}  // namespace velmora
