#include "app/StatusBar.h"

#include <QLabel>
#include <algorithm>

#include "comm/AdPort.h"
#include "comm/AwUser.h"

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

// A label for counts. It asks for the widest room its texts have needed so far, so
// a total gaining a digit moves nothing until it outgrows that room; and like every
// label here it can be squeezed below what it asks for.
class TCountLabel : public QLabel {
  public:
    TCountLabel(const char* name, const QString& roomFor, QWidget* parent)
        : QLabel(roomFor, parent) {
        setObjectName(name);
        setMinimumWidth(1);
        room_ = QLabel::sizeHint().width();
    }
    QSize sizeHint() const override {
        const QSize natural = QLabel::sizeHint();
        room_ = std::max(room_, natural.width());
        return {room_, natural.height()};
    }
    void Show(const QString& text) {
        if (text != this->text()) setText(text);
    }

  private:
    mutable int room_ = 0;
};

TCountLabel* AddCountLabel(QStatusBar* bar, const char* name, const QString& roomFor) {
    auto* label = new TCountLabel(name, roomFor, bar);
    bar->addPermanentWidget(label);
    return label;
}

}  // namespace

TStatusBar::TStatusBar(TApdCustomComPort* port, QWidget* parent) : QStatusBar(parent), port_(port) {
    setObjectName("StatusBar");
    setSizeGripEnabled(true);
    summary_ = AddLabel(this, "PortSummary", false);
    stateLabel_ = AddLabel(this, "PortState", false);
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
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
    ShowLines(0);
    ShowState();
    counters_->setText(QStringLiteral("RX 0  TX 0"));
}

void TStatusBar::SetSummary(const std::string& summary) {
    summary_->setText(QString::fromStdString(summary));
}

void TStatusBar::SetState(TPortState state) {
    state_ = state;
    ShowState();
}

void TStatusBar::SetNote(const std::string& text) {
    note_->setText(QString::fromStdString(text));
    note_->setToolTip(QString::fromStdString(text));
}

bool TStatusBar::LampLit(int index) const {
    return (lines_ & kLampBits[index]) != 0;
}

void TStatusBar::ShowState() {
    const char* text = "closed";
    if (state_ == TPortState::Open) text = "open";
    if (state_ == TPortState::Reconnecting) text = "reconnecting";
    stateLabel_->setText(QString::fromLatin1(text));
}

void TStatusBar::ShowLines(std::uint8_t lines) {
    if (linesKnown_ && lines == lines_) return;
    lines_ = lines;
    linesKnown_ = true;
    for (std::size_t i = 0; i < lamps_.size(); ++i)
        lamps_[i]->setStyleSheet(LampStyle((lines & kLampBits[i]) != 0));
}

void TStatusBar::Detach() {
    timer_.stop();
    port_ = nullptr;
}

void TStatusBar::Refresh() {
    const bool open = port_ != nullptr && port_->State() == cpsOpen;
    TApdBaseDispatcher* d = open ? port_->ActiveDispatcher() : nullptr;
    if (d == nullptr) {
        timer_.stop();
        ShowLines(0);
        if (state_ == TPortState::Open) SetState(TPortState::Closed);
        return;
    }
    // Reconnecting stays until whoever set it says otherwise.
    if (state_ == TPortState::Closed) SetState(TPortState::Open);
    if (!timer_.isActive()) timer_.start();
    ShowLines(d->ModemLinesNow());
    const QString counters =
        QStringLiteral("RX %1  TX %2").arg(d->BytesReceived()).arg(d->BytesSent());
    static_cast<TCountLabel*>(counters_)->Show(counters);
    const TApdBaseDispatcher::TLineErrorCounts e = d->LineErrorCounts();
    const QString errors = QStringLiteral("FE %1  PE %2  OE %3  BRK %4")
                               .arg(e.Framing)
                               .arg(e.Parity)
                               .arg(e.Overrun)
                               .arg(e.Break);
    static_cast<TCountLabel*>(errors_)->Show(errors);
}

}  // namespace velmora
