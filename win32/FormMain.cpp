// TFormMain on Windows (FormMain.h).
#include <exception>
#include <memory>
#include <vector>

#include "comm/AdSelCom.h"
#include "frontend/MainFormComponents.h"
#include "frontend/MainFormPorts.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/SystemError.h"
#include "win32/FormMain.h"
#include "win32/RulesDialog.h"
#include "win32/SendingPanel.h"
#include "win32/WideText.h"
#include "win32/Win32Application.h"
#include "win32/Win32FindBar.h"
#include "win32/Win32TerminalInput.h"
#include "win32/Win32WindowHost.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr int kFormLeft = 399;
constexpr int kFormTop = 181;
constexpr int kToolBarHeight = 29;
constexpr int kComboId = 101;
constexpr int kAboutId = 102;
constexpr int kMarkerId = 103;
constexpr ::UINT_PTR kLookTimer = 1;
constexpr ::UINT kLookMs = 1000;
constexpr int kTerminalFontHeight = -13;  // pixels at 96 dots per inch
const wchar_t kFormProperty[] = L"VelmoraForm";

// Something stands behind \\.\name: a device refuses the attributes of a file
// (invalid parameter, access denied) where a missing one is not found (Wine: bad
// device type).
bool DevicePathAnswers(const std::wstring& name) {
    if (::GetFileAttributesW((L"\\\\.\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    switch (::GetLastError()) {
        case ERROR_INVALID_PARAMETER:
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_GEN_FAILURE:
            return true;
        default:
            return false;
    }
}

// The COM names the system knows now ("COM3 COM4 "), without opening a port (on
// real hardware an open may reset the device behind it): the device names of the
// system's namespace, and what the file system says of the device path (Wine's
// links in its dosdevices folder, which its namespace does not list).
std::string SystemComNames() {
    std::string names;
    wchar_t target[512];
    for (int n = 1; n <= static_cast<int>(MaxComSelectPort); ++n) {
        const std::wstring name = L"COM" + std::to_wstring(n);
        if (::QueryDosDeviceW(name.c_str(), target, 512) != 0 || DevicePathAnswers(name))
            names += ComPortName(n) + " ";
    }
    return names;
}

}  // namespace

// Handlers run inside the window procedure, and a C++ exception must not unwind through the
// system's frames that called it. Exceptions derived from std::exception end here and go to the
// application's handler.
template <class F>
void TFormMain::RunEvent(F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        Application().HandleException(e);
    }
}

TFormMain::TFormMain(TCommandLine start) : TComponent(nullptr) {
    SetName("FormMain");
    const ::HDC screen = ::GetDC(nullptr);
    dpi_ = std::max(96, ::GetDeviceCaps(screen, LOGPIXELSY));
    ::ReleaseDC(nullptr, screen);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        uiFont_ = ::CreateFontIndirectW(&metrics.lfMessageFont);
    WNDCLASSW cls{};
    cls.lpfnWndProc = &Procedure;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.hIcon = ::LoadIconW(cls.hInstance, MAKEINTRESOURCEW(1));
    cls.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    cls.hbrBackground = reinterpret_cast<::HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = L"TFormMain";
    ::RegisterClassW(&cls);
    window_ = ::CreateWindowExW(0, cls.lpszClassName, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                Scaled(kFormLeft), Scaled(kFormTop), Scaled(628), Scaled(520),
                                nullptr, nullptr, cls.hInstance, this);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<::LONG_PTR>(this));
    SetDialogOwner(window_);
    BuildMenus();
    BuildToolBar();
    BuildStatusBar();
    BuildComponents();
    model_ =
        std::make_unique<TMainWindow>(*this, *AdTerminal1, *ApdComPort, *this, std::move(start));
    model_->SetWaitForAPort(true);
    input_->PasteText = [this](const std::string& text) { model_->Paste(text); };
    input_->RunAction = [this](TWindowAction action) { RunAction(action); };
    findBar_ = std::make_unique<TWin32FindBar>(*AdTerminal1, window_, uiFont_);
    findBar_->OnClosed = [this] { FocusTerminal(); };
    marker_ =
        ::CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_CLIPSIBLINGS | BS_PUSHBUTTON, 0, 0, 10,
                          10, window_, reinterpret_cast<::HMENU>(static_cast<::INT_PTR>(kMarkerId)),
                          ::GetModuleHandleW(nullptr), nullptr);
    if (uiFont_ != nullptr)
        ::SendMessageW(marker_, WM_SETFONT, reinterpret_cast<::WPARAM>(uiFont_), FALSE);
    sending_ = std::make_unique<TWin32SendingPanel>(
        window_, *model_,
        uiFont_ != nullptr ? uiFont_ : static_cast<::HFONT>(::GetStockObject(DEFAULT_GUI_FONT)),
        toolBarHeight_);
    sending_->AddMenus(::GetSubMenu(menu_, 0), ::GetSubMenu(menu_, 1), ::GetSubMenu(menu_, 2));
    sending_->OnLayoutChanged = [this] {
        LayOut();
        RunEvent([this] { model_->TerminalAreaResized(); });
    };
    sending_->OnStatusChanged = [this] { ShowStatus(model_->Status()); };
    input_->WindowKey = [this](::WPARAM key) { return sending_->WindowKey(key); };
    FitToTerminal();
    RunEvent([this] { FormCreate(this); });
    knownNames_ = SystemComNames();
    ::SetTimer(window_, kLookTimer, kLookMs, nullptr);
}

TFormMain::~TFormMain() {
    ::KillTimer(window_, kLookTimer);
    RemoveTrayIcon(window_);
    findBar_.reset();
    input_.reset();
    sending_.reset();
    // It refers to the components.
    model_.reset();
    // The components go while the window they live in still exists: the com port
    // closes the port and tells the terminal, whose window then leaves.
    delete ApdComPort;
    ApdComPort = nullptr;
    delete AdTerminal1;
    AdTerminal1 = nullptr;
    SetDialogOwner(nullptr);
    if (comboEdit_ != nullptr) {
        ::SetWindowLongPtrA(comboEdit_, GWLP_WNDPROC, reinterpret_cast<::LONG_PTR>(editProcedure_));
        ::RemovePropW(comboEdit_, kFormProperty);
    }
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
    if (aboutIcon_ != nullptr) ::DestroyIcon(aboutIcon_);
    if (uiFont_ != nullptr) ::DeleteObject(uiFont_);
}

int TFormMain::Scaled(int pixels) const {
    return ::MulDiv(pixels, dpi_, 96);
}

void TFormMain::Show() {
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::UpdateWindow(window_);
    FocusTerminal();
}

void TFormMain::FocusTerminal() {
    if (host_ != nullptr) ::SetFocus(host_->Native());
}

void TFormMain::BuildToolBar() {
    const ::HINSTANCE instance = ::GetModuleHandleW(nullptr);
    const auto font = reinterpret_cast<::WPARAM>(
        uiFont_ != nullptr ? uiFont_ : ::GetStockObject(DEFAULT_GUI_FONT));
    // A plain static fills its whole face (an etched one draws its edge only).
    ToolBar1 =
        ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, Scaled(628),
                          Scaled(kToolBarHeight), window_, nullptr, instance, nullptr);
    // The combo box and button are the main window's children so their notifications
    // come here; the bar behind them is only their background.
    ComboPort = ::CreateWindowExA(
        0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0,
        Scaled(2), Scaled(145), Scaled(200), window_,
        reinterpret_cast<::HMENU>(static_cast<::INT_PTR>(kComboId)), instance, nullptr);
    ::SendMessageW(ComboPort, WM_SETFONT, font, TRUE);
    RECT combo{};
    ::GetWindowRect(ComboPort, &combo);
    const int comboHeight = combo.bottom - combo.top;
    toolBarHeight_ = std::max(Scaled(kToolBarHeight), comboHeight + Scaled(6));
    const int button = std::max(Scaled(22), comboHeight);
    const int top = (toolBarHeight_ - button) / 2;
    ::MoveWindow(ComboPort, 0, (toolBarHeight_ - comboHeight) / 2, Scaled(145), Scaled(200), FALSE);
    ::MoveWindow(ToolBar1, 0, 0, Scaled(628), toolBarHeight_, FALSE);
    ToolButton2 =
        ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_ETCHEDVERT, Scaled(149),
                          top, 2, button, window_, nullptr, instance, nullptr);
    ToolButton1 = ::CreateWindowExW(
        0, L"BUTTON", L"About", WS_CHILD | WS_VISIBLE | BS_ICON | BS_FLAT, Scaled(153), top,
        button + 1, button, window_, reinterpret_cast<::HMENU>(static_cast<::INT_PTR>(kAboutId)),
        instance, nullptr);
    const int icon = Scaled(16);
    aboutIcon_ = static_cast<::HICON>(
        ::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, icon, icon, LR_DEFAULTCOLOR));
    ::SendMessageW(ToolButton1, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<::LPARAM>(aboutIcon_));
    // Enter and Escape in the box's edit field.
    comboEdit_ = ::GetWindow(ComboPort, GW_CHILD);
    if (comboEdit_ != nullptr) {
        ::SetPropW(comboEdit_, kFormProperty, this);
        editProcedure_ = reinterpret_cast<::WNDPROC>(::SetWindowLongPtrA(
            comboEdit_, GWLP_WNDPROC, reinterpret_cast<::LONG_PTR>(&EditProcedure)));
    }
}

void TFormMain::BuildComponents() {
    const TMainFormComponents made = LoadMainFormComponents(this);
    AdTerminal1 = made.Terminal;
    ApdComPort = made.ComPort;
    // The form's font height is in pixels of a 96-dpi screen.
    TFont font = AdTerminal1->Font();
    font.Height = ::MulDiv(kTerminalFontHeight, dpi_, 96);
    AdTerminal1->SetFont(font);
    RECT client{};
    ::GetClientRect(window_, &client);
    auto host = std::make_unique<TWin32WindowHost>(window_, 0, toolBarHeight_, client.right,
                                                   client.bottom - toolBarHeight_);
    host_ = host.get();
    AdTerminal1->SetWindowHost(std::move(host));
    AdTerminal1->SetMouseSelect(true);
    input_ = std::make_unique<TWin32TerminalInput>(*AdTerminal1, *host_);
    // New output brings the view back to the bottom (where the cursor ends is enough).
    AdTerminal1->CursorMovedEveryStep = false;
    AdTerminal1->OnCursorMoved = [this, chained = AdTerminal1->OnCursorMoved](
                                     TAdTerminalBuffer* sender, int row, int col) {
        if (chained) chained(sender, row, col);
        if (input_) input_->OutputShown();
    };
}

// The terminal's whole screen in the first window: its columns and rows, the
// vertical scroll bar of the scrollback and the border around them.
void TFormMain::FitToTerminal() {
    const int edge = 2 * ::GetSystemMetrics(SM_CXEDGE);
    const int bar = AdTerminal1->Scrollback() ? ::GetSystemMetrics(SM_CXVSCROLL) : 0;
    RECT r{0, 0, AdTerminal1->Columns() * AdTerminal1->CellWidth() + bar + edge,
           toolBarHeight_ + AdTerminal1->Rows() * AdTerminal1->CellHeight() +
               2 * ::GetSystemMetrics(SM_CYEDGE) + StatusBarHeight()};
    ::AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, ::GetMenu(window_) != nullptr, 0);
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    ::SetWindowPos(window_, nullptr, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    LayOut();
    // The menu bar and the status bar may take other heights than the system's
    // sizes foretell: what the terminal got is corrected once.
    RECT got{};
    ::GetClientRect(host_->Native(), &got);  // without the scroll bar
    const int wantWidth = AdTerminal1->Columns() * AdTerminal1->CellWidth();
    const int wantHeight = AdTerminal1->Rows() * AdTerminal1->CellHeight();
    if (got.right != wantWidth || got.bottom != wantHeight) {
        width += wantWidth - got.right;
        height += wantHeight - got.bottom;
        ::SetWindowPos(window_, nullptr, 0, 0, width, height,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        LayOut();
    }
}

void TFormMain::LayOut() {
    RECT client{};
    ::GetClientRect(window_, &client);
    if (ToolBar1 != nullptr) ::MoveWindow(ToolBar1, 0, 0, client.right, toolBarHeight_, TRUE);
    LayOutStatusBar();
    const int bars = sending_ ? sending_->Height() : 0;
    const ::LONG terminal =
        std::max<::LONG>(0, client.bottom - toolBarHeight_ - StatusBarHeight() - bars);
    if (host_ != nullptr)
        ::MoveWindow(host_->Native(), 0, toolBarHeight_, client.right, terminal, TRUE);
    if (sending_) sending_->LayOut(toolBarHeight_ + static_cast<int>(terminal), client.right);
    if (findBar_ && findBar_->Visible()) findBar_->Place(TerminalArea());
    PlaceMarker();
}

// The terminal's window in the main window's client coordinates.
::RECT TFormMain::TerminalArea() const {
    ::RECT r{};
    if (host_ == nullptr) return r;
    ::GetWindowRect(host_->Native(), &r);
    ::MapWindowPoints(nullptr, window_, reinterpret_cast<::POINT*>(&r), 2);
    return r;
}

void TFormMain::OpenFindBar() {
    if (findBar_) findBar_->OpenBar(TerminalArea());
}

void TFormMain::ShowNewOutputMarker(const std::string& text) {
    if (marker_ == nullptr) return;
    if (text.empty()) {
        ::ShowWindow(marker_, SW_HIDE);
        return;
    }
    ::SetWindowTextW(marker_, Widen(text).c_str());
    PlaceMarker();
    ::ShowWindow(marker_, SW_SHOWNA);
}

// Over the last row, at the right, clear of the vertical scroll bar.
void TFormMain::PlaceMarker() {
    if (marker_ == nullptr || host_ == nullptr) return;
    const ::RECT area = TerminalArea();
    const int width = Scaled(190);
    const int height = Scaled(22);
    const int margin = Scaled(6) + ::GetSystemMetrics(SM_CXVSCROLL);
    ::SetWindowPos(marker_, HWND_TOP, std::max<int>(area.left, area.right - width - margin),
                   std::max<int>(area.top, area.bottom - height - Scaled(6)), width, height,
                   SWP_NOACTIVATE);
}

::LRESULT CALLBACK TFormMain::Procedure(::HWND window, ::UINT msg, ::WPARAM w, ::LPARAM l) {
    auto* form = reinterpret_cast<TFormMain*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) return ::DefWindowProcW(window, msg, w, l);
    return form->OnMessage(msg, w, l);
}

::LRESULT CALLBACK TFormMain::EditProcedure(::HWND edit, ::UINT msg, ::WPARAM w, ::LPARAM l) {
    auto* form = static_cast<TFormMain*>(::GetPropW(edit, kFormProperty));
    if (form == nullptr) return ::DefWindowProcA(edit, msg, w, l);
    // With the list open the keys are the list's (Escape closes it, Enter picks).
    const bool dropped = ::SendMessageW(form->ComboPort, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
    if (msg == WM_KEYDOWN && !dropped && (w == VK_RETURN || w == VK_ESCAPE)) {
        if (w == VK_RETURN) {
            form->RunEvent([form] { form->TypedTextDone(true); });
        } else {
            // Escape gives up the typed text.
            form->typed_ = false;
            ::SetWindowTextA(form->ComboPort, form->shownText_.c_str());
            form->FocusTerminal();
        }
        return 0;
    }
    // Their characters would only beep.
    if (msg == WM_CHAR && !dropped && (w == '\r' || w == 27)) return 0;
    return ::CallWindowProcA(form->editProcedure_, edit, msg, w, l);
}

::LRESULT TFormMain::OnMessage(::UINT msg, ::WPARAM w, ::LPARAM l) {
    switch (msg) {
        case WM_SIZE:
            LayOut();
            if (model_) RunEvent([this] { model_->TerminalAreaResized(); });
            return 0;
        case WM_SETFOCUS:
            FocusTerminal();
            return 0;
        case WM_COMMAND:
            if (sending_) {
                bool handled = false;
                RunEvent([&] { handled = sending_->OnCommand(LOWORD(w), HIWORD(w)); });
                if (handled) return 0;
            }
            if (LOWORD(w) == kComboId) {
                OnComboCommand(HIWORD(w));
                return 0;
            }
            if (HIWORD(w) == 0 && l == 0 && model_) {
                bool handled = false;
                RunEvent([&] { handled = OnMenuCommand(LOWORD(w)); });
                if (handled) return 0;
            }
            if (LOWORD(w) == kMarkerId && HIWORD(w) == BN_CLICKED) {
                RunEvent([this] { model_->ViewToBottom(); });
                FocusTerminal();
                return 0;
            }
            if (LOWORD(w) == kAboutId && HIWORD(w) == BN_CLICKED) {
                RunEvent([this] { ToolButton1Click(this); });
                FocusTerminal();
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC:
            // The tool bar's background is the face of the form's controls.
            if (reinterpret_cast<::HWND>(l) == ToolBar1) {
                ::SetBkColor(reinterpret_cast<::HDC>(w), ::GetSysColor(COLOR_BTNFACE));
                return reinterpret_cast<::LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
            }
            break;
        case WM_TIMER:
            if (w == kLookTimer) {
                RunEvent([this] { LookAtPorts(); });
                return 0;
            }
            break;
        case WM_DEVICECHANGE:
            // A port that came or went (a USB adapter); the look is cheap.
            RunEvent([this] { LookAtPorts(); });
            return TRUE;
        case WM_CLOSE:
            // The components are freed by the program's end, while this window is
            // still there for them.
            ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, msg, w, l);
}

void TFormMain::OnComboCommand(::WORD notification) {
    switch (notification) {
        case CBN_EDITCHANGE:
            // Typing "COM12" passes through "C", "CO", "COM1": nothing is acted on
            // until Enter or until the focus leaves the box.
            typed_ = true;
            break;
        case CBN_SELCHANGE:
            // While the list is open, each move through it is only a look.
            if (::SendMessageW(ComboPort, CB_GETDROPPEDSTATE, 0, 0) == FALSE) PickedFromList();
            break;
        case CBN_SELENDOK:
            PickedFromList();
            break;
        case CBN_KILLFOCUS:
            RunEvent([this] { TypedTextDone(false); });
            break;
        default:
            break;
    }
}

void TFormMain::PickedFromList() {
    typed_ = false;
    comboNotification_ = CBN_SELCHANGE;
    const std::string picked = ComboText();
    comboNotification_ = 0;
    // Choosing the entry that is already chosen changes nothing.
    if (picked != ComPortName(SelectedCom) || !ApdComPort->Open()) {
        comboNotification_ = CBN_SELCHANGE;
        RunEvent([this] { ComboPortChange(this); });
        comboNotification_ = 0;
    }
    FocusTerminal();
}

void TFormMain::TypedTextDone(bool byEnter) {
    if (applying_) return;
    applying_ = true;
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{applying_};
    if (typed_) {
        typed_ = false;
        if (ComboText() != ComPortName(SelectedCom) || !ApdComPort->Open()) {
            try {
                ComboPortChange(this);
            } catch (...) {
                // The box goes back to the port in use; the error is shown once.
                ::SetWindowTextA(ComboPort, shownText_.c_str());
                throw;
            }
        }
    }
    if (byEnter) FocusTerminal();
}

std::string TFormMain::ComboText() const {
    std::vector<char> text(256);
    // A pick from the list is notified before the edit field shows it.
    const ::LRESULT index = ::SendMessageA(ComboPort, CB_GETCURSEL, 0, 0);
    // The length leaves out the terminating zero, so at most 254 characters are copied into the
    // 256-byte buffer. A longer entry, like typed text, is read from the edit field, where
    // GetWindowTextA cuts it to fit.
    if (comboNotification_ == CBN_SELCHANGE && index != CB_ERR &&
        ::SendMessageA(ComboPort, CB_GETLBTEXTLEN, static_cast<::WPARAM>(index), 0) < 255) {
        ::SendMessageA(ComboPort, CB_GETLBTEXT, static_cast<::WPARAM>(index),
                       reinterpret_cast<::LPARAM>(text.data()));
        return text.data();
    }
    ::GetWindowTextA(ComboPort, text.data(), static_cast<int>(text.size()));
    return text.data();
}

void TFormMain::FormCreate(TComponent*) {
    model_->Start();
}

void TFormMain::ComboPortChange(TComponent*) {
    model_->PortChosen(ComboText());
}

void TFormMain::ToolButton1Click(TComponent*) {
    ShowAboutBox(window_);
}

void TFormMain::LookAtPorts() {
    const std::string names = SystemComNames();
    if (names == knownNames_) return;
    knownNames_ = names;
    model_->RefreshPorts();
}

// ---- the view ----------------------------------------------------------------------

void TFormMain::ShowTitle(const std::string& title) {
    ::SetWindowTextW(window_, Widen(title).c_str());
}

void TFormMain::ShowPorts(const std::vector<TPortEntry>& ports, const std::string& text) {
    // The text being typed stays as it is.
    const std::string typed = ComboText();
    ::SendMessageW(ComboPort, CB_RESETCONTENT, 0, 0);
    for (const TPortEntry& p : ports)
        ::SendMessageA(ComboPort, CB_ADDSTRING, 0, reinterpret_cast<::LPARAM>(p.Name.c_str()));
    shownText_ = text;
    if (typed_) {
        ::SetWindowTextA(ComboPort, typed.c_str());
        return;
    }
    const ::LRESULT index =
        text.empty() ? CB_ERR
                     : ::SendMessageA(ComboPort, CB_FINDSTRINGEXACT, static_cast<::WPARAM>(-1),
                                      reinterpret_cast<::LPARAM>(text.c_str()));
    ::SendMessageA(ComboPort, CB_SETCURSEL,
                   index == CB_ERR ? static_cast<::WPARAM>(-1) : static_cast<::WPARAM>(index), 0);
    if (index == CB_ERR) ::SetWindowTextA(ComboPort, "");
}

void TFormMain::ShowError(const std::string& text) {
    MessageDlg(text, TMsgDlgType::mtError, mbOK, 0);
}

bool TFormMain::ShowFailureDetails(const TFailureDetails& details) {
    MessageDlg(details.Summary + "\n\n" + details.Details, TMsgDlgType::mtInformation, mbOK, 0);
    return false;
}

bool TFormMain::Shown() const {
    return ::IsWindowVisible(window_) != FALSE;
}

}  // namespace velmora
