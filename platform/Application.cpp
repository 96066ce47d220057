/*
 * Routes message dialogs, modal dialogs, the beep, the clipboard, the selection and toggle keys
 * from free functions to the backend held by the single TApplication object. That object starts
 * with a headless backend, so these calls work before a front end installs its own through
 * SetBackend. The message loop in Run hands exceptions to HandleException, which shows them
 * through MessageDlg and so through the same backend. Base-class clipboard conversions between
 * UTF-8 and Latin-1 serve backends that override only the 8-bit calls. The directory functions use
 * no backend and turn system errors into EInOutError.
 */
#include "platform/Application.h"

#include <cstdio>
#include <system_error>

#include "platform/Exceptions.h"
#include "platform/Messages.h"
#include "platform/SystemError.h"

namespace velmora {

namespace {

// The order in which buttons stand in a dialog; the first present is the default.
constexpr TMsgDlgButtons kButtonOrder[] = {mbOK, mbYes, mbRetry, mbIgnore, mbAbort, mbNo, mbCancel};

}  // namespace

std::string MsgDlgCaption(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning:
            return "Avertissement";
        case TMsgDlgType::mtError:
            return "Erreur";
        case TMsgDlgType::mtInformation:
            return "Information";
        case TMsgDlgType::mtConfirmation:
            return "Confirmation";
        case TMsgDlgType::mtCustom:
            break;
    }
    // Reached by mtCustom, the one type that breaks out of the switch.
    return Application().Title();
}

// Expects exactly one bit: a combination such as mbYes | mbNo (0x03) matches no case and gives an
// empty caption. The views point at string literals, so they stay valid. The ampersand marks the
// access key.
std::string_view MsgDlgButtonCaption(TMsgDlgButtons button) {
    switch (button) {
        case mbYes:
            return "&Oui";
        case mbNo:
            return "&Non";
        case mbOK:
            return "OK";
        case mbCancel:
            return "Annuler";
        case mbAbort:
            return "&Abandonner";
        case mbRetry:
            return "&Réessayer";
        case mbIgnore:
            return "&Ignorer";
        default:
            return {};
    }
}

TModalResult MsgDlgButtonResult(TMsgDlgButtons button) {
    switch (button) {
        case mbYes:
            return mrYes;
        case mbNo:
            return mrNo;
        case mbOK:
            return mrOk;
        case mbCancel:
            return mrCancel;
        case mbAbort:
            return mrAbort;
        case mbRetry:
            return mrRetry;
        case mbIgnore:
            return mrIgnore;
        default:
            return mrNone;
    }
}

// The request is recorded before the callback runs, so AnswerMessage finds it as the last entry of
// Messages. Without a callback, kButtonOrder decides and not the bit values: for mbYes | mbNo |
// mbCancel (0x0B), mbOK is absent, mbYes matches, and the result is mrYes.
TModalResult HeadlessApplicationBackend::ShowMessageDialog(const MessageDialogRequest& request) {
    Messages.push_back(request);
    if (echo_) std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    if (AnswerMessage) return AnswerMessage(request);
    for (TMsgDlgButtons b : kButtonOrder)
        if (request.buttons & b) return MsgDlgButtonResult(b);
    // No known button in the set, for example an empty one.
    return mrCancel;
}

TModalResult HeadlessApplicationBackend::RunModalDialog(ModalDialog& dialog) {
    Dialogs.push_back(dialog.DialogName());
    return AnswerDialog ? AnswerDialog(dialog) : mrCancel;
}

void HeadlessApplicationBackend::SetKeyToggled(UINT virtualKey, bool on) {
    if (on)
        Toggled.insert(virtualKey);
    else
        Toggled.erase(virtualKey);
}

TApplication::TApplication() : backend_(std::make_shared<HeadlessApplicationBackend>(true)) {}

std::shared_ptr<ApplicationBackend> TApplication::SetBackend(
    std::shared_ptr<ApplicationBackend> backend) {
    // Backend() dereferences backend_ unchecked, so a null pointer must never be stored.
    if (!backend) backend = std::make_shared<HeadlessApplicationBackend>(true);
    // After the swap the parameter holds the previous backend, which stays alive for as long as
    // the caller keeps the returned pointer.
    backend.swap(backend_);
    return backend;
}

// Being noexcept, an exception escaping from here would end the process, so both handlers only
// print with fprintf and build no strings.
void TApplication::HandleException(const std::exception& e) noexcept {
    try {
        MessageDlg(e.what(), TMsgDlgType::mtError, mbOK);
    } catch (const std::exception& inner) {
        // Showing failed (no memory, a broken backend): say both where we still can.
        std::fprintf(stderr, "velmora: %s (%s)\n", e.what(), inner.what());
    } catch (...) {
        std::fprintf(stderr, "velmora: %s\n", e.what());
    }
}

int TApplication::Run() {
    for (;;) {
        // The try stands inside the endless loop: an exception leaves only the inner while, and
        // the next pass goes on with the following message.
        try {
            MSG msg;
            while (GetMessage(msg)) DispatchMessage(msg);
            return static_cast<int>(static_cast<LPARAM>(msg.wParam));
        } catch (const std::exception& e) {
            HandleException(e);
        } catch (...) {
            HandleException(Exception("Exception de type inconnu"));
        }
    }
}

TApplication& Application() {
    // Built on the first call, so it is ready even for code that runs during static
    // initialization.
    static TApplication application;
    return application;
}

TModalResult MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpContext) {
    MessageDialogRequest request{MsgDlgCaption(type), std::string(text), type, buttons,
                                 helpContext};
    return Application().Backend().ShowMessageDialog(request);
}

TModalResult RunModalDialog(ModalDialog& dialog) {
    // Clears a result left from an earlier run, so the form starts at mrNone. The backend's return
    // value then replaces whatever was stored in the dialog meanwhile.
    dialog.ModalResult = mrNone;
    dialog.ModalResult = Application().Backend().RunModalDialog(dialog);
    return dialog.ModalResult;
}

void MessageBeep(UINT type) {
    Application().Backend().Beep(type);
}

std::optional<std::string> GetClipboardText() {
    return Application().Backend().GetClipboardText();
}

void SetClipboardText(std::string_view text) {
    Application().Backend().SetClipboardText(text);
}

std::optional<std::string> GetSelectionText() {
    return Application().Backend().GetSelectionText();
}

void SetSelectionText(std::string_view text) {
    Application().Backend().SetSelectionText(text);
}

void SetSelectionUtf8(std::string_view text) {
    Application().Backend().SetSelectionUtf8(text);
}

std::optional<std::string> GetClipboardUtf8() {
    return Application().Backend().GetClipboardUtf8();
}

void SetClipboardUtf8(std::string_view text) {
    Application().Backend().SetClipboardUtf8(text);
}

std::optional<std::string> ApplicationBackend::GetClipboardUtf8() {
    std::optional<std::string> bytes = GetClipboardText();
    // Keeps "no text" distinct from an empty text.
    if (!bytes) return bytes;
    std::string text;
    for (char c : *bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            // Latin-1 byte values equal their code points, so two UTF-8 bytes are enough: 0xE9
            // becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

void ApplicationBackend::SetClipboardUtf8(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The sequence length comes from the lead byte alone, so a character outside Latin-1 is
        // skipped whole and leaves a single '?'.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length == 1) {
            // Leads below 0xC4 cover code points up to U+00FF: 0xC3 0xA9 gives (3 << 6) | 0x29 =
            // 0xE9. The bound on i + 1 sends a sequence cut off at the end of the text to the '?'
            // branch.
            bytes += text[i];
        } else if (length == 2 && i + 1 < text.size() && lead < 0xC4) {
            bytes += static_cast<char>(((lead & 0x1F) << 6) |
                                       (static_cast<unsigned char>(text[i + 1]) & 0x3F));
        } else {
            bytes += '?';
        }
        i += length;
    }
    SetClipboardText(bytes);
}

bool IsKeyToggled(UINT virtualKey) {
    return Application().Backend().IsKeyToggled(virtualKey);
}

void SetKeyToggled(UINT virtualKey, bool on) {
    Application().Backend().SetKeyToggled(virtualKey, on);
}

std::filesystem::path GetCurrentDirectory() {
    std::error_code ec;
    // The error_code overload reports failure without throwing filesystem_error, so callers see
    // only EInOutError for it.
    auto path = std::filesystem::current_path(ec);
    if (ec)
        throw EInOutError("Impossible de lire le dossier courant (" + ec.message() + ")",
                          static_cast<std::int32_t>(SystemErrorFromErrno(ec.value())));
    return path;
}

// The current directory belongs to the whole process, so a change also affects relative names used
// by other threads.
void SetCurrentDirectory(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::current_path(path, ec);
    if (ec)
        throw EInOutError("Impossible de changer de dossier courant vers '" + path.string() +
                              "' (" + ec.message() + ")",
                          static_cast<std::int32_t>(SystemErrorFromErrno(ec.value())));
}

}  // namespace velmora
