// The port selection dialog (TComSelectForm) as a real window, run modally by the
// application backend, and the small window helpers the dialogs share.
#include "win32/Win32Dialogs.h"
#include "comm/AdSelCom.h"
#include "win32/WideText.h"
#include "win32/Win32Application.h"

namespace velmora {

::HFONT DialogFont() {
    // A stock object belongs to the system, so the dialogs can share this handle and nobody has to
    // delete it.
    static ::HFONT font = static_cast<::HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    return font;
}

::HWND MakeControl(::HWND parent, const char* cls, const char* text, ::DWORD style,
                   const TControlBounds& b, int id) {
    ::HWND control =
        ::CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, b.Left, b.Top, b.Width,
                          b.Height, parent, reinterpret_cast<::HMENU>(static_cast<::INT_PTR>(id)),
                          ::GetModuleHandleA(nullptr), nullptr);
    ::SendMessageA(control, WM_SETFONT, reinterpret_cast<::WPARAM>(DialogFont()), TRUE);
    return control;
}

::HWND MakeDialogWindow(const std::string& caption, int clientWidth, int clientHeight,
                        ::WNDPROC procedure, void* data) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA cls{};
        // The class starts with the default procedure, so messages sent during creation never
        // reach the dialog's own one. That is installed at the end, after its data is in
        // GWLP_USERDATA; swapping those two steps would let it run without its data.
        cls.lpfnWndProc = ::DefWindowProcA;
        cls.hInstance = ::GetModuleHandleA(nullptr);
        cls.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        cls.hbrBackground = reinterpret_cast<::HBRUSH>(COLOR_BTNFACE + 1);
        cls.lpszClassName = "VelmoraDialog";
        ::RegisterClassA(&cls);
        registered = true;
    }
    const ::DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // The caller gives the client size, and the frame and caption are added around it. The
    // adjusted left and top go negative, which is why the window's size is taken as a difference
    // and not from right and bottom.
    RECT r{0, 0, clientWidth, clientHeight};
    ::AdjustWindowRectEx(&r, style, FALSE, WS_EX_DLGMODALFRAME);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // Centred on the screen.
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    ::HWND window =
        ::CreateWindowExA(WS_EX_DLGMODALFRAME, "VelmoraDialog", caption.c_str(), style, x, y, w, h,
                          DialogOwner(), nullptr, ::GetModuleHandleA(nullptr), nullptr);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<::LONG_PTR>(data));
    ::SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<::LONG_PTR>(procedure));
    return window;
}

namespace {

constexpr int kCombo = 100;

// Lives on the stack of RunComSelect while the window points to it through GWLP_USERDATA. This
// holds because RunComSelect destroys the window before it returns.
struct ComSelectState {
    TComSelectForm* form;
    ::HWND combo;
    bool done = false;
};

::LRESULT CALLBACK ComSelectProcedure(::HWND window, ::UINT msg, ::WPARAM w, ::LPARAM l) {
    auto* state = reinterpret_cast<ComSelectState*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (state != nullptr) {
        // These ids come from the two buttons, and also from Enter and Esc through
        // IsDialogMessageA in RunModalWindow.
        if (msg == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
            TComSelectForm& form = *state->form;
            // The choice is read now, while the combo box still exists, and it is stored on a
            // cancel too. With nothing selected CB_GETCURSEL gives CB_ERR, so ItemIndex becomes
            // -1.
            form.PortsComboBox.ItemIndex =
                static_cast<int>(::SendMessageA(state->combo, CB_GETCURSEL, 0, 0));
            form.ModalResult =
                LOWORD(w) == IDOK ? form.OkBtn.ModalResult : form.AbortBtn.ModalResult;
            // Setting the flag is enough to end the dialog: RunModalWindow sees it before it waits
            // for another message.
            state->done = true;
            return 0;
        }
        // Returning 0 keeps DefWindowProcA from destroying the window here; RunComSelect does that
        // once the modal loop has ended.
        if (msg == WM_CLOSE) {
            state->form->ModalResult = mrCancel;
            state->done = true;
            return 0;
        }
    }
    return ::DefWindowProcA(window, msg, w, l);
}

TModalResult RunComSelect(TComSelectForm& form) {
    ComSelectState state{&form, nullptr};
    ::HWND window = MakeDialogWindow(form.Caption, form.ClientWidth, form.ClientHeight,
                                     &ComSelectProcedure, &state);
    MakeControl(window, "STATIC", "", SS_ETCHEDFRAME, form.Bevel1.Bounds, -1);
    MakeControl(window, "STATIC", form.Label1.Caption.c_str(), 0, form.Label1.Bounds, -1);
    MakeControl(window, "STATIC", form.Label2.Caption.c_str(), 0, form.Label2.Bounds, -1);
    TControlBounds comboBounds = form.PortsComboBox.Bounds;
    comboBounds.Height = 200;  // with its drop-down list
    state.combo = MakeControl(window, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                              comboBounds, kCombo);
    // Items go in by their order in the form, and the combo box has no sort style, so a position
    // in the list equals ItemIndex in both directions.
    for (const std::string& item : form.PortsComboBox.Items)
        ::SendMessageA(state.combo, CB_ADDSTRING, 0, reinterpret_cast<::LPARAM>(item.c_str()));
    ::SendMessageA(state.combo, CB_SETCURSEL, static_cast<::WPARAM>(form.PortsComboBox.ItemIndex),
                   0);
    MakeControl(window, "BUTTON", form.OkBtn.Caption.c_str(), BS_DEFPUSHBUTTON | WS_TABSTOP,
                form.OkBtn.Bounds, IDOK);
    MakeControl(window, "BUTTON", form.AbortBtn.Caption.c_str(), BS_PUSHBUTTON | WS_TABSTOP,
                form.AbortBtn.Bounds, IDCANCEL);
    // Clears the result of an earlier run of the same form, so that the test at the end sees this
    // run alone.
    form.ModalResult = mrNone;
    RunModalWindow(window, DialogOwner(), [&] { return state.done; });
    ::DestroyWindow(window);
    // The result is still mrNone when the loop ended without a button or a close, for instance on
    // WM_QUIT; the caller then gets a cancel.
    return form.ModalResult == mrNone ? mrCancel : form.ModalResult;
}

}  // namespace

// Picks the window by the dialog's dynamic type. A dialog of another type is not shown and counts
// as cancelled.
TModalResult TWin32ApplicationBackend::RunModalDialog(ModalDialog& dialog) {
    if (auto* form = dynamic_cast<TComSelectForm*>(&dialog)) return RunComSelect(*form);
    return mrCancel;
}

}  // namespace velmora

namespace velmora {

namespace {

constexpr int kTextEdit = 101;

// Carries the answer from TextAskProcedure to AskText. The text is copied here because the edit
// control is gone by the time AskText converts it.
struct TextAskState {
    ::HWND edit = nullptr;
    bool done = false;
    bool accepted = false;
    std::wstring text;
};

::LRESULT CALLBACK TextAskProcedure(::HWND window, ::UINT msg, ::WPARAM w, ::LPARAM l) {
    auto* state = reinterpret_cast<TextAskState*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (state != nullptr) {
        if (msg == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
            state->accepted = LOWORD(w) == IDOK;
            // Room for 255 characters and the terminator; GetWindowTextW cuts a longer entry to
            // fit.
            wchar_t text[256] = L"";
            ::GetWindowTextW(state->edit, text, 256);
            state->text = text;
            state->done = true;
            return 0;
        }
        // accepted keeps its initial false, so closing the window gives the same outcome as
        // Cancel.
        if (msg == WM_CLOSE) {
            state->done = true;
            return 0;
        }
    }
    return ::DefWindowProcA(window, msg, w, l);
}

}  // namespace

std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                   const std::string& initial) {
    TextAskState state;
    ::HWND window = MakeDialogWindow(caption, 360, 100, &TextAskProcedure, &state);
    MakeControl(window, "STATIC", prompt.c_str(), 0, TControlBounds{10, 10, 340, 18}, -1);
    state.edit = MakeControl(window, "EDIT", "", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP,
                             TControlBounds{10, 32, 340, 22}, kTextEdit);
    ::SetWindowTextW(state.edit, Widen(initial).c_str());
    MakeControl(window, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP,
                TControlBounds{190, 66, 75, 24}, IDOK);
    MakeControl(window, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP,
                TControlBounds{275, 66, 75, 24}, IDCANCEL);
    ::SetFocus(state.edit);
    RunModalWindow(window, DialogOwner(), [&] { return state.done; });
    ::DestroyWindow(window);
    // No value means cancelled, while OK on an empty line gives an empty string; callers can tell
    // the two apart.
    if (!state.accepted) return std::nullopt;
    return Narrow(state.text);
}

}  // namespace velmora
