// The Windows front end's services against the real system (under Wine): message
// boxes show the program's UTF-8 texts whole, the clipboard holds Unicode text.
#include <gtest/gtest.h>

#include <string>

#include "win32/WideText.h"
#include "win32/Win32Application.h"

namespace velmora {
namespace {

// What a message box showed, read once its modal loop runs (the system activates
// the box before it fills in its text), which then closes it.
struct TShownBox {
    ::HWND Box = nullptr;
    std::wstring Caption;
    std::wstring Text;
};
TShownBox gShown;

void CALLBACK ReadAndClose(::HWND, ::UINT, ::UINT_PTR timer, ::DWORD) {
    ::KillTimer(nullptr, timer);
    wchar_t text[256] = {};
    ::GetWindowTextW(gShown.Box, text, 256);
    gShown.Caption = text;
    // The box's text is its static control 0xFFFF.
    text[0] = L'\0';
    ::GetDlgItemTextW(gShown.Box, 0xFFFF, text, 256);
    gShown.Text = text;
    ::PostMessageW(gShown.Box, WM_COMMAND, IDOK, 0);
}

::LRESULT CALLBACK WatchActivation(int code, ::WPARAM w, ::LPARAM l) {
    if (code == HCBT_ACTIVATE && gShown.Box == nullptr) {
        gShown.Box = reinterpret_cast<::HWND>(w);
        ::SetTimer(nullptr, 0, 0, &ReadAndClose);
    }
    return ::CallNextHookEx(nullptr, code, w, l);
}

TEST(Win32MessageBox, ShowsTheUtf8TextsWhole) {
    gShown = {};
    const ::HHOOK hook =
        ::SetWindowsHookExW(WH_CBT, &WatchActivation, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    TWin32ApplicationBackend backend;
    MessageDialogRequest request;
    request.type = TMsgDlgType::mtError;
    request.buttons = mbOK;
    request.caption = "Vérification";
    request.text = "Valeur entière attendue — «9600»";
    EXPECT_EQ(backend.ShowMessageDialog(request), mrOk);
    ::UnhookWindowsHookEx(hook);
    EXPECT_EQ(gShown.Caption, L"V\u00e9rification");
    EXPECT_EQ(gShown.Text, L"Valeur enti\u00e8re attendue \u2014 \u00ab9600\u00bb");
}

std::wstring ClipboardUnicode() {
    std::wstring text;
    if (!::OpenClipboard(nullptr)) return L"(not opened)";
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(::GlobalLock(data));
        ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    return text;
}

void SetClipboardUnicode(const std::wstring& text) {
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    HGLOBAL data = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    auto* p = static_cast<wchar_t*>(::GlobalLock(data));
    text.copy(p, text.size());
    p[text.size()] = L'\0';
    ::GlobalUnlock(data);
    ::SetClipboardData(CF_UNICODETEXT, data);
    ::CloseClipboard();
}

TEST(Win32Clipboard, CopiedCellsArriveAsUnicodeAndPastedUnicodeAsCells) {
    TWin32ApplicationBackend backend;
    // Windows-1252 cells: é, the euro sign (0x80), a line end.
    backend.SetClipboardText("caf\xe9 \x80\x35\r\nna\xefve");
    EXPECT_EQ(ClipboardUnicode(), L"caf\u00e9 \u20ac5\r\nna\u00efve");

    SetClipboardUnicode(L"Z\u00fcrich\n\u20ac5 \u2603\r\nend");
    const std::optional<std::string> pasted = backend.GetClipboardText();
    ASSERT_TRUE(pasted.has_value());
    // A lone LF becomes CR LF; a character beyond the code page is '?'.
    EXPECT_EQ(*pasted, "Z\xfcrich\r\n\x80\x35 ?\r\nend");
}

}  // namespace
}  // namespace velmora
