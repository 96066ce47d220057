// Application services: the application object (title, message loop, default
// exception handler), message dialogs, modal dialogs, the information beep, the
// clipboard (plain text), keyboard toggle states and the current directory.
//
// Everything that needs a screen goes through an ApplicationBackend. The default
// one is headless: it records what would have been shown and answers dialogs
// through callbacks a test installs. The Qt front end installs its own at start-up.
// All of this belongs to the GUI thread.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace velmora {

// What a modal dialog ended with.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message dialog, combined as a bit set.
using TMsgDlgButtons = std::uint32_t;
constexpr TMsgDlgButtons mbYes = 0x01;
constexpr TMsgDlgButtons mbNo = 0x02;
constexpr TMsgDlgButtons mbOK = 0x04;
constexpr TMsgDlgButtons mbCancel = 0x08;
constexpr TMsgDlgButtons mbAbort = 0x10;
constexpr TMsgDlgButtons mbRetry = 0x20;
constexpr TMsgDlgButtons mbIgnore = 0x40;

// The dialog texts of this build are French; every backend uses these.
// Caption of a message dialog of the type (mtCustom: the application title).
std::string MsgDlgCaption(TMsgDlgType type);
// Caption and modal result of one button (one bit of TMsgDlgButtons).
std::string_view MsgDlgButtonCaption(TMsgDlgButtons button);
TModalResult MsgDlgButtonResult(TMsgDlgButtons button);

struct MessageDialogRequest {
    std::string caption;
    std::string text;
    TMsgDlgType type = TMsgDlgType::mtInformation;
    TMsgDlgButtons buttons = mbOK;
    int helpContext = 0;
};

// A form shown modally (the port selection dialog, the About box). The backend
// shows it and sets ModalResult; the form reads its own controls afterwards.
class ModalDialog {
  public:
    virtual ~ModalDialog() = default;
    // Names the form for backends and tests ("TComSelectForm").
    virtual std::string DialogName() const = 0;
    TModalResult ModalResult = mrNone;
};

// Virtual-key codes of the toggle keys.
constexpr UINT VK_CAPITAL = 0x14;
constexpr UINT VK_NUMLOCK = 0x90;
constexpr UINT VK_SCROLL = 0x91;

// The information beep's type.
constexpr UINT MB_ICONASTERISK = 0x40;

class ApplicationBackend {
  public:
    virtual ~ApplicationBackend() = default;
    virtual void Beep(UINT type) = 0;
    virtual TModalResult ShowMessageDialog(const MessageDialogRequest& request) = 0;
    // Shows the dialog modally (the GUI thread's messages keep flowing meanwhile)
    // and returns its result.
    virtual TModalResult RunModalDialog(ModalDialog& dialog) = 0;
    // Nothing when the clipboard holds no plain text. Text is bytes in the
    // terminal's 8-bit character set. May raise when the clipboard is unavailable.
    virtual std::optional<std::string> GetClipboardText() = 0;
    virtual void SetClipboardText(std::string_view text) = 0;
    // The selection as other programs see it without a copy (the X primary selection:
    // the middle button pastes it). Nothing where the platform has none.
    virtual std::optional<std::string> GetSelectionText() { return std::nullopt; }
    virtual void SetSelectionText(std::string_view) {}
    // The clipboard as UTF-8 text, for a terminal with Unicode cells. A backend without
    // a Unicode clipboard goes through the 8-bit calls (Latin-1; '?' for the rest).
    virtual std::optional<std::string> GetClipboardUtf8();
    virtual void SetClipboardUtf8(std::string_view text);
    // The primary selection as UTF-8; by default none, as for the 8-bit call.
    virtual void SetSelectionUtf8(std::string_view) {}
    virtual bool IsKeyToggled(UINT virtualKey) = 0;
    virtual void SetKeyToggled(UINT virtualKey, bool on) = 0;
};

// Records everything and answers dialogs through the callbacks; without a
// callback a message dialog answers as its first button among OK, Yes, Retry,
// Ignore, Abort, No, Cancel would, and a modal dialog is cancelled (mrCancel),
// as if its window had been closed.
class HeadlessApplicationBackend : public ApplicationBackend {
  public:
    // echoToStderr: message dialogs are also printed to stderr (for tools that
    // run without a screen, so no message goes unseen).
    explicit HeadlessApplicationBackend(bool echoToStderr = false) : echo_(echoToStderr) {}

    void Beep(UINT type) override { Beeps.push_back(type); }
    TModalResult ShowMessageDialog(const MessageDialogRequest& request) override;
    TModalResult RunModalDialog(ModalDialog& dialog) override;
    std::optional<std::string> GetClipboardText() override { return Clipboard; }
    void SetClipboardText(std::string_view text) override { Clipboard = std::string(text); }
    std::optional<std::string> GetSelectionText() override { return Selection; }
    void SetSelectionText(std::string_view text) override { Selection = std::string(text); }
    // The same store: a test reads what was copied in whichever form it was.
    std::optional<std::string> GetClipboardUtf8() override { return Clipboard; }
    void SetClipboardUtf8(std::string_view text) override { Clipboard = std::string(text); }
    void SetSelectionUtf8(std::string_view text) override { Selection = std::string(text); }
    bool IsKeyToggled(UINT virtualKey) override { return Toggled.count(virtualKey) > 0; }
    void SetKeyToggled(UINT virtualKey, bool on) override;

    std::vector<UINT> Beeps;
    std::vector<MessageDialogRequest> Messages;
    std::vector<std::string> Dialogs;  // names, in the order they were run
    std::function<TModalResult(const MessageDialogRequest&)> AnswerMessage;
    std::function<TModalResult(ModalDialog&)> AnswerDialog;
    std::optional<std::string> Clipboard;
    std::optional<std::string> Selection;
    std::set<UINT> Toggled;

  private:
    bool echo_;
};

class TApplication {
  public:
    TApplication();
    const std::string& Title() const { return title_; }
    void SetTitle(std::string title) { title_ = std::move(title); }

    // The default exception handler: shows the exception's text in an error
    // message dialog. Never raises.
    void HandleException(const std::exception& e) noexcept;
    // Runs the calling thread's message loop until the quit message and returns
    // its exit code. An exception out of a window procedure goes to
    // HandleException and the loop goes on.
    int Run();

    ApplicationBackend& Backend() { return *backend_; }
    // Installs a backend (nullptr: a fresh headless one echoing to stderr) and
    // returns the previous one.
    std::shared_ptr<ApplicationBackend> SetBackend(std::shared_ptr<ApplicationBackend> backend);

  private:
    std::string title_;
    std::shared_ptr<ApplicationBackend> backend_;
};

// The process's application object.
TApplication& Application();

// The standard message dialog: caption from the type, the given buttons; returns
// the modal result of the button chosen.
TModalResult MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpContext = 0);
TModalResult RunModalDialog(ModalDialog& dialog);
void MessageBeep(UINT type = MB_ICONASTERISK);
std::optional<std::string> GetClipboardText();
void SetClipboardText(std::string_view text);
std::optional<std::string> GetSelectionText();
void SetSelectionText(std::string_view text);
std::optional<std::string> GetClipboardUtf8();
void SetClipboardUtf8(std::string_view text);
void SetSelectionUtf8(std::string_view text);
bool IsKeyToggled(UINT virtualKey);
void SetKeyToggled(UINT virtualKey, bool on);

// The current directory, where relative names of capture, trace and log files
// lead. Raises EInOutError when it cannot be read or changed.
std::filesystem::path GetCurrentDirectory();
void SetCurrentDirectory(const std::filesystem::path& path);

}  // namespace velmora
