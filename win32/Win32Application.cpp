// The Windows front end's services (Win32Application.h).
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/Messages.h"
#include "win32/WideText.h"
#include "win32/Win32Application.h"

namespace velmora {

namespace {

// Lets two message queues share one GUI thread. A wake-up posted to a hidden window makes
// PumpProcedure call Drain, which dispatches the program's own waiting messages and then sets one
// system timer for the next timer due. Because the wake-up is an ordinary system message,
// RunSystemMessageLoop and the nested RunModalWindow both keep that queue moving.
// JoinMessageQueueToSystemLoop has to run first, on the thread that will run the loop. Message
// boxes and clipboard calls share the owner window in gOwner, which is null until SetDialogOwner
// sets it.
constexpr ::UINT kDrainMessage = WM_APP + 1;
constexpr ::UINT_PTR kTimerId = 1;
::HWND gPump = nullptr;
::HWND gOwner = nullptr;

void Drain() {
    // Everything that waits now; what arrives meanwhile wakes us again.
    for (int i = 0; i < 1000; ++i) {
        velmora::MSG m;
        if (!velmora::PeekMessage(m)) break;
        // A quit in our queue is handed on to the system's queue with its exit code, so
        // GetMessageA in the running loop returns 0 and that loop ends.
        if (m.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        // This runs inside a window procedure called by the system, and an exception must not
        // unwind through the system's frames. The handler gets it and the loop goes on with the
        // next message.
        try {
            velmora::DispatchMessage(m);
        } catch (const std::exception& e) {
            Application().HandleException(e);
        }
    }
    // Asked after the dispatching, because a handler may have started or stopped timers. Setting
    // the same timer id again replaces the old timer, so at most one is pending; a delay of 0
    // becomes USER_TIMER_MINIMUM.
    const DWORD next = GetNextTimerDelay();
    if (next == INFINITE)
        ::KillTimer(gPump, kTimerId);
    else
        ::SetTimer(gPump, kTimerId, next == 0 ? USER_TIMER_MINIMUM : next, nullptr);
}

::LRESULT CALLBACK PumpProcedure(::HWND window, ::UINT msg, ::WPARAM wParam, ::LPARAM lParam) {
    if (msg == kDrainMessage || (msg == WM_TIMER && wParam == kTimerId)) {
        Drain();
        return 0;
    }
    return ::DefWindowProcA(window, msg, wParam, lParam);
}

}  // namespace

void JoinMessageQueueToSystemLoop() {
    WNDCLASSA cls{};
    cls.lpfnWndProc = &PumpProcedure;
    cls.hInstance = ::GetModuleHandleA(nullptr);
    cls.lpszClassName = "VelmoraMessagePump";
    ::RegisterClassA(&cls);
    // A message-only window (HWND_MESSAGE, spelled out: the macro's cast would
    // name our own HWND type here).
    const ::HWND messageOnly = reinterpret_cast<::HWND>(static_cast<::INT_PTR>(-3));
    gPump = ::CreateWindowExA(0, cls.lpszClassName, "", 0, 0, 0, 0, 0, messageOnly, nullptr,
                              cls.hInstance, nullptr);
    // The waker captures its own copy of the handle, so other threads need not read the global.
    const ::HWND pump = gPump;
    // Called on any thread: one posted wake-up each time something is queued.
    SetThreadMessageWaker([pump] { ::PostMessageA(pump, kDrainMessage, 0, 0); });
}

int RunSystemMessageLoop() {
    ::MSG m;
    // GetMessageA gives 0 for WM_QUIT but -1 on an error; a plain truth test would keep looping on
    // the error.
    while (::GetMessageA(&m, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&m);
        ::DispatchMessageA(&m);
    }
    return static_cast<int>(m.wParam);
}

void RunModalWindow(::HWND window, ::HWND owner, const std::function<bool()>& done) {
    if (owner != nullptr) ::EnableWindow(owner, FALSE);
    ::ShowWindow(window, SW_SHOW);
    ::MSG m;
    // done() is asked before GetMessageA, which blocks: in the other order a finished dialog would
    // stay up until one more message came.
    while (!done() && ::IsWindow(window) && ::GetMessageA(&m, nullptr, 0, 0) > 0) {
        // Turns Tab into focus moves, and Enter and Esc into IDOK and IDCANCEL commands. A message
        // handled here must not be dispatched a second time.
        if (::IsDialogMessageA(window, &m)) continue;
        ::TranslateMessage(&m);
        ::DispatchMessageA(&m);
    }
    // Callers destroy the window after this returns, so the owner is enabled while the window
    // still exists. With the owner still disabled at that point, the system could bring another
    // program's window forward.
    if (owner != nullptr) {
        ::EnableWindow(owner, TRUE);
        ::SetActiveWindow(owner);
    }
}

void SetDialogOwner(::HWND owner) {
    gOwner = owner;
}

::HWND DialogOwner() {
    return gOwner;
}

void TWin32ApplicationBackend::Beep(UINT type) {
    ::MessageBeep(type);
}

TModalResult TWin32ApplicationBackend::ShowMessageDialog(const MessageDialogRequest& request) {
    ::UINT style = MB_TASKMODAL;
    switch (request.type) {
        case TMsgDlgType::mtWarning:
            style |= MB_ICONWARNING;
            break;
        case TMsgDlgType::mtError:
            style |= MB_ICONERROR;
            break;
        case TMsgDlgType::mtInformation:
            style |= MB_ICONINFORMATION;
            break;
        case TMsgDlgType::mtConfirmation:
            style |= MB_ICONQUESTION;
            break;
        case TMsgDlgType::mtCustom:
            break;
    }
    // The system's box has fixed button sets, so the first match in this order wins: Yes, No and
    // Cancel together give MB_YESNOCANCEL, and a set that fits none of the tests gets a lone OK.
    const TMsgDlgButtons b = request.buttons;
    if ((b & mbYes) && (b & mbNo))
        style |= (b & mbCancel) ? MB_YESNOCANCEL : MB_YESNO;
    else if ((b & mbOK) && (b & mbCancel))
        style |= MB_OKCANCEL;
    else if (b & mbAbort)
        style |= MB_ABORTRETRYIGNORE;
    else if ((b & mbRetry) && (b & mbCancel))
        style |= MB_RETRYCANCEL;
    else
        style |= MB_OK;
    // The texts are UTF-8: the ANSI box would show "entiÃ¨re" for "entière".
    switch (
        ::MessageBoxW(gOwner, Widen(request.text).c_str(), Widen(request.caption).c_str(), style)) {
        case IDOK:
            return mrOk;
        case IDCANCEL:
            return mrCancel;
        case IDABORT:
            return mrAbort;
        case IDRETRY:
            return mrRetry;
        case IDIGNORE:
            return mrIgnore;
        case IDYES:
            return mrYes;
        case IDNO:
            return mrNo;
        default:
            return mrCancel;
    }
}

// The clipboard holds Unicode text (the system converts to and from the older
// formats); the terminal's cells are Windows-1252.
std::optional<std::string> TWin32ApplicationBackend::GetClipboardText() {
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT) || !::OpenClipboard(gOwner))
        return std::nullopt;
    std::optional<std::string> text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(::GlobalLock(data))) {
            // The block's size bounds the search for the terminator, so a block without one is not
            // read past its end.
            const std::size_t limit = ::GlobalSize(data) / sizeof(wchar_t);
            std::size_t n = 0;
            while (n < limit && p[n] != L'\0') ++n;
            text = NarrowToCells(std::wstring_view(p, n));
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

void TWin32ApplicationBackend::SetClipboardText(std::string_view text) {
    // CF_UNICODETEXT ends at its first null, so the text is cut there; without a null, find gives
    // npos and substr keeps everything.
    const std::size_t end = text.find('\0');
    const std::wstring wide = WidenCells(text.substr(0, end));
    if (!::OpenClipboard(gOwner)) return;
    ::EmptyClipboard();
    if (HGLOBAL data = ::GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t))) {
        if (auto* p = static_cast<wchar_t*>(::GlobalLock(data))) {
            wide.copy(p, wide.size());
            p[wide.size()] = L'\0';
            ::GlobalUnlock(data);
            // On success the system owns the block and it must not be freed here; after a failure
            // it is still ours.
            if (::SetClipboardData(CF_UNICODETEXT, data) == nullptr) ::GlobalFree(data);
        } else {
            ::GlobalFree(data);
        }
    }
    ::CloseClipboard();
}

std::optional<std::string> TWin32ApplicationBackend::GetClipboardUtf8() {
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT) || !::OpenClipboard(gOwner))
        return std::nullopt;
    std::optional<std::string> text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(::GlobalLock(data))) {
            // With length -1 the count includes the terminator: a single é gives 3 bytes, and the
            // resize below leaves 2.
            const int bytes =
                ::WideCharToMultiByte(CP_UTF8, 0, p, -1, nullptr, 0, nullptr, nullptr);
            std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
            if (bytes > 0)
                ::WideCharToMultiByte(CP_UTF8, 0, p, -1, utf8.data(), bytes, nullptr, nullptr);
            utf8.resize(std::strlen(utf8.c_str()));
            text = std::move(utf8);
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

void TWin32ApplicationBackend::SetClipboardUtf8(std::string_view text) {
    // An explicit length leaves the terminator out of the count, so room for it is added below. An
    // empty text gives 0 units and a block that holds just the terminator.
    const int units =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (units < 0 || !::OpenClipboard(gOwner)) return;
    ::EmptyClipboard();
    const std::size_t size = (static_cast<std::size_t>(units) + 1) * sizeof(wchar_t);
    if (HGLOBAL data = ::GlobalAlloc(GMEM_MOVEABLE, size)) {
        if (auto* p = static_cast<wchar_t*>(::GlobalLock(data))) {
            ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), p, units);
            p[units] = L'\0';
            ::GlobalUnlock(data);
            if (::SetClipboardData(CF_UNICODETEXT, data) == nullptr) ::GlobalFree(data);
        } else {
            ::GlobalFree(data);
        }
    }
    ::CloseClipboard();
}

bool TWin32ApplicationBackend::IsKeyToggled(UINT virtualKey) {
    // The low bit is the toggle state; the high bit would tell whether the key is held down.
    return (::GetKeyState(static_cast<int>(virtualKey)) & 1) != 0;
}

void TWin32ApplicationBackend::SetKeyToggled(UINT virtualKey, bool on) {
    if (IsKeyToggled(virtualKey) == on) return;
    // A toggle key changes its state by being pressed, as the user would.
    INPUT keys[2] = {};
    for (INPUT& key : keys) {
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = static_cast<WORD>(virtualKey);
    }
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, keys, sizeof(INPUT));
}

}  // namespace velmora
