// The window's additions to the terminal's input (Win32TerminalInput.h).
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "frontend/StoredOption.h"
#include "platform/Application.h"
#include "terminal/ADTrmEmu.h"
#include "win32/Win32WindowHost.h"
// After every project header (see Win32Api.h).
#include "win32/Win32TerminalInput.h"

namespace velmora {

namespace {

// Sits in front of the terminal window's message handling through the host's Filter and decides
// which input goes further. Filter returns true for a message that is used up and false for one
// the host should go on with. Key presses run through KeyDown, which tries scrolling, the window's
// shortcuts and paste before it asks RouteKey. Wheel, middle button and context menu are handled
// here completely. One flag, keepScrolledView_, is mirrored in the terminal and in the stored
// option.
constexpr int kWheelLines = 3;
// Menu ids start at 1 because TrackPopupMenu returns 0 when the menu is dismissed.
constexpr ::UINT_PTR kCopyItem = 1;
constexpr ::UINT_PTR kPasteItem = 2;
constexpr ::UINT_PTR kKeepItem = 3;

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

TKeyChord Chord(::WPARAM key, bool ctrl, bool shift, bool alt) {
    TKeyChord chord;
    chord.Ctrl = ctrl;
    chord.Shift = shift;
    chord.Alt = alt;
    // Virtual key codes for letters equal the capital ASCII letters, so Letter is a capital
    // whether Shift is held or not. Keys that match none of these tests keep the default Kind.
    if (key >= 'A' && key <= 'Z') {
        chord.Kind = TKeyKind::Letter;
        chord.Letter = static_cast<char>(key);
    } else if (key == VK_END) {
        chord.Kind = TKeyKind::End;
    } else if (IsModifierKey(key)) {
        chord.Kind = TKeyKind::Modifier;
    }
    return chord;
}

}  // namespace

TWin32TerminalInput::TWin32TerminalInput(TAdCustomTerminal& terminal, TWin32WindowHost& host)
    : terminal_(terminal), host_(host) {
    keepScrolledView_ = ReadKeepScrolledView();
    terminal_.SetHoldScrolledView(keepScrolledView_);
    host_.Filter = [this](::UINT msg, ::WPARAM w, ::LPARAM l) { return Filter(msg, w, l); };
}

TWin32TerminalInput::~TWin32TerminalInput() {
    // The filter captured this object, so it must be gone before the object is; the host has to
    // outlive it.
    host_.Filter = nullptr;
}

void TWin32TerminalInput::SetKeepScrolledView(bool keep) {
    keepScrolledView_ = keep;
    terminal_.SetHoldScrolledView(keep);
    WriteKeepScrolledView(keep);
}

void TWin32TerminalInput::Copy() {
    terminal_.CopySelection();
}

void TWin32TerminalInput::Paste() {
    const std::optional<std::string> text = GetClipboardText();
    // An empty clipboard sends nothing, yet the view still goes to the bottom.
    if (text && !text->empty() && PasteText) PasteText(*text);
    terminal_.ViewToBottom();
}

void TWin32TerminalInput::OutputShown() {
    if (!keepScrolledView_) terminal_.ViewToBottom();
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
    // The window's own shortcuts get Ctrl+Shift keys before RouteKey does; when WindowKey returns
    // false the key goes on to the routing below.
    if (shift && ctrl && !alt && WindowKey && WindowKey(key)) return true;
    if (shift && !ctrl && !alt && key == VK_INSERT) {
        Paste();
        return true;
    }
    // The route depends on whether the view is scrolled back. An action uses up the key, otherwise
    // the view may jump to the bottom, and the key goes on to the control only if ToDevice is set.
    const TKeyRoute route = RouteKey(Chord(key, ctrl, shift, alt), terminal_.ViewAtBottom());
    if (route.Action) {
        if (RunAction) RunAction(*route.Action);
        return true;
    }
    if (route.ToBottom) terminal_.ViewToBottom();
    if (!route.ToDevice) return true;
    // Ctrl+C is the line's interrupt, selection or not: the control would copy a
    // selection instead, so the selection ends first.
    if (ctrl && !shift && !alt && key == 'C' && terminal_.HasSelection())
        terminal_.ClearSelection();
    return false;
}

bool TWin32TerminalInput::Filter(::UINT msg, ::WPARAM wParam, ::LPARAM lParam) {
    switch (msg) {
        case WM_MOUSEWHEEL: {
            // Fine wheels send parts of a notch, so the rest is carried over. With WHEEL_DELTA
            // 120, three turns of 50 make 150: one notch, three lines, and 30 kept. Division
            // rounds toward zero, so the other direction works the same way.
            wheelRest_ += static_cast<short>(HIWORD(wParam));
            const int notches = wheelRest_ / WHEEL_DELTA;
            wheelRest_ -= notches * WHEEL_DELTA;
            const int code = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
            for (int i = 0; i < std::abs(notches) * kWheelLines; ++i)
                terminal_.HostScroll(TScrollBarKind::sbVertical, code, 0);
            return true;
        }
        case WM_KEYDOWN:
            // TranslateMessage makes a separate WM_CHAR from the key press, and a used key must
            // not still arrive as a character. The next key press sets the flag anew, so a key
            // without a character leaves nothing behind.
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
    // The cast to short keeps the sign, as client coordinates can be negative while the mouse is
    // captured.
    POINT p{static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
    ::ClientToScreen(host_.Native(), &p);
    ::HMENU menu = ::CreatePopupMenu();
    ::AppendMenuW(menu, MF_STRING | (terminal_.HasSelection() ? 0 : MF_GRAYED), kCopyItem,
                  L"&Copy\tCtrl+Shift+C");
    ::AppendMenuW(menu, MF_STRING, kPasteItem, L"&Paste\tCtrl+Shift+V");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING | (keepScrolledView_ ? MF_CHECKED : 0), kKeepItem,
                  L"&Keep the view when output arrives");
    // TPM_RETURNCMD gives the choice as the return value, so no WM_COMMAND is sent to the host
    // window.
    const auto chosen = static_cast<::UINT_PTR>(::TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, p.x, p.y, 0, host_.Native(), nullptr));
    ::DestroyMenu(menu);
    if (chosen == kCopyItem) Copy();
    if (chosen == kPasteItem) Paste();
    if (chosen == kKeepItem) SetKeepScrolledView(!keepScrolledView_);
}

}  // namespace velmora
