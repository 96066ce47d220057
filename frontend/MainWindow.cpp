// The main window's sequences, settings and status (MainWindow.h). What the menu
// items do is in MainWindowActions.cpp.
#include "frontend/MainWindow.h"
#include "platform/Messages.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

#include "comm/AdSelCom.h"
#include "comm/AwUser.h"
#include "frontend/Accelerators.h"
#include "frontend/MainFormPorts.h"
#include "frontend/Profiles.h"
#include "frontend/TerminalNotes.h"
#include "platform/Application.h"
#include "platform/PortInfo.h"

namespace velmora {

std::int32_t SelectedCom = 0;

namespace {

constexpr int kFixedColumns = 80;
constexpr int kFixedRows = 24;
// Below these the buffer refuses to shrink (two of each), and a terminal this
// small is of no use anyway.
constexpr int kMinColumns = 10;
constexpr int kMinRows = 2;
// Devices come and go in bursts (a USB adapter makes several nodes): the list is
// made again once the burst is over, at most once a second.
constexpr int kPortListRefreshMs = 1000;

const char* StateText(TPortState state) {
    switch (state) {
        case TPortState::Open:
            return "open";
        case TPortState::Reconnecting:
            return "reconnecting";
        case TPortState::Connecting:
            return "connecting";
        case TPortState::Closed:
            break;
    }
    return "closed";
}

}  // namespace

TMainWindow::TMainWindow(TComponent& form, TAdTerminal& terminal, TApdComPort& port,
                         TMainWindowView& view, TCommandLine start)
    : form_(form),
      terminal_(terminal),
      port_(port),
      view_(view),
      start_(std::move(start)),
      receive_(std::make_shared<class TReceiveView>()),
      captureOptions_(ReadCaptureOptions()),
      captureFormat_(std::make_shared<TCaptureFormat>()),
      activeProfile_(start_.Profile.value_or(std::string())) {
    TSettingsWarnings warnings;
    window_ = ReadWindowSettings(&warnings);

    // The VT100 belongs to the form, as a component placed on it would; the TTY is
    // the control's own.
    vt100Emulator_ = new TAdVT100Emulator(&form_);
    vt100Emulator_->SetName("VT100Emulator");
    vt100Emulator_->OnTitleChanged = [this](TAdVT100Emulator*, const std::string& title) {
        ShowHostTitle(title);
    };
    terminal_.OnKeyPress = [this](TComponent*, char& key) { OnTerminalKey(key); };
    terminal_.OnNewOutputBelow = [this](TAdCustomTerminal*) { ShowNewOutputMarker(); };
    flight_ = std::make_unique<TFlightRecordings>([this](const std::string& text) { Note(text); });
    port_.SetFlightRecorder(flight_->Recorder());
    MakeRules();
    terminal_.OnAnswersDropped = [this](TComponent*, const std::string& reason) {
        Note("answers to the far end dropped: " + reason);
    };
    terminal_.OnCaptureStopped = [this](TComponent*, const std::string& reason) {
        Note(reason);
        // Told from inside the terminal's data handling: the note follows the bytes
        // being handled, once they are on the screen.
        captureStopped_ = reason;
        captureNoteTimer_.SetEnabled(true);
    };
    captureNoteTimer_.SetEnabled(false);
    packetTimer_.SetEnabled(false);
    packetTimer_.SetInterval(kPacketTickMs);
    packetTimer_.SetOnTimer([this](TComponent*) { ShowPackets(); });
    captureNoteTimer_.SetInterval(1);
    captureNoteTimer_.SetOnTimer([this](TComponent*) {
        captureNoteTimer_.SetEnabled(false);
        ShowTerminalNote(terminal_, "[" + captureStopped_ + "]");
        ShowActions();
    });

    statusTimer_.SetEnabled(false);
    statusTimer_.SetInterval(kStatusRefreshMs);
    statusTimer_.SetOnTimer([this](TComponent*) { RefreshStatus(); });
    pulseTimer_.SetEnabled(false);
    portListTimer_.SetEnabled(false);
    portListTimer_.SetInterval(kPortListRefreshMs);
    portListTimer_.SetOnTimer([this](TComponent*) {
        portListTimer_.SetEnabled(false);
        RefreshPorts();
    });
    portWatch_ = std::make_unique<TDeviceWatch>([this] {
        if (!portListTimer_.Enabled()) portListTimer_.SetEnabled(true);
    });

    TPortReconnector::THooks hooks;
    hooks.ComNumber = [this] { return static_cast<int>(port_.ComNumber()); };
    hooks.PortOpen = [this] { return port_.Open(); };
    hooks.ClosePort = [this] {
        ShowReceivedNow(terminal_);
        ClosePort();
    };
    hooks.ReopenPort = [this] { return ReopenAfterLoss(); };
    hooks.ShowStatus = [this](const std::string& text) { ShowMessage(text); };
    hooks.ShowNote = [this](const std::string& text) { ShowTerminalNote(terminal_, text); };
    hooks.StateChanged = [this] { SetReconnecting(reconnector_->Waiting()); };
    reconnector_ = std::make_unique<TPortReconnector>(std::move(hooks));
    port_.SetOnOpenFailed(
        [this](TComponent*, std::exception_ptr failure) { ConnectFailed(failure); });
    port_.SetOnPortOpen([this, chained = port_.OnPortOpen()](TComponent* sender) {
        if (chained) chained(sender);
        if (connectFor_ != TConnectFor::None) Connected();
    });
    port_.SetOnDeviceLost([this](TComponent*, std::uint32_t error) {
        if (reconnector_) reconnector_->DeviceLost(error);
    });

    paster_ = std::make_unique<TPasteSender>(port_);
    paster_->OnAborted = [this](const std::string& why) { ShowMessage(why); };
    sending_ = std::make_unique<TSendingTools>(terminal_, port_);
    sending_->OnMessage = [this](const std::string& text) { ShowMessage(text); };
    sending_->OnLineChangeEnded = [this] { ShowActions(); };

    if (!warnings.Texts().empty()) status_.Note = warnings.Texts().back();
    ApplyTerminalOptions();
}

TMainWindow::~TMainWindow() {
    terminal_.OnKeyPress = nullptr;
    terminal_.OnNewOutputBelow = nullptr;
    terminal_.OnAnswersDropped = nullptr;
    terminal_.OnCaptureStopped = nullptr;
    port_.SetOnDeviceLost(nullptr);
    port_.SetOnOpenFailed(nullptr);
    port_.SetOnPortOpen(nullptr);
    statusTimer_.SetEnabled(false);
    sending_.reset();
    // Recordings still waiting for their seconds after are written with what there is.
    flight_->FinishAll();
    ruleTimer_.SetEnabled(false);
    if (rulesWindow_) DestroyWindow(rulesWindow_);
}

// ---- the sequences -------------------------------------------------------------------

void TMainWindow::Start() {
    view_.ShowTitle(Application().Title());
    ListPorts();
    // Listed with nothing selected before the stored number is read: a value the
    // store cannot read ends the sequence here, with the list shown.
    view_.ShowPorts(ports_, std::string());
    SelectedCom = ReadStoredComNumber();
    // The fallback is not written back: only a change of selection stores a port.
    if (SelectedCom == 0 && !ports_.empty()) SelectedCom = ports_.front().ComNumber;
    // A port named on the command line is used for this run, not stored.
    if (start_.ComNumber) SelectedCom = *start_.ComNumber;
    ShowSelectedPort();
    // With no port at all there is nothing to open (COM0 would bring up the port
    // selection dialog with nothing in it, then the failure box): a window that
    // waits for a port says so in the terminal, and the first port that appears is
    // opened (RefreshPorts).
    if (SelectedCom == 0 && waitForAPort_) {
        ShowTerminalNote(terminal_,
                         "*** no serial port found; the first one that appears is opened ***");
        return;
    }
    OpenPort();
}

void TMainWindow::PortChosen(const std::string& text) {
    // The port box lists the profiles after the ports.
    if (const auto profile = FindProfile(text); profile && !profile->Implicit) {
        ProfileChosen(profile->Name);
        return;
    }
    activeProfile_.clear();
    ClearOpenFailure();
    ClosePort();
    // Everything after "COM": COM12 gives 12. A remainder that is not a number
    // raises the conversion error, which the caller shows; the port stays closed and
    // the stored number and the selection stay as they were.
    SelectedCom = ComNumberFromText(text);
    WriteStoredComNumber(SelectedCom);
    ShowSelectedPort();
    // Another port: no waiting for the old one, and a clean screen to start on.
    reconnector_->Stop();
    ScrollScreenIntoScrollback(terminal_);
    OpenPort();
}

void TMainWindow::OpenPort() {
    try {
        port_.SetComNumber(static_cast<std::uint16_t>(SelectedCom));
        // The port's own settings; with none stored, 9600 baud 8N1.
        ApplyLineSettings(port_, LineSettingsFor(SelectedCom));
        port_.SetInSize(1024);
        port_.SetOutSize(1024);
        port_.SetOpen(true);
        if (port_.State() == cpsConnecting) {
            // A remote port: the window goes on meanwhile, and the outcome comes as
            // the port's open (Connected) or its failure (ConnectFailed).
            connectFor_ = TConnectFor::Open;
            if (status_.State != TPortState::Reconnecting) status_.State = TPortState::Connecting;
            ShowPortState();
            return;
        }
        port_.PurgeInput();
        port_.PurgeOutput();
        PortOpened();
    } catch (...) {
        std::string why;
        try {
            throw;
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
        }
        ShowFailedOpen(why);
    }
}

void TMainWindow::ShowFailedOpen(const std::string& why) {
    // One message for every cause: missing port, port in use, the selection dialog
    // cancelled, a setting refused, a purge that failed, a remote port that did not
    // connect. The status bar and its Details say which.
    ShowOpenFailure(SelectedCom, why);
    PortOpenFailed();
    view_.ShowError(PortOpenFailedText(SelectedCom));
}

void TMainWindow::Connected() {
    const TConnectFor was = connectFor_;
    connectFor_ = TConnectFor::None;
    try {
        port_.PurgeInput();
        port_.PurgeOutput();
        if (was == TConnectFor::Reopen) {
            terminal_.AttachToPort();
            TAdTerminalBuffer* b = terminal_.ActiveEmulator()->Buffer();
            b->tbSetCursorRow(reopenRow_);
            b->tbSetCursorCol(reopenCol_);
        }
    } catch (const std::exception& e) {
        Note(e.what());
    }
    PortOpened(was == TConnectFor::Reopen);
    if (was == TConnectFor::Reopen) reconnector_->Reopened();
}

void TMainWindow::ConnectFailed(const std::exception_ptr& failure) {
    const TConnectFor was = connectFor_;
    connectFor_ = TConnectFor::None;
    // The reconnector tries again at its next look, without a word meanwhile.
    if (was == TConnectFor::Reopen) {
        ShowPortState();
        return;
    }
    std::string why;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
    }
    ShowFailedOpen(why);
}

void TMainWindow::ClosePort() {
    connectFor_ = TConnectFor::None;
    // A transfer's worker and its channel go before the dispatcher they use.
    sending_->PortClosing();
    try {
        port_.SetOpen(false);
    } catch (...) {
        // Dropped without a word: the port is closed either way, and the open that
        // follows reports any trouble with the device.
    }
    PortClosed();
}

bool TMainWindow::ReopenAfterLoss() {
    try {
        TAdTerminalBuffer* b = terminal_.ActiveEmulator()->Buffer();
        const int row = b->CursorRow();
        const int col = b->CursorCol();
        port_.SetOpen(true);
        if (port_.State() == cpsConnecting) {
            // Looked at again while this goes on: nothing more is started, and the
            // window is not held for the connect.
            connectFor_ = TConnectFor::Reopen;
            reopenRow_ = row;
            reopenCol_ = col;
            return false;
        }
        if (!port_.Open()) return false;
        // The terminal's attach puts its cursor on the top row; after a reconnect
        // the output goes on below what was shown, so the cursor goes back.
        terminal_.AttachToPort();
        b->tbSetCursorRow(row);
        b->tbSetCursorCol(col);
    } catch (...) {
        return false;
    }
    PortOpened(/*reopened=*/true);
    return true;
}

TPortSettings TMainWindow::LineSettingsFor(int comNumber) {
    if (comNumber != settingsFor_) {
        TSettingsWarnings warnings;
        settings_ = ReadPortSettings(comNumber, &warnings);
        if (!warnings.Texts().empty()) Note(warnings.Texts().back());
        // What the command line gives holds for the port it was given for (or the
        // first port opened) during this run, and is never stored.
        if (!start_.Empty() && (!start_.ComNumber || *start_.ComNumber == comNumber) &&
            (start_.ComNumber || settingsFor_ == -1))
            settings_ = start_.Over(settings_);
        settingsFor_ = comNumber;
    }
    return settings_;
}

// Never lets an exception out: the open succeeded, whatever goes wrong here is told
// on the status bar, not as a failed open.
void TMainWindow::PortOpened(bool reopened) {
    // The port's rules, and its hints counting from here.
    LoadRules();
    try {
        ClearOpenFailure();
        status_.State = TPortState::Open;
        sending_->Follow(SelectedCom, settings_.Enter);
        ApplyEmulation();
        ApplyTerminalOptions();
        if (start_.CaptureFile && !startCaptureDone_) {
            startCaptureDone_ = true;
            StartCapture(*start_.CaptureFile, true);
        } else {
            StartAutoCapture(reopened);
        }
        ShowPortState();
    } catch (const std::exception& e) {
        Note(e.what());
    }
}

void TMainWindow::PortOpenFailed() {
    if (status_.State != TPortState::Reconnecting) status_.State = TPortState::Closed;
    Note("COM" + std::to_string(SelectedCom) + ": the port could not be opened");
    ShowPortState();
}

void TMainWindow::PortClosed() {
    if (status_.State != TPortState::Reconnecting) status_.State = TPortState::Closed;
    ShowPortState();
}

void TMainWindow::SetReconnecting(bool reconnecting) {
    status_.State = reconnecting                     ? TPortState::Reconnecting
                    : port_.State() == cpsConnecting ? TPortState::Connecting
                    : port_.Open()                   ? TPortState::Open
                                                     : TPortState::Closed;
    ShowPortState();
}

// ---- the port list and open failures ---------------------------------------------------

void TMainWindow::ListPorts() {
    ports_.clear();
    for (int n = 1; n <= static_cast<int>(MaxComSelectPort); ++n) {
        if (!MainFormPortExists(n)) continue;
        ports_.push_back({n, ComPortName(n), DescribePort(QueryPortInfo(n))});
    }
    for (const TProfile& p : ListProfiles())
        if (!p.Implicit) ports_.push_back({0, p.Name, "profile: " + ProfilePortText(p.Port)});
}

void TMainWindow::RefreshPorts() {
    ++portRefreshes_;
    ListPorts();
    // Started with no port: the first one that appears is used.
    if (waitForAPort_ && SelectedCom == 0 && !ports_.empty() && ports_.front().ComNumber > 0 &&
        !port_.Open()) {
        SelectedCom = ports_.front().ComNumber;
        ShowSelectedPort();
        OpenPort();
        return;
    }
    ShowSelectedPort();
}

void TMainWindow::ShowSelectedPort() {
    const bool listed = std::any_of(ports_.begin(), ports_.end(),
                                    [](const TPortEntry& e) { return e.ComNumber == SelectedCom; });
    const std::string text = !activeProfile_.empty() ? activeProfile_
                             : listed                ? ComPortName(SelectedCom)
                                                     : std::string();
    view_.ShowPorts(ports_, text);
    ShowProfiles();
}

void TMainWindow::ShowOpenFailure(int comNumber, const std::string& why) {
    failure_ = std::make_unique<TOpenFailure>(DiagnoseOpenFailure(comNumber));
    // The device would open now: what failed was the open sequence itself (a line
    // setting the device refused, say), and the engine's words say what.
    if (failure_->Kind == TOpenFailureKind::ofUnknown && !why.empty()) {
        failure_->Summary = ComPortName(comNumber) + ": " + why;
        failure_->Details = "The port opens, but the open sequence failed: " + why;
    }
    failedCom_ = comNumber;
    status_.Message = failure_->Summary;
    status_.FailureDetails = true;
    ShowStatus();
}

void TMainWindow::ClearOpenFailure() {
    if (!failure_) return;
    failure_.reset();
    status_.Message.clear();
    status_.FailureDetails = false;
    ShowStatus();
}

void TMainWindow::FailureDetailsClicked() {
    if (!failure_) return;
    TFailureDetails details;
    details.ComNumber = failedCom_;
    details.Summary = failure_->Summary;
    details.Details = failure_->Details;
    details.JoinCommand = failure_->JoinCommand;
    details.CanClear = failure_->Kind == TOpenFailureKind::ofStaleExclusive && failure_->CanClear;
    if (!view_.ShowFailureDetails(details) || !details.CanClear) return;
    std::string error;
    if (!ClearStaleExclusive(failedCom_, error)) {
        ShowMessage("The flag could not be cleared: " + error);
        return;
    }
    ClearOpenFailure();
    OpenPort();
}

// ---- the status ------------------------------------------------------------------------

void TMainWindow::ShowMessage(const std::string& text) {
    status_.Message = text;
    ShowStatus();
}

void TMainWindow::Note(const std::string& text) {
    status_.Note = text;
    ShowStatus();
}

void TMainWindow::ShowPortState() {
    const TPortSettings& shown =
        settingsFor_ == SelectedCom ? settings_ : LineSettingsFor(SelectedCom);
    status_.Summary = PortSummary(SelectedCom, shown) + " " + EncodingText(shown.Encoding);
    RefreshStatus();
    ShowActions();
}

void TMainWindow::RefreshStatus() {
    const bool open = port_.State() == cpsOpen;
    TApdBaseDispatcher* d = open ? port_.ActiveDispatcher() : nullptr;
    if (d == nullptr) {
        statusTimer_.SetEnabled(false);
        status_.Cts = status_.Dsr = status_.Dcd = status_.Ri = false;
        if (status_.State == TPortState::Open) status_.State = TPortState::Closed;
    } else {
        // Reconnecting stays until whoever set it says otherwise.
        if (status_.State == TPortState::Closed) status_.State = TPortState::Open;
        if (!statusTimer_.Enabled()) statusTimer_.SetEnabled(true);
        const std::uint8_t lines = d->ModemLinesNow();
        status_.Cts = (lines & 0x10) != 0;
        status_.Dsr = (lines & 0x20) != 0;
        status_.Ri = (lines & 0x40) != 0;
        status_.Dcd = (lines & 0x80) != 0;
        status_.RxBytes = d->BytesReceived();
        status_.TxBytes = d->BytesSent();
        const TApdBaseDispatcher::TLineErrorCounts e = d->LineErrorCounts();
        status_.FramingErrors = e.Framing;
        status_.ParityErrors = e.Parity;
        status_.Overruns = e.Overrun;
        status_.Breaks = e.Break;
    }
    ShowStatus();
}

void TMainWindow::ShowStatus() {
    status_.StateText = StateText(status_.State);
    view_.ShowStatus(status_);
}

TActionModel TMainWindow::Actions() const {
    TActionModel a;
    a.Connected = port_.Open();
    a.Breaking = sending_->Signals().Breaking();
    a.Dtr = port_.DTR();
    a.Rts = port_.RTS();
    a.Capturing = Capturing();
    a.Tracing = port_.Tracing() != tlOff;
    a.Logging = port_.Logging() != tlOff;
    a.Timestamps = window_.Timestamps;
    a.HexView = window_.HexView;
    a.MarkDirections = window_.MarkDirections;
    a.PacketView = packetView_;
    a.Vt100 = settings_.Emulation == TEmulation::Vt100;
    a.LocalEcho = settings_.LocalEcho;
    a.PaintNow = settings_.Paint == TPaint::Now;
    a.AutoReconnect = reconnector_ && reconnector_->AutoReconnect();
    a.Capture = captureOptions_;
    a.SaveWithTimestamps = window_.Timestamps && !window_.HexView;
    return a;
}

void TMainWindow::ShowActions() {
    view_.ShowActions(Actions());
}

void TMainWindow::ShowNewOutputMarker() {
    view_.ShowNewOutputMarker(terminal_.NewOutputBelow() ? NewOutputMarkerText() : std::string());
}

// ---- the terminal ----------------------------------------------------------------------

void TMainWindow::InstallIntakeStage() {
    // The ZMODEM start watch sees the bytes as they came, before any display mode.
    TTransferSession* watch =
        sending_->Transfers().Settings().AutoZmodem ? &sending_->Transfers() : nullptr;
    if (receive_->PassThrough() && watch == nullptr)
        terminal_.SetIntakeStage(nullptr);
    else if (receive_->PassThrough())
        terminal_.SetIntakeStage([watch](const std::uint8_t* data, std::size_t count,
                                         const TAdArrivalTimes&, std::string& shown) {
            watch->Received(data, count);
            shown.assign(reinterpret_cast<const char*>(data), count);
        });
    else
        terminal_.SetIntakeStage(
            [view = receive_, watch](const std::uint8_t* data, std::size_t count,
                                     const TAdArrivalTimes& times, std::string& shown) {
                if (watch != nullptr) watch->Received(data, count);
                view->Transform(data, static_cast<int>(count), shown, &times);
            });
}

void TMainWindow::ApplyTransferSettings(const TTransferSettings& settings) {
    sending_->Transfers().SetSettings(settings);
    InstallIntakeStage();
}

// The emulator the settings ask for: the VT100 assigned to the control, or the
// control's built-in TTY (no emulator assigned). The display modes are a stage of
// the control's intake, in front of either: switching one keeps the screen.
void TMainWindow::ApplyEmulation() {
    ApplyCaptureStage();
    TReceiveView::TModes modes{settings_.NewLineOnLF, window_.Timestamps, window_.HexView,
                               settings_.NewLineOnCR};
    modes.Packets = packetView_;
    modes.MarkDirections = window_.MarkDirections;
    if (!(modes == receive_->Modes())) {
        // What came before the change is shown as it was meant to be, and the next
        // mode starts on a line of its own: nothing the last one showed is written
        // over.
        StartFreshLine(terminal_);
        receive_->SetModes(modes);
    }
    InstallIntakeStage();
    // The local echo goes through the same view, in a colour of its own when sent and
    // received are told apart.
    terminal_.SetEchoColor(window_.MarkDirections ? std::optional<TColor>(kEchoColor)
                                                  : std::nullopt);
    if (window_.MarkDirections)
        terminal_.SetEchoStage(
            [view = receive_](const std::uint8_t* data, std::size_t count, std::string& shown) {
                view->TransformSent(data, static_cast<int>(count), shown);
            });
    else
        terminal_.SetEchoStage(nullptr);
    // A port with nothing stored gets the VT100 with xterm's keys and colours; a device
    // that sends binary data, and the hex view, get no answers.
    vt100Emulator_->SetXtermExtensions(settings_.XtermExtensions);
    const bool silent = settings_.AnswerNothing || window_.HexView || packetView_;
    vt100Emulator_->SetAnswerNothing(silent);
    terminal_.BuiltInEmulator()->SetAnswerNothing(silent);
    vt100Emulator_->SetPalette(settings_.Palette == TPaletteChoice::Classic ? kClassicPalette
                                                                            : kReadablePalette);
    vt100Emulator_->SetBoldBrightens(settings_.BoldBrightens);
    const bool homeEndAsTilde = settings_.HomeEnd == THomeEndKeys::Tilde;
    vt100Emulator_->SetAltSendsEscape(settings_.AltSendsEscape);
    vt100Emulator_->SetHomeEndAsTilde(homeEndAsTilde);
    // The TTY sends the same sequences for the keys a shell on the port edits with.
    terminal_.BuiltInEmulator()->KeyOptions.AltSendsEscape = settings_.AltSendsEscape;
    terminal_.BuiltInEmulator()->KeyOptions.HomeEndAsTilde = homeEndAsTilde;
    if (settings_.Emulation != TEmulation::Vt100 || !settings_.XtermExtensions) ShowHostTitle({});
    TAdTerminalEmulator* wanted =
        settings_.Emulation == TEmulation::Vt100 ? vt100Emulator_ : nullptr;
    if (terminal_.Emulator() == wanted) return;
    terminal_.SetEmulator(wanted);
    FitTerminal();
}

// The title the far end set (OSC 0 or 2, already cleaned and bounded) after the port's
// name; none gives the program's own title back.
void TMainWindow::ShowHostTitle(const std::string& title) {
    if (title.empty()) {
        view_.ShowTitle(Application().Title());
        return;
    }
    view_.ShowTitle("COM" + std::to_string(port_.ComNumber()) + " \u2014 " + title);
}

void TMainWindow::ApplyTerminalOptions() {
    terminal_.SetHalfDuplex(settings_.LocalEcho);
    terminal_.SetUseLazyDisplay(settings_.Paint == TPaint::Lazy);
    if (paster_) paster_->SetDelays(settings_.PasteCharDelay, settings_.PasteLineDelay);
    // Both emulators the window may show the port through read its text alike.
    for (TAdTerminalEmulator* e : {static_cast<TAdTerminalEmulator*>(terminal_.BuiltInEmulator()),
                                   static_cast<TAdTerminalEmulator*>(vt100Emulator_)}) {
        if (e && e->Encoding() != settings_.Encoding) e->SetEncoding(settings_.Encoding);
    }
    terminal_.OnCharacterNotSent = [this](TComponent*, char32_t ch) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
        Note(std::string("not sent: ") + code +
             " has no byte in 8-bit text (Port > Settings: Text encoding)");
    };
    FitTerminal();
}

void TMainWindow::TerminalAreaResized() {
    FitTerminal();
}

void TMainWindow::FitTerminal() {
    if (fitting_ || !terminal_.WindowHost()) return;
    fitting_ = true;
    int cols = kFixedColumns;
    int rows = kFixedRows;
    if (window_.FitTerminalToWindow) {
        // Only a view that is shown has its real size; until then the terminal keeps
        // the size it has.
        cols = terminal_.Columns();
        rows = terminal_.Rows();
        const int width = terminal_.WindowHost()->ClientWidth();
        const int height = terminal_.WindowHost()->ClientHeight();
        if (view_.Shown() && width > 0 && height > 0) {
            cols = std::max(kMinColumns, width / std::max(1, terminal_.CellWidth()));
            rows = std::max(kMinRows, height / std::max(1, terminal_.CellHeight()));
        }
    }
    try {
        // The depth first: rows beyond the scrollback would not be taken.
        terminal_.SetScrollbackRows(window_.ScrollbackRows + std::max(rows, terminal_.Rows()));
        if (cols != terminal_.Columns()) {
            // A new width homes the cursor; a window that is only resized keeps it
            // where it was (within the new width), so what comes next is not written
            // over the top row.
            TAdTerminalBuffer* b = terminal_.ActiveEmulator()->Buffer();
            const int row = b->CursorRow();
            const int col = b->CursorCol();
            terminal_.SetColumns(cols);
            b->tbSetCursorRow(row);
            b->tbSetCursorCol(std::min(col, cols));
        }
        if (rows != terminal_.Rows()) terminal_.SetRows(rows);
        terminal_.SetScrollbackRows(window_.ScrollbackRows + rows);
    } catch (const std::exception& e) {
        Note(std::string("terminal size: ") + e.what());
    }
    fitting_ = false;
}

void TMainWindow::OnTerminalKey(char& key) {
    if (key != '\r' || settings_.Enter == TEnterSends::Cr) return;
    TAdTerminalEmulator* emulator = terminal_.ActiveEmulator();
    if (emulator == nullptr) return;
    if (settings_.Enter == TEnterSends::CrLf) emulator->TransmitChar('\r', true, csKeyEcho);
    emulator->TransmitChar('\n', true, csKeyEcho);
    key = 0;
}

}  // namespace velmora
