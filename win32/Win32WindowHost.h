// The window of a windowed control on Windows: a real child window that paints
// through GDI (TGdiCanvas), keeps the system caret and scroll bars, and hands keys,
// mouse, focus, size and scroll requests to the control.
#pragma once

#include <functional>
#include <memory>

#include "platform/WindowHost.h"
#include "win32/GdiCanvas.h"

namespace velmora {

class TWin32WindowHost final : public TWindowHost {
  public:
    // A child window of parent at the given place.
    TWin32WindowHost(HWND__* parent, int x, int y, int width, int height);
    ~TWin32WindowHost() override;
    TWin32WindowHost(const TWin32WindowHost&) = delete;
    TWin32WindowHost& operator=(const TWin32WindowHost&) = delete;

    HWND__* Native() const { return window_; }

    // Sees each message first; true when it handled the message (the control then
    // never sees it). The window's own additions to the control's input live there.
    std::function<bool(::UINT msg, ::WPARAM wParam, ::LPARAM lParam)> Filter;

    HWND Handle() const override { return 0; }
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
    void SetBorder(bool on) override;
    void Recreate() override;
    TPoint CursorPos() const override;
    TTextMetric FontMetrics(const TFont& font) const override;
    TCanvas& Canvas() override;

  private:
    static ::LRESULT CALLBACK Procedure(HWND__* window, ::UINT msg, ::WPARAM wParam,
                                        ::LPARAM lParam);
    ::LRESULT OnMessage(::UINT msg, ::WPARAM wParam, ::LPARAM lParam);
    TScrollBarState& State(TScrollBarKind bar) {
        return bar == TScrollBarKind::sbHorizontal ? horz_ : vert_;
    }
    void ApplyBar(TScrollBarKind bar, bool redraw);
    void ApplyCaret();

    HWND__* window_ = nullptr;
    TWindowHostClient* client_ = nullptr;
    std::unique_ptr<TGdiCanvas> canvas_;
    TScrollBarState horz_;
    TScrollBarState vert_;
    struct {
        bool Exists = false;
        int HideCount = 0;
        int Width = 0, Height = 0;
        TPoint Pos;
    } caret_;
    bool systemCaret_ = false;  // the system caret is ours (we have the focus)
};

}  // namespace velmora
