// The Qt window host: joins a windowed control (our window for messages, the
// control's TWindowHostClient for painting and input) to a QWidget.
//
// Widgets: an outer frame (the widget a form places and sizes; it draws the
// sunken border and holds the two scroll bars) and inside it the client area,
// which paints and takes keys, mouse and focus. Client coordinates are those of
// the client area, as a window's client area excludes its border and scroll bars.
//
// Painting works as on a window with a device context: the host keeps the client
// area's picture in an image. A paint request runs the control's paint handling
// on that image for the invalidated part (nothing is erased first), then shows
// it; drawing outside a paint request (Canvas()) goes into the same image and
// shows at once. Scrolling the contents moves the pixels already drawn and
// invalidates only the uncovered band. The caret is drawn by the host on top of
// the picture (inverted, as a system caret is), blinking at Qt's cursor flash
// rate.
//
// Keys: a press becomes the key-down notification (virtual-key code and key data,
// QtKeys.h; bit 30 set while the key was already down) and, unless the control
// consumed it (set the key to 0), the character event with each Windows-1252 byte
// the key produced. No key-up is delivered between auto-repeats. The client area
// takes every key while focused: Tab does not move the focus and no shortcut of
// the form fires.
//
// Scroll bars keep the scroll information as the control set it (range, page,
// position); a click on a bar does not move it, it becomes a HostScroll request,
// and the bar moves when the control sets the new position. Dragging the thumb
// reports SB_THUMBTRACK with each position and SB_THUMBPOSITION on release.
//
// The control runs its own create step after making the host (and SetClient);
// the host calls HostDestroying and HostCreated only around Recreate().
//
// GUI thread only. Exceptions the client lets out of a handler are caught here
// and given to HandleGuiException (QtMessageLoop.h): they never unwind into Qt.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>

#include "platform/WindowHost.h"

class QWidget;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

namespace velmora {

class TQtHostFrame;
class TQtClientArea;
class TQtCanvas;

class TQtWindowHost : public TWindowHost {
  public:
    explicit TQtWindowHost(QWidget* parent = nullptr, HWND handle = 0);
    ~TQtWindowHost() override;
    TQtWindowHost(const TQtWindowHost&) = delete;
    TQtWindowHost& operator=(const TQtWindowHost&) = delete;

    // The widget to place in a form (the frame), and the client area inside it.
    QWidget* Widget() const;
    QWidget* ClientWidget() const;
    // The sunken border of a control with a single border; on by default.
    void SetBorder(bool on);
    void SetHandle(HWND handle) { handle_ = handle; }

    HWND Handle() const override { return handle_; }
    void SetClient(TWindowHostClient* client) override { client_ = client; }
    int ClientWidth() const override;
    int ClientHeight() const override;
    void Invalidate(const TRect* rect) override;
    void ScrollContents(int dx, int dy) override;
    bool Focused() const override;
    void SetFocus() override;
    bool CanFocus() const override;
    void CreateCaret(int width, int height) override;
    void DestroyCaret() override;
    void ShowCaret() override;
    void HideCaret() override;
    void SetCaretPos(int x, int y) override;
    TScrollBarState ScrollBar(TScrollBarKind bar) const override;
    void ShowScrollBar(TScrollBarKind bar, bool shown) override;
    void SetScrollRange(TScrollBarKind bar, int min, int max, bool redraw) override;
    void SetScrollPage(TScrollBarKind bar, int page) override;
    void SetScrollPos(TScrollBarKind bar, int position, bool redraw) override;
    void Recreate() override;
    TPoint CursorPos() const override;
    TTextMetric FontMetrics(const TFont& font) const override;
    TCanvas& Canvas() override;

    // The caret as it stands: created, shown (hide count 0), and where.
    bool CaretExists() const { return caret_.Exists; }
    bool CaretShown() const { return caret_.Exists && caret_.HideCount == 0; }
    TRect CaretRect() const;
    // A key release is held back for a moment, to be paired with the press of an
    // auto-repeat (see KeyReleased); this delivers a held one now.
    void FlushKeyRelease() { DeliverHeldRelease(); }

    // Whether the pixels of the caret are inverted now (shown and in the on phase
    // of its blink).
    bool CaretDrawn() const;

  private:
    friend class TQtHostFrame;
    friend class TQtClientArea;

    struct TCaret {
        bool Exists = false;
        int HideCount = 0;
        int Width = 0;
        int Height = 0;
        TPoint Pos;
        bool BlinkOn = false;
    };

    // From the widgets.
    void Paint(QPaintEvent* event);
    void Resized();
    void FocusChanged(bool focused);
    void KeyPressed(QKeyEvent* event);
    void KeyReleased(QKeyEvent* event);
    void Mouse(int kind, QMouseEvent* event);
    void BarAction(TScrollBarKind bar, int action);
    void BarDragged(TScrollBarKind bar, int position);
    void BarReleased(TScrollBarKind bar);
    void BlinkTick();
    void FlushCanvas();
    void DeliverHeldRelease();
    void ForgetKeys();

    TScrollBarState& State(TScrollBarKind bar) {
        return bar == TScrollBarKind::sbHorizontal ? horz_ : vert_;
    }
    void ApplyBar(TScrollBarKind bar);
    void UpdateCaretArea();
    void RestartBlink();
    // Calls into the client, catching what it throws.
    template <typename F>
    void CallClient(F&& f);

    HWND handle_;
    TWindowHostClient* client_ = nullptr;
    QPointer<TQtHostFrame> frame_;
    TQtClientArea* area_ = nullptr;
    std::unique_ptr<TQtCanvas> canvas_;
    bool painting_ = false;
    TScrollBarState horz_;
    TScrollBarState vert_;
    TCaret caret_;
    // Keys: those down (by scan code, or by Qt key where there is none), for the
    // repeat bit; and a release held back until it is known not to be the first
    // half of an auto-repeat pair (X sends a release and a press with the same
    // scan code and time stamp for each repeat).
    struct THeldRelease {
        std::uint64_t Id = 0;
        unsigned long Timestamp = 0;
        std::uint16_t Key = 0;
        TShiftState Shift = 0;
    };
    std::unordered_set<std::uint64_t> keysDown_;
    std::optional<THeldRelease> heldRelease_;
};

}  // namespace velmora
