// The Windows find bar (Win32FindBar.h).
#include <string>

#include "win32/WideText.h"
// After every project header (see Win32Api.h).
#include "win32/Win32FindBar.h"

namespace velmora {

namespace {

// Shows a strip of search controls over the terminal and passes what the user does there to bar_,
// which does the searching. Button, checkbox and text notifications arrive at the strip's window
// and go through Procedure to OnMessage; Enter and Esc are caught earlier, in the edit control's
// replaced procedure. Both ways finish by copying the status of bar_ back into the strip. The
// windows hold plain pointers to the TWin32FindBar object, so the destructor unhooks them before
// they are destroyed.
constexpr wchar_t kClassName[] = L"VelmoraFindBar";
// Names the window property through which EditProcedure, a static function, finds its bar from the
// edit control's handle.
constexpr wchar_t kBarProperty[] = L"VelmoraFindBarOf";
// Control ids start at 1, since the label and the status text are made with 0 and need no handling
// in OnMessage.
enum : int { kText = 1, kRegex, kMatchCase, kPrevious, kNext, kClose };

void RegisterClassOnce() {
    static bool done = false;
    if (done) return;
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = ::DefWindowProcW;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    cls.hbrBackground = reinterpret_cast<::HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = kClassName;
    ::RegisterClassExW(&cls);
    done = true;
}

bool Checked(::HWND box) {
    return ::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

}  // namespace

TWin32FindBar::TWin32FindBar(TAdCustomTerminal& terminal, ::HWND parent, ::HFONT font)
    : bar_(terminal) {
    RegisterClassOnce();
    const ::HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // Created without WS_VISIBLE, so it stays hidden until OpenBar. The 600 is provisional, as are
    // the 10 by 10 controls below: Place sets the real sizes.
    window_ = ::CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 600, height_,
                                parent, nullptr, instance, nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<::LONG_PTR>(this));
    ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<::LONG_PTR>(&Procedure));
    auto make = [&](const wchar_t* cls, const wchar_t* text, ::DWORD style, int id, ::DWORD ex) {
        ::HWND control = ::CreateWindowExW(
            ex, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, window_,
            reinterpret_cast<::HMENU>(static_cast<::INT_PTR>(id)), instance, nullptr);
        if (font != nullptr)
            ::SendMessageW(control, WM_SETFONT, reinterpret_cast<::WPARAM>(font), FALSE);
        return control;
    };
    label_ = make(L"STATIC", L"Find:", SS_LEFT | SS_CENTERIMAGE, 0, 0);
    text_ = make(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, kText, WS_EX_CLIENTEDGE);
    regex_ = make(L"BUTTON", L"Regular e&xpression", WS_TABSTOP | BS_AUTOCHECKBOX, kRegex, 0);
    matchCase_ = make(L"BUTTON", L"Match &case", WS_TABSTOP | BS_AUTOCHECKBOX, kMatchCase, 0);
    status_ = make(L"STATIC", L"", SS_LEFT | SS_CENTERIMAGE, 0, 0);
    previous_ = make(L"BUTTON", L"\u25b2", BS_PUSHBUTTON, kPrevious, 0);
    next_ = make(L"BUTTON", L"\u25bc", BS_PUSHBUTTON, kNext, 0);
    close_ = make(L"BUTTON", L"\u00d7", BS_PUSHBUTTON, kClose, 0);
    ::SetPropW(text_, kBarProperty, this);
    // The property is already set at this point, so EditProcedure finds its bar from the first
    // message on. The old procedure is kept for the keys and messages the bar does not take.
    editProcedure_ = reinterpret_cast<::WNDPROC>(
        ::SetWindowLongPtrW(text_, GWLP_WNDPROC, reinterpret_cast<::LONG_PTR>(&EditProcedure)));
}

TWin32FindBar::~TWin32FindBar() {
    // DestroyWindow still sends messages to these windows. With the edit's own procedure back and
    // the user data cleared, they end in default handling and not in an object that is being
    // destroyed.
    if (text_ != nullptr) {
        ::SetWindowLongPtrW(text_, GWLP_WNDPROC, reinterpret_cast<::LONG_PTR>(editProcedure_));
        ::RemovePropW(text_, kBarProperty);
    }
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
}

bool TWin32FindBar::Visible() const {
    return ::IsWindowVisible(window_) != FALSE;
}

void TWin32FindBar::Place(const ::RECT& over) {
    const int width = over.right - over.left;
    ::SetWindowPos(window_, HWND_TOP, over.left, over.top, width, height_, SWP_NOACTIVATE);
    LayOutControls(width);
}

void TWin32FindBar::LayOutControls(int width) {
    const int h = height_ - 6;
    int x = 4;
    auto put = [&](::HWND control, int w) {
        ::MoveWindow(control, x, 3, w, h, TRUE);
        x += w + 4;
    };
    // The widths of all controls but the edit, plus eight gaps. That is 380 + 84 + 32 = 496, so a
    // width of 800 leaves 304 for the edit and the close button ends exactly at 800. Below 616 the
    // edit keeps its minimum of 120 and the last controls run past the right edge.
    const int fixed = 40 + 150 + 100 + 90 + 3 * 28 + 8 * 4;
    put(label_, 40);
    put(text_, std::max(120, width - fixed));
    put(regex_, 150);
    put(matchCase_, 100);
    put(status_, 90);
    put(previous_, 28);
    put(next_, 28);
    put(close_, 28);
}

// The strip is placed before it is shown, so it does not appear at its old position. Selecting the
// whole text lets the user type over the previous search at once.
void TWin32FindBar::OpenBar(const ::RECT& over) {
    Place(over);
    ::ShowWindow(window_, SW_SHOWNA);
    bar_.Open();
    ShowStatus();
    ::SetFocus(text_);
    ::SendMessageW(text_, EM_SETSEL, 0, -1);
}

// OnClosed comes last, when the strip is already hidden, so the owner can move the keyboard focus
// away from it.
void TWin32FindBar::CloseBar() {
    bar_.Close();
    ::ShowWindow(window_, SW_HIDE);
    if (OnClosed) OnClosed();
}

void TWin32FindBar::Edited() {
    const int length = ::GetWindowTextLengthW(text_);
    // GetWindowTextW writes a terminator, so the buffer has one unit more than the text; the
    // resize drops it again before the conversion.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::GetWindowTextW(text_, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    bar_.Edited(Narrow(text), Checked(regex_), Checked(matchCase_));
    ShowStatus();
}

// The repaint is asked for explicitly because the colour depends on the error state as well as on
// the text.
void TWin32FindBar::ShowStatus() {
    ::SetWindowTextW(status_, Widen(bar_.Status()).c_str());
    ::InvalidateRect(status_, nullptr, TRUE);
}

::LRESULT CALLBACK TWin32FindBar::Procedure(::HWND window, ::UINT msg, ::WPARAM w, ::LPARAM l) {
    auto* bar = reinterpret_cast<TWin32FindBar*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (bar == nullptr) return ::DefWindowProcW(window, msg, w, l);
    return bar->OnMessage(msg, w, l);
}

::LRESULT CALLBACK TWin32FindBar::EditProcedure(::HWND edit, ::UINT msg, ::WPARAM w, ::LPARAM l) {
    auto* bar = static_cast<TWin32FindBar*>(::GetPropW(edit, kBarProperty));
    if (bar == nullptr) return ::DefWindowProcW(edit, msg, w, l);
    if (msg == WM_KEYDOWN && (w == VK_RETURN || w == VK_ESCAPE)) {
        if (w == VK_ESCAPE) {
            bar->CloseBar();
        } else {
            // A negative value means the high bit is set, that is, Shift is held down.
            if (::GetKeyState(VK_SHIFT) < 0)
                bar->bar_.Previous();
            else
                bar->bar_.Next();
            bar->ShowStatus();
        }
        return 0;
    }
    // Their characters would only beep.
    if (msg == WM_CHAR && (w == '\r' || w == 27)) return 0;
    return ::CallWindowProcW(bar->editProcedure_, edit, msg, w, l);
}

::LRESULT TWin32FindBar::OnMessage(::UINT msg, ::WPARAM w, ::LPARAM l) {
    switch (msg) {
        case WM_COMMAND:
            switch (LOWORD(w)) {
                case kText:
                    if (HIWORD(w) == EN_CHANGE) Edited();
                    return 0;
                // An automatic checkbox has already changed its mark when this arrives, so Edited
                // reads the new state and searches again with the same text.
                case kRegex:
                case kMatchCase:
                    Edited();
                    ::SetFocus(text_);
                    return 0;
                case kPrevious:
                    bar_.Previous();
                    ShowStatus();
                    ::SetFocus(text_);
                    return 0;
                case kNext:
                    bar_.Next();
                    ShowStatus();
                    ::SetFocus(text_);
                    return 0;
                case kClose:
                    CloseBar();
                    return 0;
                default:
                    break;
            }
            break;
        case WM_CTLCOLORSTATIC:
            // An error in red, as every editor shows a pattern it cannot use.
            if (reinterpret_cast<::HWND>(l) == status_ && bar_.Error())
                ::SetTextColor(reinterpret_cast<::HDC>(w), RGB(0xc0, 0, 0));
            ::SetBkColor(reinterpret_cast<::HDC>(w), ::GetSysColor(COLOR_BTNFACE));
            // The brush fills the control behind the text and matches the background colour set
            // above. It belongs to the system and is not deleted.
            return reinterpret_cast<::LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        default:
            break;
    }
    return ::DefWindowProcW(window_, msg, w, l);
}

}  // namespace velmora
