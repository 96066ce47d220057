/*
 * Keeps the port box, its list of ports and the report of a failed open in step. Device events go
 * from the watcher through Changed and a one-second timer to Refresh, which rebuilds the list. A
 * pick or a finished edit reaches the Commit hook only if the text differs from settledText_, so
 * Settled has to follow every change the program makes to the text. A failed open is kept in
 * failure_ for the status bar and the Details box until it is cleared.
 */
#include "app/PortPicker.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>

#include "comm/AdSelCom.h"
#include "platform/PortInfo.h"
#include "platform/SerialDevice.h"
#include "platform/SystemError.h"

namespace velmora {

namespace {

constexpr int kLastPort = static_cast<int>(MaxComSelectPort);
// The description has a role of its own, so the entry's text stays a plain port name that can be
// searched for and parsed.
constexpr int kDescriptionRole = Qt::UserRole + 1;
// Devices come and go in bursts (a USB adapter makes several nodes); the list is
// made again once the burst is over, and never more often than this.
constexpr int kRefreshMs = 1000;

// The drop-down list shows "COM5 — description"; the entry itself stays "COM5".
class TDescribedItemDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString description = index.data(kDescriptionRole).toString();
        if (!description.isEmpty()) option->text += QStringLiteral(" \u2014 ") + description;
    }
};

// As the start-up list: a port that opens, or one that someone holds.
bool PortPresent(int n) {
    SerialDevice device;
    if (device.Open(n)) {
        device.Close();
        return true;
    }
    // Read directly after the failed open, before another call can replace the error code.
    return GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace

TPortPicker::TPortPicker(QComboBox* combo, std::function<QStatusBar*()> statusBar, THooks hooks)
    : combo_(combo),
      statusBar_(statusBar),
      hooks_(std::move(hooks)),
      context_(std::make_unique<QObject>()),
      watcher_(std::make_unique<TPortWatcher>()) {
    combo_->setItemDelegate(new TDescribedItemDelegate(combo_));
    QObject* ctx = context_.get();
    // This signal comes from the user's choice only, even when the same entry is picked again;
    // setting the index from code does not raise it.
    QObject::connect(combo_, &QComboBox::activated, ctx, [this](int) { Picked(); });
    if (QLineEdit* edit = combo_->lineEdit()) {
        QObject::connect(edit, &QLineEdit::textEdited, ctx, [this] { edited_ = true; });
        QObject::connect(edit, &QLineEdit::editingFinished, ctx, [this] { EditingFinished(); });
    }

    refreshTimer_ = new QTimer(ctx);
    refreshTimer_->setSingleShot(true);
    QObject::connect(refreshTimer_, &QTimer::timeout, ctx, [this] { Refresh(); });
    // Without a valid descriptor there is no notifier, and the list changes only when Refresh is
    // called.
    if (watcher_->Fd() >= 0) {
        notifier_ = new QSocketNotifier(watcher_->Fd(), QSocketNotifier::Read, ctx);
        QObject::connect(notifier_, &QSocketNotifier::activated, ctx, [this] { Changed(); });
    }
}

QPushButton* TPortPicker::Details() {
    if (!details_) {
        QStatusBar* bar = statusBar_();
        details_ = new QPushButton(QStringLiteral("Details"), bar);
        details_->setObjectName("OpenFailureDetails");
        // Clicking the button must not take the keyboard away from the terminal.
        details_->setFocusPolicy(Qt::NoFocus);
        details_->hide();
        bar->addPermanentWidget(details_);
        QObject::connect(details_, &QPushButton::clicked, context_.get(),
                         [this] { ShowDetails(); });
    }
    return details_;
}

// Defined here, where the watcher and failure types held by unique_ptr are complete.
TPortPicker::~TPortPicker() = default;

void TPortPicker::Settled() {
    settledText_ = combo_->currentText().toStdString();
    edited_ = false;
}

void TPortPicker::Picked() {
    edited_ = false;
    // Choosing the entry that is already chosen changes nothing.
    if (combo_->currentText().toStdString() != settledText_) {
        // Cleared before the switch, so that a failure reported during Commit stays visible.
        // Settled comes after it, because Commit may change the text.
        ClearOpenFailure();
        hooks_.Commit();
        Settled();
    }
    hooks_.FocusTerminal();
}

void TPortPicker::EditingFinished() {
    // Enter can be followed by a second signal when the focus moves to the terminal; with edited_
    // already false, that one does nothing.
    if (!edited_) return;
    edited_ = false;
    // Enter leaves the focus in the field; leaving it moves the focus elsewhere,
    // where it stays.
    const bool byEnter = combo_->lineEdit() && combo_->lineEdit()->hasFocus();
    if (combo_->currentText().toStdString() != settledText_) {
        ClearOpenFailure();
        // Settled before the switch as well: the switch may fail halfway.
        const std::string typed = combo_->currentText().toStdString();
        settledText_ = typed;
        hooks_.Commit();
        Settled();
    }
    if (byEnter) hooks_.FocusTerminal();
}

void TPortPicker::Changed() {
    if (!watcher_->Drain()) return;
    // A running timer is not restarted, so a steady stream of events cannot put the refresh off:
    // events at 0 and 900 ms lead to one refresh at 1000 ms.
    if (!refreshTimer_->isActive()) refreshTimer_->start(kRefreshMs);
}

void TPortPicker::Describe() {
    int widest = combo_->width();
    const QFontMetrics metrics(combo_->view()->font());
    for (int i = 0; i < combo_->count(); ++i) {
        const std::string text = combo_->itemText(i).toStdString();
        const int n = ComNumberFromName(text);
        // An entry without a port number gets an empty description, which the delegate leaves out.
        const QString description =
            n > 0 ? QString::fromStdString(DescribePort(QueryPortInfo(n))) : QString();
        combo_->setItemData(i, description, kDescriptionRole);
        combo_->setItemData(i, description, Qt::ToolTipRole);
        // Measured with the description, since the delegate draws more than the entry's own text;
        // the list is never narrower than the box.
        widest =
            std::max(widest, metrics.horizontalAdvance(combo_->itemText(i) +
                                                       QStringLiteral(" \u2014 ") + description) +
                                 32);
    }
    combo_->view()->setMinimumWidth(widest);
}

void TPortPicker::Refresh() {
    // Not while the user is typing a number: the list waits for the field.
    if (edited_ && combo_->lineEdit() && combo_->lineEdit()->hasFocus()) {
        // Looks again after another interval, until the edit is finished or the field has lost the
        // focus.
        refreshTimer_->start(kRefreshMs);
        return;
    }
    ++refreshes_;
    const QString text = combo_->currentText();
    const int index = combo_->currentIndex();
    {
        // Clearing and filling would otherwise reach the combo box's listeners as changes of the
        // port.
        const QSignalBlocker quiet(combo_);
        combo_->clear();
        for (int n = 1; n <= kLastPort; ++n)
            if (PortPresent(n)) combo_->addItem(QStringLiteral("COM%1").arg(n));
        const int again = combo_->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Filling an empty combo box selects its first entry, so the index is always set again. If
        // COM5 was chosen and still exists, it is selected at its new place; if it is gone, the
        // field is emptied. Text that belonged to no entry (index -1), such as a typed COM99, is
        // put back as it was.
        combo_->setCurrentIndex(index >= 0 ? again : -1);
        if (combo_->currentIndex() < 0) combo_->setEditText(index >= 0 ? QString() : text);
        if (index >= 0 && again < 0) combo_->clearEditText();
    }
    // The descriptions went away with the old items. Settled then takes over the new text, so if a
    // chosen port vanished, picking it after its return counts as a change and commits.
    Describe();
    Settled();
}

// ---- open failures --------------------------------------------------------------------

void TPortPicker::ShowOpenFailure(int comNumber) {
    failure_ = std::make_unique<TOpenFailure>(DiagnoseOpenFailure(comNumber));
    failedCom_ = comNumber;
    summary_ = failure_->Summary;
    statusBar_()->showMessage(QString::fromStdString(summary_));
    Details()->show();
}

void TPortPicker::ClearOpenFailure() {
    // With no failure on show, this leaves other status messages alone and does not cause the
    // status bar to be made.
    if (!failure_) return;
    failure_.reset();
    summary_.clear();
    statusBar_()->clearMessage();
    if (details_) details_->hide();
}

void TPortPicker::ShowDetails() {
    if (!failure_) return;
    // A copy, because the modal box runs an event loop in which failure_ can be cleared or
    // replaced.
    const TOpenFailure failure = *failure_;
    QMessageBox box(combo_->window());
    box.setObjectName("OpenFailureDetailsBox");
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Why COM%1 did not open").arg(failedCom_));
    box.setText(QString::fromStdString(failure.Summary));
    box.setInformativeText(QString::fromStdString(failure.Details));
    // Both stay null unless the diagnosis offers the action; the null tests after exec keep a
    // button that was not added from matching.
    QPushButton* clear = nullptr;
    QPushButton* copy = nullptr;
    if (failure.Kind == TOpenFailureKind::ofStaleExclusive && failure.CanClear)
        clear = box.addButton(QStringLiteral("Clear the flag and open"), QMessageBox::AcceptRole);
    if (!failure.JoinCommand.empty())
        copy = box.addButton(QStringLiteral("Copy the command"), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Close);
    box.exec();
    if (copy && box.clickedButton() == copy) {
        QApplication::clipboard()->setText(QString::fromStdString(failure.JoinCommand));
    } else if (clear && box.clickedButton() == clear) {
        std::string error;
        if (!ClearStaleExclusive(failedCom_, error)) {
            // failure_ is kept here, so the Details button still works after the attempt.
            statusBar_()->showMessage(
                QString::fromStdString("The flag could not be cleared: " + error));
            return;
        }
        // Cleared before the retry, so that a new failure's message is not wiped.
        ClearOpenFailure();
        hooks_.RetryOpen();
    }
}

}  // namespace velmora
