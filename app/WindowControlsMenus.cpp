// The window's menus and tool bar buttons, and what their items do.
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/LineSettingsDialog.h"
#include "app/Main.h"
#include "app/StatusBar.h"
#include "app/WindowControls.h"
#include "comm/AwUser.h"
#include "platform/PrivateFile.h"
#include "platform/SerialDevice.h"

namespace velmora {

namespace {

// Where the tool bar's own controls end (the About button is at 153, 23 wide).
constexpr int kToolBarControlsEnd = 180;
constexpr int kToolBarHeight = 29;
// How long Send Break holds the line in the break state: longer than a character
// at any rate down to 50 baud, as a console's "magic SysRq" wants.
constexpr int kBreakMs = 250;

QAction* Add(QMenu* menu, const char* name, const QString& text, QObject* owner) {
    auto* a = new QAction(text, owner);
    a->setObjectName(name);
    menu->addAction(a);
    return a;
}

}  // namespace

void TWindowControls::BuildMenus() {
    QWidget* panel = form_.ComboPort->parentWidget();
    // The tool bar keeps its controls where the form puts them; the new buttons and
    // the menus follow them on the same bar.
    connectButton_ = new QToolButton(form_.ToolBar1);
    connectButton_->setObjectName("ConnectButton");
    connectButton_->setFocusPolicy(Qt::NoFocus);
    connectButton_->setAutoRaise(true);
    connectButton_->setGeometry(kToolBarControlsEnd, 2, 80, 22);
    connectButton_->setParent(panel);
    auto* settingsButton = new QToolButton(panel);
    settingsButton->setObjectName("SettingsButton");
    settingsButton->setFocusPolicy(Qt::NoFocus);
    settingsButton->setAutoRaise(true);
    settingsButton->setGeometry(kToolBarControlsEnd + 82, 2, 70, 22);
    menuBar_ = new QMenuBar(panel);
    menuBar_->setObjectName("MenuBar");
    menuBar_->setNativeMenuBar(false);
    menuBar_->setGeometry(kToolBarControlsEnd + 156, 2, panel->width() - kToolBarControlsEnd - 156,
                          kToolBarHeight - 4);

    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    capture_ = Add(file, "CaptureAction", QStringLiteral("&Capture to file…"), this);
    capture_->setCheckable(true);
    trace_ = Add(file, "TraceAction", QStringLiteral("&Trace to file…"), this);
    trace_->setCheckable(true);
    log_ = Add(file, "LogAction", QStringLiteral("Dispatch &log to file…"), this);
    log_->setCheckable(true);
    file->addSeparator();
    QAction* quit = Add(file, "QuitAction", QStringLiteral("&Quit"), this);

    QMenu* port = menuBar_->addMenu(QStringLiteral("&Port"));
    connect_ = Add(port, "ConnectAction", QStringLiteral("&Connect"), this);
    settings_ = Add(port, "SettingsAction", QStringLiteral("&Settings…"), this);
    port->addSeparator();
    break_ = Add(port, "BreakAction", QStringLiteral("Send &Break"), this);
    dtr_ = Add(port, "DtrAction", QStringLiteral("&DTR"), this);
    dtr_->setCheckable(true);
    rts_ = Add(port, "RtsAction", QStringLiteral("&RTS"), this);
    rts_->setCheckable(true);

    QMenu* view = menuBar_->addMenu(QStringLiteral("&View"));
    clearScreen_ = Add(view, "ClearScreenAction", QStringLiteral("Clear &screen"), this);
    clearScrollback_ =
        Add(view, "ClearScrollbackAction", QStringLiteral("Clear scroll&back"), this);
    view->addSeparator();
    vt100_ = Add(view, "Vt100Action", QStringLiteral("&VT100 emulation"), this);
    vt100_->setCheckable(true);
    localEcho_ = Add(view, "LocalEchoAction", QStringLiteral("&Local echo"), this);
    localEcho_->setCheckable(true);
    timestamps_ = Add(view, "TimestampsAction", QStringLiteral("&Timestamps"), this);
    timestamps_->setCheckable(true);
    hexView_ = Add(view, "HexViewAction", QStringLiteral("&Hex view"), this);
    hexView_->setCheckable(true);

    connectButton_->setDefaultAction(connect_);
    connectButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    settingsButton->setDefaultAction(settings_);
    settingsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);

    QObject::connect(connect_, &QAction::triggered, this, [this] {
        if (form_.ApdComPort->Open())
            Disconnect();
        else
            Connect();
    });
    QObject::connect(settings_, &QAction::triggered, this, [this] { ShowSettingsDialog(); });
    QObject::connect(break_, &QAction::triggered, this, [this] { SendBreak(); });
    QObject::connect(dtr_, &QAction::triggered, this, [this] { ToggleDtr(); });
    QObject::connect(rts_, &QAction::triggered, this, [this] { ToggleRts(); });
    QObject::connect(clearScreen_, &QAction::triggered, this, [this] { ClearScreen(); });
    QObject::connect(clearScrollback_, &QAction::triggered, this, [this] { ClearScrollback(); });
    QObject::connect(vt100_, &QAction::triggered, this,
                     [this](bool on) { SetEmulation(on ? TEmulation::Vt100 : TEmulation::Tty); });
    QObject::connect(localEcho_, &QAction::triggered, this, [this](bool on) { SetLocalEcho(on); });
    QObject::connect(timestamps_, &QAction::triggered, this,
                     [this](bool on) { SetTimestamps(on); });
    QObject::connect(hexView_, &QAction::triggered, this, [this](bool on) { SetHexView(on); });
    QObject::connect(capture_, &QAction::triggered, this, [this](bool) {
        if (Capturing())
            StopCapture();
        else
            ChooseCaptureFile();
        UpdateActions();
    });
    QObject::connect(trace_, &QAction::triggered, this, [this](bool) {
        if (form_.ApdComPort->Tracing() != tlOff)
            SetTrace(false);
        else
            ChooseRecorderFile(true);
    });
    QObject::connect(log_, &QAction::triggered, this, [this](bool) {
        if (form_.ApdComPort->Logging() != tlOff)
            SetDispatchLog(false);
        else
            ChooseRecorderFile(false);
    });
    QObject::connect(quit, &QAction::triggered, &form_, &QWidget::close);
}

void TWindowControls::UpdateActions() {
    if (!connect_) return;
    const bool open = form_.ApdComPort->Open();
    connect_->setText(open ? QStringLiteral("Dis&connect") : QStringLiteral("&Connect"));
    break_->setEnabled(open);
    dtr_->setEnabled(open);
    rts_->setEnabled(open);
    dtr_->setChecked(form_.ApdComPort->DTR());
    rts_->setChecked(form_.ApdComPort->RTS());
    vt100_->setChecked(port_.Emulation == TEmulation::Vt100);
    localEcho_->setChecked(port_.LocalEcho);
    timestamps_->setChecked(window_.Timestamps);
    hexView_->setChecked(window_.HexView);
    capture_->setChecked(Capturing());
    trace_->setChecked(form_.ApdComPort->Tracing() != tlOff);
    log_->setChecked(form_.ApdComPort->Logging() != tlOff);
}

void TWindowControls::ShowSettingsDialog() {
    TLineSettingsDialog dialog(SelectedCom, LineSettingsFor(SelectedCom), window_, &form_);
    if (dialog.exec() != QDialog::Accepted) return;
    ApplyWindowSettings(dialog.WindowSettings(), true);
    ApplyPortSettings(dialog.PortSettings(), true);
}

void TWindowControls::Connect() {
    if (form_.ApdComPort->Open()) return;
    form_.OpenPort();
}

void TWindowControls::Disconnect() {
    form_.ClosePort();
}

void TWindowControls::SendBreak() {
    TApdCustomComPort* port = form_.ApdComPort;
    if (port->State() != cpsOpen) return;
    TApdBaseDispatcher* d = port->ActiveDispatcher();
    if (d == nullptr || d->DeviceEscape(SETBREAK) < 0) {
        Note("the port did not send a break");
        return;
    }
    break_->setEnabled(false);
    // The break ends on the dispatcher that started it; a port closed or reopened
    // meanwhile has ended it by closing.
    QTimer::singleShot(kBreakMs, this, [this, d] {
        TApdCustomComPort* p = form_.ApdComPort;
        if (p->State() == cpsOpen && p->ActiveDispatcher() == d) d->DeviceEscape(CLRBREAK);
        UpdateActions();
    });
}

void TWindowControls::ToggleDtr() {
    try {
        form_.ApdComPort->SetDTR(!form_.ApdComPort->DTR());
    } catch (const std::exception& e) {
        Note(std::string("DTR: ") + e.what());
    }
    UpdateActions();
}

void TWindowControls::ToggleRts() {
    try {
        form_.ApdComPort->SetRTS(!form_.ApdComPort->RTS());
    } catch (const std::exception& e) {
        Note(std::string("RTS: ") + e.what());
    }
    UpdateActions();
}

void TWindowControls::ClearScreen() {
    TAdTerminalEmulator* e = form_.AdTerminal1->ActiveEmulator();
    e->ClearScreen();  // the screen goes into the scrollback
    e->Buffer()->MoveCursorTo(1, 1);
    form_.AdTerminal1->PaintChanges();
}

void TWindowControls::ClearScrollback() {
    TAdTerminal* t = form_.AdTerminal1;
    // Shrinking the buffer to the screen drops the rows above it; the screen stays.
    try {
        const int rows = t->Rows();
        t->SetScrollbackRows(std::max(rows, 2));
        t->SetScrollbackRows(window_.ScrollbackRows + rows);
    } catch (const std::exception& e) {
        Note(std::string("clear scrollback: ") + e.what());
    }
    t->PaintChanges();
}

bool TWindowControls::Capturing() const {
    return form_.AdTerminal1->Capture() == cmOn;
}

namespace {

// An existing file other users may write to is used only when the user says so: who
// made it writable (or put it there) could read everything written into it.
bool SharedFileConfirmed(QWidget* parent, const std::string& file, const QString& title) {
    if (!CheckExistingPrivateFile(file).writableByOthers) return false;
    QMessageBox ask(QMessageBox::Warning, title,
                    QStringLiteral("Other users may write to %1, and may have put it there to "
                                   "read what is written into it.\n\nUse it anyway?")
                        .arg(QString::fromStdString(file)),
                    QMessageBox::Yes | QMessageBox::No, parent);
    ask.setObjectName("SharedFileQuestion");
    ask.setDefaultButton(QMessageBox::No);
    return ask.exec() == QMessageBox::Yes;
}

}  // namespace

bool TWindowControls::StartCapture(const std::string& file, bool append) {
    TAdTerminal* t = form_.AdTerminal1;
    StopCapture();
    const bool shared = SharedFileConfirmed(&form_, file, QStringLiteral("Capture to file"));
    if (append) {
        // Appending to a file that is not there yet starts it, private as the capture
        // makes its files; a link or a FIFO under the name is left for the capture to
        // refuse with its reason.
        const PrivateFileOpen made = OpenPrivateFile(file, /*create=*/true, /*append=*/true);
        if (made.fd >= 0) ::close(made.fd);
    }
    try {
        t->SetCaptureFile(file);
        t->SetCaptureSharedConfirmed(shared);
        t->SetCapture(append ? cmAppend : cmOn);
    } catch (const std::exception& e) {
        t->SetCapture(cmOff);
        Note(std::string("capture: ") + e.what());
        UpdateActions();
        return false;
    }
    Note("capturing to " + file);
    UpdateActions();
    return true;
}

void TWindowControls::StopCapture() {
    if (form_.AdTerminal1->Capture() != cmOff) form_.AdTerminal1->SetCapture(cmOff);
    UpdateActions();
}

void TWindowControls::ChooseCaptureFile() {
    QFileDialog dialog(&form_, QStringLiteral("Capture to file"));
    dialog.setObjectName("CaptureFileDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Appending is what a capture of a long session wants; the dialog asks before
    // a file would be emptied.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string file = dialog.selectedFiles().front().toStdString();
    bool append = false;
    if (::access(file.c_str(), F_OK) == 0) {
        QMessageBox ask(QMessageBox::Question, QStringLiteral("Capture to file"),
                        QStringLiteral("%1 exists.").arg(QString::fromStdString(file)),
                        QMessageBox::Cancel, &form_);
        QAbstractButton* appendButton =
            ask.addButton(QStringLiteral("&Append"), QMessageBox::AcceptRole);
        QAbstractButton* overwrite =
            ask.addButton(QStringLiteral("&Overwrite"), QMessageBox::DestructiveRole);
        ask.exec();
        if (ask.clickedButton() == appendButton)
            append = true;
        else if (ask.clickedButton() != overwrite)
            return;
    }
    StartCapture(file, append);
}

void TWindowControls::ChooseRecorderFile(bool trace) {
    const QString current =
        QString::fromStdString(trace ? form_.ApdComPort->TraceName() : form_.ApdComPort->LogName());
    const QString file = QFileDialog::getSaveFileName(
        &form_, trace ? QStringLiteral("Trace to file") : QStringLiteral("Dispatch log to file"),
        current);
    if (file.isEmpty()) {
        UpdateActions();
        return;
    }
    if (trace)
        SetTrace(true, file.toStdString());
    else
        SetDispatchLog(true, file.toStdString());
}

void TWindowControls::SetTrace(bool on, const std::string& file) {
    TApdCustomComPort* p = form_.ApdComPort;
    try {
        if (on) {
            if (!file.empty()) p->SetTraceName(file);
            p->SetTraceSharedConfirmed(
                SharedFileConfirmed(&form_, p->TraceName(), QStringLiteral("Trace to file")));
            p->SetTracing(tlOn);
            Note("tracing to " + p->TraceName() + " (written when switched off)");
        } else if (p->Tracing() != tlOff) {
            // Written out, then stopped.
            if (p->Open()) p->SetTracing(tlDump);
            p->SetTracing(tlOff);
            Note("trace written to " + p->TraceName());
        }
    } catch (const std::exception& e) {
        Note(std::string("trace: ") + e.what());
    }
    UpdateActions();
}

void TWindowControls::SetDispatchLog(bool on, const std::string& file) {
    TApdCustomComPort* p = form_.ApdComPort;
    try {
        if (on) {
            if (!file.empty()) p->SetLogName(file);
            p->SetLogSharedConfirmed(
                SharedFileConfirmed(&form_, p->LogName(), QStringLiteral("Dispatch log to file")));
            p->SetLogging(tlOn);
            Note("dispatch log to " + p->LogName() + " (written when switched off)");
        } else if (p->Logging() != tlOff) {
            if (p->Open()) p->SetLogging(tlDump);
            p->SetLogging(tlOff);
            Note("dispatch log written to " + p->LogName());
        }
    } catch (const std::exception& e) {
        Note(std::string("dispatch log: ") + e.what());
    }
    UpdateActions();
}

}  // namespace velmora
