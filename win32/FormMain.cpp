// TFormMain on Windows (FormMain.h).
#include <exception>
#include <memory>
#include <vector>

#include "frontend/MainFormComponents.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/SystemError.h"
#include "win32/FormMain.h"
#include "win32/Win32Application.h"
#include "win32/Win32WindowHost.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr int kFormLeft = 399;
constexpr int kFormTop = 181;
constexpr int kFormWidth = 628;
constexpr int kFormHeight = 520;
constexpr int kToolBarHeight = 29;
constexpr int kComboId = 101;
constexpr int kAboutId = 102;

}  // namespace

template <class F>
void TFormMain::RunEvent(F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        Application().HandleException(e);
    }
}

TFormMain::TFormMain() : TComponent(nullptr) {
    SetName("FormMain");
    WNDCLASSA cls{};
    cls.lpfnWndProc = &Procedure;
    cls.hInstance = ::GetModuleHandleA(nullptr);
    cls.hIcon = ::LoadIconA(cls.hInstance, MAKEINTRESOURCEA(1));
    cls.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<::HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = "TFormMain";
    ::RegisterClassA(&cls);
    window_ = ::CreateWindowExA(0, cls.lpszClassName, "", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                kFormLeft, kFormTop, kFormWidth, kFormHeight, nullptr, nullptr,
                                cls.hInstance, this);
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<::LONG_PTR>(this));
    SetDialogOwner(window_);
    BuildToolBar();
    BuildComponents();
    model_ = std::make_unique<TMainWindow>(*this, *AdTerminal1, *ApdComPort, *this, TCommandLine{});
    RunEvent([this] { FormCreate(this); });
}

TFormMain::~TFormMain() {
    // It refers to the components.
    model_.reset();
    // The components go while the window they live in still exists: the com port
    // closes the port and tells the terminal, whose window then leaves.
    delete ApdComPort;
    ApdComPort = nullptr;
    delete AdTerminal1;
    AdTerminal1 = nullptr;
    SetDialogOwner(nullptr);
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
    if (aboutIcon_ != nullptr) ::DestroyIcon(aboutIcon_);
}

void TFormMain::Show() {
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::UpdateWindow(window_);
    if (host_ != nullptr) ::SetFocus(host_->Native());
}

void TFormMain::BuildToolBar() {
    const ::HINSTANCE instance = ::GetModuleHandleA(nullptr);
    ToolBar1 = ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 0, 0,
                                 kFormWidth, kToolBarHeight, window_, nullptr, instance, nullptr);
    // The combo box and button are the main window's children so their notifications
    // come here; the bar behind them is only their background.
    ComboPort = ::CreateWindowExA(
        0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0,
        2, 145, 200, window_, reinterpret_cast<::HMENU>(static_cast<::INT_PTR>(kComboId)), instance,
        nullptr);
    ::SendMessageA(ComboPort, WM_SETFONT,
                   reinterpret_cast<::WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    ToolButton2 = ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_ETCHEDVERT, 149, 2,
                                    2, 22, window_, nullptr, instance, nullptr);
    ToolButton1 = ::CreateWindowExA(
        0, "BUTTON", "About", WS_CHILD | WS_VISIBLE | BS_ICON | BS_FLAT, 153, 2, 23, 22, window_,
        reinterpret_cast<::HMENU>(static_cast<::INT_PTR>(kAboutId)), instance, nullptr);
    aboutIcon_ = static_cast<::HICON>(
        ::LoadImageA(instance, MAKEINTRESOURCEA(1), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    ::SendMessageA(ToolButton1, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<::LPARAM>(aboutIcon_));
}

void TFormMain::BuildComponents() {
    const TMainFormComponents made = LoadMainFormComponents(this);
    AdTerminal1 = made.Terminal;
    ApdComPort = made.ComPort;
    RECT client{};
    ::GetClientRect(window_, &client);
    auto host = std::make_unique<TWin32WindowHost>(window_, 0, kToolBarHeight, client.right,
                                                   client.bottom - kToolBarHeight);
    host_ = host.get();
    AdTerminal1->SetWindowHost(std::move(host));
}

void TFormMain::LayOut() {
    RECT client{};
    ::GetClientRect(window_, &client);
    ::MoveWindow(ToolBar1, 0, 0, client.right, kToolBarHeight, TRUE);
    if (host_ != nullptr)
        ::MoveWindow(host_->Native(), 0, kToolBarHeight, client.right,
                     std::max<::LONG>(0, client.bottom - kToolBarHeight), TRUE);
}

::LRESULT CALLBACK TFormMain::Procedure(::HWND window, ::UINT msg, ::WPARAM w, ::LPARAM l) {
    auto* form = reinterpret_cast<TFormMain*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (form == nullptr) return ::DefWindowProcA(window, msg, w, l);
    return form->OnMessage(msg, w, l);
}

::LRESULT TFormMain::OnMessage(::UINT msg, ::WPARAM w, ::LPARAM l) {
    switch (msg) {
        case WM_SIZE:
            LayOut();
            return 0;
        case WM_SETFOCUS:
            if (host_ != nullptr) ::SetFocus(host_->Native());
            return 0;
        case WM_COMMAND:
            if (LOWORD(w) == kComboId &&
                (HIWORD(w) == CBN_EDITCHANGE || HIWORD(w) == CBN_SELCHANGE)) {
                comboNotification_ = HIWORD(w);
                RunEvent([this] { ComboPortChange(this); });
                comboNotification_ = 0;
                return 0;
            }
            if (LOWORD(w) == kAboutId && HIWORD(w) == BN_CLICKED) {
                RunEvent([this] { ToolButton1Click(this); });
                if (host_ != nullptr) ::SetFocus(host_->Native());
                return 0;
            }
            break;
        case WM_CLOSE:
            // The components are freed by the program's end, while this window is
            // still there for them.
            ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcA(window_, msg, w, l);
}

std::string TFormMain::ComboText() const {
    std::vector<char> text(256);
    // A pick from the list is notified before the edit field shows it.
    const ::LRESULT index = ::SendMessageA(ComboPort, CB_GETCURSEL, 0, 0);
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

// ---- the view ----------------------------------------------------------------------

void TFormMain::ShowTitle(const std::string& title) {
    ::SetWindowTextA(window_, title.c_str());
}

void TFormMain::ShowPorts(const std::vector<TPortEntry>& ports, const std::string& text) {
    ::SendMessageA(ComboPort, CB_RESETCONTENT, 0, 0);
    for (const TPortEntry& p : ports)
        ::SendMessageA(ComboPort, CB_ADDSTRING, 0, reinterpret_cast<::LPARAM>(p.Name.c_str()));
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

void TFormMain::FocusTerminal() {
    if (host_ != nullptr) ::SetFocus(host_->Native());
}

bool TFormMain::Shown() const {
    return ::IsWindowVisible(window_) != FALSE;
}

}  // namespace velmora
