// The Windows front end's services: our message queue joined to the system's
// message loop, the application backend (message dialogs, the port selection
// dialog, clipboard, beep, key toggles) and a small modal loop for the program's
// own dialogs.
#pragma once

#include <functional>

#include "platform/Application.h"
#include "platform/win32/Win32Api.h"

namespace velmora {

// Makes the GUI thread's queue of our own messages (the com port's and the
// terminal's windows) drain inside the system's loop: a waker posts to a hidden
// system window, whose procedure dispatches what waits and arms a system timer for
// our next timer. Call once on the GUI thread before any window exists.
void JoinMessageQueueToSystemLoop();

// The system's message loop until WM_QUIT; returns its exit code.
int RunSystemMessageLoop();

// Runs a modal window: owner disabled, messages dispatched until done() is true or
// the window has gone; the owner is enabled again and activated.
void RunModalWindow(::HWND window, ::HWND owner, const std::function<bool()>& done);

class TWin32ApplicationBackend final : public ApplicationBackend {
  public:
    void Beep(UINT type) override;
    TModalResult ShowMessageDialog(const MessageDialogRequest& request) override;
    TModalResult RunModalDialog(ModalDialog& dialog) override;
    std::optional<std::string> GetClipboardText() override;
    void SetClipboardText(std::string_view text) override;
    // CF_UNICODETEXT, converted from and to UTF-8 by the system.
    std::optional<std::string> GetClipboardUtf8() override;
    void SetClipboardUtf8(std::string_view text) override;
    bool IsKeyToggled(UINT virtualKey) override;
    void SetKeyToggled(UINT virtualKey, bool on) override;
};

// The window modal dialogs belong to (the main window once it exists).
void SetDialogOwner(::HWND owner);
::HWND DialogOwner();

}  // namespace velmora
