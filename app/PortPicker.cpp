/*
 * Turns what the user does in an editable combo box into port switches, and refills the box
 * without causing one. A pick or finished typing calls Commit only when the text differs from the
 * settled text, which is recorded again after the switch and after each fill. The edited_ flag
 * tells typing from other changes; while it is set and the field has the focus, a new list is held
 * back for EditingFinished to fill in.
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
#include <QStyledItemDelegate>
#include <algorithm>

namespace velmora {

namespace {

constexpr int kDescriptionRole = Qt::UserRole + 1;

// The drop-down list shows "COM5 — description"; the entry itself stays "COM5".
class TDescribedItemDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base class must run first: it sets the option's text, to which the description is
        // then added for painting only.
        QStyledItemDelegate::initStyleOption(option, index);
        const QString description = index.data(kDescriptionRole).toString();
        if (!description.isEmpty()) option->text += QStringLiteral(" \u2014 ") + description;
    }
};

}  // namespace

TPortPicker::TPortPicker(QComboBox* combo, THooks hooks)
    : combo_(combo), hooks_(std::move(hooks)), context_(std::make_unique<QObject>()) {
    combo_->setItemDelegate(new TDescribedItemDelegate(combo_));
    QObject* ctx = context_.get();
    QObject::connect(combo_, &QComboBox::activated, ctx, [this](int) { Picked(); });
    if (QLineEdit* edit = combo_->lineEdit()) {
        // textEdited comes from the user's editing and not from setText, so text set by the
        // program never counts as typing.
        QObject::connect(edit, &QLineEdit::textEdited, ctx, [this] { edited_ = true; });
        QObject::connect(edit, &QLineEdit::editingFinished, ctx, [this] { EditingFinished(); });
    }
}

TPortPicker::~TPortPicker() = default;

void TPortPicker::Settled() {
    settledText_ = combo_->currentText().toStdString();
    edited_ = false;
}

// Both conditions matter: a field that merely has the focus, with nothing typed, does not hold a
// list back.
bool TPortPicker::Typing() const {
    return edited_ && combo_->lineEdit() && combo_->lineEdit()->hasFocus();
}

void TPortPicker::Picked() {
    // Cleared first, because moving the focus to the terminal below can make the field report
    // editingFinished, which must then find nothing left to commit.
    edited_ = false;
    // Choosing the entry that is already chosen changes nothing.
    if (combo_->currentText().toStdString() != settledText_) {
        hooks_.Commit();
        Settled();
    }
    hooks_.FocusTerminal();
}

void TPortPicker::EditingFinished() {
    // editingFinished also comes when an untouched field loses the focus, and again on leaving
    // after Enter; the flag lets one round of typing through once.
    if (!edited_) return;
    edited_ = false;
    // Enter leaves the focus in the field; leaving it moves the focus elsewhere,
    // where it stays.
    const bool byEnter = combo_->lineEdit() && combo_->lineEdit()->hasFocus();
    if (combo_->currentText().toStdString() != settledText_) {
        // Settled before the switch as well: the switch may fail halfway.
        settledText_ = combo_->currentText().toStdString();
        hooks_.Commit();
        Settled();
    }
    // Commit may bring a newer list. As edited_ is already false, ShowPorts fills that one at once
    // and clears deferred_, so the older list is not put over it.
    if (deferred_) Fill(deferredPorts_, deferredText_);
    if (byEnter) hooks_.FocusTerminal();
}

void TPortPicker::ShowPorts(const std::vector<TPortEntry>& ports, const std::string& text) {
    // Not while the user is typing a number: the list waits for the field.
    if (Typing()) {
        deferred_ = true;
        deferredPorts_ = ports;
        deferredText_ = text;
        return;
    }
    Fill(ports, text);
}

void TPortPicker::Fill(const std::vector<TPortEntry>& ports, const std::string& text) {
    deferred_ = false;
    {
        // Clearing, adding and selecting entries would signal changes of index and text. They are
        // blocked until the end of this block, so a refill is not taken for the user's choice.
        const QSignalBlocker quiet(combo_);
        combo_->clear();
        int widest = combo_->width();
        const QFontMetrics metrics(combo_->view()->font());
        for (const TPortEntry& p : ports) {
            const QString name = QString::fromStdString(p.Name);
            const QString description = QString::fromStdString(p.Description);
            combo_->addItem(name);
            const int i = combo_->count() - 1;
            combo_->setItemData(i, description, kDescriptionRole);
            combo_->setItemData(i, description, Qt::ToolTipRole);
            // The list is at least as wide as the box: with a box of 120 pixels and a longest
            // entry of 260, it becomes 260 + 32 = 292.
            widest = std::max(
                widest,
                metrics.horizontalAdvance(name + QStringLiteral(" \u2014 ") + description) + 32);
        }
        combo_->view()->setMinimumWidth(widest);
        const int index = combo_->findText(QString::fromStdString(text),
                                           Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Adding the first entry to an empty combo box selects it, so the index is set even when
        // nothing should be chosen. With COM1 and COM3 listed, "COM3" gives index 1; "COM7" is not
        // found, gives -1 and leaves the field empty.
        combo_->setCurrentIndex(text.empty() ? -1 : index);
        if (combo_->currentIndex() < 0) combo_->clearEditText();
    }
    Settled();
}

// Only the button that clears the flag gives true; copying the command also closes the box, but
// returns false.
bool TPortPicker::ShowDetails(const TFailureDetails& failure) {
    QMessageBox box(combo_->window());
    box.setObjectName("OpenFailureDetailsBox");
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Why COM%1 did not open").arg(failure.ComNumber));
    box.setText(QString::fromStdString(failure.Summary));
    box.setInformativeText(QString::fromStdString(failure.Details));
    QPushButton* clear = nullptr;
    QPushButton* copy = nullptr;
    if (failure.CanClear)
        clear = box.addButton(QStringLiteral("Clear the flag and open"), QMessageBox::AcceptRole);
    if (!failure.JoinCommand.empty())
        copy = box.addButton(QStringLiteral("Copy the command"), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Close);
    box.exec();
    // A button that was not offered is null, and so may be the clicked button; without the null
    // test the two could compare equal.
    if (copy && box.clickedButton() == copy)
        QApplication::clipboard()->setText(QString::fromStdString(failure.JoinCommand));
    return clear && box.clickedButton() == clear;
}

}  // namespace velmora
