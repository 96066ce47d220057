// The dispatcher: the engine behind one open serial port.
//
// A TApdBaseDispatcher owns the device, the line state, an 8192-byte receive ring
// (DispatchBuffer) filled by its dispatch thread, a transmit ring (OutputRing) drained
// by its output thread, the notification machinery (handlers and triggers), and two
// diagnostic recorders (the byte trace and the dispatch log). The device itself is
// reached through virtual operations that a device layer (AwWin32.h) implements.
//
// ---- Threading contract ---------------------------------------------------------
//
// Threads of one open port:
//   owner thread (the com port's, normally the GUI thread): construction, StartPort,
//       StopPort, the destructor, every line setting (ConfigureLine, flow control,
//       DTR/RTS, RS-485, boost), SendBytes, trace/log control and file writing.
//   com thread: the device event wait only; writes RingSeen and DeviceEventMask.
//   dispatch thread: FillDispatchBuffer, the event pass, every trigger scan and
//       NotifyHandlers, hence every handler call. Method handlers run here.
//   output thread: drains OutputRing to the device.
// Any thread may call SendBytes, ReceiveBytes, InputCount, OutputCount, the handler
// registration calls and the trace/log recording calls; the locks below make that safe.
//
// Locks (all recursive), and what each guards:
//   DispatchLock: DispatchBuffer, DispatchHead/Tail/Full, InAvailMessage,
//       ReadByHandler, MaxReadByHandlers.
//   OutputLock: OutputRing, OutputHead/Tail/Full, DeviceStatus and the device's error
//       and queue read that fills it.
//   GeneralLock: ControlBlock, LastBaud, DTR/RTS state, Rs485Mode, ModemStatus, the
//       handler and trigger lists with their flags, trace and log state, the thread
//       references and the made/closed state of the six events.
//   Order when nested: DispatchLock -> OutputLock -> GeneralLock, never the reverse.
//   TableLock (process-wide) guards DispatcherTable; it is never taken while one of
//   the three above is held, except by the destructor, which holds none of them.
// Handlers run with no dispatcher lock held, so a handler may call every operation,
// including ReceiveBytes, SendBytes and StopPort (which then defers the free).
// Single-byte flags that cross threads without a lock (KillThreads, ClosePending,
// InDispatch, RingSeen, OutputSent, ...) are atomics.
//
// Stopping never waits for a thread while holding a dispatcher lock: the dispatch
// thread may need GeneralLock to finish the pass it is in. No thread outlives the
// dispatcher: the destructor waits until RunningThreads is 0, and the six events stay
// allocated (only marked closed) until then, so a thread that a stop gave up on
// can still finish safely.
//
// ---- What the dispatcher takes from its com port ----------------------------------
//
// Nothing is read back from the owner: every setting arrives as an argument (StartPort,
// ConfigureLine, the flow thresholds, SetThreadBoost, the trace and log names and
// sizes), and DeviceName is written by the owner right after construction. OwnerPort
// is kept only so that the owner's notification window can find its component again
// from a DispatcherIndex; the dispatcher never calls into it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/FlightRecorder.h"
#include "comm/OoMisc.h"
#include "platform/Component.h"
#include "platform/SerialDevice.h"
#include "platform/Sync.h"
#include "platform/Types.h"

namespace velmora {

// ---- Notifications ------------------------------------------------------------------
// lParam = DispatcherIndex * 65536 + the low-word value.
constexpr UINT WM_TRIGGERAVAIL = 0x7E01;   // wParam unread count
constexpr UINT WM_TRIGGERDATA = 0x7E02;    // wParam trigger handle, low word pattern length
constexpr UINT WM_TRIGGERTIMER = 0x7E03;   // wParam trigger handle
constexpr UINT WM_TRIGGERSTATUS = 0x7E04;  // wParam trigger handle, low word status value
// The device went away while the port was open (hang-up, unplugged, a read that
// failed): wParam is the system error number. Sent once per open to the method
// handlers and posted to the window handlers, whatever triggers they asked for.
constexpr UINT WM_TRIGGERDEVICELOST = 0x7E05;

// Status trigger kinds; a status trigger's handle carries its kind in its low 3 bits.
constexpr std::uint32_t StatusKindModem = 1;
constexpr std::uint32_t StatusKindLine = 2;
constexpr std::uint32_t StatusKindOutputFree = 3;
constexpr std::uint32_t StatusKindOutputUsed = 4;
constexpr std::uint32_t StatusKindOutputSent = 5;

constexpr std::uint32_t DispatchBufferSize = 8192;  // the receive ring; not tied to InSize
// The lowest rate a line may be set to (ConfigureLine refuses lower ones with 87).
constexpr std::uint32_t MinimumBaud = 50;
constexpr std::uint32_t MaxTraceEntries = 4000000;
constexpr std::uint32_t MaxTriggerLength = 22;  // one match slot per pattern byte
constexpr std::uint32_t LogEntryHeaderSize = 16;
// The com port's notification window waits this long per blocking send.
constexpr DWORD HandlerSendTimeoutMs = 3000;

// Line error bits of LineErrors.
constexpr std::uint32_t leRxOverrun = 0x01;
constexpr std::uint32_t leHwOverrun = 0x02;
constexpr std::uint32_t leParity = 0x04;
constexpr std::uint32_t leFraming = 0x08;
constexpr std::uint32_t leBreak = 0x10;

// StartPort option bits.
constexpr std::uint32_t poDtrOn = 0x01;
constexpr std::uint32_t poRtsOn = 0x02;
constexpr std::uint32_t poDtrAuto = 0x10;
constexpr std::uint32_t poRtsAuto = 0x20;

// Hardware flow options (the bits of the com port's THWFlowOptions).
constexpr std::uint32_t hfUseDTR = 0x01;
constexpr std::uint32_t hfUseRTS = 0x02;
constexpr std::uint32_t hfRequireDSR = 0x04;
constexpr std::uint32_t hfRequireCTS = 0x08;
// Software flow options.
constexpr std::uint32_t sfTransmitFlow = 0x01;  // obey XON/XOFF from the peer
constexpr std::uint32_t sfReceiveFlow = 0x02;   // send XON/XOFF when our input fills

// Device events the com thread asks for: received character, CTS, DSR, DCD, break,
// line error and ring. Linux counts as the NT platform, so the ring trailing edge
// (0x2000) is never added.
constexpr DWORD DefaultEventMask = 0x1F9;
constexpr DWORD ModemEventBits = 0x2138;  // CTS, DSR, DCD, ring, ring trailing edge
constexpr DWORD LineEventBits = 0xC0;     // break, line error

enum TTraceLogState : std::uint8_t { tlOff, tlOn, tlDump, tlAppend, tlClear, tlPause };

// Dispatch log entry types (their texts are the messages 15001 + type).
enum TDispatchType : std::uint8_t {
    dtNone,
    dtDispatch,
    dtTrigger,
    dtError,
    dtThread,
    dtTriggerAlloc,
    dtTriggerDispose,
    dtTriggerHandlerAlloc,
    dtTriggerHandlerDispose,
    dtTriggerDataChange,
    dtTelnet,
    dtFax,
    dtXModem,
    dtYModem,
    dtZModem,
    dtKermit,
    dtAscii,
    dtBPlus,
    dtPacket,
    dtUser,
    dtScript,
};

// Dispatch log sub-types (texts: messages 15100 + sub-type; 0 shows nothing).
enum TDispatchSubType : std::uint8_t {
    dstNone,
    dstReadCom,
    dstWriteCom,
    dstLineStatus,
    dstModemStatus,
    dstAvail,
    dstTimer,
    dstData,
    dstStatus,
    dstThreadStart,
    dstThreadExit,
    dstThreadSleep,
    dstThreadWake,
    dstDataTrigger,
    dstTimerTrigger,
    dstStatusTrigger,
    dstAvailTrigger,
    dstWndHandler,
    dstProcHandler,
    dstMethodHandler,
};

// ---- Handlers -------------------------------------------------------------------------

// A method handler: code plus object. Registered handlers are called on the dispatch
// thread with (msg, wParam, lParam).
using TApdNotifyProc = void (*)(void* object, UINT msg, WPARAM wParam, LPARAM lParam);
struct TApdNotifyEvent {
    TApdNotifyProc Code = nullptr;
    void* Data = nullptr;
    friend bool operator==(const TApdNotifyEvent&, const TApdNotifyEvent&) = default;
};

// Binds a member function void T::M(UINT, WPARAM, LPARAM) to an object. Every object of
// T shares the code pointer, as methods of one class do.
template <auto Method, class T>
TApdNotifyEvent MakeNotifyEvent(T* object) {
    return {[](void* self, UINT msg, WPARAM wParam, LPARAM lParam) {
                (static_cast<T*>(self)->*Method)(msg, wParam, lParam);
            },
            object};
}

struct TWndHandlerRecord {
    HWND Window = 0;
    bool Removed = false;
};

struct TMethodHandlerRecord {
    TApdNotifyEvent Method;
    bool Removed = false;
};

// ---- Triggers -------------------------------------------------------------------------

struct TDataTrigger {
    std::uint32_t Handle = 0;
    std::uint32_t Length = 0;  // 0: takes no part in scans
    std::array<std::uint32_t, MaxTriggerLength> MatchState{};
    BOOL32 Matched = 0;
    BOOL32 IgnoreCase = 0;  // the pattern is then stored upper-cased
    std::array<std::uint8_t, MaxTriggerLength> Pattern{};
};

struct TStatusTrigger {
    std::uint32_t Handle = 0;
    std::uint32_t Kind = 0;
    std::uint16_t Value = 0;
    bool Armed = false;
    bool Fired = false;
};

struct TTimerTrigger {
    std::uint32_t Handle = 0;
    TickTimer Timer{};
    // Left to whatever creates timer triggers; the scans never read them.
    std::int32_t UserData1 = 0;
    std::int32_t UserData2 = 0;
    BOOL32 Active = 0;
};

// The triggers of a port kept across a close and the next open. A list may be absent.
struct TTriggerSnapshot {
    std::uint32_t AvailThreshold = 0;
    std::optional<std::vector<TTimerTrigger>> TimerTriggers;
    std::optional<std::vector<TDataTrigger>> DataTriggers;
    std::optional<std::vector<TStatusTrigger>> StatusTriggers;
};

constexpr std::uint32_t StatusKindOf(std::uint32_t handle) {
    return handle & 7;
}

// One byte against one data trigger; advances the trigger's match slots. True when
// the pattern has just completed (all slots are then cleared).
bool MatchDataTrigger(TDataTrigger& trigger, std::uint8_t c);

// The baud translation: the old index codes (0xFF10..0xFF27, 0xFEFF) become rates;
// every other value is returned unchanged.
std::uint32_t TranslateBaud(std::uint32_t baud);

// Milliseconds WaitTransmitDone sleeps after the output ring is empty: 18 character
// times (at least a few ms). 0 when the rate is 0: no character time can be known.
std::uint32_t TransmitSettleMs(std::uint32_t translatedBaud, const DeviceControlBlock& block);

// A dispatch log entry's header. It takes LogEntryHeaderSize bytes of the log ring
// whatever its fields add up to.
struct TLogEntryHeader {
    std::uint8_t Type = 0;
    std::uint8_t SubType = 0;
    std::uint32_t Time = 0;  // ms since StartTime
    std::uint32_t Data = 0;
    std::uint32_t Length = 0;  // payload bytes that follow
};

// ---- The dispatcher ---------------------------------------------------------------

class TApdBaseDispatcher;

// Base of the dispatcher's three threads (their loops are the device layer's,
// AwWin32.h). A thread is created running, counts itself in with the dispatcher
// before it starts, and frees itself after counting itself out (ThreadEnded).
// An exception that escapes its loop is reported once on stderr and ends the thread,
// which is still counted out.
class TApdDispatcherThread {
  public:
    TApdDispatcherThread(TApdBaseDispatcher* dispatcher, const char* name);
    virtual ~TApdDispatcherThread();
    TApdDispatcherThread(const TApdDispatcherThread&) = delete;
    TApdDispatcherThread& operator=(const TApdDispatcherThread&) = delete;

    // Starts the thread; afterwards the object belongs to it.
    void Start();
    // Scheduling priority: normal raised by steps (best effort; raising needs
    // privileges that an ordinary user does not have, and is then skipped).
    void SetPriorityLevel(int steps);
    const char* Name() const { return name_; }
    // The dispatcher thread the caller runs on, or nullptr.
    static TApdDispatcherThread* Current();

  protected:
    virtual void Execute() = 0;
    // Runs on every way out, before the thread is counted out.
    virtual void Finished() {}
    TApdBaseDispatcher* const H;

  private:
    void Run();
    const char* name_;
    std::atomic<long> tid_{0};
    std::atomic<int> priority_{0};
};

// The process-wide list of live dispatchers; slot = DispatcherIndex. Take TableLock()
// for every access. Both live for the whole process (never destroyed, so a dispatcher
// freed during static destruction still finds them).
CriticalSection& TableLock();
std::vector<TApdBaseDispatcher*>& DispatcherTable();

// Waiters on the events of one group share a lock and a condition variable, so one
// thread can wait for either of two events.
struct TThreadEventGroup {
    std::mutex Mutex;
    std::condition_variable Changed;
};

// An event of the dispatcher's threads (auto- or manual-reset). It is allocated with
// the dispatcher and freed with it; "making" and "closing" only mark it, so a thread
// that a stop gave up on never waits on freed memory. Because it outlives every
// waiter, Set may wake waiters after letting go of the lock: a woken thread then never
// collides with the setter, which matters on the receive path (two hand-overs per
// device event).
class TThreadEvent {
  public:
    explicit TThreadEvent(bool manualReset, TThreadEventGroup* group = nullptr)
        : manual_(manualReset), group_(group ? group : &own_) {}
    TThreadEvent(const TThreadEvent&) = delete;
    TThreadEvent& operator=(const TThreadEvent&) = delete;

    void Make() {
        Reset();
        made_ = true;
    }
    void Close() { made_ = false; }
    bool IsMade() const { return made_; }
    void Set();
    void Reset();
    bool IsSet();
    // True when the event was (or became) set within ms (INFINITE: no limit); an
    // auto-reset event is consumed.
    bool Wait(DWORD ms);
    // Waits without limit for either of two events of one group; 0 or 1, the first
    // winning when both are set.
    static int WaitForEither(TThreadEvent& first, TThreadEvent& second);

  private:
    bool TryConsumeLocked();
    const bool manual_;
    TThreadEventGroup own_;
    TThreadEventGroup* const group_;
    bool signalled_ = false;  // group_->Mutex
    std::atomic<bool> made_{false};
};

class TApdBaseDispatcher {
  public:
    explicit TApdBaseDispatcher(TComponent* owner);
    virtual ~TApdBaseDispatcher();
    TApdBaseDispatcher(const TApdBaseDispatcher&) = delete;
    TApdBaseDispatcher& operator=(const TApdBaseDispatcher&) = delete;

    // -- Port life (owner thread) --
    // name: the device path ("\\.\COM%d"). Returns 0 or a negative result code (-2 no
    // such device, -5 in use, -8 resources); on failure nothing stays allocated.
    int StartPort(const std::string& name, std::uint32_t baud, std::uint32_t parity,
                  std::uint32_t dataBits, std::uint32_t stopBits, std::uint32_t inSize,
                  std::uint32_t outSize, std::uint32_t options);
    // Closes the device; frees now, or (from inside a handler) when the notification ends.
    void StopPort();
    // Opening without holding the owner thread, for a device whose open waits on a
    // network (a remote port). True when the open of name has begun on a thread of
    // the dispatcher's own: done() is called on that thread once the open has ended,
    // and the next StartPort takes its outcome (the device, or why it failed) instead
    // of opening. False when name opens at once: StartPort opens it as always.
    virtual bool BeginOpenInBackground(const std::string& /*name*/,
                                       std::function<void()> /*done*/) {
        return false;
    }
    // Ends a background open still in progress (it fails) and waits for its thread;
    // nothing when there is none. Also run by the destructor.
    virtual void CancelOpenInBackground() {}

    // -- Line settings (owner thread) --
    int ConfigureLine(std::uint32_t baud, std::uint32_t parity, std::uint32_t dataBits,
                      std::uint32_t stopBits);
    void QueryLine(std::uint32_t& baud, std::uint32_t& parity, std::uint32_t& stopBits,
                   std::uint32_t& dataBits);
    int SetDtrState(bool on);
    int SetRtsState(bool on);
    int SetHardwareFlow(std::uint32_t bufferFull, std::uint32_t bufferResume,
                        std::uint32_t options);
    int SetSoftwareFlow(std::uint32_t bufferFull, std::uint32_t bufferResume,
                        std::uint32_t options);
    int StopSoftwareFlow();
    int SetFlowChars(char xon, char xoff);
    int QueryFlow(std::uint32_t& hwOptions, std::uint32_t& swOptions, char& xoffChar,
                  char& xonChar);
    void SetRs485(bool on);
    void SetOptionFlags(std::uint32_t bits);
    void ClearOptionFlags(std::uint32_t bits);
    std::uint32_t OptionFlags() const { return OptionWord.load(); }

    // -- Data (any thread) --
    int SendByte(std::uint8_t value) { return SendBytes(&value, 1); }
    int SendBytes(const void* buffer, std::uint32_t count);
    int ReceiveBytes(void* buffer, std::uint32_t count);
    std::uint32_t InputCount();
    std::uint32_t OutputCount();
    std::uint32_t OutputRoom();
    int DiscardOutput();
    int DiscardInput();
    std::uint8_t ReadModemStatus(std::uint8_t mask);
    // The modem lines as the driver has them now (CTS 0x10, DSR 0x20, RI 0x40, DCD
    // 0x80), for a display: unlike ReadModemStatus it leaves ModemStatus alone, so the
    // change bits the status triggers look for are not lost.
    std::uint8_t ModemLinesNow();
    std::uint32_t TakeLineError();
    bool TakeLineBreak();
    // The system error that ended the device while the port was open, or 0. Once set
    // it stays until the port closes; SendBytes then fails with it.
    std::uint32_t DeviceLost() const { return LostError.load(); }
    // Whether the loss has been told to the handlers (ReportDeviceLost).
    bool DeviceLostReported() const { return LostReported.load(); }

    // -- Notifications (any thread; NotifyHandlers and the scans: dispatch thread) --
    void AddWindowHandler(HWND window);
    void RemoveWindowHandler(HWND window);
    void AddMethodHandler(TApdNotifyEvent method);
    void RemoveMethodHandler(TApdNotifyEvent method);
    void SetAvailThreshold(std::uint32_t count);
    bool NotifyHandlers(UINT msg, WPARAM wParam, std::uint32_t value);
    bool ScanReceivedData();
    bool ScanStatusTriggers();
    bool ScanTimerTriggers();
    void ResetStatusHits();
    void ResetMatchStates();
    void ClearTriggers();
    void SaveTriggerLists(TTriggerSnapshot& snapshot);
    void LoadTriggerLists(const TTriggerSnapshot& snapshot);
    static void FreeTriggerSnapshot(TTriggerSnapshot& snapshot);
    // Adds triggers (for owners that create them); records must be in the documented form.
    void AddDataTrigger(const TDataTrigger& trigger);
    // Takes every data trigger with this handle out of the scans (none: nothing).
    void RemoveDataTrigger(std::uint32_t handle);
    void AddStatusTrigger(const TStatusTrigger& trigger);
    void AddTimerTrigger(const TTimerTrigger& trigger);
    void ArmStatusTrigger(std::uint32_t handle);

    // -- Trace and dispatch log (any thread; file writing: owner thread) --
    int StartTrace(std::uint32_t entries);
    int ClearTrace();
    void StopTrace();
    void PauseTrace();
    void ResumeTrace();
    void AddTraceEntry(char kind, std::uint8_t byte);
    // sharedConfirmed: the user agreed to use the file although others may write to it.
    int WriteTraceFile(const std::string& name, bool append, bool hex, bool allHex,
                       bool sharedConfirmed = false);
    void StartDispatchLog(std::uint32_t size);
    void ClearDispatchLog();
    void StopDispatchLog();
    void PauseDispatchLog();
    void ResumeDispatchLog();
    void AddLogEntry(TDispatchType type, TDispatchSubType subType, std::uint32_t data,
                     const void* payload, std::uint32_t length);
    // The same with the entry's time (ms since StartTime) given.
    void AddLogEntryAt(std::uint32_t time, TDispatchType type, TDispatchSubType subType,
                       std::uint32_t data, const void* payload, std::uint32_t length);
    int WriteLogFile(const std::string& name, bool append, bool hex, bool allHex,
                     bool sharedConfirmed = false);
    bool TraceOn() const { return TraceActive.load(); }
    bool LogOn() const { return LogActive.load(); }

    // -- Running totals since the open, for a status display (any thread) --
    // Bytes read from the device into the receive ring, and bytes taken into the
    // output ring. Line errors count each report of the driver that carried the
    // error (the driver sums what happened between two looks into one report).
    struct TLineErrorCounts {
        std::uint64_t Overrun = 0;  // receive queue or hardware overrun
        std::uint64_t Parity = 0;
        std::uint64_t Framing = 0;
        std::uint64_t Break = 0;
    };
    std::uint64_t BytesReceived() const {
        return BytesReceivedTotal.load(std::memory_order_relaxed);
    }
    std::uint64_t BytesSent() const { return BytesSentTotal.load(std::memory_order_relaxed); }
    TLineErrorCounts LineErrorCounts() const;

    // -- Virtual operations, in slot order --
    virtual int DeviceEscape(DWORD code) = 0;
    virtual int DevicePurge(DWORD queue) = 0;
    virtual std::uint32_t ReadDeviceErrors(CommStatus& status) = 0;
    virtual int NoteReadError(int code) = 0;
    virtual int ReadDeviceState(DeviceControlBlock& block) = 0;
    virtual int ReadDevice(void* buffer, std::uint32_t count) = 0;
    virtual int WriteDeviceState(const DeviceControlBlock& block) = 0;
    virtual int QueueOutput(const void* buffer, std::uint32_t count) = 0;
    virtual bool WaitDeviceEvent(DWORD& mask) = 0;
    virtual bool SetupDeviceQueues(std::uint32_t inSize, std::uint32_t outSize) = 0;
    virtual void ReleaseBuffers();
    virtual void StartDispatcher() = 0;
    virtual void StopDispatcher() = 0;
    virtual std::intptr_t OpenDeviceHandle(const std::string& name, std::uint32_t inSize,
                                           std::uint32_t outSize) = 0;
    virtual int CloseDeviceHandle() = 0;
    virtual int YieldTime() = 0;
    virtual void SetThreadBoost(std::uint8_t boost);
    virtual void UpdateHandlerFlags(int mode);
    // The line errors since the last look (CE_* bits) without the queue counts, for
    // the receive path; by default taken from ReadDeviceErrors.
    virtual std::uint32_t ReadDeviceLineErrors();
    // Bytes the driver holds that its transmitter has not sent yet (the line errors
    // read on the way are kept in LineErrors). 0 where it cannot tell.
    virtual std::uint32_t DriverOutputCount() { return 0; }

    // -- What the owner reads and writes --
    TComponent* const OwnerPort;
    std::uint32_t DispatcherIndex = 0;
    std::string DeviceName;  // "COM%d"; written by the owner right after construction
    // Fed with every device read and queued write, modem change, line error and the
    // device's loss, when set. Written by the owner right after construction and kept
    // until the dispatcher goes, so the threads read it without a lock.
    std::shared_ptr<TFlightRecorder> Flight;
    // What a pass of FillDispatchBuffer read, for Flight once DispatchLock is given up
    // (the dispatch thread's).
    std::string FlightPending;
    std::atomic<bool> InDispatch{false};
    std::atomic<bool> ThreadsStarted{false};
    std::atomic<bool> ClosePending{false};
    std::int32_t RunningThreads() const;
    std::atomic<std::intptr_t> DeviceHandle{-1};  // negative: no device
    std::uint32_t InQueueSize = 0;
    std::uint32_t OutQueueSize = 0;

    // Called by each dispatcher thread as it ends (AwWin32 threads).
    void ThreadEnded(TApdDispatcherThread* thread);

  protected:
    friend class TApdDispatcherThread;

    // The first two steps of destruction (stop the port, wait for the threads). The
    // destructor of every concrete dispatcher calls it first, while its virtual
    // operations still stand; a second call finds nothing to do.
    void ShutDown();

    // Shared with the threads, so that counting out never touches a freed dispatcher.
    struct TThreadRendezvous {
        std::atomic<std::int32_t> Running{0};
        Event Changed{false};
    };

    // -- Internal operations --
    bool FillDispatchBuffer();
    bool FillDispatchBufferLocked();
    // One fill of at most two reads (to the ring's end, then from its start): bytes
    // read, or -1 when the driver held nothing (or could not be read); drained tells
    // that a read came back short, so the driver had no more. DispatchLock held.
    int FillOnce(bool& drained);
    // Notes whether a read of count bytes that returned got took everything the
    // driver held (LastReadShort). DispatchLock held.
    void NoteReadResult(std::uint32_t count, int got);
    // The last read returned well short of what the driver hands out at once
    // (SerialDevice::ReadPiece), so it took everything; a read now would find
    // nothing, and bytes arriving later are reported as a new device event
    // (DispatchLock).
    bool LastReadShort = false;
    // The last read took (nearly) a whole piece, or all the ring had room for: the
    // driver may well hold more, as under a stream that keeps it refilling
    // (DispatchLock).
    bool LastReadFull = false;
    std::uint32_t RefreshLineErrors(CommStatus* status = nullptr);
    // events: the device event bits taken for this pass (0 on a pass the poll
    // started); each modem event sets its change bit even when the line came back
    // to the level it had (a pulse between two looks).
    void RefreshModemChanges(DWORD events);
    // Any thread: the device is gone (first error wins); wakes the dispatch thread,
    // which reports it (ReportDeviceLost) once, after the handlers have taken what was
    // received before the loss (or have stopped taking it: LostWaitPasses passes of
    // the dispatch thread without a byte taken).
    void NoteDeviceLost(std::uint32_t error);
    void ReportDeviceLost();
    static constexpr std::uint32_t LostWaitPasses = 10;
    // Bytes a handler left unread are announced again on the next pass.
    void RearmLeftoverAnnouncement();
    // Closing: lets what was queued before the close go out. False when it could not
    // (bounded by the bytes' time at the line's rate plus 500 ms; output that makes
    // no progress - stopped by flow control - is not waited for).
    bool DrainOutputForClose();
    int ApplyControlBlock(DeviceControlBlock& block);
    void WaitTransmitDone();
    // A line change waits at most this long for the transmitter (owner thread).
    DWORD TransmitWaitLimitMs = 250;
    int CopyReceived(void* dest, std::uint32_t offset, std::uint32_t count, std::uint32_t& newTail);
    std::uint32_t DispatchUsedLocked() const;
    std::uint32_t OutputUsedLocked() const;
    void LogDeviceRead(std::uint32_t position, int count);
    // Handles one window message of the calling thread, or waits up to ms for one.
    void PumpOrWait(DWORD ms);
    // Ticks of 55 ms that each of the stop's two waits for the dispatch thread lasts.
    std::int32_t DispatchStopTicks = 36;
    // The dispatch thread makes a pass at least this often (ms) without device events.
    DWORD DispatchPollMs = 50;

    // Identity and device. The device object lives until the destructor: the threads
    // may still be inside one of its calls when it is closed.
    std::unique_ptr<SerialDevice> Device;
    std::atomic<std::uint32_t> OptionWord{0};

    // Line state (GeneralLock)
    DeviceControlBlock ControlBlock{};
    std::uint32_t LastBaud = 115200;
    bool DtrState = false;
    bool RtsState = false;
    bool DtrAuto = false;
    bool RtsAuto = false;
    std::atomic<bool> Rs485Mode{false};
    std::uint16_t UartBaseAddress = 0;
    CommStatus DeviceStatus{};  // OutputLock
    std::atomic<std::uint32_t> LineErrors{0};
    std::uint8_t ModemStatus = 0;
    std::atomic<bool> RingSeen{false};
    std::atomic<bool> OutputSent{false};
    // The running totals (relaxed atomics: only ever added to, read for display).
    std::atomic<std::uint64_t> BytesReceivedTotal{0};
    std::atomic<std::uint64_t> BytesSentTotal{0};
    std::atomic<std::uint64_t> OverrunCount{0};
    std::atomic<std::uint64_t> ParityCount{0};
    std::atomic<std::uint64_t> FramingCount{0};
    std::atomic<std::uint64_t> BreakCount{0};
    // Adds one driver report of line errors (CE_* bits) to the totals; returns it.
    std::uint32_t CountLineErrors(std::uint32_t errors);
    std::atomic<std::uint32_t> LostError{0};
    std::atomic<bool> LostReported{false};
    // Dispatch thread: the unread count the loss waits on, and for how many passes.
    std::uint32_t LostWaitUnread = 0;
    std::uint32_t LostWaitPassesDone = 0;

    // Receive ring (DispatchLock)
    std::unique_ptr<std::uint8_t[]> DispatchBuffer;
    std::uint32_t DispatchHead = 0;
    std::uint32_t DispatchTail = 0;
    bool DispatchFull = false;
    bool InAvailMessage = false;
    std::uint32_t ReadByHandler = 0;
    std::uint32_t MaxReadByHandlers = 0;

    // Transmit ring (OutputLock)
    std::unique_ptr<std::uint8_t[]> OutputRing;
    std::uint32_t OutputHead = 0;
    std::uint32_t OutputTail = 0;
    bool OutputFull = false;
    // Counts purges of OutputRing, so that a write that was pending across a purge
    // never moves the emptied ring's indexes.
    std::uint32_t OutputPurges = 0;

    // Threads: the device layer's machinery, kept here
    TThreadEventGroup OutputSignals;  // the output thread waits for either of two
    TThreadEvent ComEventReady{false};
    TThreadEvent DispatchDone{false};
    TThreadEvent ThreadAck{false};
    TThreadEvent OutputWaiting{false, &OutputSignals};
    TThreadEvent WriteDone{true};
    TThreadEvent OutputFlush{false, &OutputSignals};
    // The output thread's answer to a purge's OutputFlush: an event of its own, so
    // that no other thread's signal can end a purge's wait early.
    TThreadEvent FlushAck{false};
    // All seven, for what is done to every one alike (made on open, closed on stop).
    std::array<TThreadEvent*, 7> ThreadEvents() {
        return {&ComEventReady, &DispatchDone, &ThreadAck, &OutputWaiting,
                &WriteDone,     &OutputFlush,  &FlushAck};
    }
    // Device event bits not yet taken by a pass: the com thread ors them in, the
    // dispatch thread takes them all at once, so none is lost between two passes.
    std::atomic<DWORD> DeviceEventMask{0};
    DWORD LastEventMask = 0;  // dispatch thread: the bits of the last event taken
    std::atomic<TApdDispatcherThread*> ComThread{nullptr};
    std::atomic<TApdDispatcherThread*> DispThread{nullptr};
    std::atomic<TApdDispatcherThread*> OutThread{nullptr};
    std::atomic<std::uint8_t> ThreadBoostLevel{0};
    std::atomic<bool> KillThreads{false};
    std::atomic<bool> FreeAfterStop{false};
    std::shared_ptr<TThreadRendezvous> Rendezvous = std::make_shared<TThreadRendezvous>();

    // Notifications (lists and flags: GeneralLock)
    std::vector<TWndHandlerRecord> WndHandlers;
    std::vector<TMethodHandlerRecord> ProcHandlers;
    std::atomic<bool> HandlersPresent{false};
    std::atomic<bool> PortHandlerInstalled{false};
    bool DeferredRemoval = false;
    std::atomic<std::uint32_t> AvailThreshold{0};
    // Positions in the received stream, counted from the open: the ring index is the
    // position mod DispatchBufferSize. Counting absolutely keeps a ring that was
    // filled exactly once round between two scans from looking like no arrival.
    std::uint64_t ScanPosition = 0;          // dispatch thread
    std::uint64_t LastAvailPosition = 0;     // dispatch thread
    std::uint64_t DispatchHeadPosition = 0;  // DispatchLock; the position of DispatchHead
    std::atomic<bool> StatusHit{false};
    std::vector<TTimerTrigger> TimerTriggers;
    std::vector<TDataTrigger> DataTriggers;
    std::vector<TStatusTrigger> StatusTriggers;

    // Trace and log (GeneralLock)
    std::atomic<bool> TraceActive{false};  // TraceOn
    std::vector<std::uint8_t> TraceBuffer;
    std::uint32_t TraceIndex = 0;
    bool TraceWrapped = false;
    std::atomic<bool> LogActive{false};  // LogOn
    std::vector<std::uint8_t> LogBuffer;
    std::uint32_t LogHead = 0;
    std::uint32_t LogTail = 0;
    std::uint32_t LogFree = 0;
    std::vector<std::uint8_t> LogScratch;
    std::uint32_t StartTime = 0;

    // Locks
    CriticalSection GeneralLock;
    CriticalSection OutputLock;
    CriticalSection DispatchLock;

  private:
    void LogAppend(const std::uint8_t* data, std::uint32_t n);
    bool LogReadOldest(TLogEntryHeader& header, bool keepPayload);
    void FreeMarkedHandlersLocked();
};

// One byte of a trace or log transcript: the character itself when printable (from
// 32, or 33 with hex, to 126), otherwise "[XX]" with hex or "[n]" in decimal; every
// byte as "[XX]" with allHex.
std::string FormatByteItem(std::uint8_t byte, bool hex, bool allHex);

// A text file written through a 64 KiB buffer, with Linux line ends. Open and Close
// return 0 or the system error number of the failure. Open refuses a name that is a
// link, FIFO, folder or device, or an existing file of another user or (unless
// sharedConfirmed) one other users may write to (ERROR_ACCESS_DENIED, nothing
// written); it creates the file readable by its owner only, and replaces the contents
// only once it has the file; the first failed write is kept and returned by Close.
class TTextFile {
  public:
    TTextFile() = default;
    ~TTextFile();
    TTextFile(const TTextFile&) = delete;
    TTextFile& operator=(const TTextFile&) = delete;
    // append: add to the file when it exists; otherwise create or overwrite it.
    int Open(const std::string& name, bool append, bool sharedConfirmed = false);
    // Creates name as a new file, refusing any that exists (a link included):
    // ERROR_FILE_EXISTS then, and nothing there is touched.
    int OpenNew(const std::string& name);
    void Write(std::string_view text);
    void EndLine() { Write("\n"); }
    int Close();
    const std::string& Name() const { return name_; }

  private:
    void Flush();
    int fd_ = -1;
    int error_ = 0;
    std::string name_;
    std::string buffer_;
};

// Trace and log files larger than a few hundred kilobytes are formatted and written
// by a writer thread of the process, so that dumping them (closing the port with a
// full 16 MB log, say) does not hold the caller for seconds; smaller ones are written
// before the call returns. A failure of a background write is reported on stderr and
// to the handler set with SetBackgroundFileWriteFailureHandler.
// The writer finishes every file handed to it before the program ends.
// Waits until every file handed over has been written; false after timeoutMs.
bool WaitForBackgroundFileWrites(int timeoutMs);
// Called on the writer thread with the file's name and the system error of a
// background write that failed (null: none). Setting waits for a call in progress.
using TFileWriteFailureHandler = std::function<void(const std::string& name, std::uint32_t error)>;
void SetBackgroundFileWriteFailureHandler(TFileWriteFailureHandler handler);
// Tests: while held, the writer starts no file (it finishes the one in hand).
void HoldBackgroundFileWrites(bool hold);
// Formats file (opened) with format and closes it: here when the source holds at most
// kInlineTextFileBytes, and the result is 0 or minus the system error of the write;
// otherwise on the writer thread, and the result is 0.
inline constexpr std::size_t kInlineTextFileBytes = 512 * 1024;
int WriteTextFileNowOrLater(std::unique_ptr<TTextFile> file, std::size_t sourceBytes,
                            std::function<void(TTextFile&)> format);

// Texts of the log file header.
std::string DescribeOperatingSystem();  // "<sysname> <release> <machine>", cut to 80
std::string DescribeCompiler();         // compiler name and version, cut to 80

}  // namespace velmora
