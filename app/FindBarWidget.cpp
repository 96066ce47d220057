/*
 * Links the find bar's widgets to the TFindBar it holds, which supplies the status text and the
 * error flag. Typing or toggling a box goes through Edited; the buttons and the keys caught by
 * eventFilter call Previous, Next or CloseBar. The label is not told of changes, so ShowStatus has
 * to follow each call that may alter the status.
 */
#include "app/FindBarWidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace velmora {

TFindBarWidget::TFindBarWidget(TAdCustomTerminal& terminal, QWidget* parent)
    : QWidget(parent), bar_(terminal) {
    setObjectName("FindBar");
    // It lies over the terminal's top rows: drawn on a background of its own.
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new QLabel(QStringLiteral("Find:"), this));
    text_ = new QLineEdit(this);
    text_->setObjectName("FindText");
    // The filter sees the keys before the line edit does, so Enter and Esc can be taken from it.
    text_->installEventFilter(this);
    layout->addWidget(text_, 1);
    regex_ = new QCheckBox(QStringLiteral("Regular e&xpression"), this);
    regex_->setObjectName("FindRegex");
    matchCase_ = new QCheckBox(QStringLiteral("Match &case"), this);
    matchCase_->setObjectName("FindMatchCase");
    layout->addWidget(regex_);
    layout->addWidget(matchCase_);
    status_ = new QLabel(this);
    status_->setObjectName("FindStatus");
    layout->addWidget(status_);
    auto* previous = new QToolButton(this);
    previous->setText(QStringLiteral("\u25b2"));
    previous->setToolTip(QStringLiteral("Previous match (Shift+Enter)"));
    auto* next = new QToolButton(this);
    next->setText(QStringLiteral("\u25bc"));
    next->setToolTip(QStringLiteral("Next match (Enter)"));
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("\u2715"));
    close->setToolTip(QStringLiteral("Close (Esc)"));
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(close);
    // textEdited comes only from the user's editing, not from setText, so a change made by code
    // would not reach Edited.
    connect(text_, &QLineEdit::textEdited, this, [this] { Edited(); });
    connect(regex_, &QCheckBox::toggled, this, [this] { Edited(); });
    connect(matchCase_, &QCheckBox::toggled, this, [this] { Edited(); });
    connect(previous, &QToolButton::clicked, this, [this] {
        bar_.Previous();
        ShowStatus();
    });
    connect(next, &QToolButton::clicked, this, [this] {
        bar_.Next();
        ShowStatus();
    });
    connect(close, &QToolButton::clicked, this, [this] { CloseBar(); });
    hide();
}

void TFindBarWidget::OpenBar() {
    // Shown first, because a hidden widget cannot take the focus at once. Selecting the kept
    // pattern lets typing replace it.
    show();
    bar_.Open();
    ShowStatus();
    text_->setFocus();
    text_->selectAll();
}

void TFindBarWidget::CloseBar() {
    bar_.Close();
    hide();
    // After hide, since Qt moves the focus on to another widget when the one holding it is hidden.
    if (parentWidget()) parentWidget()->setFocus();
}

void TFindBarWidget::Edited() {
    // The three values go together, so toggling a box hands over the unchanged text again.
    bar_.Edited(text_->text().toStdString(), regex_->isChecked(), matchCase_->isChecked());
    ShowStatus();
}

void TFindBarWidget::ShowStatus() {
    status_->setText(QString::fromStdString(bar_.Status()));
    // An error in red, as every editor shows a pattern it cannot use.
    status_->setStyleSheet(bar_.Error() ? QStringLiteral("color: #c00000") : QStringLiteral(""));
}

bool TFindBarWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Key_Return is the main key and Key_Enter the keypad's, which also sets KeypadModifier;
        // testing the Shift bit alone works for both.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                bar_.Previous();
            else
                bar_.Next();
            ShowStatus();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            CloseBar();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmora
