#include "qt/QtWindowHostWidgets.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimerEvent>

namespace velmora {

namespace {

const QEvent::Type kFlushEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// The size a control starts with before a form sizes it.
constexpr int kDefaultWidth = 300;
constexpr int kDefaultHeight = 200;

}  // namespace

// ---- client area -------------------------------------------------------------

TQtClientArea::TQtClientArea(TQtWindowHost* host, QWidget* parent) : QWidget(parent), host_(host) {
    // The control paints every pixel of what it invalidates, and nothing is erased
    // before it does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // Mouse moves arrive with or without a button held, as on a window.
    setMouseTracking(true);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void TQtClientArea::ScheduleFlush() {
    if (flushPosted_) return;
    flushPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(kFlushEvent));
}

bool TQtClientArea::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::ShortcutOverride:
            // The control takes every key while it has the focus: no shortcut of
            // the form fires instead.
            e->accept();
            return true;
        case QEvent::KeyPress:
            // Tab and Backtab would move the focus to the next widget; the
            // control wants them as keys.
            keyPressEvent(static_cast<QKeyEvent*>(e));
            return true;
        default:
            break;
    }
    if (e->type() == kFlushEvent) {
        flushPosted_ = false;
        host_->FlushCanvas();
        return true;
    }
    return QWidget::event(e);
}

void TQtClientArea::paintEvent(QPaintEvent* e) {
    host_->Paint(e);
}

void TQtClientArea::resizeEvent(QResizeEvent*) {
    host_->Resized();
}

void TQtClientArea::focusInEvent(QFocusEvent*) {
    host_->FocusChanged(true);
}

void TQtClientArea::focusOutEvent(QFocusEvent*) {
    host_->FocusChanged(false);
}

void TQtClientArea::keyPressEvent(QKeyEvent* e) {
    host_->KeyPressed(e);
}

void TQtClientArea::keyReleaseEvent(QKeyEvent* e) {
    host_->KeyReleased(e);
}

void TQtClientArea::mousePressEvent(QMouseEvent* e) {
    host_->Mouse(0, e);
}

// A double click is a second button-down to the control.
void TQtClientArea::mouseDoubleClickEvent(QMouseEvent* e) {
    host_->Mouse(0, e);
}

void TQtClientArea::mouseMoveEvent(QMouseEvent* e) {
    host_->Mouse(1, e);
}

void TQtClientArea::mouseReleaseEvent(QMouseEvent* e) {
    host_->Mouse(2, e);
}

void TQtClientArea::timerEvent(QTimerEvent* e) {
    if (e->timerId() == Blink.timerId())
        host_->BlinkTick();
    else if (e->timerId() == ReleaseHold.timerId())
        host_->DeliverHeldRelease();
    else
        QWidget::timerEvent(e);
}

// ---- frame -------------------------------------------------------------------

TQtHostFrame::TQtHostFrame(TQtWindowHost* host, QWidget* parent)
    : QFrame(parent),
      Area(new TQtClientArea(host, this)),
      Horz(new QScrollBar(Qt::Horizontal, this)),
      Vert(new QScrollBar(Qt::Vertical, this)) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusProxy(Area);
    setFocusPolicy(Qt::StrongFocus);
    for (QScrollBar* bar : {Horz, Vert}) {
        bar->hide();
        // A bar never takes the focus from the control, and its value only
        // follows the control's position (see TQtWindowHost::BarAction).
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setTracking(false);
    }
    const auto kindOf = [this](QScrollBar* bar) {
        return bar == Horz ? TScrollBarKind::sbHorizontal : TScrollBarKind::sbVertical;
    };
    for (QScrollBar* bar : {Horz, Vert}) {
        const TScrollBarKind kind = kindOf(bar);
        QObject::connect(bar, &QAbstractSlider::actionTriggered, this,
                         [host, kind](int action) { host->BarAction(kind, action); });
        QObject::connect(bar, &QAbstractSlider::sliderMoved, this,
                         [host, kind](int position) { host->BarDragged(kind, position); });
        QObject::connect(bar, &QAbstractSlider::sliderReleased, this,
                         [host, kind] { host->BarReleased(kind); });
    }
    resize(kDefaultWidth, kDefaultHeight);
    Relayout();
}

QSize TQtHostFrame::sizeHint() const {
    return QSize(kDefaultWidth, kDefaultHeight);
}

void TQtHostFrame::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    Relayout();
}

void TQtHostFrame::Relayout() {
    const QRect inside = contentsRect();
    const int barW = Vert->isHidden() ? 0 : Vert->sizeHint().width();
    const int barH = Horz->isHidden() ? 0 : Horz->sizeHint().height();
    const int w = std::max(0, inside.width() - barW);
    const int h = std::max(0, inside.height() - barH);
    Area->setGeometry(inside.left(), inside.top(), w, h);
    if (barW) Vert->setGeometry(inside.left() + w, inside.top(), barW, h);
    if (barH) Horz->setGeometry(inside.left(), inside.top() + h, w, barH);
}

}  // namespace velmora
