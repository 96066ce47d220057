// The com port's hidden window: dispatcher notifications become the component's
// trigger events, and the deferred close is finished here.
#include <exception>

#include "comm/AdPort.h"
#include "platform/Application.h"
#include "platform/Messages.h"
#include "platform/Sync.h"

namespace velmora {

namespace {

bool IsComWindowMessage(UINT msg) {
    return (msg >= WM_TRIGGERAVAIL && msg <= WM_TRIGGERDEVICELOST) || msg == WM_PORTCLOSING;
}

// A deferred close looks again on a timer whose id carries the dispatcher's index.
constexpr std::uintptr_t kDeferredCloseTimer = 0x7E0A0000;
constexpr UINT kDeferredCloseLookMs = 10;

}  // namespace

LRESULT ComWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER && (wParam & 0xFFFF0000u) == kDeferredCloseTimer) {
        // The deferred-close message again, as if it had been posted.
        KillTimer(hwnd, wParam);
        lParam = static_cast<LPARAM>((wParam & 0xFFFFu) << 16);
        wParam = 0;
        msg = WM_PORTCLOSING;
    }
    if (msg == WM_PORTCONNECTDONE) {
        // The outcome of a background open. Found under TableLock, handled without it:
        // what the users do on being told (a failure shown in a dialog, say) must not
        // hold up every other port's notifications. Only this thread frees a com port.
        TApdCustomComPort* port = nullptr;
        {
            CriticalSectionGuard table(TableLock());
            const std::uint32_t index = HiWord(static_cast<std::uintptr_t>(lParam));
            const auto& slots = DispatcherTable();
            if (index < slots.size() && slots[index] != nullptr)
                port = dynamic_cast<TApdCustomComPort*>(slots[index]->OwnerPort);
            if (port && port->dispatcher_.get() != slots[index]) port = nullptr;
        }
        if (port == nullptr || port->comWindow_ != hwnd) return 0;
        try {
            port->FinishConnect();
        } catch (const std::exception& e) {
            Application().HandleException(e);
        } catch (...) {
        }
        return 0;
    }
    if (!IsComWindowMessage(msg)) return 0;
    // Held for the whole handling, the component's events included: no dispatcher can
    // be created or freed (and no table slot reused) while one of them runs.
    CriticalSectionGuard table(TableLock());
    const std::uint32_t index = HiWord(static_cast<std::uintptr_t>(lParam));
    const auto& slots = DispatcherTable();
    if (index >= slots.size() || slots[index] == nullptr || slots[index]->OwnerPort == nullptr)
        return 0;
    auto* port = dynamic_cast<TApdCustomComPort*>(slots[index]->OwnerPort);
    if (port == nullptr) return 0;
    // A failure never reaches the dispatch thread that sent the notification. The
    // window lives on the component's (GUI) thread, so it is shown there.
    try {
        port->HandleComWindowMessage(msg, wParam, lParam);
    } catch (const std::exception& e) {
        Application().HandleException(e);
    } catch (...) {
        // Not an exception object: there is no text to show.
    }
    return 0;
}

void TApdCustomComPort::HandleComWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    const std::uint16_t wLow = LoWord(wParam);
    const std::uint16_t lLow = LoWord(static_cast<std::uintptr_t>(lParam));
    struct Depth {
        int& n;
        explicit Depth(int& d) : n(d) { ++n; }
        ~Depth() { --n; }
    } depth(handlingNotification_);
    FireTrigger(static_cast<std::uint16_t>(msg), wLow, msg == WM_TRIGGERAVAIL ? wLow : lLow);
    switch (msg) {
        case WM_TRIGGERAVAIL:
            FireTriggerAvail(wLow);
            break;
        case WM_TRIGGERDATA:
            FireTriggerData(wLow);
            break;
        case WM_TRIGGERTIMER:
            FireTriggerTimer(wLow);
            break;
        case WM_TRIGGERSTATUS:
            FireTriggerStatus(wLow);
            switch (StatusKindOf(wLow)) {
                case StatusKindModem:
                    FireTriggerModemStatus();
                    break;
                case StatusKindLine: {
                    // The break first: taking the error clears the error bits but not the
                    // break bit, so a break alone reports error 0 with LineBreak set.
                    const bool lineBreak = LineBreakNow();
                    const std::uint16_t error = LineErrorNow();
                    FireTriggerLineError(error, lineBreak);
                    break;
                }
                case StatusKindOutputFree:
                    FireTriggerOutbuffFree();
                    break;
                case StatusKindOutputUsed:
                    FireTriggerOutbuffUsed();
                    break;
                case StatusKindOutputSent:
                    FireTriggerOutSent();
                    break;
                default:
                    break;
            }
            break;
        case WM_TRIGGERDEVICELOST:
            // Checked against this port's own dispatcher: a notice posted by a
            // dispatcher that has gone since may find its slot taken by another.
            if (state_ == cpsOpen && dispatcher_ && dispatcher_->DeviceLost() != 0 &&
                !deviceLostFired_) {
                deviceLostFired_ = true;
                if (onDeviceLost_) onDeviceLost_(this, dispatcher_->DeviceLost());
            }
            break;
        case WM_PORTCLOSING:
            if (state_ != cpsClosing || !dispatcher_) break;
            if (dispatcher_->ThreadsStarted) {
                // The threads are still ending: look again a little later (a message
                // posted again at once would keep this thread spinning meanwhile).
                SetTimer(
                    comWindow_,
                    kDeferredCloseTimer | (HiWord(static_cast<std::uintptr_t>(lParam)) & 0xFFFFu),
                    kDeferredCloseLookMs);
                break;
            }
            FinishClose();
            if (reopenPending_) {
                // Cleared first, so that a failed reopen is not tried again by a later close.
                reopenPending_ = false;
                OpenDevice();
            }
            break;
        default:
            break;
    }
}

// ---- Trigger events -------------------------------------------------------------------

void TApdCustomComPort::UpdateTriggerHandling() {
    if (state_ != cpsOpen) return;
    const bool any = onTrigger_ || onTriggerAvail_ || onTriggerData_ || onTriggerStatus_ ||
                     onTriggerTimer_ || onTriggerLineError_ || onTriggerModemStatus_ ||
                     onTriggerOutbuffFree_ || onTriggerOutbuffUsed_ || onTriggerOutSent_;
    dispatcher_->UpdateHandlerFlags(any ? 1 : 2);
}

void TApdCustomComPort::SetOnTrigger(TTriggerEvent e) {
    onTrigger_ = std::move(e);
    UpdateTriggerHandling();
}
void TApdCustomComPort::SetOnTriggerAvail(TTriggerAvailEvent e) {
    onTriggerAvail_ = std::move(e);
    UpdateTriggerHandling();
}
void TApdCustomComPort::SetOnTriggerData(TTriggerHandleEvent e) {
    onTriggerData_ = std::move(e);
    UpdateTriggerHandling();
}
void TApdCustomComPort::SetOnTriggerStatus(TTriggerHandleEvent e) {
    onTriggerStatus_ = std::move(e);
    UpdateTriggerHandling();
}
void TApdCustomComPort::SetOnTriggerTimer(TTriggerHandleEvent e) {
    onTriggerTimer_ = std::move(e);
    UpdateTriggerHandling();
}
void TApdCustomComPort::SetOnTriggerLineError(TTriggerLineErrorEvent e) {
    onTriggerLineError_ = std::move(e);
    UpdateTriggerHandling();
}
void TApdCustomComPort::SetOnTriggerModemStatus(TNotifyEvent e) {
    onTriggerModemStatus_ = std::move(e);
    UpdateTriggerHandling();
}
void TApdCustomComPort::SetOnTriggerOutbuffFree(TNotifyEvent e) {
    onTriggerOutbuffFree_ = std::move(e);
    UpdateTriggerHandling();
}
void TApdCustomComPort::SetOnTriggerOutbuffUsed(TNotifyEvent e) {
    onTriggerOutbuffUsed_ = std::move(e);
    UpdateTriggerHandling();
}
void TApdCustomComPort::SetOnTriggerOutSent(TNotifyEvent e) {
    onTriggerOutSent_ = std::move(e);
    UpdateTriggerHandling();
}

void TApdCustomComPort::FireTrigger(std::uint16_t msg, std::uint16_t triggerHandle,
                                    std::uint16_t data) {
    if (onTrigger_) onTrigger_(this, msg, triggerHandle, data);
}
void TApdCustomComPort::FireTriggerAvail(std::uint16_t count) {
    if (onTriggerAvail_) onTriggerAvail_(this, count);
}
void TApdCustomComPort::FireTriggerData(std::uint16_t triggerHandle) {
    if (onTriggerData_) onTriggerData_(this, triggerHandle);
}
void TApdCustomComPort::FireTriggerStatus(std::uint16_t triggerHandle) {
    if (onTriggerStatus_) onTriggerStatus_(this, triggerHandle);
}
void TApdCustomComPort::FireTriggerTimer(std::uint16_t triggerHandle) {
    if (onTriggerTimer_) onTriggerTimer_(this, triggerHandle);
}
void TApdCustomComPort::FireTriggerLineError(std::uint16_t error, bool lineBreak) {
    if (onTriggerLineError_) onTriggerLineError_(this, error, lineBreak);
}
void TApdCustomComPort::FireTriggerModemStatus() {
    if (onTriggerModemStatus_) onTriggerModemStatus_(this);
}
void TApdCustomComPort::FireTriggerOutbuffFree() {
    if (onTriggerOutbuffFree_) onTriggerOutbuffFree_(this);
}
void TApdCustomComPort::FireTriggerOutbuffUsed() {
    if (onTriggerOutbuffUsed_) onTriggerOutbuffUsed_(this);
}
void TApdCustomComPort::FireTriggerOutSent() {
    if (onTriggerOutSent_) onTriggerOutSent_(this);
}

}  // namespace velmora
