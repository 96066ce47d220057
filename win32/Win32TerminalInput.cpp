// The window's additions to the terminal's input (Win32TerminalInput.h).
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Application.h"
#include "terminal/ADTrmEmu.h"
#include "win32/Win32WindowHost.h"
// After every project header (see Win32Api.h).
#include "win32/Win32TerminalInput.h"

namespace velmora {

namespace {

constexpr int kWheelLines = 3;
constexpr ::UINT_PTR kCopyItem = 1;
constexpr ::UINT_PTR kPasteItem = 2;

bool Down(int key) {
    return ::GetKeyState(key) < 0;
}

bool IsModifierKey(::WPARAM key) {
    switch (key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN:
            return true;
        default:
            return false;
    }
}

void ViewToBottom(TAdCustomTerminal& terminal) {
    terminal.SetViewRow(std::max(terminal.Rows() - terminal.FullRows() + 1, 1));
}

}  // namespace

TWin32TerminalInput::TWin32TerminalInput(TAdCustomTerminal& terminal, TWin32WindowHost& host)
    : terminal_(terminal), host_(host) {
    host_.Filter = [this](::UINT msg, ::WPARAM w, ::LPARAM l) { return Filter(msg, w, l); };
}

TWin32TerminalInput::~TWin32TerminalInput() {
    host_.Filter = nullptr;
}

void TWin32TerminalInput::Copy() {
    terminal_.CopySelection();
}

void TWin32TerminalInput::Paste() {
    const std::optional<std::string> text = GetClipboardText();
    if (text && !text->empty() && PasteText) PasteText(*text);
    ViewToBottom(terminal_);
}

void TWin32TerminalInput::OutputShown() {
    ViewToBottom(terminal_);
}

bool TWin32TerminalInput::KeyDown(::WPARAM key) {
    const bool shift = Down(VK_SHIFT);
    const bool ctrl = Down(VK_CONTROL);
    const bool alt = Down(VK_MENU);
    if (shift && !ctrl && !alt && (key == VK_PRIOR || key == VK_NEXT)) {
        terminal_.HostScroll(TScrollBarKind::sbVertical, key == VK_PRIOR ? SB_PAGEUP : SB_PAGEDOWN,
                             0);
        return true;
    }
    if (shift && ctrl && !alt && key == 'C') {
        Copy();
        return true;
    }
    if (shift && ctrl && !alt && WindowKey && WindowKey(key)) return true;
    if ((shift && ctrl && !alt && key == 'V') || (shift && !ctrl && !alt && key == VK_INSERT)) {
        Paste();
        return true;
    }
    // Ctrl+C is the line's interrupt, selection or not: the control would copy a
    // selection instead, so the selection ends first.
    if (ctrl && !shift && !alt && key == 'C' && terminal_.HasSelection())
        terminal_.ClearSelection();
    if (!IsModifierKey(key)) ViewToBottom(terminal_);
    return false;
}

bool TWin32TerminalInput::Filter(::UINT msg, ::WPARAM wParam, ::LPARAM lParam) {
    switch (msg) {
        case WM_MOUSEWHEEL: {
            wheelRest_ += static_cast<short>(HIWORD(wParam));
            const int notches = wheelRest_ / WHEEL_DELTA;
            wheelRest_ -= notches * WHEEL_DELTA;
            const int code = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
            for (int i = 0; i < std::abs(notches) * kWheelLines; ++i)
                terminal_.HostScroll(TScrollBarKind::sbVertical, code, 0);
            return true;
        }
        case WM_KEYDOWN:
            swallowChar_ = KeyDown(wParam);
            return swallowChar_;
        case WM_CHAR:
            if (!swallowChar_) return false;
            swallowChar_ = false;
            return true;
        case WM_MBUTTONDOWN:
            ::SetFocus(host_.Native());
            Paste();
            return true;
        case WM_MBUTTONUP:
            return true;
        case WM_RBUTTONUP:
            ::ReleaseCapture();
            ShowMenu(lParam);
            return true;
        default:
            return false;
    }
}

void TWin32TerminalInput::ShowMenu(::LPARAM where) {
    POINT p{static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
    ::ClientToScreen(host_.Native(), &p);
    ::HMENU menu = ::CreatePopupMenu();
    ::AppendMenuW(menu, MF_STRING | (terminal_.HasSelection() ? 0 : MF_GRAYED), kCopyItem,
                  L"&Copy\tCtrl+Shift+C");
    ::AppendMenuW(menu, MF_STRING, kPasteItem, L"&Paste\tCtrl+Shift+V");
    const auto chosen = static_cast<::UINT_PTR>(::TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, p.x, p.y, 0, host_.Native(), nullptr));
    ::DestroyMenu(menu);
    if (chosen == kCopyItem) Copy();
    if (chosen == kPasteItem) Paste();
}

}  // namespace velmora
