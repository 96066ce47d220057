/*
 * Runs a modal editor for rules held as text, and shows or removes a notification area icon with a
 * balloon. RunWin32RulesDialog builds the window and waits in RunModalWindow, while RulesProcedure
 * records the outcome in a TRulesState that lives on the caller's stack. The edit control is read
 * inside the procedure, at the moment of OK, and the window is destroyed only after the modal loop
 * ends. The two tray functions share no variable, but find the same icon by the window and
 * kTrayId.
 */
#include "win32/WideText.h"
#include "win32/Win32Application.h"
#include "win32/Win32Dialogs.h"
// After every project header (see Win32Api.h).
#include "win32/RulesDialog.h"

#include <shellapi.h>

namespace velmora {

namespace {

// Kept apart from IDOK and IDCANCEL, since RulesProcedure looks only at the low word of a command
// and would take an edit notification with one of those ids for a button.
constexpr int kEdit = 101;
constexpr int kWidth = 640;
constexpr int kHeight = 360;

struct TRulesState {
    ::HWND edit = nullptr;
    bool done = false;
    bool ok = false;
    std::string text;
};

::LRESULT CALLBACK RulesProcedure(::HWND window, ::UINT msg, ::WPARAM w, ::LPARAM l) {
    // Null until the window's user data is set, so messages sent during creation fall through to
    // the default handling.
    auto* state = reinterpret_cast<TRulesState*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (state != nullptr) {
        if (msg == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
            state->ok = LOWORD(w) == IDOK;
            if (state->ok) {
                const int n = ::GetWindowTextLengthW(state->edit);
                // One unit more than the length, because GetWindowTextW also writes the ending
                // NUL; the resize below drops it again.
                std::wstring wide(static_cast<std::size_t>(n) + 1, L'\0');
                ::GetWindowTextW(state->edit, wide.data(), n + 1);
                wide.resize(static_cast<std::size_t>(n));
                state->text = Narrow(wide);
            }
            state->done = true;
            return 0;
        }
        // Closing counts as Cancel, since ok stays false. The message is not passed on: the
        // default handling would destroy the window, which RunWin32RulesDialog does itself after
        // the loop.
        if (msg == WM_CLOSE) {
            state->done = true;
            return 0;
        }
    }
    return ::DefWindowProcA(window, msg, w, l);
}

// The edit control takes CR LF line ends; the rules' text has LF alone.
std::wstring WithCrLf(const std::string& text) {
    // Every LF gets a CR before it, so "a\nb" becomes "a\r\nb". Working on the UTF-8 bytes splits
    // no character, as the byte of LF occurs in no multi-byte sequence.
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return Widen(out);
}

constexpr ::UINT kTrayId = 1;

}  // namespace

std::optional<std::string> RunWin32RulesDialog(const std::string& title, const std::string& text,
                                               const std::string& errors) {
    TRulesState state;
    ::HWND window = MakeDialogWindow(title, kWidth, kHeight, &RulesProcedure, &state);
    // The error text pushes the edit control down and takes the same amount off its height, so its
    // lower edge stays at 314, above the buttons at 324: 30 + 284 without errors, 78 + 236 with
    // them.
    const int errorHeight = errors.empty() ? 0 : 48;
    MakeControl(window, "STATIC",
                "A rule a line:  [x] name | trigger | actions   ([ ] is off; # a comment)", 0,
                {8, 8, kWidth - 16, 18}, -1);
    if (!errors.empty()) {
        ::HWND shown = MakeControl(window, "STATIC", "", 0, {8, 28, kWidth - 16, errorHeight}, -1);
        ::SetWindowTextW(shown, Widen(errors).c_str());
    }
    state.edit = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", WithCrLf(text).c_str(),
                                   WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                                       ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN | WS_TABSTOP,
                                   8, 30 + errorHeight, kWidth - 16, kHeight - 76 - errorHeight,
                                   window, reinterpret_cast<::HMENU>(static_cast<::INT_PTR>(kEdit)),
                                   ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(state.edit, WM_SETFONT,
                   reinterpret_cast<::WPARAM>(::GetStockObject(ANSI_FIXED_FONT)), TRUE);
    MakeControl(window, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP,
                {kWidth - 176, kHeight - 36, 80, 26}, IDOK);
    MakeControl(window, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP,
                {kWidth - 88, kHeight - 36, 80, 26}, IDCANCEL);
    ::SetFocus(state.edit);
    RunModalWindow(window, DialogOwner(), [&] { return state.done; });
    ::DestroyWindow(window);
    // No value means cancelled or closed; an empty string means OK was pressed on an empty text,
    // and callers must keep the two apart.
    if (!state.ok) return std::nullopt;
    return state.text;
}

void ShowTrayBalloon(::HWND window, const std::string& title, const std::string& text) {
    ::NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kTrayId;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_INFO;
    data.hIcon = ::LoadIconW(nullptr, reinterpret_cast<const wchar_t*>(IDI_INFORMATION));
    // wcsncpy puts no NUL after a text that fills its count. Copying one unit less than each array
    // holds leaves the last unit zero from the initialisation, so longer texts are cut but still
    // ended.
    wcsncpy(data.szTip, L"Velmora", sizeof data.szTip / sizeof(wchar_t) - 1);
    wcsncpy(data.szInfoTitle, Widen(title).c_str(), sizeof data.szInfoTitle / sizeof(wchar_t) - 1);
    wcsncpy(data.szInfo, Widen(text).c_str(), sizeof data.szInfo / sizeof(wchar_t) - 1);
    data.dwInfoFlags = NIIF_INFO;
    // Changing the icon fails when it is not there yet, and then it is added with the same data.
    // Later balloons reuse that one icon.
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) ::Shell_NotifyIconW(NIM_ADD, &data);
}

void RemoveTrayIcon(::HWND window) {
    ::NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    // Must be the same window and id as in ShowTrayBalloon, which together name the icon. If no
    // balloon was ever shown the deletion just fails, and the result is not looked at.
    data.uID = kTrayId;
    ::Shell_NotifyIconW(NIM_DELETE, &data);
}

}  // namespace velmora
