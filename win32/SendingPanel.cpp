/*
 * Puts the send bar, the macro buttons and their menu items on the main form, and connects them to
 * the model's TSendingTools. Commands reach OnCommand and keys typed in the line reach
 * LineProcedure; both call the tools and mostly end in Show, which copies the model's state back
 * into the controls. Changes made elsewhere come to Show through the tools' OnChanged. Show tells
 * the owner by OnLayoutChanged when the bar appears or goes, and the owner places the rows with
 * Height and LayOut. The macro and transfer dialogs work on copies of the settings, which are
 * handed back only after OK.
 */
#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "frontend/MainWindow.h"
#include "win32/WideText.h"
#include "win32/Win32Application.h"
#include "win32/Win32Dialogs.h"

#include "win32/SendingPanel.h"

// After every project header (see Win32Api.h).
#include "platform/win32/Win32Api.h"
// clang-format off: after windows.h, which it needs.
#include <commdlg.h>
// clang-format on

namespace velmora {

namespace {

// Control and menu ids share one space, as both arrive at OnCommand. The ids ending in 0 start
// ranges where the offset is an index: 622 is macro slot 2, and 673 sends with protocol 3. Each
// range has room for twenty entries before the next block starts, so a longer protocol table or
// more macro slots need the bases moved.
enum : ::WORD {
    kLine = 600,
    kMode,
    kChecksum,
    kOrder,
    kLineEnd,
    kSend,
    kRepeat,
    kRepeatMs,
    kMacro0 = 620,
    kEditMacros = 640,
    kShowBar = 650,
    kMacrosItem,
    kStopMacro,
    kPulseDtr,
    kPulseRts,
    kBreakFor,
    kAutoZmodem,
    kTransferSettings,
    kSendWith0 = 670,
    kReceiveWith0 = 690,
};

// The position in the list is cast straight to TChecksumKind and back, so the order here must
// follow the enumeration's values. The same holds for kLineEnds with TLineEnd, and for the mode
// and order lists filled in the constructor.
const wchar_t* const kChecksums[] = {L"No check",      L"Sum-8",         L"XOR-8",
                                     L"CRC-8",         L"CRC-16/MODBUS", L"CRC-16/CCITT-FALSE",
                                     L"CRC-16/XMODEM", L"CRC-32"};
const wchar_t* const kLineEnds[] = {L"No end", L"CR", L"LF", L"CR LF"};
// The window property under which the line's edit control keeps its panel, so that the static
// LineProcedure can find the object.
const wchar_t* const kProperty = L"VelmoraSendingPanel";

std::string WindowText(::HWND w) {
    const int n = ::GetWindowTextLengthW(w);
    // GetWindowTextW needs room for the ending NUL: a text of 3 units is read into 4 and cut back
    // to 3. An empty control gives an empty string.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    ::GetWindowTextW(w, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(n));
    return Narrow(text);
}

void SetText(::HWND w, const std::string& text) {
    // Writes only a text that differs. Show runs often, and setting the same text again would
    // repaint the control and move the caret of an edit field.
    if (WindowText(w) != text) ::SetWindowTextW(w, Widen(text).c_str());
}

// Gives CB_ERR, which is -1, when nothing is selected, so the result needs a check before it is
// used as an index.
int Selected(::HWND combo) {
    return static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

// ---- the macro dialog --------------------------------------------------------------

struct TMacroDialogState {
    std::array<::HWND, kMacroSlots> Names{};
    std::array<::HWND, kMacroSlots> Texts{};
    ::HWND Problem = nullptr;
    bool Done = false;
    bool Ok = false;
};

// Shows the first problem found, in slot order, and clears the line when there is none. Slots and
// positions are counted from 1 for the reader: slot 2 with an error at position 4 reads "F3: ...
// (at 5)". It only informs; OK is not held back by a problem.
void CheckMacros(TMacroDialogState& s) {
    std::string problem;
    for (int i = 0; i < kMacroSlots && problem.empty(); ++i) {
        const TMacroParse p = ParseMacro(WindowText(s.Texts[static_cast<std::size_t>(i)]));
        if (!p.Ok())
            problem = "F" + std::to_string(i + 1) + ": " + p.Error->Reason + " (at " +
                      std::to_string(p.Error->Position + 1) + ")";
    }
    SetText(s.Problem, problem);
}

::LRESULT CALLBACK MacroDialogProcedure(::HWND window, ::UINT msg, ::WPARAM w, ::LPARAM l) {
    // Null before the window's user data is set; until then everything goes to the default
    // handling.
    auto* s = reinterpret_cast<TMacroDialogState*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (s != nullptr) {
        if (msg == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
            s->Ok = LOWORD(w) == IDOK;
            s->Done = true;
            return 0;
        }
        // Sent by any edit field of the dialog, so a change of a name also has all the texts
        // parsed again.
        if (msg == WM_COMMAND && HIWORD(w) == EN_CHANGE) {
            CheckMacros(*s);
            return 0;
        }
        // Leaves Ok false, so closing is a cancel. Returning 0 keeps the default handling from
        // destroying the window while RunMacroDialog still needs it.
        if (msg == WM_CLOSE) {
            s->Done = true;
            return 0;
        }
    }
    return ::DefWindowProcA(window, msg, w, l);
}

// Returns true only for OK, and only then has macros changed. The dialog's height follows from
// kMacroSlots, one row of 26 each, with the step help above and the problem line and buttons
// below.
bool RunMacroDialog(TMacroSet& macros) {
    TMacroDialogState s;
    constexpr int kRow = 26;
    const int height = 40 + kMacroSlots * kRow + 70;
    ::HWND window = MakeDialogWindow("Macros", 700, height, &MacroDialogProcedure, &s);
    MakeControl(window, "STATIC",
                "Steps: text with escapes, \\p500 pause, \\w{text}3000 wait, \\!dtr{0}100, "
                "\\!rts{0}100, \\!break250",
                0, {10, 10, 680, 20}, -1);
    for (int i = 0; i < kMacroSlots; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        const int top = 40 + i * kRow;
        MakeControl(window, "STATIC", ("Ctrl+Shift+F" + std::to_string(i + 1)).c_str(), 0,
                    {10, top + 3, 90, 20}, -1);
        // Names take ids from 700 and texts from 720, so the two ranges stay apart for up to
        // twenty slots.
        s.Names[slot] = MakeControl(window, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
                                    {105, top, 130, 22}, 700 + i);
        s.Texts[slot] = MakeControl(window, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
                                    {240, top, 450, 22}, 720 + i);
        ::SetWindowTextW(s.Names[slot], Widen(macros[slot].Name).c_str());
        ::SetWindowTextW(s.Texts[slot], Widen(macros[slot].Text).c_str());
    }
    const int bottom = 40 + kMacroSlots * kRow;
    s.Problem = MakeControl(window, "STATIC", "", 0, {10, bottom + 4, 680, 20}, -1);
    MakeControl(window, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, {520, bottom + 32, 80, 26},
                IDOK);
    MakeControl(window, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, {610, bottom + 32, 80, 26},
                IDCANCEL);
    // Checks once more with all controls made. Filling the fields above already sends EN_CHANGE,
    // at a time when later fields and the problem line may not exist yet.
    CheckMacros(s);
    RunModalWindow(window, DialogOwner(), [&] { return s.Done; });
    // The fields must be read before DestroyWindow, which takes the edit controls with it.
    if (s.Ok)
        for (std::size_t i = 0; i < macros.size(); ++i)
            macros[i] = {WindowText(s.Names[i]), WindowText(s.Texts[i])};
    ::DestroyWindow(window);
    return s.Ok;
}

// ---- the transfer settings dialog ---------------------------------------------------

struct TTransferDialogState {
    ::HWND Folder = nullptr;
    ::HWND CharDelay = nullptr;
    ::HWND LineDelay = nullptr;
    bool Done = false;
    bool Ok = false;
};

::LRESULT CALLBACK TransferDialogProcedure(::HWND window, ::UINT msg, ::WPARAM w, ::LPARAM l) {
    // Works like MacroDialogProcedure, without a check while typing: OK and Cancel set the
    // outcome, closing counts as Cancel, and the window is left for RunTransferDialog to destroy.
    auto* s = reinterpret_cast<TTransferDialogState*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (s != nullptr) {
        if (msg == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
            s->Ok = LOWORD(w) == IDOK;
            s->Done = true;
            return 0;
        }
        if (msg == WM_CLOSE) {
            s->Done = true;
            return 0;
        }
    }
    return ::DefWindowProcA(window, msg, w, l);
}

// Changes only the folder and the two delays, and only on OK; the other settings, such as
// AutoZmodem, pass through as the caller gave them.
bool RunTransferDialog(TTransferSettings& settings) {
    TTransferDialogState s;
    ::HWND window = MakeDialogWindow("Transfer settings", 460, 150, &TransferDialogProcedure, &s);
    MakeControl(window, "STATIC", "Received files folder:", 0, {10, 13, 160, 20}, -1);
    s.Folder = MakeControl(window, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
                           {175, 10, 275, 22}, 801);
    MakeControl(window, "STATIC", "Raw: delay after each character (ms):", 0, {10, 43, 260, 20},
                -1);
    s.CharDelay =
        MakeControl(window, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_NUMBER, {280, 40, 80, 22}, 802);
    MakeControl(window, "STATIC", "Raw: delay after each line (ms):", 0, {10, 73, 260, 20}, -1);
    s.LineDelay =
        MakeControl(window, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_NUMBER, {280, 70, 80, 22}, 803);
    ::SetWindowTextW(s.Folder, Widen(settings.Folder).c_str());
    ::SetWindowTextW(s.CharDelay, std::to_wstring(settings.Delays.CharMs).c_str());
    ::SetWindowTextW(s.LineDelay, std::to_wstring(settings.Delays.LineMs).c_str());
    MakeControl(window, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, {280, 112, 80, 26}, IDOK);
    MakeControl(window, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, {370, 112, 80, 26},
                IDCANCEL);
    RunModalWindow(window, DialogOwner(), [&] { return s.Done; });
    if (s.Ok) {
        settings.Folder = WindowText(s.Folder);
        // ES_NUMBER lets only digits be typed, and a field left empty becomes 0.
        settings.Delays.CharMs = std::atoi(WindowText(s.CharDelay).c_str());
        settings.Delays.LineMs = std::atoi(WindowText(s.LineDelay).c_str());
    }
    ::DestroyWindow(window);
    return s.Ok;
}

}  // namespace

// The form must exist already, as it is the parent of every control. Make creates them hidden and
// with a placeholder size; Show makes them visible and LayOut gives them their places. The font is
// used by all the controls and stays the caller's.
TWin32SendingPanel::TWin32SendingPanel(::HWND form, TMainWindow& model, ::HFONT font, int rowHeight)
    : form_(form), model_(model), font_(font), rowHeight_(rowHeight) {
    line_ = Make(L"EDIT", L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, kLine);
    ::SetPropW(line_, kProperty, this);
    // The property is set before the procedure is replaced, so LineProcedure finds its panel from
    // the first message on. The former procedure is kept because LineProcedure passes on to it
    // whatever it does not handle.
    lineProcedure_ = reinterpret_cast<::WNDPROC>(
        ::SetWindowLongPtrW(line_, GWLP_WNDPROC, reinterpret_cast<::LONG_PTR>(&LineProcedure)));
    mode_ = Make(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kMode);
    for (const wchar_t* m : {L"Text", L"Hex"})
        ::SendMessageW(mode_, CB_ADDSTRING, 0, reinterpret_cast<::LPARAM>(m));
    checksum_ = Make(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kChecksum);
    for (const wchar_t* c : kChecksums)
        ::SendMessageW(checksum_, CB_ADDSTRING, 0, reinterpret_cast<::LPARAM>(c));
    order_ = Make(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kOrder);
    for (const wchar_t* o : {L"MSB first", L"LSB first"})
        ::SendMessageW(order_, CB_ADDSTRING, 0, reinterpret_cast<::LPARAM>(o));
    lineEnd_ = Make(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kLineEnd);
    for (const wchar_t* e : kLineEnds)
        ::SendMessageW(lineEnd_, CB_ADDSTRING, 0, reinterpret_cast<::LPARAM>(e));
    send_ = Make(L"BUTTON", L"Send", BS_PUSHBUTTON | WS_TABSTOP, kSend);
    repeat_ = Make(L"BUTTON", L"Repeat", BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP, kRepeat);
    repeatMs_ = Make(L"EDIT", L"", WS_BORDER | WS_TABSTOP | ES_NUMBER, kRepeatMs);
    for (int i = 0; i < kMacroSlots; ++i)
        macros_[static_cast<std::size_t>(i)] =
            Make(L"BUTTON", L"", BS_PUSHBUTTON, static_cast<int>(kMacro0 + i));
    editMacros_ = Make(L"BUTTON", L"Edit\u2026", BS_PUSHBUTTON, kEditMacros);
    // The callback holds this panel's address, which is why the destructor clears it. It is set
    // after all controls are made, since Show touches every one of them.
    Tools().OnChanged = [this] { Show(); };
    Show();
}

// The model must still be alive here. Without clearing the callback, the next change in the tools
// would call Show on a destroyed panel.
TWin32SendingPanel::~TWin32SendingPanel() {
    if (model_.Sending().OnChanged) model_.Sending().OnChanged = nullptr;
}

TSendingTools& TWin32SendingPanel::Tools() {
    return model_.Sending();
}

::HWND TWin32SendingPanel::Make(const wchar_t* cls, const std::wstring& text, ::DWORD style,
                                int id) {
    ::HWND w = ::CreateWindowExW(0, cls, text.c_str(), WS_CHILD | style, 0, 0, 10, 10, form_,
                                 reinterpret_cast<::HMENU>(static_cast<::INT_PTR>(id)),
                                 ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(w, WM_SETFONT, reinterpret_cast<::WPARAM>(font_), FALSE);
    return w;
}

// Call it once the form has its menu bar, because the bar is fetched here and kept for Show.
// CheckMenuItem and EnableMenuItem search by command id from the bar down through its popups, so
// one handle reaches the items of all three menus.
void TWin32SendingPanel::AddMenus(::HMENU file, ::HMENU port, ::HMENU view) {
    menu_ = ::GetMenu(form_);
    ::HMENU sendWith = ::CreatePopupMenu();
    ::HMENU receiveWith = ::CreatePopupMenu();
    const auto& list = TransferProtocols();
    // The id carries the index in the whole protocol table, not the position in the popup. With
    // entry 1 able only to receive, the send menu has 670 and 672, and OnCommand still gets the
    // right entry by subtracting the base.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::wstring label = Widen(list[i].Label);
        if (list[i].Send) ::AppendMenuW(sendWith, MF_STRING, kSendWith0 + i, label.c_str());
        if (list[i].Receive)
            ::AppendMenuW(receiveWith, MF_STRING, kReceiveWith0 + i, label.c_str());
    }
    // Before the file menu's last separator and Exit.
    const int at = std::max(0, ::GetMenuItemCount(file) - 2);
    ::InsertMenuW(file, static_cast<::UINT>(at), MF_BYPOSITION | MF_POPUP,
                  reinterpret_cast<::UINT_PTR>(sendWith), L"Send &file with");
    ::InsertMenuW(file, static_cast<::UINT>(at + 1), MF_BYPOSITION | MF_POPUP,
                  reinterpret_cast<::UINT_PTR>(receiveWith), L"&Receive file with");
    ::InsertMenuW(file, static_cast<::UINT>(at + 2), MF_BYPOSITION | MF_STRING, kAutoZmodem,
                  L"Receive &ZMODEM by itself");
    ::InsertMenuW(file, static_cast<::UINT>(at + 3), MF_BYPOSITION | MF_STRING, kTransferSettings,
                  L"Transfer se&ttings\u2026");
    ::AppendMenuW(port, MF_SEPARATOR, 0, nullptr);
    const std::wstring pulse = std::to_wstring(StoredPulseMs());
    ::AppendMenuW(port, MF_STRING, kPulseDtr, (L"Pulse DTR low (" + pulse + L" ms)").c_str());
    ::AppendMenuW(port, MF_STRING, kPulseRts, (L"Pulse RTS low (" + pulse + L" ms)").c_str());
    ::AppendMenuW(port, MF_STRING, kBreakFor,
                  (L"Send break of " + std::to_wstring(StoredBreakMs()) + L" ms").c_str());
    ::AppendMenuW(port, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(port, MF_STRING, kMacrosItem, L"&Macros\u2026");
    ::AppendMenuW(port, MF_STRING, kStopMacro, L"S&top macro");
    ::AppendMenuW(view, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(view, MF_STRING, kShowBar, L"Send &bar\tCtrl+Shift+L");
    // The first Show ran in the constructor without a menu; this one sets the check marks and the
    // state of the items just added.
    Show();
}

// The macro row is always counted, the send bar only while shown: with rows of 28 it is 56 or 28.
// It goes by barShown_, which Show brings up to date before it calls OnLayoutChanged.
int TWin32SendingPanel::Height() const {
    return (barShown_ ? rowHeight_ : 0) + rowHeight_;
}

// Places the controls in the strip that starts at top. Each row has a margin of 2 above and below
// its controls, hence the height of rowHeight_ - 4.
void TWin32SendingPanel::LayOut(int top, int width) {
    const int h = rowHeight_ - 4;
    int y = top + 2;
    if (barShown_) {
        int x = 2;
        // Puts a control at x and moves x past it with a gap of 4. For a drop-down combo box the
        // height given is that of the box with its opened list, so those get a listHeight instead
        // of the row's height.
        auto place = [&](::HWND w, int cx, int listHeight = 0) {
            ::MoveWindow(w, x, y, cx, listHeight > 0 ? listHeight : h, TRUE);
            x += cx + 4;
        };
        // What the bar did is told on the status bar (StatusText): the row keeps its
        // room for the line and its options.
        const int fixed = 60 + 130 + 80 + 70 + 45 + 55 + 55 + 8 * 4;
        place(line_, std::max(100, width - fixed));
        place(mode_, 60, 200);
        place(checksum_, 130, 300);
        place(order_, 80, 200);
        place(lineEnd_, 70, 200);
        place(send_, 45);
        place(repeat_, 55);
        place(repeatMs_, 55);
        y += rowHeight_;
    }
    // The 80 leaves room for the Edit button of 70 after the macros. A button never gets narrower
    // than 40, so in a narrow window the row can run past the edge.
    const int button = std::max(40, (width - 80) / kMacroSlots - 2);
    int x = 2;
    for (::HWND b : macros_) {
        ::MoveWindow(b, x, y, button, h, TRUE);
        x += button + 2;
    }
    ::MoveWindow(editMacros_, x, y, 70, h, TRUE);
}

// Brings all controls and menu items in line with the model. It can be called at any time after
// the controls are made, and the handlers call it after a change instead of setting controls
// themselves.
void TWin32SendingPanel::Show() {
    TSendingTools& tools = Tools();
    const TSendBarModel& m = tools.SendBar().Model();
    const bool visible = m.Options.Visible;
    // SW_SHOWNA shows a control without activating it, so a refresh leaves the focus where the
    // user has it.
    for (::HWND w : {line_, mode_, checksum_, order_, lineEnd_, send_, repeat_, repeatMs_})
        ::ShowWindow(w, visible ? SW_SHOWNA : SW_HIDE);
    for (::HWND b : macros_) ::ShowWindow(b, SW_SHOWNA);
    ::ShowWindow(editMacros_, SW_SHOWNA);
    ::SendMessageW(mode_, CB_SETCURSEL, static_cast<::WPARAM>(m.Options.Send.Mode), 0);
    ::SendMessageW(checksum_, CB_SETCURSEL, static_cast<::WPARAM>(m.Options.Send.Checksum), 0);
    ::SendMessageW(order_, CB_SETCURSEL, static_cast<::WPARAM>(m.Options.Send.Order), 0);
    ::EnableWindow(order_, ChecksumWidth(m.Options.Send.Checksum) > 1);
    ::SendMessageW(lineEnd_, CB_SETCURSEL, static_cast<::WPARAM>(m.Options.Send.LineEnd), 0);
    // Left alone while the user is typing in it, as a refresh would overwrite a half-entered
    // number. OnCommand takes the value over when the field loses the focus.
    if (::GetFocus() != repeatMs_) SetText(repeatMs_, std::to_string(m.Options.RepeatMs));
    ::SendMessageW(repeat_, BM_SETCHECK, m.Repeating ? BST_CHECKED : BST_UNCHECKED, 0);
    // Marks the faulty part of the line by selecting it, from the error's position over its
    // length.
    if (m.Error)
        ::SendMessageW(line_, EM_SETSEL, m.Error->Position, m.Error->Position + m.Error->Length);
    const TMacroSet& set = tools.Macros();
    for (int i = 0; i < kMacroSlots; ++i) {
        ::HWND b = macros_[static_cast<std::size_t>(i)];
        // The label comes from the whole set and the slot. A slot without text has nothing to run,
        // so its button is disabled.
        SetText(b, MacroLabel(set, i));
        ::EnableWindow(b, !set[static_cast<std::size_t>(i)].Text.empty());
    }
    // Null until AddMenus has run, as in the constructor's call.
    if (menu_ != nullptr) {
        ::CheckMenuItem(menu_, kShowBar, MF_BYCOMMAND | (visible ? MF_CHECKED : MF_UNCHECKED));
        ::CheckMenuItem(
            menu_, kAutoZmodem,
            MF_BYCOMMAND | (tools.Transfers().Settings().AutoZmodem ? MF_CHECKED : MF_UNCHECKED));
        ::EnableMenuItem(menu_, kStopMacro,
                         MF_BYCOMMAND | (tools.MacroRunner().Running() ? MF_ENABLED : MF_GRAYED));
    }
    if (visible != barShown_) {
        // Stored before the callback, because the owner's layout asks Height and LayOut, which go
        // by it. A Show called from within the callback also finds nothing changed and does not
        // repeat it.
        barShown_ = visible;
        if (OnLayoutChanged) OnLayoutChanged();
    }
    if (OnStatusChanged) OnStatusChanged();
}

std::string TWin32SendingPanel::StatusText() const {
    TSendingTools& tools = model_.Sending();
    // What the tools report comes first, shown bar or not. Only when that is empty does the bar's
    // own status follow, and a hidden bar adds nothing.
    const std::string running = tools.StatusText();
    if (!running.empty() || !tools.SendBar().Model().Options.Visible) return running;
    return tools.SendBar().Model().Status;
}

void TWin32SendingPanel::OptionsChosen() {
    TSendOptions o;
    // A list without a selection gives -1, which is raised to 0 so that the cast yields the first
    // entry. All four lists are read together, since SetOptions takes the options as a whole.
    o.Mode = static_cast<TSendMode>(std::max(0, Selected(mode_)));
    o.Checksum = static_cast<TChecksumKind>(std::max(0, Selected(checksum_)));
    o.Order = static_cast<TByteOrder>(std::max(0, Selected(order_)));
    o.LineEnd = static_cast<TLineEnd>(std::max(0, Selected(lineEnd_)));
    Tools().SendBar().SetOptions(o);
    Show();
}

void TWin32SendingPanel::SendNow() {
    // The line is emptied only when Send accepts it. Otherwise the text stays for correction, and
    // Show selects the faulty part if the model holds an error.
    if (Tools().SendBar().Send(WindowText(line_))) ::SetWindowTextW(line_, L"");
    Show();
    ::SetFocus(line_);
}

void TWin32SendingPanel::ToggleRepeat() {
    TSendBar& bar = Tools().SendBar();
    if (bar.Model().Repeating) {
        bar.StopRepeat();
    } else {
        // The interval is read here as well, because the field may not have lost the focus yet and
        // its value would not have been taken over.
        bar.SetRepeatMs(std::atoi(WindowText(repeatMs_).c_str()));
        bar.StartRepeat(WindowText(line_));
    }
    // The button is an automatic check box and has already flipped by itself. Show sets it from
    // the model, so it comes up again if the repeat did not start.
    Show();
}

void TWin32SendingPanel::FocusSendBar() {
    // The bar has to be visible before the line can usefully take the focus, so SetVisible and
    // Show come first. The whole text is then selected, and typing replaces it.
    if (!Tools().SendBar().Model().Options.Visible) Tools().SendBar().SetVisible(true);
    Show();
    ::SetFocus(line_);
    ::SendMessageW(line_, EM_SETSEL, 0, -1);
}

void TWin32SendingPanel::Message(const std::string& text) {
    model_.ShowMessage(text);
}

// The slot counts from 0, so F1 is slot 0. A macro that cannot be started leaves its reason in
// error, which is shown as a message.
void TWin32SendingPanel::RunMacro(int slot) {
    std::string error;
    if (!Tools().RunMacro(slot, error)) Message(error);
    Show();
}

void TWin32SendingPanel::EditMacros() {
    // The dialog edits a copy, so Cancel leaves the tools' macros as they were.
    TMacroSet set = Tools().Macros();
    if (RunMacroDialog(set)) Tools().SetMacros(set);
    Show();
}

void TWin32SendingPanel::SendFile(int index) {
    const TProtocolEntry& e = TransferProtocols()[static_cast<std::size_t>(index)];
    // Large enough for a folder and many names, as a multiple selection returns them all in this
    // one buffer. It starts zeroed, so the dialog opens with no name proposed.
    std::wstring names(32768, L'\0');
    OPENFILENAMEW ask{};
    ask.lStructSize = sizeof ask;
    ask.hwndOwner = form_;
    ask.lpstrFilter = L"All files\0*.*\0";
    ask.lpstrFile = names.data();
    ask.nMaxFile = static_cast<::DWORD>(names.size());
    ask.lpstrTitle = L"Send file";
    // Several files can be chosen only for a protocol marked Batch; the others always yield a
    // single full path.
    ask.Flags =
        OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER | (e.Batch ? OFN_ALLOWMULTISELECT : 0);
    if (!::GetOpenFileNameW(&ask)) return;
    // One name, or the folder followed by the names, each ended by a NUL.
    std::vector<std::string> parts;
    for (const wchar_t* p = names.c_str(); *p != 0; p += std::wcslen(p) + 1)
        parts.push_back(Narrow(p));
    std::vector<std::string> files;
    // A single part is already a full path. Otherwise the first part is the folder: "C:\data",
    // "a.bin", "b.bin" becomes "C:\data\a.bin" and "C:\data\b.bin".
    if (parts.size() == 1)
        files = parts;
    else
        for (std::size_t i = 1; i < parts.size(); ++i) files.push_back(parts[0] + "\\" + parts[i]);
    std::string error;
    if (!Tools().Transfers().StartSend(e.Protocol, files, error)) Message("Not sent: " + error);
    Show();
}

void TWin32SendingPanel::ReceiveFile(int index) {
    const TProtocolEntry& e = TransferProtocols()[static_cast<std::size_t>(index)];
    // The target is the folder of the settings, unless the protocol receives into one file; then
    // the user names that file, and cancelling the question starts nothing.
    std::string target = Tools().Transfers().Settings().Folder;
    if (e.ReceivesIntoFile) {
        // The buffer serves both ways: its content is the name proposed, and the chosen path comes
        // back in it.
        wchar_t name[MAX_PATH] = L"received.bin";
        OPENFILENAMEW ask{};
        ask.lStructSize = sizeof ask;
        ask.hwndOwner = form_;
        ask.lpstrFilter = L"All files\0*.*\0";
        ask.lpstrFile = name;
        ask.nMaxFile = MAX_PATH;
        ask.lpstrTitle = L"Receive into";
        ask.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
        if (!::GetSaveFileNameW(&ask)) return;
        target = Narrow(name);
    }
    std::string error;
    if (!Tools().Transfers().StartReceive(e.Protocol, target, error))
        Message("Not received: " + error);
    Show();
}

// Returns true when the id belongs to the panel, even if the notification is of no interest, and
// false so that the caller can try it elsewhere. Menu items and controls both arrive here.
bool TWin32SendingPanel::OnCommand(::WORD id, ::WORD notification) {
    const std::size_t protocols = TransferProtocols().size();
    // The three ranges are tested before the switch because their ids are computed. The protocol
    // ranges end with the table's size, so an index passed to SendFile or ReceiveFile lies within
    // it.
    if (id >= kMacro0 && id < kMacro0 + kMacroSlots) {
        RunMacro(id - kMacro0);
        return true;
    }
    if (id >= kSendWith0 && id < kSendWith0 + protocols) {
        SendFile(id - kSendWith0);
        return true;
    }
    if (id >= kReceiveWith0 && id < kReceiveWith0 + protocols) {
        ReceiveFile(id - kReceiveWith0);
        return true;
    }
    std::string error;
    switch (id) {
        case kMode:
        case kChecksum:
        case kOrder:
        case kLineEnd:
            // Sent only for a choice by the user. Setting the selection from code, as Show does,
            // does not send it, so the two do not call each other in a circle.
            if (notification == CBN_SELCHANGE) OptionsChosen();
            return true;
        case kSend:
            SendNow();
            return true;
        case kRepeat:
            if (notification == BN_CLICKED) ToggleRepeat();
            return true;
        case kRepeatMs:
            // Taken over on leaving the field and not at each key, so that the unfinished "1" of
            // "1000" never becomes the interval.
            if (notification == EN_KILLFOCUS)
                Tools().SendBar().SetRepeatMs(std::atoi(WindowText(repeatMs_).c_str()));
            return true;
        case kLine:
            // The control also sends this when its text is set by code, as after a send or when
            // the history is recalled.
            if (notification == EN_CHANGE) Tools().SendBar().Edited();
            return true;
        case kEditMacros:
        case kMacrosItem:
            EditMacros();
            return true;
        case kStopMacro:
            Tools().MacroRunner().Stop();
            return true;
        case kShowBar:
            Tools().SendBar().SetVisible(!Tools().SendBar().Model().Options.Visible);
            Show();
            return true;
        case kPulseDtr:
        case kPulseRts:
            if (!Tools().PulseLine(id == kPulseDtr ? TModemLine::Dtr : TModemLine::Rts, false,
                                   StoredPulseMs(), error))
                Message("No pulse: " + error);
            return true;
        case kTransferSettings: {
            // A copy, so Cancel changes nothing. The new settings go through the model's
            // ApplyTransferSettings, not directly to the transfers.
            TTransferSettings settings = Tools().Transfers().Settings();
            if (RunTransferDialog(settings)) model_.ApplyTransferSettings(settings);
            return true;
        }
        case kAutoZmodem: {
            TTransferSettings settings = Tools().Transfers().Settings();
            settings.AutoZmodem = !settings.AutoZmodem;
            model_.ApplyTransferSettings(settings);
            Show();
            return true;
        }
        case kBreakFor:
            if (!Tools().SendBreakFor(StoredBreakMs(), error)) Message("No break: " + error);
            return true;
        default:
            return false;
    }
}

// Looks at the key alone: the caller must have found Ctrl and Shift held, as LineProcedure does.
// VK_F1 to VK_F12 follow each other, so F3 gives slot 2. False means the key is not the panel's.
bool TWin32SendingPanel::WindowKey(::WPARAM key) {
    if (key == 'L') {
        FocusSendBar();
        return true;
    }
    if (key >= VK_F1 && key <= VK_F12) {
        RunMacro(static_cast<int>(key - VK_F1));
        return true;
    }
    return false;
}

::LRESULT CALLBACK TWin32SendingPanel::LineProcedure(::HWND edit, ::UINT msg, ::WPARAM w,
                                                     ::LPARAM l) {
    auto* self = static_cast<TWin32SendingPanel*>(::GetPropW(edit, kProperty));
    if (self == nullptr) return ::DefWindowProcW(edit, msg, w, l);
    if (msg == WM_KEYDOWN) {
        // GetKeyState sets the top bit of its result while a key is down, which makes the value
        // negative.
        const bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
        const bool shift = ::GetKeyState(VK_SHIFT) < 0;
        // Comes before the plain keys. A combination that WindowKey does not know goes on to the
        // switch, so Ctrl+Shift+Enter still sends.
        if (ctrl && shift && self->WindowKey(w)) return 0;
        switch (w) {
            case VK_RETURN:
                self->SendNow();
                return 0;
            case VK_UP:
                // The current text goes along with the request. With no older entry the result is
                // empty and the line keeps its text, but the key is still used up, so the caret
                // does not move.
                if (const auto s = self->Tools().SendBar().HistoryOlder(WindowText(edit)))
                    ::SetWindowTextW(edit, Widen(*s).c_str());
                return 0;
            case VK_DOWN:
                if (const auto s = self->Tools().SendBar().HistoryNewer())
                    ::SetWindowTextW(edit, Widen(*s).c_str());
                return 0;
            case VK_ESCAPE:
                ::SetFocus(self->form_);
                return 0;
            default:
                break;
        }
    }
    // Their characters would only beep.
    if (msg == WM_CHAR && (w == '\r' || w == 27)) return 0;
    // All other messages go to the edit control's own procedure, which does the actual editing and
    // drawing.
    return ::CallWindowProcW(self->lineProcedure_, edit, msg, w, l);
}

}  // namespace velmora
