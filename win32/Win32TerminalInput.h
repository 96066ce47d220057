// What the Windows window adds to its terminal's mouse and keyboard, as the Linux
// window does: the mouse wheel and Shift+PgUp/PgDn page through the scrollback; new
// output brings the view back to the bottom unless the view is kept (the context
// menu), and End and every key sent to the device do always; the window's Ctrl+Shift
// keys (frontend/Accelerators.h) go to RunAction; Paste also with Shift+Insert or the
// middle button, Copy and Paste in a context menu (the right button). Ctrl+C and
// Ctrl+V without Shift still go to the line as 0x03 and 0x16: Ctrl+C while text is
// selected ends the selection and is sent, it does not copy.
//
// Sits in front of the control as the window host's filter. GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "frontend/Accelerators.h"
#include "platform/win32/Win32Api.h"

namespace velmora {

class TAdCustomTerminal;
class TWin32WindowHost;

class TWin32TerminalInput {
  public:
    TWin32TerminalInput(TAdCustomTerminal& terminal, TWin32WindowHost& host);
    ~TWin32TerminalInput();
    TWin32TerminalInput(const TWin32TerminalInput&) = delete;
    TWin32TerminalInput& operator=(const TWin32TerminalInput&) = delete;

    void Copy();
    // The clipboard's text to PasteText (the window's paced paste).
    void Paste();
    std::function<void(const std::string&)> PasteText;
    // Ctrl+Shift+key for the window (the send bar, the macros); true when taken.
    std::function<bool(::WPARAM key)> WindowKey;
    // A window key pressed in the terminal.
    std::function<void(TWindowAction)> RunAction;
    bool KeepScrolledView() const { return keepScrolledView_; }
    void SetKeepScrolledView(bool keep);
    // Called when the terminal shows new output.
    void OutputShown();

  private:
    bool Filter(::UINT msg, ::WPARAM wParam, ::LPARAM lParam);
    bool KeyDown(::WPARAM key);
    void ShowMenu(::LPARAM where);

    TAdCustomTerminal& terminal_;
    TWin32WindowHost& host_;
    int wheelRest_ = 0;
    bool keepScrolledView_ = false;
    bool swallowChar_ = false;  // the character of a key handled here
};

}  // namespace velmora
