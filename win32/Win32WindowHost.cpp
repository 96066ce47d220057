// Window host on Windows (Win32WindowHost.h).
#include "win32/Win32WindowHost.h"
#include "platform/Application.h"

namespace velmora {

namespace {

const char kClassName[] = "VelmoraTerminalWindow";

// GetKeyState gives a negative value while a key is down, and reports the keyboard as it was when
// the current message was queued, so a modifier let go since then still counts for this key.
TShiftState KeyShift() {
    TShiftState shift = 0;
    if (::GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
    if (::GetKeyState(VK_MENU) < 0) shift |= ssAlt;
    if (::GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
    return shift;
}

// Ctrl, Shift and Alt come from KeyShift because the message word has no bit for Alt; the button
// bits come from the word. A left drag with Alt held gives ssAlt | ssLeft.
TShiftState MouseShift(::WPARAM w) {
    TShiftState shift = KeyShift();
    if (w & MK_LBUTTON) shift |= ssLeft;
    if (w & MK_RBUTTON) shift |= ssRight;
    if (w & MK_MBUTTON) shift |= ssMiddle;
    return shift;
}

int BarOf(TScrollBarKind bar) {
    return bar == TScrollBarKind::sbHorizontal ? SB_HORZ : SB_VERT;
}

// F10 and Alt pressed alone put the system into menu mode, which takes the keys
// that follow until Escape or a click. Both are the terminal's (full-screen
// programs use F10, Alt goes with other keys); the menus open with Alt and their
// letter, or the mouse.
bool StartsMenuMode(::WPARAM key) {
    return key == VK_F10 || key == VK_MENU;
}

void RegisterClassOnce() {
    static bool done = false;
    if (done) return;
    WNDCLASSA cls{};
    // Its own device context, so the control may draw between paints (the lazy
    // display) through a canvas that stays valid.
    cls.style = CS_OWNDC | CS_DBLCLKS;
    // The default procedure serves while CreateWindowExA runs, when no host is attached yet. The
    // constructor stores the host pointer first and switches to Procedure after it, so Procedure
    // can find its object.
    cls.lpfnWndProc = ::DefWindowProcA;
    cls.hInstance = ::GetModuleHandleA(nullptr);
    cls.hCursor = ::LoadCursorA(nullptr, IDC_IBEAM);
    cls.lpszClassName = kClassName;
    ::RegisterClassA(&cls);
    done = true;
}

}  // namespace

TWin32WindowHost::TWin32WindowHost(::HWND parent, int x, int y, int width, int height) {
    RegisterClassOnce();
    window_ = ::CreateWindowExA(WS_EX_CLIENTEDGE, kClassName, "",
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, x, y, width,
                                height, parent, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure));
}

TWin32WindowHost::~TWin32WindowHost() {
    // The canvas draws on this window's device context, so it goes before the window. The user
    // data is then cleared, so messages sent during DestroyWindow get default handling and reach
    // neither Filter nor the client.
    canvas_.reset();
    if (window_ != nullptr) {
        ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

::LRESULT CALLBACK TWin32WindowHost::Procedure(::HWND window, ::UINT msg, ::WPARAM wParam,
                                               ::LPARAM lParam) {
    auto* host = reinterpret_cast<TWin32WindowHost*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    // Until SetClient has given a client, messages get default handling and Filter does not see
    // them either. OnMessage relies on this when it dereferences client_.
    if (host == nullptr || host->client_ == nullptr)
        return ::DefWindowProcA(window, msg, wParam, lParam);
    // The system calls this procedure, and a C++ exception must not unwind through its frames. One
    // thrown by Filter or the client is reported here and the message counts as handled.
    try {
        return host->OnMessage(msg, wParam, lParam);
    } catch (const std::exception& e) {
        Application().HandleException(e);
        return 0;
    }
}

::LRESULT TWin32WindowHost::OnMessage(::UINT msg, ::WPARAM wParam, ::LPARAM lParam) {
    if (Filter && Filter(msg, wParam, lParam)) return 0;
    TWindowHostClient& client = *client_;
    // While the mouse is captured the pointer can be left of or above the window, so the halves
    // are read as signed: 0xFFFB becomes -5, not 65531. The values mean a position in mouse
    // messages only.
    const int x = static_cast<short>(LOWORD(lParam));
    const int y = static_cast<short>(HIWORD(lParam));
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(window_, &ps);
            {
                // With CS_OWNDC, BeginPaint hands out the same device context the kept canvas
                // uses, so that canvas is dropped first. A reference from Canvas() therefore does
                // not outlive a paint. The inner block ends the local canvas before EndPaint.
                canvas_.reset();
                TGdiCanvas canvas(dc, TRect{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right,
                                            ps.rcPaint.bottom});
                client.HostPaint(canvas);
            }
            ::EndPaint(window_, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // the control paints every pixel itself
        case WM_SIZE:
            // Canvas() fixes the drawing area at the client size of that moment, so a canvas made
            // before the resize has the wrong bounds.
            canvas_.reset();
            client.HostResized(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_SETFOCUS:
            // The flag is set before ApplyCaret, which does nothing without it. A caret the client
            // asked for while unfocused appears here, and caret calls made from HostFocusChanged
            // act on the system caret directly.
            systemCaret_ = true;
            ApplyCaret();
            client.HostFocusChanged(true);
            return 0;
        case WM_KILLFOCUS:
            // The client is told while systemCaret_ is still true, so its own DestroyCaret also
            // removes the system caret and clears Exists; the check below then skips a second
            // destroy. Otherwise the caret's description stays for the next focus.
            client.HostFocusChanged(false);
            if (caret_.Exists) ::DestroyCaret();
            systemCaret_ = false;
            return 0;
        case WM_GETDLGCODE:
            // A dialog-style message loop would use Tab, the arrows, Enter and Escape to move
            // between controls. This answer claims them for the terminal.
            return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            std::uint16_t key = static_cast<std::uint16_t>(wParam);
            client.HostKeyDown(key, KeyShift(), static_cast<std::uint32_t>(lParam));
            // key is tested after the client has had it, so a zero there keeps the keystroke from
            // the system; wParam still holds the original for the menu test. Other Alt
            // combinations go on to the default procedure, which is what keeps shortcuts such as
            // Alt+F4 working.
            if (msg == WM_SYSKEYDOWN && key != 0 && !StartsMenuMode(wParam))
                return ::DefWindowProcA(window_, msg, wParam, lParam);
            return 0;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            std::uint16_t key = static_cast<std::uint16_t>(wParam);
            client.HostKeyUp(key, KeyShift());
            // The default procedure enters menu mode when Alt or F10 is released, so holding back
            // the key-down alone would not be enough.
            if (msg == WM_SYSKEYUP && !StartsMenuMode(wParam))
                return ::DefWindowProcA(window_, msg, wParam, lParam);
            return 0;
        }
        case WM_CHAR: {
            char c = static_cast<char>(wParam);
            // The window is an ANSI one: a character beyond ASCII comes as its byte in the
            // system's code page. A terminal whose port takes UTF-8 wants the character.
            if (static_cast<unsigned char>(c) >= 0x80) {
                wchar_t wide = 0;
                // On a code page 1252 system byte 0x80 becomes U+20AC and is offered as a
                // character. If the conversion fails or HostKeyText returns false, the original
                // byte goes to HostKeyPress below, as ASCII does.
                if (::MultiByteToWideChar(CP_ACP, 0, &c, 1, &wide, 1) == 1 &&
                    client.HostKeyText(static_cast<char32_t>(wide), true))
                    return 0;
            }
            client.HostKeyPress(c);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            ::SetFocus(window_);
            ::SetCapture(window_);
            // The focus and the capture are taken before the client hears of the press, so keys go
            // to this terminal and a drag that leaves the window still sends its moves and its
            // release here.
            client.HostMouseDown(msg == WM_LBUTTONDOWN   ? TMouseButton::mbLeft
                                 : msg == WM_RBUTTONDOWN ? TMouseButton::mbRight
                                                         : TMouseButton::mbMiddle,
                                 MouseShift(wParam), x, y);
            return 0;
        case WM_MOUSEMOVE:
            client.HostMouseMove(MouseShift(wParam), x, y);
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            ::ReleaseCapture();
            client.HostMouseUp(msg == WM_LBUTTONUP   ? TMouseButton::mbLeft
                               : msg == WM_RBUTTONUP ? TMouseButton::mbRight
                                                     : TMouseButton::mbMiddle,
                               MouseShift(wParam), x, y);
            return 0;
        case WM_VSCROLL:
        case WM_HSCROLL: {
            const TScrollBarKind bar =
                msg == WM_VSCROLL ? TScrollBarKind::sbVertical : TScrollBarKind::sbHorizontal;
            int position = HIWORD(wParam);
            // The message carries only 16 bits of the thumb position: 70000 would arrive as 4464.
            // For thumb codes the full value is read from the bar; for the others position is just
            // the message's high word.
            if (LOWORD(wParam) == SB_THUMBTRACK || LOWORD(wParam) == SB_THUMBPOSITION) {
                SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
                ::GetScrollInfo(window_, BarOf(bar), &info);
                position = info.nTrackPos;
            }
            client.HostScroll(bar, LOWORD(wParam), position);
            return 0;
        }
        default:
            return ::DefWindowProcA(window_, msg, wParam, lParam);
    }
}

int TWin32WindowHost::ClientWidth() const {
    RECT r{};
    ::GetClientRect(window_, &r);
    // A client rectangle starts at 0,0, so its right edge is the width, without borders and scroll
    // bars.
    return r.right;
}

int TWin32WindowHost::ClientHeight() const {
    RECT r{};
    ::GetClientRect(window_, &r);
    return r.bottom;
}

void TWin32WindowHost::Invalidate(const TRect* rect) {
    // A null rect means the whole client area. Neither call asks for an erase, as the control
    // paints its own background.
    if (rect == nullptr) {
        ::InvalidateRect(window_, nullptr, FALSE);
        return;
    }
    const RECT r{rect->Left, rect->Top, rect->Right, rect->Bottom};
    ::InvalidateRect(window_, &r, FALSE);
}

void TWin32WindowHost::ScrollContents(int dx, int dy) {
    ::ScrollWindowEx(window_, dx, dy, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
}

bool TWin32WindowHost::Focused() const {
    return ::GetFocus() == window_;
}

void TWin32WindowHost::SetFocus() {
    ::SetFocus(window_);
}

bool TWin32WindowHost::CanFocus() const {
    return ::IsWindowVisible(window_) && ::IsWindowEnabled(window_);
}

// The system caret exists only while the window has the focus; what the control
// asked for is kept and applied whenever the focus comes.
void TWin32WindowHost::ApplyCaret() {
    // Leaving early loses nothing: the callers have already stored the wanted state in caret_, and
    // WM_SETFOCUS comes through here again.
    if (!systemCaret_ || !caret_.Exists) return;
    ::CreateCaret(window_, nullptr, caret_.Width, caret_.Height);
    ::SetCaretPos(caret_.Pos.X, caret_.Pos.Y);
    // A newly created system caret is hidden one level deep, so a single ShowCaret is enough. With
    // HideCount above zero it stays hidden until the client's own ShowCaret calls bring the count
    // to 0.
    if (caret_.HideCount == 0) ::ShowCaret(window_);
}

void TWin32WindowHost::CreateCaret(int width, int height) {
    // The old system caret is destroyed under the old state, before the fields are overwritten.
    // Size and count are then set before ApplyCaret reads them; Pos is kept, so the new caret
    // starts where the last one was.
    if (caret_.Exists && systemCaret_) ::DestroyCaret();
    caret_.Exists = true;
    caret_.HideCount = 1;  // a new caret is hidden, as the system's is
    caret_.Width = width;
    caret_.Height = height;
    ApplyCaret();
}

void TWin32WindowHost::DestroyCaret() {
    if (caret_.Exists && systemCaret_) ::DestroyCaret();
    caret_.Exists = false;
}

void TWin32WindowHost::ShowCaret() {
    if (!caret_.Exists || caret_.HideCount == 0) return;
    // Hiding nests in HideCount, and the system hears only of the steps between 0 and 1. After two
    // HideCaret calls on a visible caret the count is 2; the first ShowCaret makes it 1 and shows
    // nothing, the second makes it 0 and shows the caret.
    if (--caret_.HideCount == 0 && systemCaret_) ::ShowCaret(window_);
}

void TWin32WindowHost::HideCaret() {
    if (!caret_.Exists) return;
    if (caret_.HideCount++ == 0 && systemCaret_) ::HideCaret(window_);
}

void TWin32WindowHost::SetCaretPos(int x, int y) {
    // The position is stored even without a caret or the focus, and ApplyCaret uses it later.
    caret_.Pos = TPoint{x, y};
    if (caret_.Exists && systemCaret_) ::SetCaretPos(x, y);
}

TScrollBarState TWin32WindowHost::ScrollBar(TScrollBarKind bar) const {
    // This is the state the client last set, not a query of the system. Dragging the thumb does
    // not change it until the client answers HostScroll with SetScrollPos.
    return bar == TScrollBarKind::sbHorizontal ? horz_ : vert_;
}

void TWin32WindowHost::ApplyBar(TScrollBarKind bar, bool redraw) {
    const TScrollBarState& s = State(bar);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    // SIF_DISABLENOSCROLL greys the bar when everything fits instead of removing it, so the client
    // width does not jump. The maximum is inclusive: with range 0 to 99 and page 25 the last
    // reachable position is 75.
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = s.Min;
    info.nMax = s.Max;
    info.nPage = static_cast<UINT>(s.Page);
    info.nPos = s.Position;
    // Setting values on a hidden bar could make it appear, so they are only stored. ShowScrollBar
    // sets Shown before it calls ApplyBar, which hands over whatever gathered meanwhile.
    if (s.Shown) ::SetScrollInfo(window_, BarOf(bar), &info, redraw);
}

void TWin32WindowHost::ShowScrollBar(TScrollBarKind bar, bool shown) {
    State(bar).Shown = shown;
    ::ShowScrollBar(window_, BarOf(bar), shown);
    ApplyBar(bar, true);
}

void TWin32WindowHost::SetScrollRange(TScrollBarKind bar, int min, int max, bool redraw) {
    State(bar).Min = min;
    State(bar).Max = max;
    ApplyBar(bar, redraw);
}

void TWin32WindowHost::SetScrollPage(TScrollBarKind bar, int page) {
    State(bar).Page = page;
    ApplyBar(bar, true);
}

void TWin32WindowHost::SetScrollPos(TScrollBarKind bar, int position, bool redraw) {
    State(bar).Position = position;
    ApplyBar(bar, redraw);
}

void TWin32WindowHost::SetBorder(bool on) {
    LONG_PTR style = ::GetWindowLongPtrA(window_, GWL_EXSTYLE);
    // Only the sunken edge bit changes. Windows keeps the old frame until it is told to recompute
    // it, hence SWP_FRAMECHANGED below; the zero position and size are ignored through the other
    // flags.
    style = on ? (style | WS_EX_CLIENTEDGE) : (style & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
    ::SetWindowLongPtrA(window_, GWL_EXSTYLE, style);
    ::SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

void TWin32WindowHost::Recreate() {
    // The window itself stays. The client just runs through its destroy and create steps in that
    // order, while the caret and scroll bar state kept here survives.
    if (client_ == nullptr) return;
    client_->HostDestroying();
    client_->HostCreated();
}

TPoint TWin32WindowHost::CursorPos() const {
    POINT p{};
    ::GetCursorPos(&p);
    ::ScreenToClient(window_, &p);
    // Client coordinates, which are negative or beyond the client size when the pointer is outside
    // the window.
    return TPoint{p.x, p.y};
}

TTextMetric TWin32WindowHost::FontMetrics(const TFont& font) const {
    return MeasureFont(font);
}

TCanvas& TWin32WindowHost::Canvas() {
    // The old canvas must be gone before the new one is built on the same device context; the
    // assignment alone would destroy it afterwards. The returned reference holds until the next
    // Canvas() call, paint or resize.
    canvas_.reset();
    canvas_ =
        std::make_unique<TGdiCanvas>(::GetDC(window_), TRect{0, 0, ClientWidth(), ClientHeight()});
    return *canvas_;
}

}  // namespace velmora
