// The main window's behaviour, whatever draws it: the port list, the remembered
// port, the open sequence, the line and terminal settings per port, the emulator
// and display modes, the terminal's size, the status, device lost and back, paste
// pacing, capture, trace and dispatch log. Both programs' TFormMain make one over
// their terminal and com port and a view (MainWindowView.h), and call Start from
// their FormCreate.
//
// The open sequence: the port gets its number, its line settings (with nothing
// stored 9600 baud 8N1) and 1024-byte queues, is opened and purged both ways. Every
// failure of it shows one message, "COM%d port already open or doesn't exist!",
// and the status says why.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "comm/AdPort.h"
#include "frontend/CaptureFormat.h"
#include "frontend/CommandLine.h"
#include "frontend/BaudFinder.h"
#include "frontend/FlightRecording.h"
#include "frontend/RuleEngine.h"
#include "frontend/MainWindowView.h"
#include "frontend/PasteSender.h"
#include "frontend/ReceiveView.h"
#include "frontend/Reconnect.h"
#include "frontend/SendingTools.h"
#include "frontend/WindowSettings.h"
#include "platform/DeviceWatch.h"
#include "platform/Timer.h"
#include "terminal/ADTrmEmu.h"
#include "vt100/ADTrmVT100.h"

namespace velmora {

struct TOpenFailure;

// The port number the window works with; 0 means none.
extern std::int32_t SelectedCom;

class TMainWindow : public TMainWindowActions {
  public:
    // How often the lamps and totals are read while the port is open.
    static constexpr int kStatusRefreshMs = 250;
    // How often the packet view looks for new bytes: a row shows at most this long
    // after its gap has passed.
    static constexpr int kPacketTickMs = 20;

    // The emulators and timers it makes belong to form, as components placed on it.
    TMainWindow(TComponent& form, TAdTerminal& terminal, TApdComPort& port, TMainWindowView& view,
                TCommandLine start);
    ~TMainWindow() override;
    TMainWindow(const TMainWindow&) = delete;
    TMainWindow& operator=(const TMainWindow&) = delete;

    // FormCreate: the title, the ports that exist, the remembered port (or the first
    // one; one named on the command line for this run), then the open sequence.
    void Start();
    // With no port at all, Start opens nothing (instead of the open sequence for
    // COM0) and says so in the terminal; the first port that appears is opened.
    // Off unless set (the Windows view sets it).
    void SetWaitForAPort(bool on) { waitForAPort_ = on; }
    // The open sequence for SelectedCom, and the close.
    void OpenPort();
    void ClosePort();

    // ---- the user's actions (MainWindowView.h) ----
    // Closes the port first; text that names no number raises EConvertError with
    // the port closed and the stored number and the selection as they were.
    void PortChosen(const std::string& text) override;
    void ToggleConnection() override;
    void SendBreak() override;
    void ToggleDtr() override;
    void ToggleRts() override;
    void PulseDtr() override;
    void ViewToBottom() override;
    void ClearScreen() override;
    void ClearScrollback() override;
    // Stored, and applied to the open port at once through the com port's setters.
    // A setting the device refuses is told on the status bar; the port stays open
    // with what it took. (Without store, for this run only.)
    void ApplyPortSettings(const TPortSettings& settings) override {
        ApplyPortSettings(settings, true);
    }
    void ApplyPortSettings(const TPortSettings& settings, bool store);
    void ApplyWindowSettings(const TWindowSettings& settings) override {
        ApplyWindowSettings(settings, true);
    }
    void ApplyWindowSettings(const TWindowSettings& settings, bool store);
    void SetEmulation(TEmulation emulation) override;
    void SetLocalEcho(bool on) override;
    void SetPaintNow(bool on) override;
    void SetTimestamps(bool on) override;
    void SetHexView(bool on) override;
    void SetMarkDirections(bool on) override;
    // The colour the local echo is shown in while sent and received are told apart.
    static constexpr TColor kEchoColor = 0xFFC040;  // a light blue
    void SetPacketView(bool on) override;
    void CopyPacketRows(TPacketCopy as) override;
    void EditRules() override;
    void HintClicked() override;
    void HintDismissed() override;
    // The current port's rules (as stored), and setting them (stored, and at work).
    std::vector<TRule> Rules() const { return rules_->Rules(); }
    void SetRules(const std::string& text);
    TRuleEngine& RuleEngine() { return *rules_; }
    TBaudFinder* BaudFinder() { return baudFinder_.get(); }
    TPacketRows& PacketRows() { return packets_; }
    void SetAutoReconnect(bool on) override;
    void StartCapture(const std::string& file, bool append) override;
    void StopCapture() override;
    void SetCaptureOptions(const TCaptureOptions& options) override;
    void ProfileChosen(const std::string& name) override;
    void SaveProfile(const std::string& name) override;
    // The profile whose port is open (named, chosen or from --profile); empty for none.
    const std::string& ActiveProfile() const { return activeProfile_; }
    TCaptureOptions CaptureOptions() const override { return captureOptions_; }
    // Writes the scrollback's and the screen's text to path (as the terminal's
    // SaveText); without timestamps, the timestamp view's stamps are left out.
    // Empty, or why nothing (or not all) was saved.
    std::string SaveScrollback(const std::string& path, bool withTimestamps) const;
    TCaptureFormat& CaptureFormat() { return *captureFormat_; }
    void SetTrace(bool on, const std::string& file) override;
    void SetDispatchLog(bool on, const std::string& file) override;
    void SaveFlightRecording() override;
    TFlightRecordings& FlightRecordings() { return *flight_; }
    void Paste(const std::string& text) override;
    void FailureDetailsClicked() override;
    void TerminalAreaResized() override;
    TPortSettings PortSettings() const override { return settings_; }
    TWindowSettings WindowSettings() const override { return window_; }

    // How long PulseDtr holds DTR off (100 ms unless set).
    static constexpr int kDtrPulseMs = 100;
    int DtrPulseMs() const { return dtrPulseMs_; }
    void SetDtrPulseMs(int ms) { dtrPulseMs_ = ms > 0 ? ms : kDtrPulseMs; }
    bool PulsingDtr() const { return pulseOn_ != nullptr; }

    // ---- state, as the view is shown it ----
    const TStatusModel& Status() const { return status_; }
    TActionModel Actions() const;
    const std::vector<TPortEntry>& Ports() const { return ports_; }
    // The settings the open sequence gives port n (stored, with the command line's
    // laid over them for the port it named).
    TPortSettings LineSettingsFor(int comNumber);
    bool Capturing() const;
    // A passing message over the status bar (cleared by the next one).
    void ShowMessage(const std::string& text);
    // A warning or failure that stays on the status bar.
    void Note(const std::string& text);
    // Reads the port now: state, lamps, totals (the status timer does it while open).
    void RefreshStatus();
    bool StatusTimerRunning() const { return statusTimer_.Enabled(); }
    // The reconnecting state, as whoever waits for a lost device sets it.
    void SetReconnecting(bool reconnecting);
    // Lists the ports again, keeping the selection.
    void RefreshPorts();
    int PortRefreshes() const { return portRefreshes_; }
    // Fits the terminal's rows and columns to its view (or keeps 80 x 24).
    void FitTerminal();

    TPortReconnector& Reconnector() { return *reconnector_; }
    TPasteSender& Paster() { return *paster_; }
    // The send bar, macros, line pulses and file transfer of the selected port.
    TSendingTools& Sending() { return *sending_; }
    // The transfer settings changed (the ZMODEM start watch follows them).
    void ApplyTransferSettings(const TTransferSettings& settings);
    TReceiveView& ReceiveView() { return *receive_; }
    TAdTerminal& Terminal() { return terminal_; }
    TApdComPort& Port() { return port_; }

  private:
    void ListPorts();
    void ShowSelectedPort();
    // reopened: the device came back after a loss.
    void PortOpened(bool reopened = false);
    void ApplyCaptureStage();
    void ShowProfiles();
    // Stores a port's changed settings: into the active profile, or the COM number's.
    void StoreSettings(const TPortSettings& settings);
    // A capture under an automatic name, when the options ask for one at this open.
    void StartAutoCapture(bool reopened);
    void PortOpenFailed();
    void PortClosed();
    void ShowOpenFailure(int comNumber, const std::string& why);
    void ClearOpenFailure();
    void ApplyEmulation();
    void InstallIntakeStage();
    void ShowHostTitle(const std::string& title);
    void ApplyTerminalOptions();
    void ShowPortState();
    void ShowActions();
    void ShowStatus();
    void OnTerminalKey(char& key);
    void ShowNewOutputMarker();
    bool ReopenAfterLoss();
    // A port that connects in the background (a remote port) told its outcome.
    void Connected();
    void ConnectFailed(const std::exception_ptr& failure);
    void ShowFailedOpen(const std::string& why);
    bool SharedFileConfirmed(const std::string& file, const std::string& title);

    TComponent& form_;
    TAdTerminal& terminal_;
    TApdComPort& port_;
    TMainWindowView& view_;
    TCommandLine start_;
    bool startCaptureDone_ = false;
    // Who waits for the port that is connecting: the open sequence, or the
    // reconnector (whose reopen puts the cursor back where it was).
    enum class TConnectFor : std::uint8_t { None, Open, Reopen };
    TConnectFor connectFor_ = TConnectFor::None;
    int reopenRow_ = 0;
    int reopenCol_ = 0;
    TWindowSettings window_;
    TPortSettings settings_;
    int settingsFor_ = -1;  // whose settings settings_ holds
    std::vector<TPortEntry> ports_;
    int portRefreshes_ = 0;
    std::shared_ptr<TReceiveView> receive_;
    TAdVT100Emulator* vt100Emulator_ = nullptr;  // owned by the form
    TStatusModel status_;
    std::unique_ptr<TOpenFailure> failure_;
    int failedCom_ = 0;
    TTimer statusTimer_;
    TTimer pulseTimer_;
    TApdBaseDispatcher* pulseOn_ = nullptr;  // the dispatcher whose DTR is off, not owned
    int dtrPulseMs_ = kDtrPulseMs;
    TTimer portListTimer_;
    TCaptureOptions captureOptions_;
    std::shared_ptr<TCaptureFormat> captureFormat_;
    std::string activeProfile_;
    std::unique_ptr<TRunPortLink> profileLink_;  // a COM number for a profile's path
    TTimer captureNoteTimer_;
    std::string captureStopped_;
    std::unique_ptr<TDeviceWatch> portWatch_;
    std::unique_ptr<TPortReconnector> reconnector_;
    std::unique_ptr<TPasteSender> paster_;
    std::unique_ptr<TSendingTools> sending_;
    // Fed by every open of the port; outlives them, so a recording may span a loss.
    std::unique_ptr<TFlightRecordings> flight_;
    bool packetView_ = false;
    TPacketRows packets_;
    std::uint64_t packetsSeen_ = 0;  // the recorder's last entry the packet view took
    TTimer packetTimer_;
    void ShowPackets();
    // Rules: matched on the port's threads, acted on here when the engine posts.
    std::shared_ptr<TRuleEngine> rules_;
    HWND rulesWindow_ = 0;
    int rulesFor_ = 0;  // whose rules the engine holds
    TTimer ruleTimer_;  // once a second: silence rules and the hints
    std::vector<std::unique_ptr<TTimer>> ruleDelays_;
    std::vector<std::uint64_t> heldBackTold_;
    std::unique_ptr<TBaudFinder> baudFinder_;
    enum class THint : std::uint8_t { None, Vt100, Speed };
    THint hint_ = THint::None;
    std::int32_t foundBaud_ = 0;  // the speed finder's offer, until taken or dismissed
    std::int64_t silenceFrom_ = 0;
    std::uint64_t hintBytesFrom_ = 0;
    std::uint64_t hintSequencesFrom_ = 0;
    std::uint64_t hintUnprintableFrom_ = 0;
    std::uint64_t hintErrorsFrom_ = 0;
    void MakeRules();
    void LoadRules();
    void ActOnRules();
    void RuleTick();
    void Act(const TRule& rule, const TRuleEngine::THit& hit);
    void Pulse(bool dtr, int ms);
    void ShowHint(THint hint);
    bool fitting_ = false;
    bool waitForAPort_ = false;
};

}  // namespace velmora
