// The window's controls: settings, port hooks, emulation and terminal size. The
// menus and what their items do are in WindowControlsMenus.cpp.
#include "app/WindowControls.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cstdio>

#include "app/Main.h"
#include "app/StatusBar.h"
#include "app/TerminalNotes.h"
#include "comm/AwUser.h"
#include "platform/Exceptions.h"
#include "platform/SystemError.h"
#include "qt/QtWindowHostWidgets.h"

namespace velmora {

namespace {

TCommandLine& StartLine() {
    static TCommandLine line;
    return line;
}

constexpr int kFixedColumns = 80;
constexpr int kFixedRows = 24;
// Below these the buffer refuses to shrink (two of each), and a terminal this
// small is of no use anyway.
constexpr int kMinColumns = 10;
constexpr int kMinRows = 2;

}  // namespace

void SetStartCommandLine(const TCommandLine& line) {
    StartLine() = line;
}
const TCommandLine& StartCommandLine() {
    return StartLine();
}

TWindowControls::TWindowControls(TFormMain& form)
    : QObject(&form), form_(form), start_(StartLine()), view_(std::make_shared<TReceiveView>()) {
    setObjectName("WindowControls");
    TSettingsWarnings warnings;
    window_ = ReadWindowSettings(&warnings);

    // Both emulators belong to the form, as components placed on it would.
    tty_ = new TViewTTYEmulator(&form_, view_);
    tty_->SetName("TTYEmulator");
    vt100Emulator_ = new TViewVT100Emulator(&form_, view_);
    vt100Emulator_->SetName("VT100Emulator");

    BuildStatusBar();
    BuildMenus();
    if (!warnings.Texts().empty()) Note(warnings.Texts().back());

    form_.AdTerminal1->OnKeyPress = [this](TComponent*, char& key) { OnTerminalKey(key); };
    form_.AdTerminal1->OnAnswersDropped = [this](TComponent*, const std::string& reason) {
        Note("answers to the far end dropped: " + reason);
    };
    form_.AdTerminal1->OnCaptureStopped = [this](TComponent*, const std::string& reason) {
        Note(reason);
        // Told from inside the terminal's data handling: the note follows the bytes
        // being handled, once they are on the screen.
        QTimer::singleShot(0, this, [this, reason] {
            ShowTerminalNote(*form_.AdTerminal1, "[" + reason + "]");
            UpdateActions();
        });
    };
    // Large trace and log files are written on a thread of their own; a failure
    // there is told here, on this thread.
    SetBackgroundFileWriteFailureHandler([this](const std::string& name, std::uint32_t error) {
        QMetaObject::invokeMethod(
            this,
            [this, name, error] {
                Note("\"" + name + "\" could not be written whole: " + FormatSystemMessage(error));
            },
            Qt::QueuedConnection);
    });
    form_.centralWidget()->installEventFilter(this);
    SizeWindowForTerminal();
    ApplyTerminalOptions();
    UpdateActions();
}

TWindowControls::~TWindowControls() {
    form_.AdTerminal1->OnKeyPress = nullptr;
    form_.AdTerminal1->OnAnswersDropped = nullptr;
    form_.AdTerminal1->OnCaptureStopped = nullptr;
    SetBackgroundFileWriteFailureHandler(nullptr);
    form_.centralWidget()->removeEventFilter(this);
    statusBar_->Detach();
}

void TWindowControls::BuildStatusBar() {
    statusBar_ = new TStatusBar(form_.ApdComPort, &form_);
    form_.setStatusBar(statusBar_);
}

// The window starts as wide and high as an 80 x 24 terminal needs, so that the
// first thing a user sees is the whole screen without a horizontal scroll bar.
void TWindowControls::SizeWindowForTerminal() {
    TAdTerminal* t = form_.AdTerminal1;
    auto* view = dynamic_cast<TQtHostFrame*>(form_.centralWidget());
    if (view == nullptr) return;
    if (form_.layout()) form_.layout()->activate();
    // Around the cells: the view's border and the vertical scroll bar, which
    // scrollback keeps; no horizontal one.
    const int border = 2 * view->frameWidth();
    const int wantW =
        kFixedColumns * std::max(1, t->CellWidth()) + border + view->Vert->sizeHint().width();
    const int wantH = kFixedRows * std::max(1, t->CellHeight()) + border;
    const int dw = wantW - view->width();
    const int dh = wantH - view->height();
    if (dw != 0 || dh != 0) form_.resize(form_.width() + dw, form_.height() + dh);
}

TPortSettings TWindowControls::LineSettingsFor(int comNumber) {
    if (comNumber != portNumber_) {
        TSettingsWarnings warnings;
        port_ = ReadPortSettings(comNumber, &warnings);
        if (!warnings.Texts().empty()) Note(warnings.Texts().back());
        // What the command line gives holds for the port it was given for (or the
        // first port opened) during this run, and is never stored.
        if (!start_.Empty() && (!start_.ComNumber || *start_.ComNumber == comNumber) &&
            (start_.ComNumber || portNumber_ == -1))
            port_ = start_.Over(port_);
        portNumber_ = comNumber;
    }
    return port_;
}

// Never lets an exception out: the open succeeded, whatever goes wrong here is told
// on the status bar, not as a failed open.
void TWindowControls::PortOpened() {
    try {
        statusBar_->SetState(TPortState::Open);
        ApplyEmulation();
        ApplyTerminalOptions();
        if (start_.CaptureFile && !startCaptureDone_) {
            startCaptureDone_ = true;
            StartCapture(*start_.CaptureFile, true);
        }
        ShowPortState();
    } catch (const std::exception& e) {
        Note(e.what());
    }
}

void TWindowControls::PortOpenFailed() {
    if (statusBar_->State() != TPortState::Reconnecting) statusBar_->SetState(TPortState::Closed);
    Note("COM" + std::to_string(SelectedCom) + ": the port could not be opened");
    ShowPortState();
}

void TWindowControls::PortClosed() {
    if (statusBar_->State() != TPortState::Reconnecting) statusBar_->SetState(TPortState::Closed);
    ShowPortState();
}

void TWindowControls::SetReconnecting(bool reconnecting) {
    statusBar_->SetState(reconnecting               ? TPortState::Reconnecting
                         : form_.ApdComPort->Open() ? TPortState::Open
                                                    : TPortState::Closed);
    ShowPortState();
}

void TWindowControls::ShowPortState() {
    statusBar_->SetSummary(PortSummary(
        SelectedCom, portNumber_ == SelectedCom ? port_ : LineSettingsFor(SelectedCom)));
    statusBar_->Refresh();
    UpdateActions();
}

void TWindowControls::Note(const std::string& text) {
    if (statusBar_) statusBar_->SetNote(text);
}

void TWindowControls::ApplyPortSettings(const TPortSettings& s, bool store) {
    LineSettingsFor(SelectedCom);
    port_ = s;
    if (store) {
        try {
            WritePortSettings(SelectedCom, s);
        } catch (const std::exception& e) {
            Note(std::string("settings not saved: ") + e.what());
        }
    }
    try {
        ApplyLineSettings(*form_.ApdComPort, s);
    } catch (const std::exception& e) {
        Note(std::string("the port refused a setting: ") + e.what());
    }
    ApplyEmulation();
    ApplyTerminalOptions();
    ShowPortState();
}

void TWindowControls::ApplyWindowSettings(const TWindowSettings& s, bool store) {
    window_ = s;
    if (store) {
        try {
            WriteWindowSettings(s);
        } catch (const std::exception& e) {
            Note(std::string("settings not saved: ") + e.what());
        }
    }
    ApplyEmulation();
    ApplyTerminalOptions();
    UpdateActions();
}

// The emulator the settings ask for: the VT100 assigned to the control, or the
// control's built-in TTY (no emulator assigned) unless a display mode needs the TTY
// with the view in front of it.
void TWindowControls::ApplyEmulation() {
    view_->SetModes({port_.NewLineOnLF, window_.Timestamps, window_.HexView});
    TAdTerminalEmulator* wanted = nullptr;
    if (port_.Emulation == TEmulation::Vt100)
        wanted = vt100Emulator_;
    else if (!view_->PassThrough())
        wanted = tty_;
    TAdTerminal* t = form_.AdTerminal1;
    if (t->Emulator() == wanted) return;
    t->SetEmulator(wanted);
    FitTerminal();
}

void TWindowControls::ApplyTerminalOptions() {
    TAdTerminal* t = form_.AdTerminal1;
    t->SetHalfDuplex(port_.LocalEcho);
    t->SetUseLazyDisplay(port_.Paint == TPaint::Lazy);
    FitTerminal();
}

void TWindowControls::FitTerminal() {
    TAdTerminal* t = form_.AdTerminal1;
    if (fitting_ || !t->WindowHost()) return;
    fitting_ = true;
    int cols = kFixedColumns;
    int rows = kFixedRows;
    if (window_.FitTerminalToWindow) {
        // Only a view that is shown has its real size; until then the terminal keeps
        // the size it has.
        cols = t->Columns();
        rows = t->Rows();
        const int width = t->WindowHost()->ClientWidth();
        const int height = t->WindowHost()->ClientHeight();
        if (form_.isVisible() && width > 0 && height > 0) {
            cols = std::max(kMinColumns, width / std::max(1, t->CellWidth()));
            rows = std::max(kMinRows, height / std::max(1, t->CellHeight()));
        }
    }
    try {
        // The depth first: rows beyond the scrollback would not be taken.
        t->SetScrollbackRows(window_.ScrollbackRows + std::max(rows, t->Rows()));
        if (cols != t->Columns()) {
            // A new width homes the cursor; a window that is only resized keeps it
            // where it was (within the new width), so what comes next is not written
            // over the top row.
            TAdTerminalBuffer* b = t->ActiveEmulator()->Buffer();
            const int row = b->CursorRow();
            const int col = b->CursorCol();
            t->SetColumns(cols);
            b->tbSetCursorRow(row);
            b->tbSetCursorCol(std::min(col, cols));
        }
        if (rows != t->Rows()) t->SetRows(rows);
        t->SetScrollbackRows(window_.ScrollbackRows + rows);
    } catch (const std::exception& e) {
        Note(std::string("terminal size: ") + e.what());
    }
    fitting_ = false;
}

bool TWindowControls::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_.centralWidget() && event->type() == QEvent::Resize) {
        // After the control has laid itself out for the new size (a change of its
        // scroll bars is finished by a posted message).
        QTimer::singleShot(0, this, [this] { FitTerminal(); });
    }
    return QObject::eventFilter(watched, event);
}

void TWindowControls::OnTerminalKey(char& key) {
    if (key != '\r' || port_.Enter == TEnterSends::Cr) return;
    TAdTerminalEmulator* emulator = form_.AdTerminal1->ActiveEmulator();
    if (emulator == nullptr) return;
    if (port_.Enter == TEnterSends::CrLf) emulator->TransmitChar('\r', true, csKeyEcho);
    emulator->TransmitChar('\n', true, csKeyEcho);
    key = 0;
}

void TWindowControls::SetEmulation(TEmulation emulation) {
    TPortSettings s = port_;
    s.Emulation = emulation;
    ApplyPortSettings(s, true);
}

void TWindowControls::SetLocalEcho(bool on) {
    TPortSettings s = port_;
    s.LocalEcho = on;
    ApplyPortSettings(s, true);
}

void TWindowControls::SetTimestamps(bool on) {
    TWindowSettings s = window_;
    s.Timestamps = on;
    ApplyWindowSettings(s, true);
}

void TWindowControls::SetHexView(bool on) {
    TWindowSettings s = window_;
    s.HexView = on;
    ApplyWindowSettings(s, true);
}

}  // namespace velmora
