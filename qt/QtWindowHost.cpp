#include "qt/QtWindowHost.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstring>

#include "qt/QtCanvas.h"
#include "qt/QtCodePages.h"
#include "qt/QtFonts.h"
#include "qt/QtKeys.h"
#include "qt/QtMessageLoop.h"
#include "qt/QtWindowHostWidgets.h"

namespace velmora {

namespace {

QRect ToQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

TRect ToTRect(const QRect& r) {
    return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Moves the picture by (dx, dy) in place; what moves out is lost, what is
// uncovered keeps its old pixels until painted.
void ScrollImage(QImage& image, int dx, int dy) {
    const int w = image.width();
    const int h = image.height();
    if (image.isNull() || std::abs(dx) >= w || std::abs(dy) >= h) return;
    const int bpp = image.depth() / 8;
    const int xFrom = std::max(0, dx);
    const int xTo = std::min(w, w + dx);
    const std::size_t bytes = static_cast<std::size_t>(xTo - xFrom) * bpp;
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // Rows are copied in the order that never overwrites a row still to be read.
    for (int i = 0; i < h; ++i) {
        const int y = dy > 0 ? h - 1 - i : i;
        const int src = y - dy;
        if (src < 0 || src >= h) continue;
        std::memmove(bits + y * stride + xFrom * bpp, bits + src * stride + (xFrom - dx) * bpp,
                     bytes);
    }
}

TShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier) s |= ssShift;
    if (mods & Qt::AltModifier) s |= ssAlt;
    if (mods & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

}  // namespace

template <typename F>
void TQtWindowHost::CallClient(F&& f) {
    if (!client_) return;
    try {
        f(*client_);
    } catch (...) {
        HandleGuiException(std::current_exception());
    }
}

TQtWindowHost::TQtWindowHost(QWidget* parent, HWND handle)
    : handle_(handle), frame_(new TQtHostFrame(this, parent)), canvas_(new TQtCanvas) {
    area_ = frame_->Area;
    canvas_->SetDrawnHandler([this](const QRect& r) {
        // Drawing outside a paint request shows at once; inside one, the paint
        // request shows what it drew.
        if (!painting_ && frame_) area_->update(r);
    });
}

TQtWindowHost::~TQtWindowHost() {
    client_ = nullptr;
    canvas_->End();
    delete frame_.data();
}

QWidget* TQtWindowHost::Widget() const {
    return frame_.data();
}

QWidget* TQtWindowHost::ClientWidget() const {
    return frame_ ? area_ : nullptr;
}

void TQtWindowHost::SetBorder(bool on) {
    if (!frame_) return;
    frame_->setFrameStyle(on ? QFrame::StyledPanel | QFrame::Sunken : QFrame::NoFrame);
    frame_->Relayout();
}

int TQtWindowHost::ClientWidth() const {
    return frame_ ? area_->width() : 0;
}

int TQtWindowHost::ClientHeight() const {
    return frame_ ? area_->height() : 0;
}

void TQtWindowHost::Invalidate(const TRect* rect) {
    if (!frame_) return;
    const QRect whole = area_->rect();
    const QRect r = rect ? ToQRect(*rect) & whole : whole;
    if (r.isEmpty()) return;
    area_->Dirty += r;
    area_->update(r);
}

void TQtWindowHost::ScrollContents(int dx, int dy) {
    if (!frame_ || (dx == 0 && dy == 0)) return;
    // A canvas session open outside a paint request goes on afterwards with its
    // clipping as it was.
    const bool open = canvas_->Active();
    const TRect clip = canvas_->ClipRect();
    canvas_->End();
    ScrollImage(area_->Backing, dx, dy);
    if (open) canvas_->Begin(&area_->Backing, clip);

    const QRect whole = area_->rect();
    // What was waiting to be painted is waiting at its new place too, and the band
    // the move uncovered has nothing yet.
    QRegion dirty = area_->Dirty;
    dirty += area_->Dirty.translated(dx, dy);
    dirty += QRegion(whole) - QRegion(whole.translated(dx, dy) & whole);
    area_->Dirty = dirty & whole;
    // The caret moves with the contents, as it does when a window scrolls.
    if (caret_.Exists) {
        caret_.Pos.X += dx;
        caret_.Pos.Y += dy;
    }
    area_->update();
}

bool TQtWindowHost::Focused() const {
    return frame_ && area_->hasFocus();
}

void TQtWindowHost::SetFocus() {
    if (!frame_) return;
    area_->setFocus(Qt::OtherFocusReason);
    // A window that is not active does not pass key strokes on; taking the focus
    // makes the control's window the active one, as it does on other platforms.
    if (area_->isVisible() && !area_->isActiveWindow()) area_->activateWindow();
}

bool TQtWindowHost::CanFocus() const {
    return frame_ && area_->isEnabled() && area_->isVisible();
}

// ---- caret -------------------------------------------------------------------

TRect TQtWindowHost::CaretRect() const {
    return TRect{caret_.Pos.X, caret_.Pos.Y, caret_.Pos.X + caret_.Width,
                 caret_.Pos.Y + caret_.Height};
}

bool TQtWindowHost::CaretDrawn() const {
    return CaretShown() && caret_.BlinkOn;
}

void TQtWindowHost::UpdateCaretArea() {
    if (frame_ && caret_.Exists) area_->update(ToQRect(CaretRect()));
}

void TQtWindowHost::RestartBlink() {
    if (!frame_) return;
    caret_.BlinkOn = true;
    const int flash = QApplication::cursorFlashTime();
    if (CaretShown() && flash > 0)
        area_->Blink.start(flash / 2, area_);
    else
        area_->Blink.stop();
}

void TQtWindowHost::CreateCaret(int width, int height) {
    DestroyCaret();
    caret_.Exists = true;
    caret_.Width = std::max(1, width);
    caret_.Height = std::max(1, height);
    // A new caret is hidden until shown.
    caret_.HideCount = 1;
}

void TQtWindowHost::DestroyCaret() {
    if (!caret_.Exists) return;
    UpdateCaretArea();
    caret_.Exists = false;
    caret_.HideCount = 0;
    if (frame_) area_->Blink.stop();
}

void TQtWindowHost::ShowCaret() {
    if (!caret_.Exists || caret_.HideCount == 0) return;
    if (--caret_.HideCount == 0) {
        RestartBlink();
        UpdateCaretArea();
    }
}

void TQtWindowHost::HideCaret() {
    if (!caret_.Exists) return;
    if (caret_.HideCount++ == 0) {
        UpdateCaretArea();
        if (frame_) area_->Blink.stop();
    }
}

void TQtWindowHost::SetCaretPos(int x, int y) {
    if (caret_.Exists) UpdateCaretArea();
    caret_.Pos = TPoint{x, y};
    if (!caret_.Exists) return;
    // The caret shows at once at its new place and blinks from there.
    if (CaretShown()) RestartBlink();
    UpdateCaretArea();
}

void TQtWindowHost::BlinkTick() {
    caret_.BlinkOn = !caret_.BlinkOn;
    UpdateCaretArea();
}

// ---- scroll bars -------------------------------------------------------------

TScrollBarState TQtWindowHost::ScrollBar(TScrollBarKind bar) const {
    return bar == TScrollBarKind::sbHorizontal ? horz_ : vert_;
}

namespace {

// The highest position a bar takes: the thumb of a bar with a page stops when the
// page's last item reaches the end of the range.
int MaxPosition(const TScrollBarState& s) {
    return std::max(s.Min, s.Max - std::max(s.Page - 1, 0));
}

}  // namespace

void TQtWindowHost::ApplyBar(TScrollBarKind bar) {
    if (!frame_) return;
    const TScrollBarState& s = State(bar);
    QScrollBar* sb = bar == TScrollBarKind::sbHorizontal ? frame_->Horz : frame_->Vert;
    const QSignalBlocker block(sb);
    sb->setRange(s.Min, MaxPosition(s));
    sb->setPageStep(std::max(1, s.Page));
    sb->setSingleStep(1);
    sb->setValue(s.Position);
    if (sb->isHidden() == s.Shown) {
        sb->setVisible(s.Shown);
        frame_->Relayout();
    }
}

void TQtWindowHost::ShowScrollBar(TScrollBarKind bar, bool shown) {
    State(bar).Shown = shown;
    ApplyBar(bar);
}

void TQtWindowHost::SetScrollRange(TScrollBarKind bar, int min, int max, bool) {
    TScrollBarState& s = State(bar);
    s.Min = min;
    s.Max = std::max(min, max);
    s.Position = std::clamp(s.Position, s.Min, MaxPosition(s));
    ApplyBar(bar);
}

void TQtWindowHost::SetScrollPage(TScrollBarKind bar, int page) {
    TScrollBarState& s = State(bar);
    s.Page = std::max(0, page);
    s.Position = std::clamp(s.Position, s.Min, MaxPosition(s));
    ApplyBar(bar);
}

void TQtWindowHost::SetScrollPos(TScrollBarKind bar, int position, bool) {
    TScrollBarState& s = State(bar);
    s.Position = std::clamp(position, s.Min, MaxPosition(s));
    ApplyBar(bar);
}

void TQtWindowHost::BarAction(TScrollBarKind bar, int action) {
    if (!frame_) return;
    QScrollBar* sb = bar == TScrollBarKind::sbHorizontal ? frame_->Horz : frame_->Vert;
    int code;
    int position = 0;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            code = SB_LINEDOWN;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = SB_LINEUP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = SB_PAGEDOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = SB_PAGEUP;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = SB_TOP;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = SB_BOTTOM;
            break;
        case QAbstractSlider::SliderMove:
            // A drag reports through BarDragged and BarReleased; a move that is not
            // a drag (the wheel over the bar) is a final position.
            if (sb->isSliderDown()) return;
            code = SB_THUMBPOSITION;
            position = sb->sliderPosition();
            break;
        default:
            return;
    }
    // The bar stays where the control put it; the control moves it (SetScrollPos)
    // if it acts on the request.
    sb->setSliderPosition(State(bar).Position);
    CallClient([&](TWindowHostClient& c) { c.HostScroll(bar, code, position); });
}

// The thumb follows the mouse while dragged; the control hears each position.
void TQtWindowHost::BarDragged(TScrollBarKind bar, int position) {
    CallClient([&](TWindowHostClient& c) { c.HostScroll(bar, SB_THUMBTRACK, position); });
}

void TQtWindowHost::BarReleased(TScrollBarKind bar) {
    if (!frame_) return;
    QScrollBar* sb = bar == TScrollBarKind::sbHorizontal ? frame_->Horz : frame_->Vert;
    const int position = sb->sliderPosition();
    CallClient([&](TWindowHostClient& c) { c.HostScroll(bar, SB_THUMBPOSITION, position); });
    CallClient([&](TWindowHostClient& c) { c.HostScroll(bar, SB_ENDSCROLL, 0); });
    // The thumb returns to the position the control has set, whatever it did.
    if (frame_) {
        const QSignalBlocker block(sb);
        sb->setValue(State(bar).Position);
        sb->setSliderPosition(State(bar).Position);
    }
}

// ---- the rest ------------------------------------------------------------------

void TQtWindowHost::Recreate() {
    CallClient([](TWindowHostClient& c) { c.HostDestroying(); });
    DestroyCaret();
    Invalidate(nullptr);
    CallClient([](TWindowHostClient& c) { c.HostCreated(); });
}

TPoint TQtWindowHost::CursorPos() const {
    if (!frame_) return TPoint{};
    const QPoint p = area_->mapFromGlobal(QCursor::pos());
    return TPoint{p.x(), p.y()};
}

TTextMetric TQtWindowHost::FontMetrics(const TFont& font) const {
    return ResolveFont(font).Metrics;
}

TCanvas& TQtWindowHost::Canvas() {
    // Inside a paint request the control draws on the paint request's canvas,
    // clipping included.
    if (painting_ || !frame_) return *canvas_;
    if (!canvas_->Active() && !area_->Backing.isNull()) {
        canvas_->Begin(&area_->Backing, TRect{0, 0, area_->width(), area_->height()});
        area_->ScheduleFlush();
    }
    return *canvas_;
}

void TQtWindowHost::FlushCanvas() {
    if (!painting_) canvas_->End();
}

// ---- from the widgets ----------------------------------------------------------

void TQtWindowHost::Resized() {
    canvas_->End();
    const QSize size = area_->size();
    QImage fresh(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    fresh.fill(area_->palette().color(QPalette::Base));
    if (!area_->Backing.isNull()) {
        QPainter p(&fresh);
        p.drawImage(0, 0, area_->Backing);
    }
    area_->Backing = fresh;
    // The whole client area is painted again after a size change.
    area_->Dirty = QRegion(area_->rect());
    CallClient([&](TWindowHostClient& c) { c.HostResized(size.width(), size.height()); });
}

void TQtWindowHost::Paint(QPaintEvent* event) {
    if (!frame_) return;
    canvas_->End();
    if (!area_->Dirty.isEmpty()) {
        const QRect box = area_->Dirty.boundingRect() & area_->rect();
        area_->Dirty = QRegion();
        if (!box.isEmpty() && !area_->Backing.isNull()) {
            painting_ = true;
            canvas_->Begin(&area_->Backing, ToTRect(box));
            CallClient([&](TWindowHostClient& c) { c.HostPaint(*canvas_); });
            canvas_->End();
            painting_ = false;
        }
    }
    QPainter p(area_);
    p.drawImage(event->rect(), area_->Backing, event->rect());
    if (CaretDrawn()) {
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(ToQRect(CaretRect()), Qt::white);
    }
}

void TQtWindowHost::FocusChanged(bool focused) {
    if (!focused) ForgetKeys();
    CallClient([&](TWindowHostClient& c) { c.HostFocusChanged(focused); });
}

namespace {

// How long a key release waits for the press that would make it half of an
// auto-repeat: far longer than the two halves ever lie apart, far shorter than a
// person can notice.
constexpr int kReleaseHoldMs = 30;

std::uint64_t KeyId(const QKeyEvent& e) {
    if (e.nativeScanCode() != 0) return e.nativeScanCode();
    return (std::uint64_t{1} << 32) | static_cast<std::uint32_t>(e.key());
}

}  // namespace

void TQtWindowHost::KeyPressed(QKeyEvent* event) {
    const std::uint64_t id = KeyId(*event);
    bool wasDown = event->isAutoRepeat() || keysDown_.count(id) > 0;
    if (heldRelease_ && heldRelease_->Id == id && heldRelease_->Timestamp == event->timestamp()) {
        // The held release and this press are one auto-repeat: the key never
        // went up.
        heldRelease_.reset();
        wasDown = true;
    } else {
        DeliverHeldRelease();
    }
    keysDown_.insert(id);
    const TKeyStroke stroke = TranslateKey(*event);
    std::uint16_t key = stroke.Key;
    if (key != 0) {
        const std::uint32_t data = stroke.KeyData | (wasDown ? kKeyDataWasDown : 0);
        CallClient([&](TWindowHostClient& c) { c.HostKeyDown(key, stroke.Shift, data); });
        if (key == 0) return;  // consumed: no character follows
    }
    // A character beyond ASCII is offered as itself first: a terminal in UTF-8 sends
    // its UTF-8 bytes, one in 8-bit says when the code page has no byte for it.
    const QList<uint> typed = event->text().toUcs4();
    const bool beyondAscii =
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
        std::any_of(typed.begin(), typed.end(), [](uint ch) { return ch >= 0x80; });
    if (beyondAscii) {
        for (const uint ch : typed) {
            const std::optional<std::uint8_t> byte = EncodeWindows1252(static_cast<char32_t>(ch));
            const bool hasByte = byte.has_value();
            bool taken = false;
            CallClient([&](TWindowHostClient& client) {
                taken = client.HostKeyText(static_cast<char32_t>(ch), hasByte);
            });
            if (taken || !hasByte) continue;
            char c = static_cast<char>(*byte);
            CallClient([&](TWindowHostClient& client) { client.HostKeyPress(c); });
        }
        return;
    }
    for (char ch : KeyCharacters(*event, stroke)) {
        char c = ch;
        CallClient([&](TWindowHostClient& client) { client.HostKeyPress(c); });
    }
}

void TQtWindowHost::KeyReleased(QKeyEvent* event) {
    // A repeat Qt recognised: the key stays down.
    if (event->isAutoRepeat()) return;
    DeliverHeldRelease();
    const TKeyStroke stroke = TranslateKey(*event);
    heldRelease_ = THeldRelease{KeyId(*event), event->timestamp(), stroke.Key, stroke.Shift};
    // X sends both halves of a repeat at once, but Qt may hand us the press a
    // loop iteration or two later; a release with no press behind it after a
    // moment is a real one.
    if (frame_) area_->ReleaseHold.start(kReleaseHoldMs, area_);
}

void TQtWindowHost::DeliverHeldRelease() {
    if (frame_) area_->ReleaseHold.stop();
    if (!heldRelease_) return;
    const THeldRelease r = *heldRelease_;
    heldRelease_.reset();
    keysDown_.erase(r.Id);
    std::uint16_t key = r.Key;
    if (key != 0) CallClient([&](TWindowHostClient& c) { c.HostKeyUp(key, r.Shift); });
}

// Keys released while another window had the focus never reach us.
void TQtWindowHost::ForgetKeys() {
    DeliverHeldRelease();
    keysDown_.clear();
}

void TQtWindowHost::Mouse(int kind, QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const TShiftState shift = ShiftOf(event->modifiers(), event->buttons());
    TMouseButton button = TMouseButton::mbLeft;
    switch (event->button()) {
        case Qt::LeftButton:
            button = TMouseButton::mbLeft;
            break;
        case Qt::RightButton:
            button = TMouseButton::mbRight;
            break;
        case Qt::MiddleButton:
            button = TMouseButton::mbMiddle;
            break;
        default:
            if (kind != 1) return;  // other buttons mean nothing to a control
    }
    CallClient([&](TWindowHostClient& c) {
        if (kind == 0)
            c.HostMouseDown(button, shift, pos.x(), pos.y());
        else if (kind == 1)
            c.HostMouseMove(shift, pos.x(), pos.y());
        else
            c.HostMouseUp(button, shift, pos.x(), pos.y());
    });
}

}  // namespace velmora
