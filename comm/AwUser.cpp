// The dispatcher's life, line settings, modem status and line errors.
#include "comm/AwUser.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "platform/Clock.h"
#include "platform/SystemError.h"

namespace velmora {

CriticalSection& TableLock() {
    // Never destroyed: a dispatcher freed during static destruction still finds it.
    static CriticalSection* lock = new CriticalSection;
    return *lock;
}

std::vector<TApdBaseDispatcher*>& DispatcherTable() {
    static auto* table = new std::vector<TApdBaseDispatcher*>;
    return *table;
}

std::uint32_t TranslateBaud(std::uint32_t baud) {
    switch (baud) {
        case 0xFF10:
            return 110;
        case 0xFF11:
            return 300;
        case 0xFF12:
            return 600;
        case 0xFF13:
            return 1200;
        case 0xFF14:
            return 2400;
        case 0xFF15:
            return 4800;
        case 0xFF16:
            return 9600;
        case 0xFF17:
            return 14400;
        case 0xFF18:
            return 19200;
        case 0xFF1B:
            return 38400;
        case 0xFF1F:
            return 56000;
        case 0xFF23:
            return 128000;
        case 0xFF27:
            return 256000;
        case 0xFEFF:
            return 115200;
        default:
            return baud;
    }
}

std::uint32_t TransmitSettleMs(std::uint32_t translatedBaud, const DeviceControlBlock& block) {
    // A device that reports a rate of 0 has no character time; there is nothing to wait.
    if (translatedBaud == 0) return 0;
    std::uint32_t bits = block.ByteSize + 2u;
    if (block.Parity != NOPARITY) ++bits;
    if (block.StopBits != ONESTOPBIT) ++bits;
    // 18 character times in units of 100 ns.
    std::uint32_t t = (10000000u / translatedBaud) * bits * 18u;
    if (t < 10000u) t *= 2;
    return (t + 9999u) / 10000u;
}

// ---- Thread events ---------------------------------------------------------------

void TThreadEvent::Set() {
    {
        std::lock_guard lock(group_->Mutex);
        signalled_ = true;
    }
    group_->Changed.notify_all();
}

void TThreadEvent::Reset() {
    std::lock_guard lock(group_->Mutex);
    signalled_ = false;
}

bool TThreadEvent::IsSet() {
    std::lock_guard lock(group_->Mutex);
    return signalled_;
}

bool TThreadEvent::TryConsumeLocked() {
    if (!signalled_) return false;
    if (!manual_) signalled_ = false;
    return true;
}

bool TThreadEvent::Wait(DWORD ms) {
    std::unique_lock lock(group_->Mutex);
    if (ms == INFINITE)
        group_->Changed.wait(lock, [&] { return signalled_; });
    else if (!group_->Changed.wait_for(lock, std::chrono::milliseconds(ms),
                                       [&] { return signalled_; }))
        return false;
    return TryConsumeLocked();
}

int TThreadEvent::WaitForEither(TThreadEvent& first, TThreadEvent& second) {
    std::unique_lock lock(first.group_->Mutex);
    for (;;) {
        if (first.TryConsumeLocked()) return 0;
        if (second.TryConsumeLocked()) return 1;
        first.group_->Changed.wait(lock);
    }
}

// ---- Construction and destruction ---------------------------------------------

TApdBaseDispatcher::TApdBaseDispatcher(TComponent* owner) : OwnerPort(owner) {
    CriticalSectionGuard table(TableLock());
    auto& slots = DispatcherTable();
    auto empty = std::find(slots.begin(), slots.end(), nullptr);
    if (empty != slots.end()) {
        *empty = this;
        DispatcherIndex = static_cast<std::uint32_t>(empty - slots.begin());
    } else {
        slots.push_back(this);
        DispatcherIndex = static_cast<std::uint32_t>(slots.size() - 1);
    }
}

void TApdBaseDispatcher::ShutDown() {
    if (ClosePending)
        ReleaseBuffers();
    else
        StopPort();
    while (RunningThreads() > 0) PumpOrWait(2);
}

TApdBaseDispatcher::~TApdBaseDispatcher() {
    // The device layer normally ran ShutDown already; no virtual operation may be
    // called from here. The wait is repeated so that no thread can outlive us.
    while (RunningThreads() > 0) PumpOrWait(2);
    {
        // The last thread to count itself out did so under GeneralLock; taking it once
        // makes sure that thread has left it before the lock is destroyed.
        CriticalSectionGuard general(GeneralLock);
    }
    {
        CriticalSectionGuard table(TableLock());
        auto& slots = DispatcherTable();
        if (DispatcherIndex < slots.size() && slots[DispatcherIndex] == this)
            slots[DispatcherIndex] = nullptr;
        while (!slots.empty() && slots.back() == nullptr) slots.pop_back();
    }
    if (Device) Device->Close();
}

std::int32_t TApdBaseDispatcher::RunningThreads() const {
    return Rendezvous->Running.load();
}

void TApdBaseDispatcher::PumpOrWait(DWORD ms) {
    // Keeps the calling thread's window messages flowing while it waits for a thread,
    // so that a notification a dispatch thread is sending to one of its windows can
    // complete. A thread ending sets Changed, which cuts the wait short.
    if (!ProcessOneMessage()) Rendezvous->Changed.Wait(ms);
}

// ---- Port life --------------------------------------------------------------------

int TApdBaseDispatcher::StartPort(const std::string& name, std::uint32_t baud, std::uint32_t parity,
                                  std::uint32_t dataBits, std::uint32_t stopBits,
                                  std::uint32_t inSize, std::uint32_t outSize,
                                  std::uint32_t options) {
    RingSeen = false;
    InDispatch = false;
    {
        CriticalSectionGuard general(GeneralLock);
        DeferredRemoval = false;
    }
    {
        CriticalSectionGuard dispatch(DispatchLock);
        DispatchBuffer.reset();
    }
    {
        CriticalSectionGuard output(OutputLock);
        OutputRing.reset();
    }

    {
        CriticalSectionGuard general(GeneralLock);
        for (TThreadEvent* e : ThreadEvents()) e->Make();
    }

    SetLastError(ERROR_SUCCESS);
    const std::intptr_t handle = OpenDeviceHandle(name, inSize, outSize);
    DeviceHandle = handle;
    if (handle < 0) {
        // A failure must never read as success, even if the layer left no error behind.
        const std::uint32_t err = GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE;
        const int result = handle == -8 ? -8 : -static_cast<int>(err);
        StopPort();
        return result;
    }

    if (!SetupDeviceQueues(inSize, outSize)) {
        const std::uint32_t err = GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE;
        StopPort();
        return -static_cast<int>(err);
    }

    try {
        CriticalSectionGuard dispatch(DispatchLock);
        CriticalSectionGuard output(OutputLock);
        DispatchBuffer.reset(new std::uint8_t[DispatchBufferSize]());
        OutputRing.reset(new std::uint8_t[outSize]());
        DispatchHead = DispatchTail = 0;
        DispatchFull = false;
        DispatchHeadPosition = 0;
        LastReadShort = false;
        LastReadFull = false;
        OutputHead = OutputTail = 0;
        OutputFull = false;
        InQueueSize = inSize;
        OutQueueSize = outSize;
        ReadByHandler = 0;
    } catch (const std::bad_alloc&) {
        StopPort();
        return -static_cast<int>(ERROR_NOT_ENOUGH_MEMORY);
    }
    LineErrors = 0;
    OutputSent = false;
    ClosePending = false;
    LostError = 0;
    LostReported = false;
    LostWaitUnread = 0;
    LostWaitPassesDone = 0;
    DeviceEventMask = 0;
    LastEventMask = 0;
    Rs485Mode = false;
    UartBaseAddress = 0;

    {
        CriticalSectionGuard general(GeneralLock);
        ReadDeviceState(ControlBlock);
    }

    if (options & poDtrAuto) {
        DtrAuto = true;
    } else {
        DtrAuto = false;
        if (options & poDtrOn) SetDtrState(true);
    }
    if (options & poRtsAuto) {
        RtsAuto = true;
    } else {
        RtsAuto = false;
        if (options & poRtsOn) SetRtsState(true);
    }

    ScanPosition = 0;
    ClearTriggers();
    LastAvailPosition = 0;
    ResetStatusHits();
    {
        CriticalSectionGuard dispatch(DispatchLock);
        InAvailMessage = false;
    }
    {
        CriticalSectionGuard general(GeneralLock);
        ModemStatus = 0;
    }
    ReadModemStatus(0xF0);
    {
        CriticalSectionGuard general(GeneralLock);
        LastBaud = 115200;
    }

    const int configured = ConfigureLine(baud, parity, dataBits, stopBits);
    if (configured != 0) {
        StopPort();
        return configured;
    }

    RefreshLineErrors();

    StopTrace();
    StartTime = MillisecondClock();
    StopDispatchLog();

    StartDispatcher();
    return 0;
}

void TApdBaseDispatcher::StopPort() {
    if (DeviceHandle >= 0) {
        // What was sent before the close goes out first; only what could not is
        // purged (on a pseudo-terminal a transmit purge would also drop what the far
        // end has not read yet).
        if (!DrainOutputForClose()) DiscardOutput();
        DiscardInput();
        CloseDeviceHandle();
    }
    if (InDispatch) {
        // Closing from inside a notification handler: the dispatch thread releases
        // everything when the notification ends.
        ClosePending = true;
        return;
    }
    ReleaseBuffers();
}

void TApdBaseDispatcher::ReleaseBuffers() {
    bool started;
    {
        CriticalSectionGuard general(GeneralLock);
        FreeAfterStop = false;
        started = ThreadsStarted;
    }
    // StopDispatcher waits for threads; it must not be called with GeneralLock held,
    // or a dispatch thread that needs the lock to finish its pass could never end.
    if (started) {
        StopDispatcher();
    } else {
        CriticalSectionGuard general(GeneralLock);
        for (TThreadEvent* e : ThreadEvents()) e->Close();
    }
    {
        CriticalSectionGuard output(OutputLock);
        OutputRing.reset();
    }
    {
        CriticalSectionGuard dispatch(DispatchLock);
        DispatchBuffer.reset();
    }
}

void TApdBaseDispatcher::ThreadEnded(TApdDispatcherThread* thread) {
    bool release = false;
    {
        CriticalSectionGuard general(GeneralLock);
        TApdDispatcherThread* expected = thread;
        ComThread.compare_exchange_strong(expected, nullptr);
        expected = thread;
        OutThread.compare_exchange_strong(expected, nullptr);
        expected = thread;
        if (DispThread.compare_exchange_strong(expected, nullptr)) release = FreeAfterStop;
    }
    if (release) {
        ReleaseBuffers();
        FreeAfterStop = false;
    }
    // Counting out is the last thing a thread does with the dispatcher, and it
    // happens under GeneralLock so that ThreadsStarted and the count change together.
    CriticalSectionGuard general(GeneralLock);
    if (Rendezvous->Running.fetch_sub(1) == 1) ThreadsStarted = false;
}

// ---- Line settings ----------------------------------------------------------------

int TApdBaseDispatcher::ConfigureLine(std::uint32_t baud, std::uint32_t parity,
                                      std::uint32_t dataBits, std::uint32_t stopBits) {
    std::uint8_t stopCode;
    {
        CriticalSectionGuard general(GeneralLock);
        ReadDeviceState(ControlBlock);
        const DeviceControlBlock& cb = ControlBlock;
        if (stopBits != 3) stopBits = std::clamp<std::uint32_t>(stopBits, 1, 2);
        const bool keepData = dataBits == 9;
        const bool keepStop = stopBits == 3;
        if (baud == 0) baud = cb.BaudRate;
        if (parity == 5) parity = cb.Parity;
        if (keepData) dataBits = cb.ByteSize;
        stopCode = keepStop ? cb.StopBits : (stopBits == 1 ? ONESTOPBIT : TWOSTOPBITS);
        if (dataBits == 5 && !(keepData && keepStop)) stopCode = ONE5STOPBITS;
        // No serial line runs below 50 baud; a rate like 1 would also make every later
        // line change wait minutes for 18 of its character times.
        if (TranslateBaud(baud) < MinimumBaud) return -static_cast<int>(ERROR_INVALID_PARAMETER);
        if (baud == cb.BaudRate && parity == cb.Parity && dataBits == cb.ByteSize &&
            stopCode == cb.StopBits)
            return 0;
    }

    WaitTransmitDone();

    CriticalSectionGuard general(GeneralLock);
    ReadDeviceState(ControlBlock);
    DeviceControlBlock& cb = ControlBlock;
    cb.BaudRate = baud;
    cb.Parity = static_cast<std::uint8_t>(parity);
    cb.ByteSize = static_cast<std::uint8_t>(dataBits);
    cb.StopBits = stopCode;
    cb.Flags |= dcbBinary | dcbTxContinueOnXoff;
    cb.Flags &= ~(dcbParity | dcbDsrSensitivity | dcbNull);
    return ApplyControlBlock(cb);
}

void TApdBaseDispatcher::QueryLine(std::uint32_t& baud, std::uint32_t& parity,
                                   std::uint32_t& stopBits, std::uint32_t& dataBits) {
    CriticalSectionGuard general(GeneralLock);
    ReadDeviceState(ControlBlock);
    baud = TranslateBaud(ControlBlock.BaudRate);
    parity = ControlBlock.Parity;
    stopBits = ControlBlock.StopBits == ONESTOPBIT ? 1 : 2;
    dataBits = ControlBlock.ByteSize;
}

void TApdBaseDispatcher::WaitTransmitDone() {
    // This runs on the owner's (GUI) thread, so the whole wait is bounded: output
    // stopped by flow control, or a slow line, must not freeze it. The change is
    // applied afterwards whether or not the transmitter is done.
    const std::uint32_t start = MillisecondClock();
    auto spent = [&] { return MillisecondClock() - start; };
    while (OutputCount() > 0 && spent() < TransmitWaitLimitMs) SleepMs(2);
    DeviceControlBlock block;
    std::uint32_t baud;
    {
        CriticalSectionGuard general(GeneralLock);
        ReadDeviceState(ControlBlock);
        block = ControlBlock;
        baud = TranslateBaud(LastBaud);
    }
    const std::uint32_t used = spent();
    const std::uint32_t left = used < TransmitWaitLimitMs ? TransmitWaitLimitMs - used : 0;
    const std::uint32_t ms = std::min(TransmitSettleMs(baud, block), left);
    if (ms > 0) SleepMs(ms);
}

int TApdBaseDispatcher::ApplyControlBlock(DeviceControlBlock& block) {
    CriticalSectionGuard general(GeneralLock);
    if (!DtrAuto)
        block.Flags =
            WithDtrControl(block.Flags, DtrState ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE);
    if (!RtsAuto)
        block.Flags =
            WithRtsControl(block.Flags, RtsState ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
    const int r = WriteDeviceState(block);
    LastBaud = block.BaudRate;
    SetDtrState(DtrState);
    if (!Rs485Mode) SetRtsState(RtsState);
    return r;
}

int TApdBaseDispatcher::SetDtrState(bool on) {
    CriticalSectionGuard general(GeneralLock);
    if (DtrAuto) return 1;
    const int r = DeviceEscape(on ? SETDTR : CLRDTR);
    DtrState = on;
    return r < 0 ? errBadArgument : r;
}

int TApdBaseDispatcher::SetRtsState(bool on) {
    CriticalSectionGuard general(GeneralLock);
    if (RtsAuto) return 1;
    const int r = DeviceEscape(on ? SETRTS : CLRRTS);
    RtsState = on;
    return r < 0 ? errBadArgument : r;
}

int TApdBaseDispatcher::SetHardwareFlow(std::uint32_t bufferFull, std::uint32_t bufferResume,
                                        std::uint32_t options) {
    if (bufferFull < bufferResume || bufferFull > InQueueSize) return errBadArgument;
    CriticalSectionGuard general(GeneralLock);
    ReadDeviceState(ControlBlock);
    DeviceControlBlock& cb = ControlBlock;
    cb.Flags &= ~(dcbOutxCtsFlow | dcbOutxDsrFlow | dcbDtrControlMask | dcbRtsControlMask);
    DtrAuto = false;
    RtsAuto = false;
    if (options & hfUseDTR) {
        cb.Flags = WithDtrControl(cb.Flags, DTR_CONTROL_HANDSHAKE);
        DtrAuto = true;
    } else if (DtrState) {
        cb.Flags = WithDtrControl(cb.Flags, DTR_CONTROL_ENABLE);
    }
    if (options & hfUseRTS) {
        cb.Flags = WithRtsControl(cb.Flags, RTS_CONTROL_HANDSHAKE);
        RtsAuto = true;
    } else if (RtsState) {
        cb.Flags = WithRtsControl(cb.Flags, RTS_CONTROL_ENABLE);
    }
    // This platform counts as NT: the driver toggles RTS for RS-485.
    if (Rs485Mode) {
        cb.Flags = WithRtsControl(cb.Flags, RTS_CONTROL_TOGGLE);
        RtsAuto = true;
    }
    cb.XoffLim = static_cast<std::uint16_t>(InQueueSize - bufferFull);
    cb.XonLim = static_cast<std::uint16_t>(bufferResume);
    if (options & hfRequireDSR) cb.Flags |= dcbOutxDsrFlow;
    if (options & hfRequireCTS) cb.Flags |= dcbOutxCtsFlow;
    return ApplyControlBlock(cb);
}

int TApdBaseDispatcher::SetSoftwareFlow(std::uint32_t bufferFull, std::uint32_t bufferResume,
                                        std::uint32_t options) {
    if (bufferFull < bufferResume || bufferFull > InQueueSize) return errBadArgument;
    CriticalSectionGuard general(GeneralLock);
    ReadDeviceState(ControlBlock);
    DeviceControlBlock& cb = ControlBlock;
    if (options & sfReceiveFlow) {
        cb.Flags |= dcbInX;
        cb.XoffLim = static_cast<std::uint16_t>(InQueueSize - bufferFull);
        cb.XonLim = static_cast<std::uint16_t>(bufferResume);
    }
    if (options & sfTransmitFlow) cb.Flags |= dcbOutX;
    if (options & (sfReceiveFlow | sfTransmitFlow)) {
        cb.XonChar = 17;
        cb.XoffChar = 19;
    }
    return ApplyControlBlock(cb);
}

int TApdBaseDispatcher::StopSoftwareFlow() {
    CriticalSectionGuard general(GeneralLock);
    ReadDeviceState(ControlBlock);
    ControlBlock.Flags &= ~(dcbOutX | dcbInX);
    return ApplyControlBlock(ControlBlock);
}

int TApdBaseDispatcher::SetFlowChars(char xon, char xoff) {
    CriticalSectionGuard general(GeneralLock);
    ReadDeviceState(ControlBlock);
    ControlBlock.XonChar = xon;
    ControlBlock.XoffChar = xoff;
    return ApplyControlBlock(ControlBlock);
}

int TApdBaseDispatcher::QueryFlow(std::uint32_t& hwOptions, std::uint32_t& swOptions,
                                  char& xoffChar, char& xonChar) {
    CriticalSectionGuard general(GeneralLock);
    const int r = ReadDeviceState(ControlBlock);
    const DWORD flags = ControlBlock.Flags;
    hwOptions = 0;
    if (DtrControlOf(flags) == DTR_CONTROL_HANDSHAKE) hwOptions |= hfUseDTR;
    if (RtsControlOf(flags) == RTS_CONTROL_HANDSHAKE) hwOptions |= hfUseRTS;
    if (flags & dcbOutxDsrFlow) hwOptions |= hfRequireDSR;
    if (flags & dcbOutxCtsFlow) hwOptions |= hfRequireCTS;
    swOptions = 0;
    if (flags & dcbInX) swOptions |= sfReceiveFlow;
    if (flags & dcbOutX) swOptions |= sfTransmitFlow;
    xoffChar = ControlBlock.XoffChar;
    xonChar = ControlBlock.XonChar;
    return r;
}

void TApdBaseDispatcher::SetRs485(bool on) {
    CriticalSectionGuard general(GeneralLock);
    Rs485Mode = on;
    // This platform counts as NT: there is no UART base address to look up. The output
    // thread runs one step above the others while RS-485 is on.
    const int boost = ThreadBoostLevel;
    if (TApdDispatcherThread* out = OutThread) out->SetPriorityLevel(boost + (on ? 1 : 0));
}

void TApdBaseDispatcher::SetThreadBoost(std::uint8_t boost) {
    CriticalSectionGuard general(GeneralLock);
    if (boost == ThreadBoostLevel) return;
    ThreadBoostLevel = boost;
    if (TApdDispatcherThread* t = ComThread) t->SetPriorityLevel(boost);
    if (TApdDispatcherThread* t = DispThread) t->SetPriorityLevel(boost);
    if (TApdDispatcherThread* t = OutThread) t->SetPriorityLevel(boost + (Rs485Mode ? 1 : 0));
}

void TApdBaseDispatcher::SetOptionFlags(std::uint32_t bits) {
    CriticalSectionGuard general(GeneralLock);
    OptionWord |= bits;
}

void TApdBaseDispatcher::ClearOptionFlags(std::uint32_t bits) {
    CriticalSectionGuard general(GeneralLock);
    OptionWord &= ~bits;
}

// ---- Modem status and line errors ---------------------------------------------------

std::uint8_t TApdBaseDispatcher::ReadModemStatus(std::uint8_t mask) {
    CriticalSectionGuard general(GeneralLock);
    DWORD driver = 0;
    if (Device && DeviceHandle >= 0 && !Device->GetModemStatus(driver)) driver = 0;
    // Every read that sees a level move sets its change bit, whoever reads: a pass
    // that looks between a change and the device event reporting it must not take
    // the new level without its change bit.
    const auto levels = static_cast<std::uint8_t>(driver & 0xF0);
    const auto moved = static_cast<std::uint8_t>(((ModemStatus ^ levels) & 0xF0) >> 4);
    if (moved && Flight)
        Flight->Record(TFlightKind::ModemChange, nullptr, 0,
                       static_cast<std::uint32_t>((ModemStatus & 0xF0) << 8 | levels));
    ModemStatus = static_cast<std::uint8_t>(levels | (ModemStatus & 0x0F) | moved);
    if (RingSeen.exchange(false)) ModemStatus |= 0x04;
    const std::uint8_t result = ModemStatus;
    ModemStatus &= mask;
    return result;
}

std::uint8_t TApdBaseDispatcher::ModemLinesNow() {
    CriticalSectionGuard general(GeneralLock);
    DWORD driver = 0;
    if (Device && DeviceHandle >= 0 && !Device->GetModemStatus(driver)) driver = 0;
    return static_cast<std::uint8_t>(driver & 0xF0);
}

void TApdBaseDispatcher::RefreshModemChanges(DWORD events) {
    CriticalSectionGuard general(GeneralLock);
    ReadModemStatus(0xFF);  // level changes set their bits
    // A line that changed and came back between two looks shows no level change;
    // its device event still says it moved.
    if (events & EV_CTS) ModemStatus |= 0x01;
    if (events & EV_DSR) ModemStatus |= 0x02;
    if (events & EV_RLSD) ModemStatus |= 0x08;
}

std::uint32_t TApdBaseDispatcher::ReadDeviceLineErrors() {
    CommStatus status;
    return ReadDeviceErrors(status);
}

std::uint32_t TApdBaseDispatcher::RefreshLineErrors(CommStatus* status) {
    CommStatus st;
    const std::uint32_t errors = CountLineErrors(ReadDeviceErrors(st));
    LineErrors |= errors & 0x1F;
    {
        CriticalSectionGuard output(OutputLock);
        DeviceStatus = st;
    }
    if (status) *status = st;
    return errors;
}

std::uint32_t TApdBaseDispatcher::CountLineErrors(std::uint32_t errors) {
    // Every look at the device's errors comes through here, once per error.
    if ((errors & 0x1F) != 0 && Flight)
        Flight->Record(TFlightKind::LineError, nullptr, 0, errors & 0x1F);
    if (errors & (leRxOverrun | leHwOverrun)) OverrunCount.fetch_add(1, std::memory_order_relaxed);
    if (errors & leParity) ParityCount.fetch_add(1, std::memory_order_relaxed);
    if (errors & leFraming) FramingCount.fetch_add(1, std::memory_order_relaxed);
    if (errors & leBreak) BreakCount.fetch_add(1, std::memory_order_relaxed);
    return errors;
}

TApdBaseDispatcher::TLineErrorCounts TApdBaseDispatcher::LineErrorCounts() const {
    TLineErrorCounts counts;
    counts.Overrun = OverrunCount.load(std::memory_order_relaxed);
    counts.Parity = ParityCount.load(std::memory_order_relaxed);
    counts.Framing = FramingCount.load(std::memory_order_relaxed);
    counts.Break = BreakCount.load(std::memory_order_relaxed);
    return counts;
}

std::uint32_t TApdBaseDispatcher::TakeLineError() {
    CriticalSectionGuard general(GeneralLock);
    // Read and clear in one step: the dispatch thread adds bits without GeneralLock,
    // and a bit added between a separate read and clear would be lost unreported.
    std::uint32_t errors = LineErrors.load();
    std::uint32_t kind;
    do {
        kind = 0;
        if (errors & leRxOverrun)
            kind = 1;
        else if (errors & leHwOverrun)
            kind = 2;
        else if (errors & leParity)
            kind = 3;
        else if (errors & leFraming)
            kind = 4;
        else if (errors & leBreak)
            kind = 9;
        if (kind == 0) return 0;
    } while (!LineErrors.compare_exchange_weak(
        errors, errors & ~(leRxOverrun | leHwOverrun | leParity | leFraming)));
    return kind;
}

void TApdBaseDispatcher::NoteDeviceLost(std::uint32_t error) {
    if (error == 0) error = ERROR_GEN_FAILURE;
    std::uint32_t none = 0;
    if (!LostError.compare_exchange_strong(none, error)) return;
    if (Flight) Flight->Record(TFlightKind::PortEvent, "device lost", 11, error);
    if (LogActive) {
        CriticalSectionGuard general(GeneralLock);
        if (LogActive) AddLogEntry(dtError, dstNone, error, nullptr, 0);
    }
    ComEventReady.Set();
}

bool TApdBaseDispatcher::DrainOutputForClose() {
    // Nothing can leave a device that is gone, or one no output thread writes to.
    if (LostError != 0 || !ThreadsStarted || OutThread.load() == nullptr) return false;
    std::uint32_t pending = OutputCount() + DriverOutputCount();
    if (pending == 0) return true;
    std::uint32_t bits;
    std::uint32_t baud;
    {
        CriticalSectionGuard general(GeneralLock);
        bits = ControlBlock.ByteSize + 2u + (ControlBlock.Parity != NOPARITY ? 1u : 0u) +
               (ControlBlock.StopBits != ONESTOPBIT ? 1u : 0u);
        baud = TranslateBaud(LastBaud);
    }
    if (baud == 0) baud = MinimumBaud;
    // The bytes' time at the line's rate, plus 500 ms.
    const std::uint64_t budget = std::uint64_t{pending} * bits * 1000u / baud + 500u;
    // Output that moves not at all for this long is stopped (XOFF, CTS low): it is
    // not waited for.
    const std::uint32_t stall = std::max<std::uint32_t>(250u, 3u * bits * 1000u / baud);
    const std::uint32_t start = MillisecondClock();
    std::uint32_t lastMove = start;
    while (pending > 0) {
        const std::uint32_t now = MillisecondClock();
        if (now - start >= budget || now - lastMove >= stall || LostError != 0) return false;
        SleepMs(2);
        const std::uint32_t left = OutputCount() + DriverOutputCount();
        if (left < pending) lastMove = MillisecondClock();
        pending = left;
    }
    return true;
}

bool TApdBaseDispatcher::TakeLineBreak() {
    CriticalSectionGuard general(GeneralLock);
    return (LineErrors.fetch_and(~leBreak) & leBreak) != 0;
}

}  // namespace velmora
