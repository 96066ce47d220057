#include "app/StatusBar.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>

namespace velmora {

namespace {

constexpr const char* kLampNames[] = {"CTS", "DSR", "DCD", "RI"};
constexpr std::uint8_t kLampBits[] = {TStatusBar::kCts, TStatusBar::kDsr, TStatusBar::kDcd,
                                      TStatusBar::kRi};

QString LampStyle(bool lit) {
    // A lit lamp is green; an unlit one grey, readable on both light and dark themes.
    return lit ? QStringLiteral(
                     "QLabel { background: #2ecc40; color: black; border: 1px solid "
                     "#1a7f26; border-radius: 3px; padding: 0 3px; }")
               : QStringLiteral(
                     "QLabel { background: #d0d0d0; color: #606060; border: 1px "
                     "solid #a0a0a0; border-radius: 3px; padding: 0 3px; }");
}

QLabel* AddLabel(QStatusBar* bar, const char* name, bool permanent) {
    auto* label = new QLabel(bar);
    label->setObjectName(name);
    if (permanent) {
        bar->addPermanentWidget(label);
    } else {
        // A text longer than the window has room for is cut off: a status bar that
        // asked for the whole of it would widen the window, and the terminal with it.
        label->setMinimumWidth(1);
        bar->addWidget(label);
    }
    return label;
}

// A label for counts: fixed to the widest room its texts have needed so far (at
// first that of roomFor). A label of fixed size that changes its text is only
// repainted; any other is laid out again with the whole status bar, four times a
// second while bytes flow.
QLabel* AddCountLabel(QStatusBar* bar, const char* name, const QString& roomFor) {
    auto* label = new QLabel(roomFor, bar);
    label->setObjectName(name);
    label->setFixedSize(label->sizeHint());
    label->setProperty("longest", static_cast<int>(roomFor.size()));
    bar->addPermanentWidget(label);
    return label;
}

void ShowCount(QLabel* label, const QString& text) {
    if (text == label->text()) return;
    label->setText(text);
    // Digits are as wide as each other: only a longer text may need more room.
    const int longest = label->property("longest").toInt();
    if (text.size() <= longest) return;
    label->setProperty("longest", static_cast<int>(text.size()));
    const QSize wanted = label->sizeHint();
    if (wanted.width() > label->width() || wanted.height() > label->height())
        label->setFixedSize(wanted.expandedTo(label->size()));
}

}  // namespace

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName("StatusBar");
    setSizeGripEnabled(true);
    // What the labels need never widens the window (and with it the terminal): the
    // window keeps the size it is given, and what does not fit is cut off.
    setMinimumWidth(1);
    summary_ = AddLabel(this, "PortSummary", false);
    stateLabel_ = AddLabel(this, "PortState", false);
    // The passing message (why an open failed, a device lost or back) in a label of
    // its own: the bar's temporary message is drawn over the other texts.
    message_ = AddLabel(this, "StatusMessage", false);
    message_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    message_->hide();
    note_ = AddLabel(this, "StatusNote", false);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long note takes what room is left, never the room of the others (its whole
    // text is its tool tip).
    note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    for (std::size_t i = 0; i < lamps_.size(); ++i) {
        lamps_[i] = AddLabel(this, kLampNames[i], true);
        lamps_[i]->setText(kLampNames[i]);
        lamps_[i]->setAlignment(Qt::AlignCenter);
    }
    // Room for seven digits a total from the start.
    counters_ = AddCountLabel(this, "ByteCounters", QStringLiteral("RX 0000000  TX 0000000"));
    errors_ = AddCountLabel(this, "LineErrors", QStringLiteral("FE 0  PE 0  OE 0  BRK 0"));
    counters_->setToolTip(QStringLiteral("Bytes received and sent since the port was opened"));
    errors_->setToolTip(
        QStringLiteral("Line errors the driver reported since the port was "
                       "opened: framing, parity, overrun, break"));
    details_ = new QPushButton(QStringLiteral("Details"), this);
    details_->setObjectName("OpenFailureDetails");
    details_->setFocusPolicy(Qt::NoFocus);
    addPermanentWidget(details_);
    details_->hide();
    connect(details_, &QPushButton::clicked, this, [this] {
        if (OnDetails) OnDetails();
    });
    hint_ = new QLabel(this);
    hint_->setObjectName("HintText");
    addWidget(hint_, 1);
    hint_->hide();
    hintButton_ = new QPushButton(this);
    hintButton_->setObjectName("HintButton");
    hintButton_->setFocusPolicy(Qt::NoFocus);
    addWidget(hintButton_);
    hintButton_->hide();
    hintClose_ = new QPushButton(QStringLiteral("\u2715"), this);
    hintClose_->setObjectName("HintDismiss");
    hintClose_->setToolTip(QStringLiteral("Do not show this hint again for this port"));
    hintClose_->setFocusPolicy(Qt::NoFocus);
    hintClose_->setFlat(true);
    addWidget(hintClose_);
    hintClose_->hide();
    connect(hintButton_, &QPushButton::clicked, this, [this] {
        if (OnHint) OnHint();
    });
    connect(hintClose_, &QPushButton::clicked, this, [this] {
        if (OnHintDismissed) OnHintDismissed();
    });
    ShowLines(0);
    stateLabel_->setText(QStringLiteral("closed"));
    ShowCount(counters_, QStringLiteral("RX 0  TX 0"));
}

bool TStatusBar::LampLit(int index) const {
    return (lines_ & kLampBits[index]) != 0;
}

void TStatusBar::ShowLines(std::uint8_t lines) {
    if (linesKnown_ && lines == lines_) return;
    lines_ = lines;
    linesKnown_ = true;
    for (std::size_t i = 0; i < lamps_.size(); ++i)
        lamps_[i]->setStyleSheet(LampStyle((lines & kLampBits[i]) != 0));
}

void TStatusBar::Show(const TStatusModel& m) {
    state_ = m.State;
    const QString summary = QString::fromStdString(m.Summary);
    if (summary_->text() != summary) summary_->setText(summary);
    const QString state = QString::fromStdString(m.StateText);
    if (stateLabel_->text() != state) stateLabel_->setText(state);
    const QString message = QString::fromStdString(m.Message);
    if (message_->text() != message) {
        message_->setText(message);
        message_->setToolTip(message);
    }
    message_->setVisible(!message.isEmpty());
    if (details_->isVisibleTo(this) != m.FailureDetails) details_->setVisible(m.FailureDetails);
    const QString hint = QString::fromStdString(m.Hint);
    if (hint_->text() != hint) hint_->setText(hint);
    hint_->setVisible(!hint.isEmpty());
    const QString hintButton = QString::fromStdString(m.HintButton);
    if (hintButton_->text() != hintButton) hintButton_->setText(hintButton);
    hintButton_->setVisible(!hintButton.isEmpty());
    hintClose_->setVisible(!hint.isEmpty());
    const QString note = QString::fromStdString(m.Note);
    if (note_->text() != note) {
        note_->setText(note);
        note_->setToolTip(note);
    }
    ShowLines(static_cast<std::uint8_t>((m.Cts ? kCts : 0) | (m.Dsr ? kDsr : 0) | (m.Ri ? kRi : 0) |
                                        (m.Dcd ? kDcd : 0)));
    ShowCount(counters_, QStringLiteral("RX %1  TX %2").arg(m.RxBytes).arg(m.TxBytes));
    ShowCount(errors_, QStringLiteral("FE %1  PE %2  OE %3  BRK %4")
                           .arg(m.FramingErrors)
                           .arg(m.ParityErrors)
                           .arg(m.Overruns)
                           .arg(m.Breaks));
    FitPermanentWidgets();
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    FitPermanentWidgets();
}

// The permanent widgets keep their size (the totals would jump about otherwise),
// so a bar narrower than all of them would draw them over each other and over the
// texts: the line errors go first, then the totals, then the lamps, and come back
// as the bar widens. The texts keep at least a little room of their own.
void TStatusBar::FitPermanentWidgets() {
    constexpr int kTextRoom = 120;
    const int spacing = 6;
    int room = width() - kTextRoom - (isSizeGripEnabled() ? 16 : 0);
    if (details_->isVisibleTo(this)) room -= details_->sizeHint().width() + spacing;
    QWidget* byNeed[] = {lamps_[0], lamps_[1], lamps_[2], lamps_[3], counters_, errors_};
    for (QWidget* w : byNeed) {
        const int need = std::max(w->minimumSizeHint().width(), w->width()) + spacing;
        const bool fits = need <= room;
        if (fits) room -= need;
        if (w->isVisibleTo(this) != fits) w->setVisible(fits);
        if (!fits) room = -1;  // nothing after one that does not fit
    }
}

}  // namespace velmora
