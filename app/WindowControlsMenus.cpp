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
#include <QToolBar>
#include <QToolButton>

#include "app/CaptureMenu.h"
#include "app/LineSettingsDialog.h"
#include "app/Main.h"
#include "app/ProfilesMenu.h"
#include "app/ReadingMenus.h"
#include "app/SendingBars.h"
#include "app/StatusBar.h"
#include "app/TerminalInput.h"
#include "app/WindowControls.h"
#include "frontend/Accelerators.h"
#include "frontend/MainWindow.h"
#include "platform/PrivateFile.h"
#include "platform/SerialDevice.h"
#include "qt/QtWindowHost.h"

namespace velmora {

namespace {

// Where the tool bar's own controls end (the About button is at 153, 23 wide).
constexpr int kToolBarControlsEnd = 180;
// The menu bar takes 29 - 4 = 25 pixels of this from y = 2, which leaves two pixels free above it
// and two below.
constexpr int kToolBarHeight = 29;

// The action belongs to owner, not to the menu: QMenu::addAction only lists it, so it stays valid
// for as long as owner lives. It comes back without a shortcut or a handler; BuildMenus gives it
// those later through Bind and connect.
QAction* Add(QMenu* menu, const char* name, const QString& text, QObject* owner) {
    auto* a = new QAction(text, owner);
    a->setObjectName(name);
    menu->addAction(a);
    return a;
}

}  // namespace

// The order matters here. The File, Port and View menus come first because the helper objects add
// to them or are placed by them; then the helpers, whose own actions Bind needs; then the
// shortcuts and the handlers. ShowActions does nothing to the items until this has made them.
void TWindowControls::BuildMenus() {
    QWidget* panel = form_.ComboPort->parentWidget();
    // The tool bar keeps its controls where the form puts them; the new buttons and
    // the menus follow them on the same bar.
    connectButton_ = new QToolButton(form_.ToolBar1);
    connectButton_->setObjectName("ConnectButton");
    // A click on the button leaves the keyboard where it was, so someone typing in the terminal
    // can go on typing.
    connectButton_->setFocusPolicy(Qt::NoFocus);
    connectButton_->setAutoRaise(true);
    connectButton_->setGeometry(kToolBarControlsEnd, 2, 80, 22);
    connectButton_->setParent(panel);
    auto* settingsButton = new QToolButton(panel);
    settingsButton->setObjectName("SettingsButton");
    settingsButton->setFocusPolicy(Qt::NoFocus);
    settingsButton->setAutoRaise(true);
    // 180 + 82 = 262, two pixels past the end of an 80 wide button that starts at 180. This one
    // ends at 262 + 70 = 332, and the menu bar follows at 336.
    settingsButton->setGeometry(kToolBarControlsEnd + 82, 2, 70, 22);
    menuBar_ = new QMenuBar(panel);
    menuBar_->setObjectName("MenuBar");
    // The bar is a child of the tool bar's panel and has to be drawn there. On a desktop with a
    // global menu bar Qt could otherwise move the menus out of the window.
    menuBar_->setNativeMenuBar(false);
    // The menu bar gets what is left of the panel at its present width: a panel 800 wide gives 800
    // - 180 - 156 = 464.
    menuBar_->setGeometry(kToolBarControlsEnd + 156, 2, panel->width() - kToolBarControlsEnd - 156,
                          kToolBarHeight - 4);

    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    capture_ = Add(file, "CaptureAction", QStringLiteral("&Capture to file…"), this);
    capture_->setCheckable(true);
    trace_ = Add(file, "TraceAction", QStringLiteral("&Trace to file…"), this);
    trace_->setCheckable(true);
    log_ = Add(file, "LogAction", QStringLiteral("Dispatch &log to file…"), this);
    log_->setCheckable(true);
    // A local is enough for the items that ShowActions has no state to show on, such as this one,
    // Quit and Rules. The others are members so that their text, check mark or enabled state can
    // follow the model.
    QAction* flight =
        Add(file, "FlightRecordingAction", QStringLiteral("Save &flight recording"), this);
    file->addSeparator();
    QAction* quit = Add(file, "QuitAction", QStringLiteral("&Quit"), this);

    QMenu* port = menuBar_->addMenu(QStringLiteral("&Port"));
    connect_ = Add(port, "ConnectAction", QStringLiteral("&Connect"), this);
    settings_ = Add(port, "SettingsAction", QStringLiteral("&Settings…"), this);
    QAction* rules = Add(port, "RulesAction", QStringLiteral("R&ules…"), this);
    port->addSeparator();
    break_ = Add(port, "BreakAction", QStringLiteral("Send &Break"), this);
    dtr_ = Add(port, "DtrAction", QStringLiteral("&DTR"), this);
    dtr_->setCheckable(true);
    rts_ = Add(port, "RtsAction", QStringLiteral("&RTS"), this);
    rts_->setCheckable(true);
    pulseDtr_ = Add(port, "PulseDtrAction", QStringLiteral("&Pulse DTR"), this);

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
    markDirections_ =
        Add(view, "MarkDirectionsAction", QStringLiteral("Tell &sent from received"), this);
    markDirections_->setCheckable(true);
    packetView_ = Add(view, "PacketViewAction", QStringLiteral("&Packet view"), this);
    packetView_->setCheckable(true);
    QMenu* copyRows = view->addMenu(QStringLiteral("Copy packet &rows as"));
    QAction* rowsHex = Add(copyRows, "CopyRowsHexAction", QStringLiteral("&Hex"), this);
    QAction* rowsText = Add(copyRows, "CopyRowsTextAction", QStringLiteral("&Text"), this);
    QAction* rowsC = Add(copyRows, "CopyRowsCArrayAction", QStringLiteral("&C array"), this);

    // Edit, and File → Save scrollback…: reading what arrived (ReadingMenus.h).
    reading_ = new TReadingMenus(
        *form_.AdTerminal1, form_.centralWidget(), menuBar_, file,
        [this](const std::string& text) { Model().Note(text); }, this);
    reading_->SetSaver(
        [this](const std::string& path) { return Model().SaveScrollback(path, false); });
    captureMenu_ = new TCaptureMenu(Model(), file, trace_, this);
    // The View menu's own action is handed over because it is what stands for that menu in the
    // menu bar's list of actions.
    profilesMenu_ = new TProfilesMenu(Model(), menuBar_, view->menuAction(), this);
    // The send bar, macros, pulses and file transfer (SendingBars.h).
    sending_ = new TSendingBars(
        form_, Model(),
        static_cast<TQtWindowHost*>(form_.AdTerminal1->WindowHost())->ClientWidget(), file, port,
        view, statusBar_, this);
    // The Edit menu belongs to reading_, so Paste can join it only once that object has been made.
    QAction* paste = new QAction(QStringLiteral("&Paste"), this);
    paste->setObjectName("PasteAction");
    reading_->EditMenu()->addAction(paste);
    QObject::connect(paste, &QAction::triggered, this, [this] {
        // The input is looked up at each use, not when the menu is built, and without one Paste
        // does nothing.
        if (form_.TerminalInput()) form_.TerminalInput()->Paste();
    });
    QAction* sendBar = new QAction(QStringLiteral("Send &bar"), this);
    sendBar->setObjectName("FocusSendBarAction");
    QObject::connect(sendBar, &QAction::triggered, this, [this] { sending_->FocusSendBar(); });
    // This action is in no menu, and Qt fires a shortcut only for an action that some widget
    // holds. Without this line the key would work only through RunAction.
    form_.addAction(sendBar);
    // Only the items bound here get a key from KeyText and can be reached by RunAction. Trace, the
    // dispatch log, VT100, local echo and the packet view, among others, are run from the menu
    // alone.
    Bind(TWindowAction::ToggleConnection, connect_);
    Bind(TWindowAction::Settings, settings_);
    Bind(TWindowAction::ClearScreen, clearScreen_);
    Bind(TWindowAction::ClearScrollback, clearScrollback_);
    Bind(TWindowAction::Find, reading_->FindAction());
    Bind(TWindowAction::SelectAll, reading_->SelectAllAction());
    Bind(TWindowAction::Copy, reading_->CopyAction());
    Bind(TWindowAction::Paste, paste);
    Bind(TWindowAction::SaveScrollback, reading_->SaveAction());
    Bind(TWindowAction::Capture, capture_);
    Bind(TWindowAction::Timestamps, timestamps_);
    Bind(TWindowAction::HexView, hexView_);
    Bind(TWindowAction::SendBreak, break_);
    Bind(TWindowAction::ToggleDtr, dtr_);
    Bind(TWindowAction::ToggleRts, rts_);
    Bind(TWindowAction::PulseDtr, pulseDtr_);
    Bind(TWindowAction::FocusSendBar, sendBar);
    Bind(TWindowAction::FlightRecording, flight);

    // With a default action the button takes its text and enabled state from the item, and a click
    // triggers it. When ShowActions renames connect_, the button changes with it.
    connectButton_->setDefaultAction(connect_);
    connectButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    settingsButton->setDefaultAction(settings_);
    settingsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);

    // Each item reports to the window's behaviour, which has them all shown again.
    TMainWindow& m = Model();
    // Capturing m by reference refers to the main window object itself, so the handlers stay valid
    // after this method returns, as long as that object lives. Passing this as the context drops
    // the connections when the controls are destroyed.
    QObject::connect(connect_, &QAction::triggered, this, [&m] { m.ToggleConnection(); });
    QObject::connect(rules, &QAction::triggered, this, [&m] { m.EditRules(); });
    QObject::connect(flight, &QAction::triggered, this, [&m] { m.SaveFlightRecording(); });
    QObject::connect(settings_, &QAction::triggered, this, [this] { ShowSettingsDialog(); });
    QObject::connect(break_, &QAction::triggered, this, [&m] { m.SendBreak(); });
    QObject::connect(dtr_, &QAction::triggered, this, [&m] { m.ToggleDtr(); });
    QObject::connect(rts_, &QAction::triggered, this, [&m] { m.ToggleRts(); });
    QObject::connect(pulseDtr_, &QAction::triggered, this, [&m] { m.PulseDtr(); });
    QObject::connect(clearScreen_, &QAction::triggered, this, [&m] { m.ClearScreen(); });
    QObject::connect(clearScrollback_, &QAction::triggered, this, [&m] { m.ClearScrollback(); });
    // These handlers listen to triggered, not toggled. ShowActions calls setChecked, which can
    // send toggled but not triggered, so showing a state never reports it back to the model as a
    // new request.
    QObject::connect(vt100_, &QAction::triggered, this,
                     [&m](bool on) { m.SetEmulation(on ? TEmulation::Vt100 : TEmulation::Tty); });
    QObject::connect(localEcho_, &QAction::triggered, this, [&m](bool on) { m.SetLocalEcho(on); });
    QObject::connect(timestamps_, &QAction::triggered, this,
                     [&m](bool on) { m.SetTimestamps(on); });
    QObject::connect(hexView_, &QAction::triggered, this, [&m](bool on) { m.SetHexView(on); });
    QObject::connect(markDirections_, &QAction::triggered, this,
                     [&m](bool on) { m.SetMarkDirections(on); });
    QObject::connect(packetView_, &QAction::triggered, this,
                     [&m](bool on) { m.SetPacketView(on); });
    QObject::connect(rowsHex, &QAction::triggered, this,
                     [&m] { m.CopyPacketRows(TPacketCopy::Hex); });
    QObject::connect(rowsText, &QAction::triggered, this,
                     [&m] { m.CopyPacketRows(TPacketCopy::Text); });
    QObject::connect(rowsC, &QAction::triggered, this,
                     [&m] { m.CopyPacketRows(TPacketCopy::CArray); });
    // Qt has already flipped the check mark when this runs, so the argument tells only what the
    // mark shows. Whether to stop or start is asked of the model.
    QObject::connect(capture_, &QAction::triggered, this, [this, &m](bool) {
        if (m.Capturing())
            m.StopCapture();
        else
            ChooseCaptureFile();
        // Puts the mark right when no capture began. With capture off, a click ticks the item; if
        // the file dialog is then cancelled, Capturing is still false and the tick is taken away.
        ShowActions(m.Actions());
    });
    // As with capture, the model's state decides and not the tick. The mark needs no repair here,
    // since ChooseRecorderFile does that itself when it is cancelled.
    QObject::connect(trace_, &QAction::triggered, this, [this, &m](bool) {
        if (m.Actions().Tracing)
            m.SetTrace(false, {});
        else
            ChooseRecorderFile(true);
    });
    QObject::connect(log_, &QAction::triggered, this, [this, &m](bool) {
        if (m.Actions().Logging)
            m.SetDispatchLog(false, {});
        else
            ChooseRecorderFile(false);
    });
    // Quit closes the window as its own close button would, so the form's close handling runs
    // first and can still refuse.
    QObject::connect(quit, &QAction::triggered, &form_, &QWidget::close);
}

// Names that come before BuildMenus has made the menu are dropped, not kept for later.
void TWindowControls::ShowProfiles(const std::vector<std::string>& names,
                                   const std::string& active) {
    if (profilesMenu_) profilesMenu_->Show(names, active);
}

// Ties an action to its item in both directions: the shortcut is set on the item, and bound_ lets
// RunAction find the item again. The map does not own the items. Binding an action a second time
// replaces its entry but leaves the shortcut on the earlier item.
void TWindowControls::Bind(TWindowAction action, QAction* item) {
    item->setShortcut(QKeySequence(QString::fromStdString(KeyText(action))));
    // While the terminal has the keyboard it takes every key and hands the window's
    // own to RunAction; elsewhere in the window (the port box) the shortcut fires.
    item->setShortcutContext(Qt::WindowShortcut);
    bound_[action] = item;
}

// Gives null for an action that was never bound, so callers must test the result. Using find keeps
// a lookup from adding an empty entry.
QAction* TWindowControls::ActionFor(TWindowAction action) const {
    const auto it = bound_.find(action);
    return it == bound_.end() ? nullptr : it->second;
}

// Runs a key the terminal has taken through the same path as a click: trigger flips a checkable
// item's mark and then calls the handler set in BuildMenus. An unbound action is ignored.
void TWindowControls::RunAction(TWindowAction action) {
    QAction* item = ActionFor(action);
    // A disabled item (DTR while closed) does nothing from the key either.
    if (item != nullptr && item->isEnabled()) item->trigger();
}

void TWindowControls::ShowActions(const TActionModel& a) {
    // Kept before the test below, so a state that arrives ahead of the menus is still remembered.
    shown_ = a;
    // BuildMenus makes the items together, so connect_ stands for the rest of them.
    if (!connect_) return;
    // The underlined letter is C in both texts, so the same keys reach the item whether the port
    // is open or closed.
    connect_->setText(a.Connected ? QStringLiteral("Dis&connect") : QStringLiteral("&Connect"));
    break_->setEnabled(a.Connected && !a.Breaking);
    dtr_->setEnabled(a.Connected);
    rts_->setEnabled(a.Connected);
    // A pulse needs DTR to be on already. Connected with DTR off, the DTR item can be used while
    // the pulse is greyed, and RunAction then ignores its key too.
    pulseDtr_->setEnabled(a.Connected && a.Dtr);
    dtr_->setChecked(a.Dtr);
    rts_->setChecked(a.Rts);
    vt100_->setChecked(a.Vt100);
    localEcho_->setChecked(a.LocalEcho);
    timestamps_->setChecked(a.Timestamps);
    hexView_->setChecked(a.HexView);
    markDirections_->setChecked(a.MarkDirections);
    packetView_->setChecked(a.PacketView);
    capture_->setChecked(a.Capturing);
    if (captureMenu_) captureMenu_->Show(a);
    trace_->setChecked(a.Tracing);
    log_->setChecked(a.Logging);
}

// The dialog starts from the stored settings of the selected port and changes nothing by itself.
// Both sets are read back and applied only after it is accepted, the window's before the port's.
void TWindowControls::ShowSettingsDialog() {
    TLineSettingsDialog dialog(SelectedCom, Model().LineSettingsFor(SelectedCom),
                               Model().WindowSettings(), &form_);
    if (dialog.exec() != QDialog::Accepted) return;
    Model().ApplyWindowSettings(dialog.WindowSettings(), true);
    Model().ApplyPortSettings(dialog.PortSettings(), true);
}

// Returns without starting anything if either the file dialog or the question about an existing
// file is cancelled. The capture handler then sets the check mark right.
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
    // Tests only that something exists under this name, not that it can be written. For a new name
    // the question is skipped and append stays false.
    if (::access(file.c_str(), F_OK) == 0) {
        QMessageBox ask(QMessageBox::Question, QStringLiteral("Capture to file"),
                        QStringLiteral("%1 exists.").arg(QString::fromStdString(file)),
                        QMessageBox::Cancel, &form_);
        QAbstractButton* appendButton =
            ask.addButton(QStringLiteral("&Append"), QMessageBox::AcceptRole);
        QAbstractButton* overwrite =
            ask.addButton(QStringLiteral("&Overwrite"), QMessageBox::DestructiveRole);
        ask.exec();
        // Append and Overwrite both go on to start the capture. Cancel, or closing the box,
        // matches neither button and leaves the file untouched.
        if (ask.clickedButton() == appendButton)
            append = true;
        else if (ask.clickedButton() != overwrite)
            return;
    }
    Model().StartCapture(file, append);
}

// Serves both recorders: true means the trace, false the dispatch log. The dialog opens at the
// name the port component now holds for that one.
void TWindowControls::ChooseRecorderFile(bool trace) {
    const QString current =
        QString::fromStdString(trace ? form_.ApdComPort->TraceName() : form_.ApdComPort->LogName());
    const QString file = QFileDialog::getSaveFileName(
        &form_, trace ? QStringLiteral("Trace to file") : QStringLiteral("Dispatch log to file"),
        current);
    // An empty name means the dialog was cancelled. The click has already flipped the item's mark,
    // so the model's real state is shown again before leaving.
    if (file.isEmpty()) {
        ShowActions(Model().Actions());
        return;
    }
    if (trace)
        Model().SetTrace(true, file.toStdString());
    else
        Model().SetDispatchLog(true, file.toStdString());
}

}  // namespace velmora
