// The com port's property setters: line, queues, modem lines, flow control, RS-485,
// tracing and logging.
#include <algorithm>

#include "comm/AdExcept.h"
#include "comm/AdPort.h"
#include "platform/SystemError.h"

namespace velmora {

template <class F>
void TApdCustomComPort::WithForceApply(F&& f) {
    const bool saved = forceApply_;
    forceApply_ = true;
    try {
        f();
    } catch (...) {
        forceApply_ = saved;
        throw;
    }
    forceApply_ = saved;
}

// ---- Line and queues ----------------------------------------------------------------
// The value is stored before the device is asked; a setting the device rejects is
// taken back, so the property keeps the last value the device accepted.

namespace {

std::uint32_t Ord(TParity p) {
    return static_cast<std::uint32_t>(p);
}

// A value no line can carry (a rate of 0 or below, 9 data bits, a parity or stop
// bit count without a meaning) is refused before anything is stored, open or not:
// stored while closed it would only fail at the next open, and a rate of 0 asks a
// tty to hang up rather than to change speed. Raised as a value the device refuses.
void RefuseImpossible(TApdCustomComPort* port, bool possible) {
    if (!possible) CheckResultCode(port, -static_cast<std::int32_t>(ERROR_INVALID_PARAMETER));
}

}  // namespace

// The device refuses a line setting: the property keeps its last good value, so that
// a refused value does not make every later line change fail the same way.
template <class Restore>
void TApdCustomComPort::ApplyLine(Restore restore) {
    const int r = dispatcher_->ConfigureLine(static_cast<std::uint32_t>(baud_), Ord(parity_),
                                             dataBits_ & 0xFF, stopBits_ & 0xFF);
    if (r < 0) {
        restore();
        CheckResultCode(this, r);
    }
}

template <class Restore>
void TApdCustomComPort::ApplyFlowChars(Restore restore) {
    const int r = dispatcher_->SetFlowChars(xOnChar_, xOffChar_);
    if (r < 0) {
        restore();
        CheckResultCode(this, r);
    }
}

void TApdCustomComPort::SetBaud(std::int32_t v) {
    if (v == baud_) return;
    RefuseImpossible(this, v > 0);
    const std::int32_t previous = baud_;
    baud_ = v;
    if (state_ == cpsOpen) ApplyLine([&] { baud_ = previous; });
}

void TApdCustomComPort::SetParity(TParity v) {
    if (v == parity_) return;
    RefuseImpossible(this, Ord(v) <= Ord(pSpace));
    const TParity previous = parity_;
    parity_ = v;
    if (state_ == cpsOpen) ApplyLine([&] { parity_ = previous; });
}

void TApdCustomComPort::SetDataBits(std::uint16_t v) {
    if (v == dataBits_) return;
    RefuseImpossible(this, v >= 5 && v <= 8);
    const std::uint16_t previous = dataBits_;
    dataBits_ = v;
    if (state_ == cpsOpen) ApplyLine([&] { dataBits_ = previous; });
}

void TApdCustomComPort::SetStopBits(std::uint16_t v) {
    if (v == stopBits_) return;
    RefuseImpossible(this, v == 1 || v == 2);
    const std::uint16_t previous = stopBits_;
    stopBits_ = v;
    if (state_ == cpsOpen) ApplyLine([&] { stopBits_ = previous; });
}

void TApdCustomComPort::SetInSize(std::uint16_t v) {
    if (v == inSize_) return;
    inSize_ = v;
    // The driver keeps its own queues; what it answers changes nothing here.
    if (state_ == cpsOpen) dispatcher_->SetupDeviceQueues(inSize_, outSize_);
    // Flow-control thresholds chosen for a larger buffer (flow control switched on
    // before the size was set, as the window does) would make every open fail: they
    // are chosen again for this size.
    if (bufferFull_ > inSize_ || bufferResume_ > inSize_) {
        bufferFull_ = 0;
        bufferResume_ = 0;
        if (hwFlowOptions_.Bits() != 0 || swFlowOptions_ != swfNone) ApplyFlowOptionsAgain();
    }
}

void TApdCustomComPort::SetOutSize(std::uint16_t v) {
    if (v == outSize_) return;
    outSize_ = v;
    if (state_ == cpsOpen) dispatcher_->SetupDeviceQueues(inSize_, outSize_);
}

// ---- Modem lines ----------------------------------------------------------------------
// Stored only when the device did it: 1 means the line is under hardware flow control
// and nothing changed.

void TApdCustomComPort::SetDTR(bool v) {
    if (v == dtr_ && !forceApply_) return;
    if (state_ == cpsOpen) {
        if (CheckResultCode(this, dispatcher_->SetDtrState(v)) == 0) dtr_ = v;
    } else {
        dtr_ = v;
    }
}

void TApdCustomComPort::SetRTS(bool v) {
    if (v == rts_ && !forceApply_) return;
    if (state_ == cpsOpen) {
        if (CheckResultCode(this, dispatcher_->SetRtsState(v)) == 0) rts_ = v;
    } else {
        rts_ = v;
    }
}

// ---- Flow control ---------------------------------------------------------------------
// Thresholds left at 0 (or above the input size) are chosen when flow control is
// switched on: 90 % / 10 % of InSize for hardware, 75 % / 25 % for software.

void TApdCustomComPort::SetHWFlowOptions(THWFlowOptionSet v) {
    if (v == hwFlowOptions_ && !forceApply_) return;
    const std::uint32_t options = v.Bits();
    if (options != 0) {
        if (bufferFull_ == 0 || bufferFull_ > inSize_)
            bufferFull_ = static_cast<std::uint16_t>(inSize_ * 9u / 10u);
        if (bufferResume_ == 0 || bufferResume_ > bufferFull_)
            bufferResume_ = static_cast<std::uint16_t>(inSize_ / 10u);
    }
    if (state_ == cpsOpen)
        CheckResultCode(this, dispatcher_->SetHardwareFlow(bufferFull_, bufferResume_, options));
    hwFlowOptions_ = v;
    // RTS cannot both gate the flow and key an RS-485 transmitter.
    if (v.Contains(hwfUseRTS) || v.Contains(hwfRequireCTS)) SetRS485Mode(false);
}

void TApdCustomComPort::SetSWFlowOptions(TSWFlowOptions v) {
    if (v == swFlowOptions_ && !forceApply_) return;
    std::uint32_t options = 0;
    switch (v) {
        case swfNone:
            options = 0;
            break;
        case swfTransmit:
            options = sfTransmitFlow;
            break;
        case swfReceive:
            options = sfReceiveFlow;
            break;
        case swfBoth:
            options = sfTransmitFlow | sfReceiveFlow;
            break;
    }
    if (options != 0) {
        if (bufferFull_ == 0 || bufferFull_ > inSize_)
            bufferFull_ = static_cast<std::uint16_t>(inSize_ * 3u / 4u);
        if (bufferResume_ == 0 || bufferResume_ > bufferFull_)
            bufferResume_ = static_cast<std::uint16_t>(inSize_ / 4u);
    }
    if (state_ == cpsOpen)
        CheckResultCode(
            this, options != 0 ? dispatcher_->SetSoftwareFlow(bufferFull_, bufferResume_, options)
                               : dispatcher_->StopSoftwareFlow());
    swFlowOptions_ = v;
}

void TApdCustomComPort::ApplyFlowOptionsAgain() {
    WithForceApply([&] {
        SetHWFlowOptions(hwFlowOptions_);
        SetSWFlowOptions(swFlowOptions_);
    });
}

void TApdCustomComPort::SetBufferFull(std::uint16_t v) {
    if (v == bufferFull_ && !forceApply_) return;
    bufferFull_ = v > inSize_ ? static_cast<std::uint16_t>(inSize_ * 9u / 10u) : v;
    ApplyFlowOptionsAgain();
}

void TApdCustomComPort::SetBufferResume(std::uint16_t v) {
    if (v == bufferResume_ && !forceApply_) return;
    bufferResume_ = v > bufferFull_ ? static_cast<std::uint16_t>(bufferFull_ / 10u) : v;
    ApplyFlowOptionsAgain();
}

void TApdCustomComPort::SetXOnChar(char v) {
    if (v == xOnChar_ && !forceApply_) return;
    const char previous = xOnChar_;
    xOnChar_ = v;
    if (state_ == cpsOpen) ApplyFlowChars([&] { xOnChar_ = previous; });
}

void TApdCustomComPort::SetXOffChar(char v) {
    if (v == xOffChar_ && !forceApply_) return;
    const char previous = xOffChar_;
    xOffChar_ = v;
    if (state_ == cpsOpen) ApplyFlowChars([&] { xOffChar_ = previous; });
}

// ---- RS-485, options, dispatcher tuning -------------------------------------------------

void TApdCustomComPort::SetRS485Mode(bool v) {
    if (v == rs485Mode_ && !forceApply_) return;
    rs485Mode_ = v;
    if (state_ == cpsOpen) dispatcher_->SetRs485(v);
    if (v) {
        // The transmitter is keyed by RTS: RTS may neither gate the flow nor stay up.
        SetHWFlowOptions(hwFlowOptions_.Without(hwfUseRTS).Without(hwfRequireCTS));
        SetRTS(false);
    }
}

void TApdCustomComPort::SetUseMSRShadow(bool /*v*/) {
    // The modem status is always read from the dispatcher's shadow copy.
}

void TApdCustomComPort::SetUseEventWord(bool v) {
    if (v == useEventWord_ && !forceApply_) return;
    useEventWord_ = v;
    if (state_ == cpsOpen) {
        if (v)
            dispatcher_->SetOptionFlags(4);
        else
            dispatcher_->ClearOptionFlags(4);
    }
}

void TApdCustomComPort::SetCommNotificationLevel(std::uint16_t v) {
    if (v == commNotificationLevel_ && !forceApply_) return;
    commNotificationLevel_ = v;
}

void TApdCustomComPort::SetTriggerLength(std::uint16_t v) {
    if (v == triggerLength_ && !forceApply_) return;
    triggerLength_ = v;
    if (state_ == cpsOpen) dispatcher_->SetAvailThreshold(v);
}

void TApdCustomComPort::SetThreadBoost(std::uint8_t v) {
    if (v == threadBoost_ && !forceApply_) return;
    threadBoost_ = v;
    if (state_ == cpsOpen) dispatcher_->SetThreadBoost(v);
}

// ---- Tracing and logging --------------------------------------------------------------
// The trace and the dispatch log go through the same states by the same steps; a
// recorder names one of them: its state and size members and the dispatcher's
// operations that carry each step out. Operations with a result give a result code.

struct TApdCustomComPort::TRecorder {
    TTraceLogState TApdCustomComPort::*State;
    std::uint32_t TApdCustomComPort::*Size;
    std::uint32_t MaxSize;
    int (*Start)(TApdCustomComPort& port);
    int (*Write)(TApdCustomComPort& port, bool append);
    int (*Clear)(TApdCustomComPort& port);
    void (*Stop)(TApdCustomComPort& port);
    void (*Resume)(TApdCustomComPort& port);
    void (*Pause)(TApdCustomComPort& port);
};

const TApdCustomComPort::TRecorder TApdCustomComPort::kTraceRecorder = {
    &TApdCustomComPort::tracing_,
    &TApdCustomComPort::traceSize_,
    MaxTraceSize,
    [](TApdCustomComPort& p) { return p.dispatcher_->StartTrace(p.traceSize_); },
    [](TApdCustomComPort& p, bool append) {
        return p.dispatcher_->WriteTraceFile(p.traceName_, append, p.traceHex_, p.traceAllHex_,
                                             p.traceSharedConfirmed_);
    },
    [](TApdCustomComPort& p) { return p.dispatcher_->ClearTrace(); },
    [](TApdCustomComPort& p) { p.dispatcher_->StopTrace(); },
    [](TApdCustomComPort& p) { p.dispatcher_->ResumeTrace(); },
    [](TApdCustomComPort& p) { p.dispatcher_->PauseTrace(); },
};

const TApdCustomComPort::TRecorder TApdCustomComPort::kDispatchLogRecorder = {
    &TApdCustomComPort::logging_,
    &TApdCustomComPort::logSize_,
    MaxLogSize,
    [](TApdCustomComPort& p) {
        p.dispatcher_->StartDispatchLog(p.logSize_);
        return 0;
    },
    [](TApdCustomComPort& p, bool append) {
        return p.dispatcher_->WriteLogFile(p.logName_, append, p.logHex_, p.logAllHex_,
                                           p.logSharedConfirmed_);
    },
    [](TApdCustomComPort& p) {
        p.dispatcher_->ClearDispatchLog();
        return 0;
    },
    [](TApdCustomComPort& p) { p.dispatcher_->StopDispatchLog(); },
    [](TApdCustomComPort& p) { p.dispatcher_->ResumeDispatchLog(); },
    [](TApdCustomComPort& p) { p.dispatcher_->PauseDispatchLog(); },
};

namespace {

bool Recording(TTraceLogState s) {
    return s == tlOn || s == tlPause;
}

// A file that could not be written is named with the system's reason (a full disk,
// the file-size limit), which the generic result-code texts do not all have.
void CheckFileWrite(const TComponent* port, int r, const std::string& name) {
    if (r >= 0) return;
    const auto code = static_cast<std::uint32_t>(-r);
    const std::string reason = FormatSystemMessage(code);
    if (reason.empty()) CheckResultCode(port, r);
    throw EInOutError("\"" + name + "\": " + reason, static_cast<std::int32_t>(code));
}

}  // namespace

void TApdCustomComPort::SetRecorderState(const TRecorder& r, TTraceLogState v) {
    TTraceLogState& state = this->*r.State;
    if (v == state && !forceApply_) return;
    if (state_ != cpsOpen) {
        // Only "on" or "off" can wait for the next open.
        state = v == tlOn ? tlOn : tlOff;
        return;
    }
    const TTraceLogState p = state;
    switch (v) {
        case tlOff:
            if (Recording(p)) {
                r.Stop(*this);
                state = tlOff;
            }
            break;
        case tlOn:
            if (p == tlPause)
                r.Resume(*this);
            else
                CheckResultCode(this, r.Start(*this));
            state = tlOn;
            break;
        case tlDump:
        case tlAppend:
            // Written out with what it holds, then off.
            if (Recording(p)) {
                r.Resume(*this);
                state = tlOn;
                CheckFileWrite(this, r.Write(*this, v == tlAppend),
                               &r == &kTraceRecorder ? traceName_ : logName_);
                state = tlOff;
            }
            break;
        case tlClear:
            if (Recording(p)) CheckResultCode(this, r.Clear(*this));
            break;
        case tlPause:
            if (p == tlOn) {
                r.Pause(*this);
                state = tlPause;
            }
            break;
    }
}

void TApdCustomComPort::SetRecorderSize(const TRecorder& r, std::uint32_t v) {
    v = std::min(v, r.MaxSize);
    std::uint32_t& size = this->*r.Size;
    if (v == size) return;
    size = v;
    TTraceLogState& state = this->*r.State;
    if (state_ == cpsOpen && Recording(state)) {
        // A running recorder starts again, empty, with the new size; a paused one
        // stays off.
        const TTraceLogState previous = state;
        r.Stop(*this);
        state = tlOff;
        SetRecorderState(r, previous);
    }
}

void TApdCustomComPort::SetTracing(TTraceLogState v) {
    SetRecorderState(kTraceRecorder, v);
}

void TApdCustomComPort::SetTraceSize(std::uint32_t v) {
    SetRecorderSize(kTraceRecorder, v);
}

void TApdCustomComPort::SetTraceName(const std::string& v) {
    if (v.substr(0, 255) != traceName_) traceSharedConfirmed_ = false;
    traceName_ = v.substr(0, 255);
}

void TApdCustomComPort::SetLogging(TTraceLogState v) {
    SetRecorderState(kDispatchLogRecorder, v);
}

void TApdCustomComPort::SetLogSize(std::uint32_t v) {
    SetRecorderSize(kDispatchLogRecorder, v);
}

void TApdCustomComPort::SetLogName(const std::string& v) {
    if (v.substr(0, 255) != logName_) logSharedConfirmed_ = false;
    logName_ = v.substr(0, 255);
}

}  // namespace velmora
