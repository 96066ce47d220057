// The Win32 view of the window's sending tools (frontend/SendingTools.h decides what
// happens), as the Linux window has them: the send bar (line, text/hex, checksum,
// byte order, line end, Send, Repeat every N ms) and the macro bar (twelve buttons,
// Edit...) under the terminal; File > Send file with / Receive file with (one item
// per protocol of the transfer list), Receive ZMODEM by itself, Transfer settings...
// (the received files' folder, raw sending's delays); Port > Pulse DTR/RTS, Send
// break of N ms (the stored times), Macros..., Stop macro; View > Send bar.
// Ctrl+Shift+L focuses the bar, Ctrl+Shift+F1..F12 run the macros.
//
// The controls are children of the main window, whose procedure hands their
// commands here. GUI thread only.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "frontend/Macros.h"
#include "platform/win32/Win32Api.h"

namespace velmora {

class TMainWindow;
class TSendingTools;

class TWin32SendingPanel {
  public:
    TWin32SendingPanel(::HWND form, TMainWindow& model, ::HFONT font, int rowHeight);
    ~TWin32SendingPanel();
    TWin32SendingPanel(const TWin32SendingPanel&) = delete;
    TWin32SendingPanel& operator=(const TWin32SendingPanel&) = delete;

    void AddMenus(::HMENU file, ::HMENU port, ::HMENU view);
    // How much of the window's bottom the bars take.
    int Height() const;
    // Lays the bars out from top, width wide.
    void LayOut(int top, int width);
    // A WM_COMMAND from one of the controls or menu items; false when not one.
    bool OnCommand(::WORD id, ::WORD notification);
    // Ctrl+Shift+key in the terminal; true when taken.
    bool WindowKey(::WPARAM key);
    void FocusSendBar();
    // Shows the model's state (after any change).
    void Show();
    // The running macro or transfer, for the status bar; empty when none.
    std::string StatusText() const;

    // The bars changed height (the form lays itself out).
    std::function<void()> OnLayoutChanged;
    // The status text changed.
    std::function<void()> OnStatusChanged;

    ::HWND SendLine() const { return line_; }

  private:
    static ::LRESULT CALLBACK LineProcedure(::HWND edit, ::UINT msg, ::WPARAM w, ::LPARAM l);
    TSendingTools& Tools();
    ::HWND Make(const wchar_t* cls, const std::wstring& text, ::DWORD style, int id);
    void OptionsChosen();
    void SendNow();
    void ToggleRepeat();
    void RunMacro(int slot);
    void EditMacros();
    void SendFile(int protocolIndex);
    void ReceiveFile(int protocolIndex);
    void Message(const std::string& text);

    ::HWND form_;
    TMainWindow& model_;
    ::HFONT font_;
    int rowHeight_;
    ::HWND line_ = nullptr;
    ::WNDPROC lineProcedure_ = nullptr;
    ::HWND mode_ = nullptr;
    ::HWND checksum_ = nullptr;
    ::HWND order_ = nullptr;
    ::HWND lineEnd_ = nullptr;
    ::HWND send_ = nullptr;
    ::HWND repeat_ = nullptr;
    ::HWND repeatMs_ = nullptr;
    std::array<::HWND, kMacroSlots> macros_{};
    ::HWND editMacros_ = nullptr;
    ::HMENU menu_ = nullptr;
    bool barShown_ = false;
};

}  // namespace velmora
