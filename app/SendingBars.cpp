/*
 * Puts the sending tools on the main window as toolbars, menu items and status bar widgets. What
 * the user does goes to the TSendingTools reached through Tools(), and Show() copies the resulting
 * state back into the widgets; the tools also trigger Show() through OnChanged when something
 * changes on their side. Most widget signals used here fire on user action and not on Show()'s
 * setters, so the two directions do not chase each other. The four builders must have run before
 * the first Show(), which touches widgets from all of them.
 */
#include "app/SendingBars.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "app/SendingDialogs.h"
#include "frontend/MainWindow.h"

namespace velmora {

namespace {

// The position in this list is the combo box index, which OptionsChosen() casts to TChecksumKind
// and Show() casts back, so the labels must stay in the enum's order. A label moved here would
// select a different checksum than the one it names.
const char* const kChecksumLabels[] = {"No check",      "Sum-8",         "XOR-8",
                                       "CRC-8",         "CRC-16/MODBUS", "CRC-16/CCITT-FALSE",
                                       "CRC-16/XMODEM", "CRC-32"};
// Same rule as above: the index is cast to and from TLineEnd, so the order follows that enum.
const char* const kLineEndLabels[] = {"No end", "CR", "LF", "CR LF"};

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

TSendingBars::TSendingBars(QMainWindow& form, TMainWindow& model, QWidget* keys, QMenu* file,
                           QMenu* port, QMenu* view, QStatusBar* status, QObject* parent)
    : QObject(parent), form_(form), model_(model), keys_(keys), status_(status) {
    setObjectName("SendingBars");
    BuildSendBar();
    BuildMacroBar();
    BuildMenus(file, port, view);
    BuildStatus(status);
    if (keys_) keys_->installEventFilter(this);
    Tools().OnChanged = [this] { Show(); };
    Show();
}

TSendingTools& TSendingBars::Tools() {
    return model_.Sending();
}

void TSendingBars::BuildSendBar() {
    sendBar_ = new QToolBar(QStringLiteral("Send bar"), &form_);
    sendBar_->setObjectName("SendBar");
    sendBar_->setMovable(false);
    line_ = new QLineEdit(sendBar_);
    line_->setObjectName("SendLine");
    line_->setPlaceholderText(QStringLiteral("text with \\r \\n \\t \\e \\0 \\\\ \\xHH, or hex"));
    line_->installEventFilter(this);
    mode_ = new QComboBox(sendBar_);
    mode_->setObjectName("SendMode");
    mode_->addItems({QStringLiteral("Text"), QStringLiteral("Hex")});
    checksum_ = new QComboBox(sendBar_);
    checksum_->setObjectName("SendChecksum");
    checksum_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    checksum_->setMinimumContentsLength(10);
    for (const char* label : kChecksumLabels) checksum_->addItem(QString::fromUtf8(label));
    order_ = new QComboBox(sendBar_);
    order_->setObjectName("SendOrder");
    order_->addItems({QStringLiteral("MSB first"), QStringLiteral("LSB first")});
    order_->setToolTip(QStringLiteral("Which byte of the checksum goes out first"));
    lineEnd_ = new QComboBox(sendBar_);
    lineEnd_->setObjectName("SendLineEnd");
    for (const char* label : kLineEndLabels) lineEnd_->addItem(QString::fromUtf8(label));
    auto* send = new QToolButton(sendBar_);
    send->setObjectName("SendButton");
    send->setText(QStringLiteral("Send"));
    repeat_ = new QToolButton(sendBar_);
    repeat_->setObjectName("RepeatButton");
    repeat_->setText(QStringLiteral("Repeat"));
    repeat_->setCheckable(true);
    repeatMs_ = new QSpinBox(sendBar_);
    repeatMs_->setObjectName("RepeatMs");
    repeatMs_->setRange(TSendBar::kMinRepeatMs, TSendBar::kMaxRepeatMs);
    repeatMs_->setSuffix(QStringLiteral(" ms"));
    repeatMs_->setToolTip(QStringLiteral("Repeat every"));
    barStatus_ = new QLabel(status_);
    barStatus_->setObjectName("SendStatus");
    sendBar_->addWidget(line_);
    // What the bar last did is said on the status bar (SendStatus, beside the running
    // macro); the bar itself keeps its room for the line and its options.
    status_->addWidget(barStatus_);
    for (QWidget* w : std::initializer_list<QWidget*>{mode_, checksum_, order_, lineEnd_, send,
                                                      repeat_, repeatMs_})
        sendBar_->addWidget(w);
    line_->setFixedWidth(140);
    form_.addToolBar(Qt::BottomToolBarArea, sendBar_);
    form_.insertToolBarBreak(sendBar_);

    // activated comes from a choice by the user and not from setCurrentIndex(), so Show() can set
    // these boxes without landing in OptionsChosen().
    for (QComboBox* c : {mode_, checksum_, order_, lineEnd_})
        QObject::connect(c, &QComboBox::activated, this, [this] { OptionsChosen(); });
    // editingFinished waits for Enter or loss of focus, so typing 250 does not pass 2 and 25 on as
    // intervals.
    QObject::connect(repeatMs_, &QSpinBox::editingFinished, this,
                     [this] { Tools().SendBar().SetRepeatMs(repeatMs_->value()); });
    QObject::connect(send, &QToolButton::clicked, this, [this] { SendNow(); });
    // textEdited is silent for setText() and clear(), so recalling history or emptying the line
    // after a send does not count as an edit. Typing takes the red ground away at once, without
    // waiting for a new send.
    QObject::connect(line_, &QLineEdit::textEdited, this, [this] {
        Tools().SendBar().Edited();
        line_->setStyleSheet({});
    });
    QObject::connect(repeat_, &QToolButton::clicked, this, [this](bool on) {
        TSendBar& bar = Tools().SendBar();
        if (on) {
            // The tool button does not take focus on a click, so a number just typed in the spin
            // box may not have reached the model through editingFinished yet.
            bar.SetRepeatMs(repeatMs_->value());
            bar.StartRepeat(line_->text().toStdString());
        } else {
            bar.StopRepeat();
        }
        // Show() sets the button from the model's Repeating flag, so it springs back if the repeat
        // did not start.
        Show();
    });
}

void TSendingBars::BuildMacroBar() {
    macroBar_ = new QToolBar(QStringLiteral("Macro bar"), &form_);
    macroBar_->setObjectName("MacroBar");
    macroBar_->setMovable(false);
    // Slots count from 0 while names and key hints count from 1: slot 4 is Macro5, run by
    // Ctrl+Shift+F5.
    for (int i = 0; i < kMacroSlots; ++i) {
        auto* b = new QToolButton(macroBar_);
        b->setObjectName(QStringLiteral("Macro%1").arg(i + 1));
        b->setToolTip(QStringLiteral("Ctrl+Shift+F%1").arg(i + 1));
        macroBar_->addWidget(b);
        macroButtons_[static_cast<std::size_t>(i)] = b;
        QObject::connect(b, &QToolButton::clicked, this, [this, i] { RunMacro(i); });
    }
    auto* edit = new QToolButton(macroBar_);
    edit->setObjectName("EditMacros");
    edit->setText(QStringLiteral("Edit…"));
    macroBar_->addWidget(edit);
    QObject::connect(edit, &QToolButton::clicked, this, [this] { EditMacros(); });
    form_.addToolBar(Qt::BottomToolBarArea, macroBar_);
    form_.insertToolBarBreak(macroBar_);
}

void TSendingBars::BuildMenus(QMenu* file, QMenu* port, QMenu* view) {
    // New items go ahead of the menu's last entry. With Open and Quit in it, the result is Open,
    // separator, the three transfer items, Quit. On an empty menu the null argument appends the
    // separator.
    file->insertSeparator(file->actions().isEmpty() ? nullptr : file->actions().back());
    QAction* before = file->actions().isEmpty() ? nullptr : file->actions().back();
    auto add = [this](QMenu* menu, QAction* at, const char* name, const QString& text) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        menu->insertAction(at, a);
        return a;
    };
    QAction* sendFile = add(file, before, "SendFileAction", QStringLiteral("Send &file…"));
    QAction* receiveFile = add(file, before, "ReceiveFileAction", QStringLiteral("&Receive file…"));
    QAction* transferSettings =
        add(file, before, "TransferSettingsAction", QStringLiteral("Transfer se&ttings…"));
    port->addSeparator();
    QAction* pulse = add(port, nullptr, "PulseAction", QStringLiteral("&Pulse DTR/RTS…"));
    QAction* breakFor = add(port, nullptr, "BreakForAction", QStringLiteral("Send break &of…"));
    port->addSeparator();
    QAction* macros = add(port, nullptr, "MacrosAction", QStringLiteral("&Macros…"));
    stopMacro_ = add(port, nullptr, "StopMacroAction", QStringLiteral("S&top macro"));
    view->addSeparator();
    // The key after the tab is display text and sets no shortcut on the action; eventFilter()
    // handles the key itself, so it works while the terminal or the send line has the keyboard.
    showBar_ = add(view, nullptr, "SendBarAction", QStringLiteral("Send &bar\tCtrl+Shift+L"));
    showBar_->setCheckable(true);

    QObject::connect(sendFile, &QAction::triggered, this, [this] { SendFile(); });
    QObject::connect(receiveFile, &QAction::triggered, this, [this] { ReceiveFile(); });
    QObject::connect(transferSettings, &QAction::triggered, this,
                     [this] { EditTransferSettings(); });
    QObject::connect(pulse, &QAction::triggered, this, [this] { AskPulse(); });
    QObject::connect(breakFor, &QAction::triggered, this, [this] { AskBreak(); });
    QObject::connect(macros, &QAction::triggered, this, [this] { EditMacros(); });
    QObject::connect(stopMacro_, &QAction::triggered, this,
                     [this] { Tools().MacroRunner().Stop(); });
    // triggered is not emitted by the setChecked() in Show(), so the menu item can follow the
    // model without switching the bar again. on is the state after the click.
    QObject::connect(showBar_, &QAction::triggered, this, [this](bool on) {
        Tools().SendBar().SetVisible(on);
        Show();
        if (on) line_->setFocus();
    });
}

void TSendingBars::BuildStatus(QStatusBar* status) {
    running_ = new QLabel(status);
    running_->setObjectName("SendingStatus");
    stop_ = new QPushButton(QStringLiteral("Stop"), status);
    stop_->setObjectName("SendingStop");
    // Without this, a click on Stop could take the keyboard away from the terminal.
    stop_->setFocusPolicy(Qt::NoFocus);
    status->addWidget(running_);
    status->addWidget(stop_);
    QObject::connect(stop_, &QPushButton::clicked, this, [this] { Tools().MacroRunner().Stop(); });
    // A transfer has a bar of its own while it runs: room for the file, the bytes,
    // the rate and the time left.
    transferBar_ = new QToolBar(QStringLiteral("Transfer"), &form_);
    transferBar_->setObjectName("TransferBar");
    transferBar_->setMovable(false);
    progress_ = new QProgressBar(transferBar_);
    progress_->setObjectName("TransferProgress");
    progress_->setMaximumWidth(140);
    transferText_ = new QLabel(transferBar_);
    transferText_->setObjectName("TransferText");
    auto* cancel = new QToolButton(transferBar_);
    cancel->setObjectName("TransferCancel");
    cancel->setText(QStringLiteral("Cancel"));
    transferBar_->addWidget(progress_);
    transferBar_->addWidget(cancel);
    transferBar_->addWidget(transferText_);
    form_.addToolBar(Qt::BottomToolBarArea, transferBar_);
    form_.insertToolBarBreak(transferBar_);
    transferBar_->hide();
    QObject::connect(cancel, &QToolButton::clicked, this, [this] { Tools().Transfers().Cancel(); });
}

// Copies the whole state of the tools into the widgets, so callers need not know what changed.
// showing_ drops nested calls: hiding the send bar while the interval box has focus can fire
// editingFinished, which sets the interval and may report a change through OnChanged back to here.
void TSendingBars::Show() {
    if (showing_) return;
    showing_ = true;
    TSendingTools& tools = Tools();
    const TSendBarModel& m = tools.SendBar().Model();
    sendBar_->setVisible(m.Options.Visible);
    showBar_->setChecked(m.Options.Visible);
    mode_->setCurrentIndex(static_cast<int>(m.Options.Send.Mode));
    checksum_->setCurrentIndex(static_cast<int>(m.Options.Send.Checksum));
    order_->setCurrentIndex(static_cast<int>(m.Options.Send.Order));
    // Byte order matters only for a checksum of more than one byte: CRC-16/XMODEM enables the box,
    // XOR-8 disables it.
    order_->setEnabled(ChecksumWidth(m.Options.Send.Checksum) > 1);
    lineEnd_->setCurrentIndex(static_cast<int>(m.Options.Send.LineEnd));
    // A value half typed must not be overwritten by a change arriving meanwhile.
    if (!repeatMs_->hasFocus()) repeatMs_->setValue(m.Options.RepeatMs);
    repeat_->setChecked(m.Repeating);
    barStatus_->setText(Q(m.Status));
    line_->setToolTip(m.Error ? Q(m.Error->Reason) : QString());
    // The red ground is set here but not removed when there is no error; typing, choosing an
    // option and a successful send take it off.
    if (m.Error) {
        // The mistake is marked in the line itself: selected, on a red ground.
        line_->setStyleSheet(QStringLiteral("QLineEdit { background: #ffd7d7; }"));
        line_->setSelection(static_cast<int>(m.Error->Position), static_cast<int>(m.Error->Length));
    }
    const TMacroSet& macros = tools.Macros();
    for (int i = 0; i < kMacroSlots; ++i) {
        QToolButton* b = macroButtons_[static_cast<std::size_t>(i)];
        b->setText(Q(MacroLabel(macros, i)));
        b->setEnabled(!macros[static_cast<std::size_t>(i)].Text.empty());
    }
    const bool macro = tools.MacroRunner().Running();
    const TTransferModel& t = tools.Transfers().Model();
    stopMacro_->setEnabled(macro);
    running_->setText(macro ? Q(tools.MacroRunner().Status()) : QString());
    running_->setVisible(macro);
    stop_->setVisible(macro);
    barStatus_->setVisible(m.Options.Visible && !macro);
    transferBar_->setVisible(t.Active);
    transferText_->setText(Q(t.Text));
    if (t.Active) {
        // Progress is in thousandths, computed in double so that large byte counts neither
        // overflow nor round to zero: 3,000,000 of 4,000,000 bytes gives 750. The test for a
        // positive total also prevents a division by zero.
        if (t.Total && *t.Total > 0) {
            progress_->setRange(0, 1000);
            progress_->setValue(static_cast<int>(1000.0 * static_cast<double>(t.Done) /
                                                 static_cast<double>(*t.Total)));
        } else {
            progress_->setRange(0, 0);  // busy: the size is not known
        }
    }
    showing_ = false;
}

// Builds the options from the four boxes together, so a change in one passes the others on
// unchanged. The red ground goes because the text may be valid under the new mode; Show() puts it
// back if the model still holds an error.
void TSendingBars::OptionsChosen() {
    TSendOptions o;
    o.Mode = static_cast<TSendMode>(mode_->currentIndex());
    o.Checksum = static_cast<TChecksumKind>(checksum_->currentIndex());
    o.Order = static_cast<TByteOrder>(order_->currentIndex());
    o.LineEnd = static_cast<TLineEnd>(lineEnd_->currentIndex());
    Tools().SendBar().SetOptions(o);
    line_->setStyleSheet({});
    Show();
}

// On success the line is emptied for the next one; on failure the text stays for correction and
// Show() marks the mistake if the model holds one.
void TSendingBars::SendNow() {
    if (Tools().SendBar().Send(line_->text().toStdString())) {
        line_->clear();
        line_->setStyleSheet({});
    }
    Show();
}

void TSendingBars::FocusSendBar() {
    if (!Tools().SendBar().Model().Options.Visible) Tools().SendBar().SetVisible(true);
    // Show() must come before setFocus(), since a hidden line cannot take the keyboard.
    Show();
    line_->setFocus();
    line_->selectAll();
}

// Serves both the macro buttons and the shortcuts. A shortcut gets here even for a slot whose
// button is disabled, so the answer for an empty macro rests with the tools.
void TSendingBars::RunMacro(int slot) {
    std::string error;
    if (!Tools().RunMacro(slot, error)) Message(error);
    Show();
}

void TSendingBars::Message(const std::string& text) {
    model_.ShowMessage(text);
}

void TSendingBars::EditMacros() {
    TMacroDialog dialog(Tools().Macros(), &form_);
    // The dialog edits its own copy of the texts, so cancelling leaves the macros as they were.
    if (dialog.exec() == QDialog::Accepted) Tools().SetMacros(dialog.Macros());
    Show();
}

void TSendingBars::AskPulse() {
    TPulseDialog dialog(StoredPulseMs(), &form_);
    if (dialog.exec() != QDialog::Accepted) return;
    // Stored before the attempt, so the chosen length is kept even when the pulse could not be
    // made.
    StorePulseMs(dialog.Ms());
    std::string error;
    if (!Tools().PulseLine(dialog.Line(), dialog.Level(), dialog.Ms(), error))
        Message("No pulse: " + error);
}

void TSendingBars::AskBreak() {
    const int ms = AskBreakMs(StoredBreakMs(), &form_);
    if (ms <= 0) return;
    StoreBreakMs(ms);
    std::string error;
    if (!Tools().SendBreakFor(ms, error)) Message("No break: " + error);
}

void TSendingBars::SendFile() {
    TTransferDialog dialog(true, Tools().Transfers().Settings(), &form_);
    if (dialog.exec() != QDialog::Accepted) return;
    model_.ApplyTransferSettings(dialog.Settings());
    std::string error;
    if (!Tools().Transfers().StartSend(dialog.Settings().Protocol, dialog.Files(), error))
        Message("Not sent: " + error);
    Show();
}

void TSendingBars::ReceiveFile() {
    TTransferDialog dialog(false, Tools().Transfers().Settings(), &form_);
    if (dialog.exec() != QDialog::Accepted) return;
    model_.ApplyTransferSettings(dialog.Settings());
    std::string error;
    if (!Tools().Transfers().StartReceive(dialog.Settings().Protocol, dialog.Target(), error))
        Message("Not received: " + error);
    Show();
}

void TSendingBars::EditTransferSettings() {
    TTransferDialog dialog(std::nullopt, Tools().Transfers().Settings(), &form_);
    if (dialog.exec() == QDialog::Accepted) model_.ApplyTransferSettings(dialog.Settings());
}

// Watches keys_ and the send line. Returning true keeps the key from the widget, so the terminal
// does not also handle a shortcut as input; anything not handled goes on as usual.
bool TSendingBars::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* e = static_cast<QKeyEvent*>(event);
    // The mask drops the keypad modifier, which Qt sets for the Enter key of the number pad;
    // otherwise the NoModifier test below would miss that key.
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (mods == (Qt::ShiftModifier | Qt::ControlModifier)) {
        if (e->key() == Qt::Key_L) {
            FocusSendBar();
            return true;
        }
        // Qt numbers F1 to F12 in sequence, so the difference is the slot: F1 gives 0, F12 gives
        // 11.
        if (e->key() >= Qt::Key_F1 && e->key() <= Qt::Key_F12) {
            RunMacro(e->key() - Qt::Key_F1);
            return true;
        }
    }
    if (watched == line_ && mods == Qt::NoModifier) {
        switch (e->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                SendNow();
                return true;
            case Qt::Key_Up:
                if (const auto s = Tools().SendBar().HistoryOlder(line_->text().toStdString()))
                    line_->setText(Q(*s));
                return true;
            case Qt::Key_Down:
                if (const auto s = Tools().SendBar().HistoryNewer()) line_->setText(Q(*s));
                return true;
            case Qt::Key_Escape:
                if (keys_) keys_->setFocus();
                return true;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velmora
