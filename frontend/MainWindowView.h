// What a main window's view (the Qt one in app/, the Win32 one in win32/) must show,
// and which of the user's actions it reports. The window's behaviour itself (which
// port, its settings, the open sequence, the status, reconnecting, pasting, capture)
// is decided once in frontend/; a view draws what it is told and reports what the
// user did, and holds no decision of its own.
//
// The view is told through TMainWindowView (each call carries the whole of what the
// view shows of that subject, so a view never needs to remember the previous call);
// it reports through TMainWindowActions. Dialogs are the view's: it asks the user
// (a file name, the settings dialog) and reports the answer as an action.
//
// GUI thread only: both sides run on the thread of the message loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontend/CaptureFormat.h"
#include "frontend/PacketView.h"
#include "frontend/WindowSettings.h"

namespace velmora {

enum class TPortState : std::uint8_t { Closed, Open, Reconnecting, Connecting };

// One entry of the port list: "COM5", and what it is ("/dev/ttyUSB0, FTDI FT232R
// USB UART"; empty when nothing is known).
struct TPortEntry {
    int ComNumber = 0;
    std::string Name;
    std::string Description;
    friend bool operator==(const TPortEntry&, const TPortEntry&) = default;
};

// The status bar.
struct TStatusModel {
    TPortState State = TPortState::Closed;
    std::string StateText;  // "open", "closed", "reconnecting", "connecting"
    std::string Summary;    // "COM5 115200 8N1 RTS/CTS"
    // The latest warning or failure; stays until the next one.
    std::string Note;
    // A passing message over the bar (why an open failed, a device lost or back,
    // a paste stopped); empty when there is none.
    std::string Message;
    // Why the last open failed can be explained at length (the Details button).
    bool FailureDetails = false;
    // A hint for the first minutes with a port (one line and a button; empty: none).
    std::string Hint;
    std::string HintButton;
    // The modem lines' lamps; meaningless (and shown unlit) while the port is closed.
    bool Cts = false;
    bool Dsr = false;
    bool Dcd = false;
    bool Ri = false;
    std::uint64_t RxBytes = 0;
    std::uint64_t TxBytes = 0;
    // Line errors the driver reported since the open.
    std::uint64_t FramingErrors = 0;
    std::uint64_t ParityErrors = 0;
    std::uint64_t Overruns = 0;
    std::uint64_t Breaks = 0;
    friend bool operator==(const TStatusModel&, const TStatusModel&) = default;
};

// What the menus, tool bar buttons and context menu show: enabled and checked.
struct TActionModel {
    bool Connected = false;  // the port is open: the Connect button reads "Disconnect"
    bool Breaking = false;   // a break is on the line: Send Break waits for its end
    bool Dtr = false;
    bool Rts = false;
    bool Capturing = false;
    bool Tracing = false;
    bool Logging = false;
    bool Timestamps = false;
    bool HexView = false;
    bool MarkDirections = false;  // sent and received told apart
    bool PacketView = false;
    bool Vt100 = false;
    bool LocalEcho = false;
    bool PaintNow = false;  // the port's paint setting is "at once"
    bool AutoReconnect = true;
    TCaptureOptions Capture;  // the capture's options, as its menu shows them
    // The timestamp view has put stamps in the text: a save may keep or drop them.
    bool SaveWithTimestamps = false;
    friend bool operator==(const TActionModel&, const TActionModel&) = default;
};

// Why a port did not open, at length.
struct TFailureDetails {
    int ComNumber = 0;
    std::string Summary;
    std::string Details;
    // A command that would fix it (joining a group), for the view to offer to copy.
    std::string JoinCommand;
    bool CanClear = false;
};

class TMainWindowView {
  public:
    virtual ~TMainWindowView() = default;

    virtual void ShowTitle(const std::string& title) = 0;
    // The port box: its list, and the text of its edit field (empty when no port is
    // selected or the selected one is not in the list).
    virtual void ShowPorts(const std::vector<TPortEntry>& ports, const std::string& text) = 0;
    virtual void ShowStatus(const TStatusModel& status) = 0;
    virtual void ShowActions(const TActionModel& actions) = 0;
    // A modal error message (the failed open's one message).
    virtual void ShowError(const std::string& text) = 0;
    // The modal Details box of a failed open. True when the user asked to clear the
    // stale exclusive flag (offered only when CanClear).
    virtual bool ShowFailureDetails(const TFailureDetails& details) = 0;
    virtual void FocusTerminal() = 0;
    // An existing file others may write to is used only when the user says so (who
    // made it writable, or put it there, could read what is written into it). True:
    // use it. A view without the question keeps such files refused.
    virtual bool ConfirmSharedFile(const std::string& file, const std::string& title) {
        (void)file;
        (void)title;
        return false;
    }
    // The Profiles menu: the named profiles (the port box lists them too, after the
    // ports), and the one in use (empty when none). A view without the menu ignores it.
    virtual void ShowProfiles(const std::vector<std::string>& names, const std::string& active) {
        (void)names;
        (void)active;
    }
    // Whether the window is on the screen: only then has its terminal area its real
    // size.
    virtual bool Shown() const = 0;
    // A desktop notification (a rule's action): the freedesktop notification on Linux,
    // a balloon on Windows. A view without one shows nothing.
    virtual void Notify(const std::string& title, const std::string& text) {
        (void)title;
        (void)text;
    }
    // The rules dialog: the port's rules as text, with the errors of the last try
    // (empty when none). The edited text, or nothing when the user cancelled.
    virtual std::optional<std::string> EditRules(const std::string& title, const std::string& text,
                                                 const std::string& errors) {
        (void)title;
        (void)text;
        (void)errors;
        return std::nullopt;
    }
    // The marker over a scrolled-back view that says new output waits below it; empty
    // text: no marker. A click on it is ViewToBottom.
    virtual void ShowNewOutputMarker(const std::string& text) { (void)text; }
};

// What the user did, reported by the view.
class TMainWindowActions {
  public:
    virtual ~TMainWindowActions() = default;

    // A port picked from the list, or a typed text committed (Enter, focus out):
    // "COM5". Text that names no port is told, and nothing changes.
    virtual void PortChosen(const std::string& text) = 0;
    // Connect when closed, Disconnect when open (or waiting for the device).
    virtual void ToggleConnection() = 0;
    virtual void SendBreak() = 0;
    virtual void ToggleDtr() = 0;
    virtual void ToggleRts() = 0;
    // DTR off for the pulse time, then back on (the reset line of many boards).
    virtual void PulseDtr() = 0;
    // The view returns to the bottom (End, a click on the new-output marker).
    virtual void ViewToBottom() = 0;
    virtual void ClearScreen() = 0;
    virtual void ClearScrollback() = 0;
    // The settings dialog's answer for the current port, and the window's own.
    virtual void ApplyPortSettings(const TPortSettings& settings) = 0;
    virtual void ApplyWindowSettings(const TWindowSettings& settings) = 0;
    virtual void SetEmulation(TEmulation emulation) = 0;
    virtual void SetLocalEcho(bool on) = 0;
    virtual void SetPaintNow(bool on) = 0;
    virtual void SetTimestamps(bool on) = 0;
    virtual void SetHexView(bool on) = 0;
    virtual void SetMarkDirections(bool on) = 0;
    // Rows of bytes broken at the line's pauses, with their times (PacketView.h).
    virtual void SetPacketView(bool on) = 0;
    // The selected rows of the packet view to the clipboard as hex, text or C array.
    virtual void CopyPacketRows(TPacketCopy as) = 0;
    // Port → Rules…: the rules dialog for the current port.
    virtual void EditRules() = 0;
    // The hint's button, and its dismissal (the hint is not shown again for the port).
    virtual void HintClicked() = 0;
    virtual void HintDismissed() = 0;
    virtual void SetAutoReconnect(bool on) = 0;
    // Capture of received bytes to file; the view asked for the name.
    virtual void StartCapture(const std::string& file, bool append) = 0;
    virtual void StopCapture() = 0;
    // The capture's options (timestamps, escapes taken out, automatic names): stored,
    // and taken by the capture at once (a capture running goes on with them).
    virtual void SetCaptureOptions(const TCaptureOptions& options) = 0;
    // A profile picked from the Profiles menu (or its name from the port box): its
    // port, found where it is now, opened with its settings; changed settings go into
    // it. SaveProfile keeps the port in use (by its stable identity when it has one)
    // and its settings under name; a bad name is told on the status bar.
    virtual void ProfileChosen(const std::string& name) = 0;
    virtual void SaveProfile(const std::string& name) = 0;
    virtual TCaptureOptions CaptureOptions() const = 0;
    // Trace and dispatch log; switching off writes the file. An empty name keeps
    // the one set before.
    virtual void SetTrace(bool on, const std::string& file) = 0;
    virtual void SetDispatchLog(bool on, const std::string& file) = 0;
    // The seconds around now, both directions, to a file of their own (Ctrl+Shift+R).
    virtual void SaveFlightRecording() = 0;
    // Text from the clipboard, to the port (paced; line ends as Enter sends them).
    virtual void Paste(const std::string& text) = 0;
    // The Details button of a failed open.
    virtual void FailureDetailsClicked() = 0;
    // The terminal's area changed size (after the view laid itself out).
    virtual void TerminalAreaResized() = 0;

    // What the settings dialog starts from.
    virtual TPortSettings PortSettings() const = 0;
    virtual TWindowSettings WindowSettings() const = 0;
};

}  // namespace velmora
