// What the main window's menu items, buttons and its context menu do (MainWindow.h).
#include <algorithm>
#include <exception>

#include <unistd.h>

#include "comm/AwUser.h"
#include "frontend/MainWindow.h"
#include "platform/PrivateFile.h"

namespace velmora {

namespace {

// How long Send Break holds the line in the break state: longer than a character
// at any rate down to 50 baud, as a console's "magic SysRq" wants.
constexpr int kBreakMs = 250;

}  // namespace

bool TMainWindow::SharedFileConfirmed(const std::string& file, const std::string& title) {
    return CheckExistingPrivateFile(file).writableByOthers && view_.ConfirmSharedFile(file, title);
}

void TMainWindow::ToggleConnection() {
    if (port_.Open()) {
        reconnector_->Stop();
        ClosePort();
        return;
    }
    // A port the window was waiting for is opened now, or told why not.
    reconnector_->Stop();
    OpenPort();
}

void TMainWindow::SendBreak() {
    // The Port menu's break and the macros' share the one timed line change, so a
    // break never starts on a line that is already in one.
    if (port_.State() != cpsOpen || sending_->Signals().Busy()) return;
    std::string error;
    if (!sending_->SendBreakFor(kBreakMs, error)) {
        Note("the port did not send a break");
        return;
    }
    ShowActions();
}

void TMainWindow::ToggleDtr() {
    try {
        port_.SetDTR(!port_.DTR());
    } catch (const std::exception& e) {
        Note(std::string("DTR: ") + e.what());
    }
    ShowActions();
}

void TMainWindow::ToggleRts() {
    try {
        port_.SetRTS(!port_.RTS());
    } catch (const std::exception& e) {
        Note(std::string("RTS: ") + e.what());
    }
    ShowActions();
}

void TMainWindow::PulseDtr() {
    if (port_.State() != cpsOpen || pulseOn_ != nullptr) return;
    TApdBaseDispatcher* d = port_.ActiveDispatcher();
    try {
        port_.SetDTR(false);
    } catch (const std::exception& e) {
        Note(std::string("DTR: ") + e.what());
        return;
    }
    pulseOn_ = d;
    // DTR comes back on the dispatcher that dropped it: a port closed or reopened
    // meanwhile has its DTR from the open.
    pulseTimer_.SetInterval(static_cast<std::uint32_t>(dtrPulseMs_));
    pulseTimer_.SetOnTimer([this](TComponent*) {
        pulseTimer_.SetEnabled(false);
        if (port_.State() == cpsOpen && port_.ActiveDispatcher() == pulseOn_) {
            try {
                port_.SetDTR(true);
            } catch (const std::exception& e) {
                Note(std::string("DTR: ") + e.what());
            }
        }
        pulseOn_ = nullptr;
        ShowActions();
    });
    pulseTimer_.SetEnabled(true);
    ShowActions();
}

void TMainWindow::ViewToBottom() {
    terminal_.ViewToBottom();
}

void TMainWindow::ClearScreen() {
    TAdTerminalEmulator* e = terminal_.ActiveEmulator();
    e->ClearScreen();  // the screen goes into the scrollback
    e->Buffer()->MoveCursorTo(1, 1);
    terminal_.PaintChanges();
}

void TMainWindow::ClearScrollback() {
    // Shrinking the buffer to the screen drops the rows above it; the screen stays.
    try {
        const int rows = terminal_.Rows();
        terminal_.SetScrollbackRows(std::max(rows, 2));
        terminal_.SetScrollbackRows(window_.ScrollbackRows + rows);
    } catch (const std::exception& e) {
        Note(std::string("clear scrollback: ") + e.what());
    }
    terminal_.PaintChanges();
}

void TMainWindow::ApplyPortSettings(const TPortSettings& s, bool store) {
    LineSettingsFor(SelectedCom);
    settings_ = s;
    try {
        if (store) StoreSettings(s);
    } catch (const std::exception& e) {
        Note(std::string("settings not saved: ") + e.what());
    }
    try {
        ApplyLineSettings(port_, s);
    } catch (const std::exception& e) {
        Note(std::string("the port refused a setting: ") + e.what());
    }
    ApplyEmulation();
    ApplyTerminalOptions();
    ShowPortState();
}

void TMainWindow::ApplyWindowSettings(const TWindowSettings& s, bool store) {
    window_ = s;
    try {
        if (store) WriteWindowSettings(s);
    } catch (const std::exception& e) {
        Note(std::string("settings not saved: ") + e.what());
    }
    ApplyEmulation();
    ApplyTerminalOptions();
    ShowActions();
}

void TMainWindow::SetEmulation(TEmulation emulation) {
    TPortSettings s = settings_;
    s.Emulation = emulation;
    ApplyPortSettings(s);
}

void TMainWindow::SetLocalEcho(bool on) {
    TPortSettings s = settings_;
    s.LocalEcho = on;
    ApplyPortSettings(s);
}

void TMainWindow::SetPaintNow(bool on) {
    TPortSettings s = settings_;
    s.Paint = on ? TPaint::Now : TPaint::Lazy;
    ApplyPortSettings(s);
}

void TMainWindow::SetTimestamps(bool on) {
    TWindowSettings s = window_;
    s.Timestamps = on;
    ApplyWindowSettings(s);
}

void TMainWindow::SetHexView(bool on) {
    TWindowSettings s = window_;
    s.HexView = on;
    ApplyWindowSettings(s);
}

void TMainWindow::SetMarkDirections(bool on) {
    TWindowSettings s = window_;
    s.MarkDirections = on;
    ApplyWindowSettings(s);
}

void TMainWindow::SetAutoReconnect(bool on) {
    reconnector_->SetAutoReconnect(on);
    ShowActions();
}

void TMainWindow::Paste(const std::string& text) {
    if (text.empty()) return;
    // A host in bracketed paste mode gets the text marked as pasted, so that a shell does
    // not run its lines as they arrive.
    const std::string pasted = terminal_.ActiveEmulator()->WrapPaste(text);
    if (!paster_->Paste(pasted, settings_.Enter)) ShowMessage("Nothing pasted: the port is closed");
}

bool TMainWindow::Capturing() const {
    return terminal_.Capture() == cmOn;
}

void TMainWindow::StartCapture(const std::string& file, bool append) {
    StopCapture();
    const bool shared = SharedFileConfirmed(file, "Capture to file");
    if (append) {
        // Appending to a file that is not there yet starts it, private as the capture
        // makes its files; a link or a FIFO under the name is left for the capture to
        // refuse with its reason.
        const PrivateFileOpen made = OpenPrivateFile(file, /*create=*/true, /*append=*/true);
        if (made.fd >= 0) ::close(made.fd);
    }
    // A new file starts with a line of its own, and no line before it.
    captureFormat_->Restart();
    try {
        terminal_.SetCaptureFile(file);
        terminal_.SetCaptureSharedConfirmed(shared);
        terminal_.SetCapture(append ? cmAppend : cmOn);
    } catch (const std::exception& e) {
        terminal_.SetCapture(cmOff);
        Note(std::string("capture: ") + e.what());
        ShowActions();
        return;
    }
    Note("capturing to " + file);
    ShowActions();
}

void TMainWindow::StopCapture() {
    if (terminal_.Capture() != cmOff) terminal_.SetCapture(cmOff);
    ShowActions();
}

void TMainWindow::SaveFlightRecording() {
    // Into the capture's folder when a capture names one, as the user keeps the
    // files of a session together.
    const std::string capture = terminal_.CaptureFile();
    const std::size_t slash = capture.find_last_of("/\\");
    flight_->Options().Folder = slash == std::string::npos ? std::string() : capture.substr(0, slash);
    flight_->Save(SelectedCom > 0 ? "COM" + std::to_string(SelectedCom) : "no-port", "Ctrl+Shift+R");
}

void TMainWindow::SetTrace(bool on, const std::string& file) {
    try {
        if (on) {
            if (!file.empty()) port_.SetTraceName(file);
            port_.SetTraceSharedConfirmed(SharedFileConfirmed(port_.TraceName(), "Trace to file"));
            port_.SetTracing(tlOn);
            Note("tracing to " + port_.TraceName() + " (written when switched off)");
        } else if (port_.Tracing() != tlOff) {
            // Written out, then stopped.
            if (port_.Open()) port_.SetTracing(tlDump);
            port_.SetTracing(tlOff);
            Note("trace written to " + port_.TraceName());
        }
    } catch (const std::exception& e) {
        Note(std::string("trace: ") + e.what());
    }
    ShowActions();
}

void TMainWindow::SetDispatchLog(bool on, const std::string& file) {
    try {
        if (on) {
            if (!file.empty()) port_.SetLogName(file);
            port_.SetLogSharedConfirmed(
                SharedFileConfirmed(port_.LogName(), "Dispatch log to file"));
            port_.SetLogging(tlOn);
            Note("dispatch log to " + port_.LogName() + " (written when switched off)");
        } else if (port_.Logging() != tlOff) {
            if (port_.Open()) port_.SetLogging(tlDump);
            port_.SetLogging(tlOff);
            Note("dispatch log written to " + port_.LogName());
        }
    } catch (const std::exception& e) {
        Note(std::string("dispatch log: ") + e.what());
    }
    ShowActions();
}

}  // namespace velmora
