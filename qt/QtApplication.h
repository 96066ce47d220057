// The application services under Qt: message dialogs as QMessageBox with this
// build's French captions, modal forms as QDialogs, the system clipboard as plain
// text, the keyboard's toggle states, and the beep. TQtGuiSession puts them in
// place together with the message pump and the default exception handler.
//
// GUI thread only; a QApplication must exist first.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <QClipboard>

#include "platform/Application.h"
#include "qt/QtMessageLoop.h"

class QDialog;

namespace velmora {

// Shows one kind of modal form (by its DialogName) as a Qt dialog and returns the
// modal result; the form's own code reads its controls afterwards.
using TQtDialogRunner = std::function<TModalResult(ModalDialog&)>;
// Registers the runner of a form; a later registration of the same name replaces
// it, an empty runner removes it.
void RegisterQtDialog(const std::string& dialogName, TQtDialogRunner runner);

// Runs dialog modally: our messages go on flowing meanwhile (the pump drains in
// the dialog's own loop). Returns the QDialog result code.
int ExecQtDialog(QDialog& dialog);

class TQtApplicationBackend : public ApplicationBackend {
  public:
    void Beep(UINT type) override;
    // A QMessageBox with the request's caption, text and icon, and its buttons in
    // the order Yes, No, OK, Cancel, Abort, Retry, Ignore with the captions of this
    // build. Enter presses OK (else Yes, else Retry); Escape and closing the box
    // answer Cancel (else No, else OK).
    TModalResult ShowMessageDialog(const MessageDialogRequest& request) override;
    // Through the runner registered for the form's name; a form nobody registered
    // is reported on stderr and answered mrCancel, as a closed window would be.
    TModalResult RunModalDialog(ModalDialog& dialog) override;
    // Clipboard text is Windows-1252 here (characters it lacks become '?') with
    // CR LF line ends, as the terminal expects; on the system clipboard it is
    // Unicode with the platform's LF. Text stops at a zero byte.
    std::optional<std::string> GetClipboardText() override;
    void SetClipboardText(std::string_view text) override;
    // The X primary selection, where the platform has one (xcb; not offscreen).
    std::optional<std::string> GetSelectionText() override;
    void SetSelectionText(std::string_view text) override;
    std::optional<std::string> GetClipboardUtf8() override;
    void SetClipboardUtf8(std::string_view text) override;
    void SetSelectionUtf8(std::string_view text) override;
    // From the X server under xcb (NumLock, CapsLock, ScrollLock indicators); off
    // on other platforms. SetKeyToggled does not touch the keyboard: it sets the
    // state this backend reports from then on for that key.
    bool IsKeyToggled(UINT virtualKey) override;
    void SetKeyToggled(UINT virtualKey, bool on) override;

  private:
    static std::optional<std::string> ClipboardText(QClipboard::Mode mode);
    static void SetText(QClipboard::Mode mode, std::string_view text);
    static void SetUtf8(QClipboard::Mode mode, std::string_view text);
    std::set<UINT> forcedOn_;
    std::set<UINT> forcedOff_;
};

// The Qt front end's environment for as long as it lives: the message pump on
// the GUI thread, the Qt application backend, and exceptions that reach Qt's loop
// shown by the application's default exception handler. Restores what was there
// before when destroyed.
class TQtGuiSession {
  public:
    TQtGuiSession();
    ~TQtGuiSession();
    TQtGuiSession(const TQtGuiSession&) = delete;
    TQtGuiSession& operator=(const TQtGuiSession&) = delete;

    // Qt's main loop, until the application quits (our quit message ends it too).
    int Run();
    TQtApplicationBackend& Backend() { return *backend_; }

  private:
    TQtMessagePump pump_;
    std::shared_ptr<TQtApplicationBackend> backend_;
    std::shared_ptr<ApplicationBackend> previous_;
};

// The state of a toggle key read from the X server; nothing when Qt does not run
// on X (or the X headers were not there at build time).
std::optional<bool> X11KeyToggled(UINT virtualKey);

}  // namespace velmora
