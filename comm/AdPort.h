// The com port component: the non-visual component through which everything else
// uses a serial port.
//
// TApdCustomComPort holds the port number and every line, buffer, flow-control,
// tracing and logging setting as a property. Opening creates a dispatcher
// (TApdWin32Dispatcher) and hands it all settings in a fixed order; while the port is
// open a property change goes straight to the dispatcher and a negative result
// becomes an exception (CheckResultCode). Closing writes out a running trace and log,
// tells the user windows, stops the dispatcher and frees it. TApdComPort only
// publishes the properties.
//
// ---- Threading contract ---------------------------------------------------------
// The component lives on one thread (the GUI thread) and every call belongs to it.
// While the port is open or closing it owns a hidden window of class "awComWindow",
// created on that thread, which the dispatcher's dispatch thread reaches with a
// blocking send (3000 ms) for every notification. The window procedure holds
// TableLock for its whole handling, the component's trigger events included, so no
// dispatcher can be created or freed meanwhile. A thread that waits for a trigger
// event must keep its messages flowing (PumpMessagesUntil), or the dispatch thread
// waits out its send time-out.
//
// ---- Closing from inside a notification -----------------------------------------
// A close requested while the dispatcher is delivering a notification (InDispatch)
// cannot free the dispatcher under the dispatch thread. The users are told at once
// (WM_PORTCLOSING, WM_PORTCLOSE, OnPortClose), the state stays cpsClosing and the rest
// of the close is finished by the deferred-close message 0x7E0A, posted to the hidden
// window until the dispatcher's threads have ended. Destroying the component in that
// state finishes the close at once: the window goes first (which releases a dispatch
// thread still waiting on it), then the dispatcher, whose destruction waits for its
// threads while keeping this thread's messages flowing.
//
// ---- Remote ports open in the background ----------------------------------------
// A port whose device is a remote address connects and negotiates for up to the
// remote time-out, which the owner thread must not wait out. Open := True then returns
// at once with the state cpsConnecting (Open reads True; ActiveDispatcher is none; the
// settings are stored and all go to the device when it opens); the dispatcher's
// background open posts WM_PORTCONNECTDONE to the hidden window when it has ended.
// Success opens the port as a local open does (users told, OnPortOpen); failure closes
// it and hands OnOpenFailed the exception a local open would have raised. Open :=
// False (or destruction) meanwhile cancels the connect and waits for its thread, which
// gives up at once. A write meanwhile waits (handling messages) for the outcome, as it
// does for a reopen after a deferred close.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "comm/AwUser.h"
#include "comm/OoMisc.h"
#include "platform/Types.h"

namespace velmora {

// User notifications, sent (not posted) to every registered user window, wParam 0,
// lParam 0. WM_PORTCLOSING is also the component's own deferred-close message.
constexpr UINT WM_PORTOPEN = 0x7E08;
constexpr UINT WM_PORTCLOSE = 0x7E09;
constexpr UINT WM_PORTCLOSING = 0x7E0A;
// Posted to the hidden window by a background open that has ended (lParam as for the
// dispatcher's notifications). Internal: no trigger event fires for it.
constexpr UINT WM_PORTCONNECTDONE = 0x7E0B;

// Class name of the hidden notification window.
inline constexpr const char* ComWindowClassName = "awComWindow";

enum TComPortState : std::uint8_t { cpsClosed, cpsClosing, cpsOpen, cpsConnecting };
enum TDeviceLayer : std::uint8_t { dlWin32, dlWinsock };
enum TParity : std::uint8_t { pNone, pOdd, pEven, pMark, pSpace };
enum THWFlowOption : std::uint8_t { hwfUseDTR, hwfUseRTS, hwfRequireDSR, hwfRequireCTS };
enum TSWFlowOptions : std::uint8_t { swfNone, swfReceive, swfTransmit, swfBoth };
enum TTapiMode : std::uint8_t { tmNone, tmAuto, tmOn, tmOff };

// A small set of enumeration values (at most 8), one bit per value.
template <class E>
class TSmallSet {
  public:
    constexpr TSmallSet() = default;
    constexpr TSmallSet(std::initializer_list<E> values) {
        for (E v : values) bits_ |= Bit(v);
    }
    static constexpr TSmallSet FromBits(std::uint8_t bits) {
        TSmallSet s;
        s.bits_ = bits;
        return s;
    }
    constexpr bool Contains(E v) const { return (bits_ & Bit(v)) != 0; }
    constexpr TSmallSet With(E v) const { return FromBits(bits_ | Bit(v)); }
    constexpr TSmallSet Without(E v) const { return FromBits(bits_ & ~Bit(v)); }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr std::uint8_t Bits() const { return bits_; }
    friend constexpr bool operator==(TSmallSet, TSmallSet) = default;

  private:
    static constexpr std::uint8_t Bit(E v) { return static_cast<std::uint8_t>(1u << v); }
    std::uint8_t bits_ = 0;
};

// hwfUseDTR is bit 0 ... hwfRequireCTS bit 3: the bits are the dispatcher's option
// values (1, 2, 4, 8).
using THWFlowOptionSet = TSmallSet<THWFlowOption>;
using TDeviceLayers = TSmallSet<TDeviceLayer>;

// Event types. CP / Sender is the component.
using TTriggerEvent = std::function<void(TComponent* CP, std::uint16_t Msg,
                                         std::uint16_t TriggerHandle, std::uint16_t Data)>;
using TTriggerAvailEvent = std::function<void(TComponent* CP, std::uint16_t Count)>;
using TTriggerHandleEvent = std::function<void(TComponent* CP, std::uint16_t TriggerHandle)>;
using TTriggerLineErrorEvent =
    std::function<void(TComponent* CP, std::uint16_t Error, bool LineBreak)>;
using TNotifyEvent = std::function<void(TComponent* Sender)>;
using TWaitCharEvent = std::function<void(TComponent* CP, char C)>;
// The device went away while the port was open (adapter unplugged, far end of a
// pseudo-terminal closed, remote connection lost). ErrorCode is the system error
// number, ERROR_DEVICE_NOT_CONNECTED (1167) for a hang-up, ERROR_UNEXP_NET_ERR (59)
// for a remote port's server that broke the protocol. Fired once every byte received
// before the loss has been announced.
using TDeviceLostEvent = std::function<void(TComponent* CP, std::uint32_t ErrorCode)>;
// An open that went on in the background (a remote port) failed: Failure is what the
// open would have raised. Fired on the component's thread once the port is closed
// again, so the handler may open it once more.
using TOpenFailedEvent = std::function<void(TComponent* CP, std::exception_ptr Failure)>;

// The window procedure of class "awComWindow" (GUI thread).
LRESULT ComWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A write while the port is still closing waits at most this long for a pending
// reopen (ms).
constexpr DWORD ReopenWaitMs = 5000;

// Limits of the recorders' sizes.
constexpr std::uint32_t MaxTraceSize = 4000000;
constexpr std::uint32_t MaxLogSize = 16000000;

class TApdCustomComPort : public TApdBaseComponent {
  public:
    explicit TApdCustomComPort(TComponent* owner = nullptr);
    ~TApdCustomComPort() override;

    void Assign(const TComponent* source) override;
    void Loaded() override;

    // -- Users --
    // Appends a user record for window and returns its index; duplicates allowed.
    std::size_t RegisterUser(HWND window);
    // Removes every record of window (nothing while the component is being destroyed).
    void DeregisterUser(HWND window);
    const std::vector<HWND>& PortUsers() const { return portUsers_; }

    // -- The dispatcher --
    // The dispatcher; with none, not loading or designing, not open and AutoOpen
    // set, reading it opens the port first. May still be none afterwards.
    TApdBaseDispatcher* ActiveDispatcher();
    // ActiveDispatcher, or raises ECommNotOpen.
    TApdBaseDispatcher* RequireDispatcher();

    // -- Data and line --
    void PurgeInput();
    void PurgeOutput();
    void SendChar(char c);
    void SendString(const std::string& s);
    std::uint16_t LineErrorNow();
    bool LineBreakNow();
    virtual void YieldDevice();
    virtual void FireWaitChar(char c);

    // -- State --
    TComPortState State() const { return state_; }
    bool ForceApply() const { return forceApply_; }
    bool ReopenPending() const { return reopenPending_; }
    bool OpenAfterLoad() const { return openAfterLoad_; }
    bool RestoreTriggers() const { return restoreTriggers_; }
    HWND ComWindow() const { return comWindow_; }
    TDeviceLayers AvailableLayers() const { return availableLayers_; }
    TComponent* PrimaryTerminal() const { return primaryTerminal_; }
    void SetPrimaryTerminal(TComponent* terminal) { primaryTerminal_ = terminal; }
    std::uint16_t TapiHandle() const { return tapiHandle_; }
    void SetTapiHandle(std::uint16_t handle) { tapiHandle_ = handle; }

    // -- Properties --
    TDeviceLayer DeviceLayer() const { return deviceLayer_; }
    void SetDeviceLayer(TDeviceLayer v);
    std::uint16_t ComNumber() const { return comNumber_; }
    void SetComNumber(std::uint16_t v);
    std::int32_t Baud() const { return baud_; }
    void SetBaud(std::int32_t v);
    bool PromptForPort() const { return promptForPort_; }
    void SetPromptForPort(bool v) { promptForPort_ = v; }
    TParity Parity() const { return parity_; }
    void SetParity(TParity v);
    std::uint16_t DataBits() const { return dataBits_; }
    void SetDataBits(std::uint16_t v);
    std::uint16_t StopBits() const { return stopBits_; }
    void SetStopBits(std::uint16_t v);
    std::uint16_t InSize() const { return inSize_; }
    void SetInSize(std::uint16_t v);
    std::uint16_t OutSize() const { return outSize_; }
    void SetOutSize(std::uint16_t v);
    bool AutoOpen() const { return autoOpen_; }
    void SetAutoOpen(bool v) { autoOpen_ = v; }
    bool Open() const { return open_; }
    void SetOpen(bool v);
    bool DTR() const { return dtr_; }
    void SetDTR(bool v);
    bool RTS() const { return rts_; }
    void SetRTS(bool v);
    THWFlowOptionSet HWFlowOptions() const { return hwFlowOptions_; }
    void SetHWFlowOptions(THWFlowOptionSet v);
    TSWFlowOptions SWFlowOptions() const { return swFlowOptions_; }
    void SetSWFlowOptions(TSWFlowOptions v);
    char XOnChar() const { return xOnChar_; }
    void SetXOnChar(char v);
    char XOffChar() const { return xOffChar_; }
    void SetXOffChar(char v);
    std::uint16_t BufferFull() const { return bufferFull_; }
    void SetBufferFull(std::uint16_t v);
    std::uint16_t BufferResume() const { return bufferResume_; }
    void SetBufferResume(std::uint16_t v);
    TTraceLogState Tracing() const { return tracing_; }
    void SetTracing(TTraceLogState v);
    std::uint32_t TraceSize() const { return traceSize_; }
    void SetTraceSize(std::uint32_t v);
    // The flight recorder the next opens feed (null: none). The recorder outlives
    // the port's opens: a recording may span a device lost and back.
    const std::shared_ptr<TFlightRecorder>& FlightRecorder() const { return flightRecorder_; }
    void SetFlightRecorder(std::shared_ptr<TFlightRecorder> recorder) {
        flightRecorder_ = std::move(recorder);
    }
    const std::string& TraceName() const { return traceName_; }
    void SetTraceName(const std::string& v);
    // The user agreed to write the trace into TraceName although other users may
    // write to that file (see platform/PrivateFile.h); a new name needs its own.
    void SetTraceSharedConfirmed(bool v) { traceSharedConfirmed_ = v; }
    bool TraceHex() const { return traceHex_; }
    void SetTraceHex(bool v) { traceHex_ = v; }
    bool TraceAllHex() const { return traceAllHex_; }
    void SetTraceAllHex(bool v) { traceAllHex_ = v; }
    TTraceLogState Logging() const { return logging_; }
    void SetLogging(TTraceLogState v);
    std::uint32_t LogSize() const { return logSize_; }
    void SetLogSize(std::uint32_t v);
    const std::string& LogName() const { return logName_; }
    void SetLogName(const std::string& v);
    // As SetTraceSharedConfirmed, for the dispatch log's file.
    void SetLogSharedConfirmed(bool v) { logSharedConfirmed_ = v; }
    bool LogHex() const { return logHex_; }
    void SetLogHex(bool v) { logHex_ = v; }
    bool LogAllHex() const { return logAllHex_; }
    void SetLogAllHex(bool v) { logAllHex_ = v; }
    bool UseMSRShadow() const { return useMSRShadow_; }
    virtual void SetUseMSRShadow(bool v);
    bool UseEventWord() const { return useEventWord_; }
    void SetUseEventWord(bool v);
    std::uint16_t CommNotificationLevel() const { return commNotificationLevel_; }
    void SetCommNotificationLevel(std::uint16_t v);
    TTapiMode TapiMode() const { return tapiMode_; }
    void SetTapiMode(TTapiMode v) { tapiMode_ = v; }
    bool RS485Mode() const { return rs485Mode_; }
    void SetRS485Mode(bool v);
    std::uint8_t ThreadBoost() const { return threadBoost_; }
    void SetThreadBoost(std::uint8_t v);
    std::uint16_t TriggerLength() const { return triggerLength_; }
    void SetTriggerLength(std::uint16_t v);

    // -- Events --
    const TTriggerEvent& OnTrigger() const { return onTrigger_; }
    void SetOnTrigger(TTriggerEvent e);
    const TTriggerAvailEvent& OnTriggerAvail() const { return onTriggerAvail_; }
    void SetOnTriggerAvail(TTriggerAvailEvent e);
    const TTriggerHandleEvent& OnTriggerData() const { return onTriggerData_; }
    void SetOnTriggerData(TTriggerHandleEvent e);
    const TTriggerHandleEvent& OnTriggerStatus() const { return onTriggerStatus_; }
    void SetOnTriggerStatus(TTriggerHandleEvent e);
    const TTriggerHandleEvent& OnTriggerTimer() const { return onTriggerTimer_; }
    void SetOnTriggerTimer(TTriggerHandleEvent e);
    const TTriggerLineErrorEvent& OnTriggerLineError() const { return onTriggerLineError_; }
    void SetOnTriggerLineError(TTriggerLineErrorEvent e);
    const TNotifyEvent& OnTriggerModemStatus() const { return onTriggerModemStatus_; }
    void SetOnTriggerModemStatus(TNotifyEvent e);
    const TNotifyEvent& OnTriggerOutbuffFree() const { return onTriggerOutbuffFree_; }
    void SetOnTriggerOutbuffFree(TNotifyEvent e);
    const TNotifyEvent& OnTriggerOutbuffUsed() const { return onTriggerOutbuffUsed_; }
    void SetOnTriggerOutbuffUsed(TNotifyEvent e);
    const TNotifyEvent& OnTriggerOutSent() const { return onTriggerOutSent_; }
    void SetOnTriggerOutSent(TNotifyEvent e);
    const TNotifyEvent& OnPortOpen() const { return onPortOpen_; }
    void SetOnPortOpen(TNotifyEvent e) { onPortOpen_ = std::move(e); }
    const TNotifyEvent& OnPortClose() const { return onPortClose_; }
    void SetOnPortClose(TNotifyEvent e) { onPortClose_ = std::move(e); }
    const TWaitCharEvent& OnWaitCharEvent() const { return onWaitCharEvent_; }
    void SetOnWaitCharEvent(TWaitCharEvent e) { onWaitCharEvent_ = std::move(e); }
    // Called on the component's thread, once per loss, after the dispatcher has
    // stopped reading and writing the device. The port stays open (writes fail with
    // an error) until the handler or the program closes it.
    const TDeviceLostEvent& OnDeviceLost() const { return onDeviceLost_; }
    void SetOnDeviceLost(TDeviceLostEvent e) { onDeviceLost_ = std::move(e); }
    const TOpenFailedEvent& OnOpenFailed() const { return onOpenFailed_; }
    void SetOnOpenFailed(TOpenFailedEvent e) { onOpenFailed_ = std::move(e); }

  protected:
    // -- Virtual operations --
    virtual std::unique_ptr<TApdBaseDispatcher> CreateDeviceLayer();
    virtual void DeviceLayerChanged() {}
    virtual int InitDevice();
    virtual void ManageComWindow(bool create);
    virtual void EnsureComNumber();
    virtual void FireTrigger(std::uint16_t msg, std::uint16_t triggerHandle, std::uint16_t data);
    virtual void FireTriggerAvail(std::uint16_t count);
    virtual void FireTriggerData(std::uint16_t triggerHandle);
    virtual void FireTriggerStatus(std::uint16_t triggerHandle);
    virtual void FireTriggerTimer(std::uint16_t triggerHandle);
    virtual void UpdateTriggerHandling();
    virtual void FireTriggerLineError(std::uint16_t error, bool lineBreak);
    virtual void FireTriggerModemStatus();
    virtual void FireTriggerOutbuffFree();
    virtual void FireTriggerOutbuffUsed();
    virtual void FireTriggerOutSent();
    virtual void CloseDevice();
    virtual void NotifyOpened();
    virtual void NotifyClosed();
    virtual void NotifyClosing();
    virtual void OpenDevice();

    // The hidden window's handling of one notification (TableLock held by the caller).
    void HandleComWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);

  private:
    friend LRESULT ComWindowProc(HWND, UINT, WPARAM, LPARAM);

    void NotifyUsers(UINT msg);
    // A write while a close is still finishing or a connect goes on: waits (handling
    // messages) for a pending reopen or the connect's outcome, then the port must be
    // open, or ECommNotOpen is raised.
    void WaitOutClosing();
    // The open after the device is there (at once, or once a background open ended):
    // raises what a failed open raises; the caller cleans up (AbandonOpen).
    void CompleteOpen();
    // Back to closed after a failed open: no window, no dispatcher.
    void AbandonOpen();
    // WM_PORTCONNECTDONE: the background open ended.
    void FinishConnect();
    // Open := False or destruction while connecting.
    void CancelConnect();
    // The hidden window without its dispatcher registration (none yet while connecting).
    void MakeComWindow();
    void CheckSendResult(int r);
    // Applies the line settings; when the device refuses them, restore() puts the
    // last good value back before the failure is raised.
    template <class Restore>
    void ApplyLine(Restore restore);
    template <class Restore>
    void ApplyFlowChars(Restore restore);
    // Frees the window and the dispatcher and marks the port closed.
    void FinishClose();
    // Completes a close that was deferred, at once (destruction).
    void FinishPendingClose();
    // Runs f with ForceApply set, restoring its previous value afterwards.
    template <class F>
    void WithForceApply(F&& f);
    void ApplyFlowOptionsAgain();

    // The trace and the dispatch log: one set of steps for both (AdPortSettings.cpp).
    struct TRecorder;
    static const TRecorder kTraceRecorder;
    static const TRecorder kDispatchLogRecorder;
    void SetRecorderState(const TRecorder& r, TTraceLogState v);
    void SetRecorderSize(const TRecorder& r, std::uint32_t v);

    bool forceApply_ = false;
    bool deviceLostFired_ = false;  // OnDeviceLost fired for the present open
    int handlingNotification_ = 0;  // depth of the hidden window's handling
    TComPortState state_ = cpsClosed;
    bool reopenPending_ = false;
    bool openAfterLoad_ = false;
    std::vector<HWND> portUsers_;
    bool restoreTriggers_ = false;
    TTriggerSnapshot savedTriggers_;
    HWND comWindow_ = 0;
    TComponent* primaryTerminal_ = nullptr;
    TDeviceLayer deviceLayer_ = dlWin32;
    TDeviceLayers availableLayers_{dlWin32};
    std::unique_ptr<TApdBaseDispatcher> dispatcher_;
    std::uint16_t comNumber_ = 0;
    std::int32_t baud_ = 19200;
    TParity parity_ = pNone;
    std::uint16_t dataBits_ = 8;
    std::uint16_t stopBits_ = 1;
    std::uint16_t inSize_ = 4096;
    std::uint16_t outSize_ = 4096;
    bool open_ = false;
    bool promptForPort_ = true;
    bool autoOpen_ = true;
    std::uint16_t commNotificationLevel_ = 10;
    std::uint16_t tapiHandle_ = 0;
    TTapiMode tapiMode_ = tmAuto;
    bool rs485Mode_ = false;
    std::uint8_t threadBoost_ = 0;
    bool dtr_ = true;
    bool rts_ = true;
    std::uint16_t bufferFull_ = 0;
    std::uint16_t bufferResume_ = 0;
    THWFlowOptionSet hwFlowOptions_{};
    TSWFlowOptions swFlowOptions_ = swfNone;
    char xOnChar_ = 0x11;
    char xOffChar_ = 0x13;
    TTraceLogState tracing_ = tlOff;
    std::uint32_t traceSize_ = 10000;
    std::string traceName_ = "ZOVA.TRC";
    std::shared_ptr<TFlightRecorder> flightRecorder_;
    bool traceSharedConfirmed_ = false;
    bool traceHex_ = true;
    bool traceAllHex_ = false;
    TTraceLogState logging_ = tlOff;
    std::uint32_t logSize_ = 10000;
    std::string logName_ = "ZOVA.LOG";
    bool logSharedConfirmed_ = false;
    bool logHex_ = true;
    bool logAllHex_ = false;
    bool useMSRShadow_ = true;
    bool useEventWord_ = true;
    std::uint16_t triggerLength_ = 1;

    TTriggerEvent onTrigger_;
    TTriggerAvailEvent onTriggerAvail_;
    TTriggerHandleEvent onTriggerData_;
    TTriggerHandleEvent onTriggerStatus_;
    TTriggerHandleEvent onTriggerTimer_;
    TTriggerLineErrorEvent onTriggerLineError_;
    TNotifyEvent onTriggerModemStatus_;
    TNotifyEvent onTriggerOutbuffFree_;
    TNotifyEvent onTriggerOutbuffUsed_;
    TNotifyEvent onTriggerOutSent_;
    TNotifyEvent onPortOpen_;
    TNotifyEvent onPortClose_;
    TWaitCharEvent onWaitCharEvent_;
    TDeviceLostEvent onDeviceLost_;
    TOpenFailedEvent onOpenFailed_;
};

// Publishes the properties; adds no behaviour.
class TApdComPort : public TApdCustomComPort {
  public:
    using TApdCustomComPort::TApdCustomComPort;
};

}  // namespace velmora
