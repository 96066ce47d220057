// What a windowed control needs of its window, whatever shows it: the Qt backend
// joins a control to a QWidget; the headless host (HeadlessCanvas.h) stands in for
// it in tests and tools.
//
// The control owns a TWindowHost and implements TWindowHostClient; the host calls
// the client for painting, size, focus, keys, mouse and scroll bars, and the
// control calls the host for invalidation, scrolling, the caret and the bars.
// Everything runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Application.h"
#include "platform/Canvas.h"
#include "platform/Types.h"

namespace velmora {

enum class TScrollBarKind { sbHorizontal, sbVertical };

// Scroll-bar request codes (the platform's SB_ values).
constexpr int SB_LINEUP = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_PAGEUP = 2;
constexpr int SB_PAGEDOWN = 3;
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_TOP = 6;
constexpr int SB_BOTTOM = 7;
constexpr int SB_ENDSCROLL = 8;

// Shift state of keys and mouse events.
using TShiftState = std::uint8_t;
constexpr TShiftState ssShift = 0x01;
constexpr TShiftState ssAlt = 0x02;
constexpr TShiftState ssCtrl = 0x04;
constexpr TShiftState ssLeft = 0x08;
constexpr TShiftState ssRight = 0x10;
constexpr TShiftState ssMiddle = 0x20;
// On a button-down: the second click of a double click, or the third of a triple.
constexpr TShiftState ssDouble = 0x40;
constexpr TShiftState ssTriple = 0x80;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

struct TScrollBarState {
    bool Shown = false;
    int Min = 0;
    int Max = 0;
    int Page = 0;
    int Position = 0;
};

// The control's side: called by the host.
class TWindowHostClient {
  public:
    virtual ~TWindowHostClient() = default;
    // The window came into being / is about to go (also around a recreate).
    virtual void HostCreated() = 0;
    virtual void HostDestroying() = 0;
    // Paint the part of the client area given by canvas.ClipRect().
    virtual void HostPaint(TCanvas& canvas) = 0;
    virtual void HostResized(int width, int height) = 0;
    virtual void HostFocusChanged(bool focused) = 0;
    // Key is a virtual-key code; keyData carries the repeat bit (30) and the
    // extended bit (24). HostKeyPress gets the character the key produced, if any.
    virtual void HostKeyDown(std::uint16_t& key, TShiftState shift, std::uint32_t keyData) = 0;
    virtual void HostKeyUp(std::uint16_t& key, TShiftState shift) = 0;
    virtual void HostKeyPress(char& key) = 0;
    // A typed character beyond ASCII, before the host turns it into its 8-bit byte
    // (hasByte: whether it has one). A client that takes it returns true, and the host
    // then sends no HostKeyPress for it; otherwise the byte goes on as HostKeyPress (a
    // character without one is dropped).
    virtual bool HostKeyText(char32_t /*ch*/, bool /*hasByte*/) { return false; }
    virtual void HostMouseDown(TMouseButton button, TShiftState shift, int x, int y) = 0;
    virtual void HostMouseMove(TShiftState shift, int x, int y) = 0;
    virtual void HostMouseUp(TMouseButton button, TShiftState shift, int x, int y) = 0;
    // A scroll-bar request (SB_ code; position for the thumb codes).
    virtual void HostScroll(TScrollBarKind bar, int code, int position) = 0;
};

// The window's side: called by the control.
class TWindowHost {
  public:
    virtual ~TWindowHost() = default;

    // The window id the control's messages go to (0 while there is none).
    virtual HWND Handle() const = 0;
    virtual void SetClient(TWindowHostClient* client) = 0;

    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    // Marks a rectangle (or the whole client area when null) for the next paint,
    // without erasing the background.
    virtual void Invalidate(const TRect* rect) = 0;
    // Moves the contents of the client area by (dx, dy) pixels; the band that is
    // uncovered is invalidated.
    virtual void ScrollContents(int dx, int dy) = 0;

    virtual bool Focused() const = 0;
    virtual void SetFocus() = 0;
    virtual bool CanFocus() const = 0;

    // The caret: one per window; blinking is the host's.
    virtual void CreateCaret(int width, int height) = 0;
    virtual void DestroyCaret() = 0;
    virtual void ShowCaret() = 0;
    virtual void HideCaret() = 0;
    virtual void SetCaretPos(int x, int y) = 0;

    virtual TScrollBarState ScrollBar(TScrollBarKind bar) const = 0;
    virtual void ShowScrollBar(TScrollBarKind bar, bool shown) = 0;
    virtual void SetScrollRange(TScrollBarKind bar, int min, int max, bool redraw) = 0;
    virtual void SetScrollPage(TScrollBarKind bar, int page) = 0;
    virtual void SetScrollPos(TScrollBarKind bar, int position, bool redraw) = 0;

    // The control's border: on, a sunken edge around the client area (a single
    // border); off, none. A host that draws no border ignores it.
    virtual void SetBorder(bool /*on*/) {}

    // Runs the control's destroy and create steps again (HostDestroying, then
    // HostCreated); the window id stays valid for messages.
    virtual void Recreate() = 0;

    // The mouse position in client coordinates.
    virtual TPoint CursorPos() const = 0;

    // Metrics of a font as the screen shows it.
    virtual TTextMetric FontMetrics(const TFont& font) const = 0;
    // A canvas for drawing outside a paint request (the lazy display); its clip
    // rectangle starts as the client area.
    virtual TCanvas& Canvas() = 0;
};

// The platform's beep is MessageBeep (platform/Application.h), which goes to the
// application backend. Beep types besides MB_ICONASTERISK:
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;

}  // namespace velmora
