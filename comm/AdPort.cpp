// The com port's life: construction, opening, closing, destruction, Assign and Loaded.
#include "comm/AdPort.h"

#include <exception>

#include "comm/AdExcept.h"
#include "comm/AdSelCom.h"
#include "comm/AwWin32.h"
#include "platform/Application.h"
#include "platform/Messages.h"
#include "platform/SerialDevice.h"
#include "platform/SystemError.h"

namespace velmora {

TApdCustomComPort::TApdCustomComPort(TComponent* owner) : TApdBaseComponent(owner) {}

TApdCustomComPort::~TApdCustomComPort() {
    Destroying();
    if (state_ == cpsConnecting) CancelConnect();
    if (state_ == cpsOpen) {
        // A destructor cannot raise; a failure to write out the trace or log is shown
        // like any other uncaught failure, and the close goes on regardless.
        try {
            CloseDevice();
        } catch (const std::exception& e) {
            Application().HandleException(e);
        }
    }
    // Still closing: a close was deferred (requested inside a notification) and its
    // message has not come back yet. Nothing may be left behind.
    if (state_ == cpsClosing) FinishPendingClose();
    portUsers_.clear();
    TApdBaseDispatcher::FreeTriggerSnapshot(savedTriggers_);
}

// ---- Users ------------------------------------------------------------------------

std::size_t TApdCustomComPort::RegisterUser(HWND window) {
    portUsers_.push_back(window);
    return portUsers_.size() - 1;
}

void TApdCustomComPort::DeregisterUser(HWND window) {
    if (IsDestroying()) return;
    for (std::size_t i = portUsers_.size(); i-- > 0;)
        if (portUsers_[i] == window) portUsers_.erase(portUsers_.begin() + static_cast<long>(i));
}

void TApdCustomComPort::NotifyUsers(UINT msg) {
    // Last registered first. A user may deregister while it is told, so the index is
    // checked again before every send.
    for (std::size_t i = portUsers_.size(); i-- > 0;)
        if (i < portUsers_.size()) SendMessage(portUsers_[i], msg, 0, 0);
}

void TApdCustomComPort::NotifyOpened() {
    NotifyUsers(WM_PORTOPEN);
    if (onPortOpen_) onPortOpen_(this);
}

void TApdCustomComPort::NotifyClosing() {
    NotifyUsers(WM_PORTCLOSING);
}

void TApdCustomComPort::NotifyClosed() {
    NotifyUsers(WM_PORTCLOSE);
    if (onPortClose_) onPortClose_(this);
}

// ---- The dispatcher -----------------------------------------------------------------

TApdBaseDispatcher* TApdCustomComPort::ActiveDispatcher() {
    // A dispatcher whose device is still connecting has nothing to offer yet.
    if (state_ == cpsConnecting) return nullptr;
    if (!dispatcher_ && !IsDesigning() && !IsLoading() && state_ != cpsOpen && autoOpen_)
        SetOpen(true);
    return dispatcher_.get();
}

TApdBaseDispatcher* TApdCustomComPort::RequireDispatcher() {
    TApdBaseDispatcher* d = ActiveDispatcher();
    if (!d) throw ECommNotOpen::CreateWithCode(errCommNotOpen);
    return d;
}

std::unique_ptr<TApdBaseDispatcher> TApdCustomComPort::CreateDeviceLayer() {
    if (deviceLayer_ != dlWin32) throw ENullApi::CreateWithCode(errNullApi);
    // Nothing in this system hands over a device opened by a telephony component, so
    // such a layer always starts without a device (a device handle of 0).
    if (tapiMode_ == tmOn) return std::make_unique<TApdTAPI32Dispatcher>(this, nullptr);
    return std::make_unique<TApdWin32Dispatcher>(this);
}

int TApdCustomComPort::InitDevice() {
    std::uint32_t options = 0;
    if (dtr_) options |= poDtrOn;
    if (rts_) options |= poRtsOn;
    if (hwFlowOptions_.Contains(hwfUseDTR)) options |= poDtrAuto;
    if (hwFlowOptions_.Contains(hwfUseRTS)) options |= poRtsAuto;
    const std::string path =
        tapiMode_ == tmOn ? std::string() : "\\\\.\\COM" + std::to_string(comNumber_);
    return dispatcher_->StartPort(path, static_cast<std::uint32_t>(baud_), parity_,
                                  dataBits_ & 0xFF, stopBits_ & 0xFF, inSize_, outSize_, options);
}

void TApdCustomComPort::EnsureComNumber() {
    if (comNumber_ != 0) return;
    if (!promptForPort_) throw ENoPortSelected::CreateWithCode(errNoPortSelected);
    // The form is freed on every way out.
    auto form = std::make_unique<TComSelectForm>(nullptr);
    if (RunModalDialog(*form) != mrOk) throw ENoPortSelected::CreateWithCode(errNoPortSelected);
    SetComNumber(static_cast<std::uint16_t>(form->SelectedComNumber()));
}

// ---- Opening ------------------------------------------------------------------------

namespace {

// The two failures whose cause lies with the device node itself: the user needs the
// path to mend them (a link to the wrong file, a missing group membership), so the
// message names it.
[[noreturn]] void RaiseNamedOpenFailure(int result, int comNumber) {
    std::string where = "COM" + std::to_string(comNumber);
    if (std::string path; ResolveComPath(comNumber, path)) where += " (" + path + ")";
    if (result == -static_cast<int>(ERROR_PRIVILEGE_NOT_HELD)) {
        throw EInOutError("File access denied - no permission to open " + where,
                          static_cast<std::int32_t>(ERROR_ACCESS_DENIED));
    }
    EBadId e = EBadId::CreateWithText("ie_BadId - " + where + " is not a serial device");
    e.ErrorCode = errBadId;
    throw e;
}

// What only a remote port fails with. Their codes lie outside the range the generic
// check turns into EInOutError, so they would all read "Zova exception" with code 0;
// they are named as the system names them instead, with the error number kept.
bool IsRemotePortError(int result) {
    switch (static_cast<std::uint32_t>(-result)) {
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_RESP:
        case ERROR_UNEXP_NET_ERR:
        case ERROR_INVALID_NETNAME:
        case ERROR_CONNECTION_REFUSED:
        case ERROR_HOST_UNREACHABLE:
        case ERROR_TIMEOUT:
            return result < 0;
        default:
            return false;
    }
}

[[noreturn]] void RaiseRemoteOpenFailure(int result) {
    std::string text = FormatSystemMessage(static_cast<std::uint32_t>(-result));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    throw EInOutError(text, -result);
}

}  // namespace

void TApdCustomComPort::SetOpen(bool v) {
    // A close that had to be deferred still reads Open = True until it completes, so
    // Open := True right after Open := False would otherwise be lost: it is the
    // reopen the deferred close carries out. (From inside a notification handler the
    // close cannot complete before the handler returns; there it stays a no-op.)
    if (v && state_ == cpsClosing && handlingNotification_ == 0 && !IsDesigning() && !IsLoading()) {
        reopenPending_ = true;
        return;
    }
    if (v == open_) return;
    if (IsDesigning() || IsLoading()) {
        open_ = v;
        if (v) openAfterLoad_ = true;
        return;
    }
    if (!v) {
        CloseDevice();
        return;
    }
    if (state_ != cpsClosed) {
        reopenPending_ = true;
        return;
    }
    OpenDevice();
}

void TApdCustomComPort::OpenDevice() {
    if (tapiMode_ != tmOn) EnsureComNumber();
    dispatcher_ = CreateDeviceLayer();
    dispatcher_->DeviceName = "COM" + std::to_string(comNumber_);
    dispatcher_->Flight = flightRecorder_;
    if (flightRecorder_) flightRecorder_->Record(TFlightKind::PortEvent, "opened", 6);
    try {
        if (tapiMode_ != tmOn) {
            // The window the outcome of a background open is posted to; an open at
            // once keeps it for the open port.
            MakeComWindow();
            const HWND window = comWindow_;
            const auto where =
                static_cast<LPARAM>(static_cast<std::uint32_t>(dispatcher_->DispatcherIndex) << 16);
            if (dispatcher_->BeginOpenInBackground(
                    "\\\\.\\COM" + std::to_string(comNumber_),
                    [window, where] { PostMessage(window, WM_PORTCONNECTDONE, 0, where); })) {
                state_ = cpsConnecting;
                open_ = true;
                return;
            }
        }
        if (tapiMode_ == tmOn) {
            if (dispatcher_->DeviceHandle == 0)
                throw ENotOpenedByTapi::CreateWithCode(errNotOpenedByTapi);
            std::uint32_t baud, parity, stopBits, dataBits;
            dispatcher_->QueryLine(baud, parity, stopBits, dataBits);
            baud_ = static_cast<std::int32_t>(baud);
            parity_ = static_cast<TParity>(parity);
            stopBits_ = static_cast<std::uint16_t>(stopBits);
            dataBits_ = static_cast<std::uint16_t>(dataBits);
            std::uint32_t hw, sw;
            char xoff, xon;
            dispatcher_->QueryFlow(hw, sw, xoff, xon);
            hwFlowOptions_ = THWFlowOptionSet::FromBits(static_cast<std::uint8_t>(hw & 0x0F));
            swFlowOptions_ = static_cast<TSWFlowOptions>(sw & 3);
            xOnChar_ = xon;
            xOffChar_ = xoff;
        }
        CompleteOpen();
    } catch (...) {
        AbandonOpen();
        throw;
    }
}

void TApdCustomComPort::CompleteOpen() {
    int r = InitDevice();
    if (r == -static_cast<int>(ERROR_ACCESS_DENIED))
        r = errAlreadyOpen;
    else if (r == -static_cast<int>(ERROR_FILE_NOT_FOUND) ||
             r == -static_cast<int>(ERROR_PATH_NOT_FOUND))
        r = errBadId;
    else if (r == -static_cast<int>(ERROR_INVALID_FUNCTION) ||
             r == -static_cast<int>(ERROR_PRIVILEGE_NOT_HELD))
        RaiseNamedOpenFailure(r, comNumber_);
    else if (IsRemotePortError(r))
        RaiseRemoteOpenFailure(r);
    // Opening never runs while loading, so this always raises for a failure.
    if (r < 0) CheckResultCode(nullptr, r);

    state_ = cpsOpen;
    deviceLostFired_ = false;
    UpdateTriggerHandling();

    // Every stored setting goes to the device, in this order, even when it equals
    // what the device already has.
    forceApply_ = true;
    SetTracing(tracing_);
    SetLogging(logging_);
    SetHWFlowOptions(hwFlowOptions_);
    SetSWFlowOptions(swFlowOptions_);
    SetXOnChar(xOnChar_);
    SetXOffChar(xOffChar_);
    SetTriggerLength(triggerLength_);
    SetDTR(dtr_);
    SetRTS(rts_);
    SetUseEventWord(useEventWord_);
    SetRS485Mode(rs485Mode_);
    SetThreadBoost(threadBoost_);
    forceApply_ = false;

    open_ = true;
    ManageComWindow(true);
    // A device lost and told before the window was there to hear it (a remote port
    // whose server ended the stream right after the opening): told now, after the
    // open. A loss told from now on reaches the window itself.
    if (const std::uint32_t lost = dispatcher_->DeviceLost();
        lost != 0 && dispatcher_->DeviceLostReported()) {
        PostMessage(
            comWindow_, WM_TRIGGERDEVICELOST, lost,
            static_cast<LPARAM>(static_cast<std::uint32_t>(dispatcher_->DispatcherIndex) << 16));
    }
    if (restoreTriggers_) {
        // After the avail threshold above, so that the saved threshold wins.
        restoreTriggers_ = false;
        dispatcher_->LoadTriggerLists(savedTriggers_);
    }
    NotifyOpened();
}

void TApdCustomComPort::AbandonOpen() {
    forceApply_ = false;
    open_ = false;
    state_ = cpsClosed;
    // A failure after the window was made (a user's OnPortOpen, say) must not leave
    // the window behind either.
    if (comWindow_ != 0) ManageComWindow(false);
    dispatcher_.reset();
}

void TApdCustomComPort::FinishConnect() {
    if (state_ != cpsConnecting || !dispatcher_) return;
    try {
        CompleteOpen();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        AbandonOpen();
        // Nobody to tell: shown as any failure nobody catches is.
        if (!onOpenFailed_) throw;
        onOpenFailed_(this, failure);
    }
}

void TApdCustomComPort::CancelConnect() {
    // The connect gives up at once; its thread is gone before the dispatcher is, and
    // the outcome it may have posted goes with the window.
    dispatcher_->CancelOpenInBackground();
    AbandonOpen();
}

// ---- Closing ------------------------------------------------------------------------

void TApdCustomComPort::CloseDevice() {
    if (state_ == cpsConnecting) {
        // Never opened: the users were not told of an open, so nothing of a close.
        CancelConnect();
        return;
    }
    if (state_ != cpsOpen) return;
    // Whatever is being recorded goes to its file. A file that cannot be written must
    // not keep the port open: its failure is raised once the close is done.
    std::exception_ptr dumpFailure;
    try {
        SetTracing(tlDump);
    } catch (...) {
        dumpFailure = std::current_exception();
    }
    try {
        SetLogging(tlDump);
    } catch (...) {
        if (!dumpFailure) dumpFailure = std::current_exception();
    }
    state_ = cpsClosing;
    NotifyClosing();
    dispatcher_->SaveTriggerLists(savedTriggers_);
    restoreTriggers_ = true;
    dispatcher_->StopPort();
    if (dispatcher_->InDispatch) {
        // Asked from inside a notification: the dispatch thread is still delivering,
        // so the dispatcher and the window stay until its threads have ended.
        PostMessage(
            comWindow_, WM_PORTCLOSING, 0,
            static_cast<LPARAM>(static_cast<std::uint32_t>(dispatcher_->DispatcherIndex) << 16));
        ProcessOneMessage();
    } else {
        FinishClose();
    }
    NotifyClosed();
    if (dumpFailure) std::rethrow_exception(dumpFailure);
}

void TApdCustomComPort::FinishClose() {
    ManageComWindow(false);
    dispatcher_.reset();
    state_ = cpsClosed;
    open_ = false;
}

void TApdCustomComPort::FinishPendingClose() {
    // The window goes first: a dispatch thread still waiting for it to answer a
    // notification is released, and the deferred-close messages queued for it are
    // dropped. The dispatcher's destruction then waits for its threads while this
    // thread's messages keep flowing.
    FinishClose();
    reopenPending_ = false;
}

void TApdCustomComPort::MakeComWindow() {
    if (comWindow_ != 0) return;
    if (!IsWindowClassRegistered(ComWindowClassName)) RegisterWindowClass(ComWindowClassName);
    comWindow_ = CreateWindow(ComWindowClassName, &ComWindowProc);
}

void TApdCustomComPort::ManageComWindow(bool create) {
    if (create) {
        MakeComWindow();
        dispatcher_->AddWindowHandler(comWindow_);
    } else {
        if (comWindow_ == 0) return;
        if (dispatcher_) dispatcher_->RemoveWindowHandler(comWindow_);
        DestroyWindow(comWindow_);
        comWindow_ = 0;
    }
}

// ---- Loading and copying ------------------------------------------------------------

void TApdCustomComPort::Loaded() {
    TApdBaseComponent::Loaded();
    if (IsDesigning()) return;
    if (openAfterLoad_) open_ = true;
    if (open_) {
        openAfterLoad_ = false;
        try {
            OpenDevice();
        } catch (const std::exception& e) {
            // Loading goes on; the failure is shown.
            open_ = false;
            Application().HandleException(e);
        }
    }
}

void TApdCustomComPort::Assign(const TComponent* source) {
    const auto* src = dynamic_cast<const TApdCustomComPort*>(source);
    if (!src) {
        TApdBaseComponent::Assign(source);
        return;
    }
    portUsers_ = src->portUsers_;
    if (src->state_ == cpsOpen && src->dispatcher_) {
        TApdBaseDispatcher::FreeTriggerSnapshot(savedTriggers_);
        src->dispatcher_->SaveTriggerLists(savedTriggers_);
        restoreTriggers_ = true;
    }
    deviceLayer_ = src->deviceLayer_;
    comNumber_ = src->comNumber_;
    baud_ = src->baud_;
    parity_ = src->parity_;
    dataBits_ = src->dataBits_;
    stopBits_ = src->stopBits_;
    inSize_ = src->inSize_;
    outSize_ = src->outSize_;
    autoOpen_ = src->autoOpen_;
    promptForPort_ = src->promptForPort_;
    rs485Mode_ = src->rs485Mode_;
    threadBoost_ = src->threadBoost_;
    dtr_ = src->dtr_;
    rts_ = src->rts_;
    bufferFull_ = src->bufferFull_;
    bufferResume_ = src->bufferResume_;
    hwFlowOptions_ = src->hwFlowOptions_;
    swFlowOptions_ = src->swFlowOptions_;
    xOnChar_ = src->xOnChar_;
    xOffChar_ = src->xOffChar_;
    tracing_ = src->tracing_;
    traceSize_ = src->traceSize_;
    traceName_ = src->traceName_;
    traceHex_ = src->traceHex_;
    traceAllHex_ = src->traceAllHex_;
    logging_ = src->logging_;
    logSize_ = src->logSize_;
    logName_ = src->logName_;
    logHex_ = src->logHex_;
    logAllHex_ = src->logAllHex_;
    triggerLength_ = src->triggerLength_;
    tapiMode_ = src->tapiMode_;
    open_ = false;
    SetOnTrigger(src->onTrigger_);
    SetOnTriggerAvail(src->onTriggerAvail_);
    SetOnTriggerData(src->onTriggerData_);
    SetOnTriggerStatus(src->onTriggerStatus_);
    SetOnTriggerTimer(src->onTriggerTimer_);
    onPortOpen_ = src->onPortOpen_;
    onPortClose_ = src->onPortClose_;
}

// ---- Port number ----------------------------------------------------------------------

void TApdCustomComPort::SetComNumber(std::uint16_t v) {
    if (v == comNumber_) return;
    if (state_ == cpsConnecting) {
        // Connecting to the old number: connect to the new one instead.
        CancelConnect();
        comNumber_ = v;
        SetOpen(true);
        return;
    }
    if (state_ != cpsOpen) {
        comNumber_ = v;
        return;
    }
    // Reopen on the new port with the same triggers and the same recorders running.
    dispatcher_->SaveTriggerLists(savedTriggers_);
    const TTraceLogState tracing = tracing_;
    const TTraceLogState logging = logging_;
    SetOpen(false);
    comNumber_ = v;
    SetTracing(tracing);
    SetLogging(logging);
    SetOpen(true);
    if (TApdBaseDispatcher* d = ActiveDispatcher()) d->LoadTriggerLists(savedTriggers_);
}

void TApdCustomComPort::SetDeviceLayer(TDeviceLayer v) {
    if (v == deviceLayer_ || state_ != cpsClosed || !availableLayers_.Contains(v)) return;
    deviceLayer_ = v;
    DeviceLayerChanged();
}

// ---- Data -------------------------------------------------------------------------------

// A port still connecting has received nothing and queued nothing: purges and yields
// have nothing to do there.
void TApdCustomComPort::PurgeInput() {
    if (state_ == cpsClosing || state_ == cpsConnecting) return;
    CheckResultCode(this, RequireDispatcher()->DiscardInput());
}

void TApdCustomComPort::PurgeOutput() {
    if (state_ == cpsClosing || state_ == cpsConnecting) return;
    CheckResultCode(this, RequireDispatcher()->DiscardOutput());
}

void TApdCustomComPort::WaitOutClosing() {
    if (state_ == cpsConnecting) {
        // The connect's outcome comes as a message: it is waited for (bounded), and
        // the bytes go out once the port is open. Not from inside a notification,
        // whose handler must return first.
        if (handlingNotification_ == 0)
            PumpMessagesUntil([this] { return state_ != cpsConnecting; }, ReopenWaitMs);
        if (state_ != cpsOpen) throw ECommNotOpen::CreateWithCode(errCommNotOpen);
        return;
    }
    if (state_ != cpsClosing) return;
    // "Open := False; Open := True" whose close had to be deferred: the reopen
    // follows as soon as the dispatcher's threads have ended. Not from inside a
    // notification, though: the dispatch thread waits for that to return first.
    if (reopenPending_ && handlingNotification_ == 0)
        PumpMessagesUntil([this] { return state_ != cpsClosing; }, ReopenWaitMs);
    if (state_ != cpsOpen) throw ECommNotOpen::CreateWithCode(errCommNotOpen);
}

void TApdCustomComPort::CheckSendResult(int r) {
    // A device that went away is named as the system names it (its code lies outside
    // the range the generic check turns into EInOutError).
    if (r < 0 && dispatcher_ && r == -static_cast<int>(dispatcher_->DeviceLost()))
        throw EInOutError(FormatSystemMessage(static_cast<std::uint32_t>(-r)), -r);
    CheckResultCode(this, r);
}

void TApdCustomComPort::SendChar(char c) {
    // Bytes written while the port is closing never vanish: they go to the reopened
    // port, or the write raises.
    WaitOutClosing();
    CheckSendResult(RequireDispatcher()->SendByte(static_cast<std::uint8_t>(c)));
}

void TApdCustomComPort::SendString(const std::string& s) {
    WaitOutClosing();
    CheckSendResult(RequireDispatcher()->SendBytes(s.data(), static_cast<std::uint32_t>(s.size())));
}

void TApdCustomComPort::YieldDevice() {
    if (state_ == cpsClosing || state_ == cpsConnecting) return;
    CheckResultCode(this, RequireDispatcher()->YieldTime());
}

std::uint16_t TApdCustomComPort::LineErrorNow() {
    if (state_ != cpsOpen) return 0;
    return static_cast<std::uint16_t>(
        CheckResultCode(this, static_cast<std::int32_t>(dispatcher_->TakeLineError())));
}

bool TApdCustomComPort::LineBreakNow() {
    if (state_ != cpsOpen) return false;
    return dispatcher_->TakeLineBreak();
}

void TApdCustomComPort::FireWaitChar(char c) {
    if (onWaitCharEvent_) onWaitCharEvent_(this, c);
}

}  // namespace velmora
