// The Windows program's find bar (frontend/FindBar.h decides what happens): a strip
// over the terminal's top rows with the text, "Regular expression" and "Match case",
// the "3 of 17" status (red while the pattern is an error), previous, next and close.
// Enter goes to the next match, Shift+Enter to the previous, Esc closes the bar; the
// terminal's painter draws the matches, as in the Linux program.
//
// GUI thread only.
#pragma once

#include <functional>

#include "frontend/FindBar.h"
#include "platform/win32/Win32Api.h"

namespace velmora {

class TWin32FindBar {
  public:
    // parent: the main window; the bar is its child, laid over the terminal.
    TWin32FindBar(TAdCustomTerminal& terminal, ::HWND parent, ::HFONT font);
    ~TWin32FindBar();
    TWin32FindBar(const TWin32FindBar&) = delete;
    TWin32FindBar& operator=(const TWin32FindBar&) = delete;

    // Shows the bar over the area's top with the keyboard in its text.
    void OpenBar(const ::RECT& over);
    void CloseBar();
    // The terminal's area moved or changed size.
    void Place(const ::RECT& over);
    bool Visible() const;
    int Height() const { return height_; }
    TFindBar& Bar() { return bar_; }
    ::HWND Window() const { return window_; }
    // Where the keyboard goes when the bar closes.
    std::function<void()> OnClosed;

  private:
    static ::LRESULT CALLBACK Procedure(::HWND window, ::UINT msg, ::WPARAM w, ::LPARAM l);
    static ::LRESULT CALLBACK EditProcedure(::HWND edit, ::UINT msg, ::WPARAM w, ::LPARAM l);
    ::LRESULT OnMessage(::UINT msg, ::WPARAM w, ::LPARAM l);
    void Edited();
    void ShowStatus();
    void LayOutControls(int width);

    TFindBar bar_;
    ::HWND window_ = nullptr;
    ::HWND label_ = nullptr;
    ::HWND text_ = nullptr;
    ::HWND regex_ = nullptr;
    ::HWND matchCase_ = nullptr;
    ::HWND status_ = nullptr;
    ::HWND previous_ = nullptr;
    ::HWND next_ = nullptr;
    ::HWND close_ = nullptr;
    ::WNDPROC editProcedure_ = nullptr;
    int height_ = 28;
};

}  // namespace velmora
