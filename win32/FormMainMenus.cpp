// TFormMain on Windows: its menus and status bar (FormMain.h). What they show is
// told by the window's behaviour (ShowActions, ShowStatus); a choice is reported
// to it as the user's action.
#include <cstdio>
#include <cwchar>
#include <string>

#include "frontend/Accelerators.h"
#include "frontend/CaptureMenu.h"
#include "platform/Application.h"
#include "win32/FormMain.h"
#include "win32/RulesDialog.h"
#include "win32/SendingPanel.h"
#include "win32/SettingsDialog.h"
#include "win32/WideText.h"
#include "win32/Win32Dialogs.h"
#include "win32/Win32TerminalInput.h"

// After every project header (see Win32Api.h).
#include "platform/win32/Win32Api.h"
// clang-format off: after windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>
// clang-format on

namespace velmora {

namespace {

// Every id here is both what a menu item carries and what OnMenuCommand switches on, so an id has
// to stay unique over the whole menu bar, submenus included. The fixed commands count up from 200
// (kBreak is 201, kSaveScrollbackStamped 239). They have to stay below 400, where the ids worked
// out at run time begin.
enum : ::UINT {
    kConnect = 200,
    kBreak,
    kDtr,
    kRts,
    kAutoReconnect,
    kCapture,
    kCaptureAppend,
    kCaptureStop,
    kTrace,
    kLog,
    kFlightRecording,
    kExit,
    kRules,
    kHintAct,
    kHintDismiss,
    kVt100,
    kLocalEcho,
    kPaintNow,
    kTimestamps,
    kHexView,
    kPacketView,
    kCopyRowsHex,
    kCopyRowsText,
    kCopyRowsCArray,
    kClearScreen,
    kClearScrollback,
    kCopy,
    kPaste,
    kAbout,
    kSettings,
    kFailureDetails,
    kPulseDtr,
    kFind,
    kSelectAll,
    kSaveScrollback,
    kKeys,
    kFocusSendBar,
    kCaptureToggle,
    kMarkDirections,
    kSaveScrollbackStamped,
    // The capture options' items: this plus their TCaptureMenuId.
    kCaptureOption = 400,
    // An exclusive end: OnMenuCommand takes ids from 400 up to, but not including, the one
    // Separator would give. An enumerator placed after Separator would therefore not be recognised
    // as a choice.
    kCaptureOptionEnd = kCaptureOption + static_cast<int>(TCaptureMenuId::Separator),
    kSaveProfile = 499,
    // The profiles: this plus their place in the list shown.
    kProfile = 500,
    // Also exclusive, so the profiles use ids 500 to 599 and the menu lists at most 100 of them.
    kProfileEnd = 600,
};

// The menu command each window key runs (frontend/Accelerators.h); 0: none here.
::UINT CommandOf(TWindowAction action) {
    using A = TWindowAction;
    switch (action) {
        case A::ToggleConnection:
            return kConnect;
        case A::ClearScreen:
            return kClearScreen;
        case A::ClearScrollback:
            return kClearScrollback;
        case A::Find:
            return kFind;
        case A::SelectAll:
            return kSelectAll;
        case A::Copy:
            return kCopy;
        case A::Paste:
            return kPaste;
        case A::SaveScrollback:
            return kSaveScrollback;
        case A::Capture:
            return kCaptureToggle;
        case A::Timestamps:
            return kTimestamps;
        case A::HexView:
            return kHexView;
        case A::SendBreak:
            return kBreak;
        case A::ToggleDtr:
            return kDtr;
        case A::ToggleRts:
            return kRts;
        case A::PulseDtr:
            return kPulseDtr;
        case A::FocusSendBar:
            return kFocusSendBar;
        case A::FlightRecording:
            return kFlightRecording;
        // Settings has a menu item on this window but no key command, so RunAction drops the
        // action when it sees 0.
        case A::Settings:
            return 0;
    }
    // Reached only for a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new action is left out.
    return 0;
}

// A menu item's text with its window key: "&Find…\tCtrl+Shift+F".
std::wstring WithKey(const wchar_t* text, TWindowAction action) {
    // The tab makes Windows draw the key's name in a column of its own at the right. It is text
    // only and does not bind the key; keys come in through RunAction.
    return std::wstring(text) + L"\t" + Widen(KeyText(action));
}

::HMENU Popup(::HMENU bar, const wchar_t* title) {
    ::HMENU menu = ::CreatePopupMenu();
    ::AppendMenuW(bar, MF_POPUP | MF_STRING, reinterpret_cast<::UINT_PTR>(menu), title);
    // The popup now belongs to the bar and is destroyed along with it, so callers may keep the
    // handle for adding items but must not destroy it themselves.
    return menu;
}

void Item(::HMENU menu, ::UINT id, const wchar_t* text) {
    ::AppendMenuW(menu, MF_STRING, id, text);
}

// The menu keeps its own copy of the text, so the temporary string may go as soon as the call
// returns.
void Item(::HMENU menu, ::UINT id, const wchar_t* text, TWindowAction action) {
    ::AppendMenuW(menu, MF_STRING, id, WithKey(text, action).c_str());
}

// Looking up by command also searches the submenus, so the handle of the whole bar is enough to
// reach an item at any depth. Enable relies on the same.
void Check(::HMENU bar, ::UINT id, bool on) {
    ::CheckMenuItem(bar, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void Enable(::HMENU bar, ::UINT id, bool on) {
    ::EnableMenuItem(bar, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

std::string Lamp(const char* name, bool on) {
    // A lit lamp is a filled circle.
    return std::string(on ? "\u25CF " : "\u25CB ") + name;
}

}  // namespace

// Builds the bar from the top down and attaches it to the window at the end. Items start enabled
// and unchecked apart from the one grayed below; their real state arrives with the first
// ShowActions and ShowStatus after menu_ is set.
void TFormMain::BuildMenus() {
    using A = TWindowAction;
    ::HMENU bar = ::CreateMenu();
    ::HMENU file = Popup(bar, L"&File");
    Item(file, kSaveScrollback, L"Save scroll&back\u2026", A::SaveScrollback);
    ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    Item(file, kCapture, L"&Capture to file\u2026", A::Capture);
    Item(file, kCaptureAppend, L"&Append capture to file\u2026");
    Item(file, kCaptureStop, L"&Stop capture");
    // Left empty here. ShowCaptureOptions fills it on the first ShowActions, since
    // captureMenuBuilt_ is still false then.
    captureMenu_ = Popup(file, Widen(kCaptureMenuTitle).c_str());
    ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    Item(file, kSaveScrollbackStamped, L"Save scrollback with t&imestamps\u2026");
    ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    Item(file, kTrace, L"&Trace");
    Item(file, kLog, L"Dispatch &log");
    Item(file, kFlightRecording, L"Save &flight recording", A::FlightRecording);
    ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    Item(file, kExit, L"E&xit");
    ::HMENU edit = Popup(bar, L"&Edit");
    Item(edit, kFind, L"&Find\u2026", A::Find);
    Item(edit, kSelectAll, L"Select &all", A::SelectAll);
    Item(edit, kCopy, L"&Copy", A::Copy);
    Item(edit, kPaste, L"&Paste", A::Paste);
    ::HMENU port = Popup(bar, L"&Port");
    Item(port, kConnect, L"&Connect", A::ToggleConnection);
    Item(port, kBreak, L"Send &Break", A::SendBreak);
    Item(port, kDtr, L"&DTR", A::ToggleDtr);
    Item(port, kRts, L"&RTS", A::ToggleRts);
    Item(port, kPulseDtr, L"&Pulse DTR", A::PulseDtr);
    ::AppendMenuW(port, MF_SEPARATOR, 0, nullptr);
    Item(port, kRules, L"R&ules\u2026");
    // A placeholder text: ShowStatus replaces it with the current hint's button text, and grays
    // the item while there is none.
    Item(port, kHintAct, L"Hint");
    Item(port, kHintDismiss, L"Dismiss the hint");
    ::AppendMenuW(port, MF_SEPARATOR, 0, nullptr);
    Item(port, kAutoReconnect, L"Auto-r&econnect");
    ::AppendMenuW(port, MF_SEPARATOR, 0, nullptr);
    Item(port, kSettings, L"&Settings\u2026");
    Item(port, kFailureDetails, L"Why it did not &open\u2026");
    // Uses bar because menu_ is still null at this point. ShowStatus enables the item once the
    // status has failure details.
    Enable(bar, kFailureDetails, false);
    profilesMenu_ = Popup(bar, L"P&rofiles");
    // Puts the "Save as profile…" item in before any names are known. It has to follow the line
    // above, because ShowProfiles adds nothing while profilesMenu_ is null.
    ShowProfiles({}, {});
    ::HMENU view = Popup(bar, L"&View");
    Item(view, kVt100, L"&VT100 emulation");
    Item(view, kLocalEcho, L"&Local echo");
    Item(view, kPaintNow, L"Paint at &once");
    Item(view, kTimestamps, L"&Timestamps", A::Timestamps);
    Item(view, kHexView, L"&Hex view", A::HexView);
    Item(view, kMarkDirections, L"Tell &sent from received");
    Item(view, kPacketView, L"&Packet view");
    ::HMENU rows = Popup(view, L"Copy packet &rows as");
    Item(rows, kCopyRowsHex, L"&Hex");
    Item(rows, kCopyRowsText, L"&Text");
    Item(rows, kCopyRowsCArray, L"&C array");
    ::AppendMenuW(view, MF_SEPARATOR, 0, nullptr);
    Item(view, kClearScreen, L"Clear &screen", A::ClearScreen);
    Item(view, kClearScrollback, L"Clear scroll&back", A::ClearScrollback);
    ::HMENU help = Popup(bar, L"&Help");
    Item(help, kKeys, L"&Keys");
    Item(help, kAbout, L"&About Velmora");
    ::SetMenu(window_, bar);
    // Set last: ShowActions and the menu steps of ShowStatus do nothing while menu_ is null, so
    // neither can touch a half-built bar.
    menu_ = bar;
}

void TFormMain::RunAction(TWindowAction action) {
    const ::UINT id = CommandOf(action);
    // OnMenuCommand uses model_ without testing it, so a key pressed before the window's behaviour
    // exists has to stop here.
    if (id == 0 || model_ == nullptr) return;
    // A grayed item (DTR while closed) does nothing from its key either.
    if (menu_ != nullptr && (::GetMenuState(menu_, id, MF_BYCOMMAND) & MF_GRAYED) != 0) return;
    // As a click on the item comes: through the window's command, whose handler runs
    // it as an event.
    ::SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

// Needs window_ as the parent, and uiFont_ beforehand if the bar is to use that font.
void TFormMain::BuildStatusBar() {
    // Registers the status bar's window class, which must be done before a window of that class
    // can be created.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);
    // The zero position and size do not matter: a status bar places itself along its parent's
    // bottom edge when it gets WM_SIZE, which LayOutStatusBar sends.
    StatusBar1 =
        ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0,
                          0, window_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    // Done before the layout because the bar works out its own height from its font.
    if (uiFont_ != nullptr)
        ::SendMessageW(StatusBar1, WM_SETFONT, reinterpret_cast<::WPARAM>(uiFont_), FALSE);
    LayOutStatusBar();
}

// Parts of fixed width, each clipping its own text: in a narrow window the later
// parts go out of sight instead of writing over each other.
void TFormMain::LayOutStatusBar() {
    if (StatusBar1 == nullptr) return;
    ::SendMessageW(StatusBar1, WM_SIZE, 0, 0);
    const int widths[] = {90, 170, 200, 190};
    int edges[5];
    int x = 0;
    // SB_SETPARTS wants the right edge of each part, not its width, so the widths are summed up.
    // Unscaled, 90, 170, 200 and 190 give edges at 90, 260, 460 and 650.
    for (int i = 0; i < 4; ++i) edges[i] = x += Scaled(widths[i]);
    // -1 stretches the last part, the one with the notes, to the bar's right end.
    edges[4] = -1;
    ::SendMessageW(StatusBar1, SB_SETPARTS, 5, reinterpret_cast<::LPARAM>(edges));
}

// Measured from the real window, since the bar chooses its height itself. It is 0 before the bar
// exists, so a layout made that early reserves no room for it.
int TFormMain::StatusBarHeight() const {
    if (StatusBar1 == nullptr) return 0;
    RECT r{};
    ::GetWindowRect(StatusBar1, &r);
    return r.bottom - r.top;
}

void TFormMain::Notify(const std::string& title, const std::string& text) {
    ShowTrayBalloon(window_, title, text);
}

std::optional<std::string> TFormMain::EditRules(const std::string& title, const std::string& text,
                                                const std::string& errors) {
    return RunWin32RulesDialog(title, text, errors);
}

// Turns one status into the five texts of the bar and also keeps the Port menu's hint and failure
// items in step with it. Without a status bar it returns at once, so those menu items are not
// updated either.
void TFormMain::ShowStatus(const TStatusModel& status) {
    if (StatusBar1 == nullptr) return;
    // Large enough for the worst case: two 64-bit counts of 20 digits each, with the labels and
    // the ending zero, take 49 characters.
    char counts[96];
    std::snprintf(counts, sizeof counts, "RX %llu  TX %llu",
                  static_cast<unsigned long long>(status.RxBytes),
                  static_cast<unsigned long long>(status.TxBytes));
    const std::string lamps = Lamp("CTS", status.Cts) + "  " + Lamp("DSR", status.Dsr) + "  " +
                              Lamp("DCD", status.Dcd) + "  " + Lamp("RI", status.Ri);
    if (menu_ != nullptr) Enable(menu_, kFailureDetails, status.FailureDetails);
    // The last part has room for one text, so the sources override each other in the order of
    // these lines: a note gives way to a message, either gives way to a hint, and a running macro
    // or transfer hides them all.
    std::string note = !status.Message.empty() ? status.Message : status.Note;
    // The status bar has no button to click, so the text points to the menu item instead. A hint
    // "A" with the button "B" reads "A  (Port menu: B)".
    if (!status.Hint.empty()) note = status.Hint + (status.HintButton.empty() ? "" : "  (Port menu: " + status.HintButton + ")");
    // A running macro or transfer shows where the notes do, until it ends.
    if (sending_ && !sending_->StatusText().empty()) note = sending_->StatusText();
    if (menu_ != nullptr) {
        ::MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        // Only the text is replaced; the item's id and its state stay as they were.
        info.fMask = MIIM_STRING;
        // A named, non-const string, because dwTypeData takes a writable pointer and the text has
        // to live until the call below.
        std::wstring text = status.HintButton.empty() ? L"Hint" : Widen(status.HintButton);
        info.dwTypeData = text.data();
        ::SetMenuItemInfoW(menu_, kHintAct, FALSE, &info);
        // A hint without a button can be dismissed but not acted on, which is why the two items
        // are enabled by different tests.
        Enable(menu_, kHintAct, !status.HintButton.empty());
        Enable(menu_, kHintDismiss, !status.Hint.empty());
    }
    // The order must match the parts LayOutStatusBar makes: state and summary first, then lamps
    // and counts, and the note in the stretching part.
    const std::string parts[] = {status.StateText, status.Summary, lamps, counts, note};
    for (int i = 0; i < 5; ++i)
        ::SendMessageW(StatusBar1, SB_SETTEXTW, static_cast<::WPARAM>(i),
                       reinterpret_cast<::LPARAM>(Widen(parts[i]).c_str()));
}

void TFormMain::ShowActions(const TActionModel& a) {
    // Kept even when there is no menu yet, because OnMenuCommand flips its toggles from this copy:
    // choosing Local echo sends the opposite of actions_.LocalEcho. A stale copy would make such a
    // choice set the value already in force.
    actions_ = a;
    if (menu_ == nullptr) return;
    ::MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    // Setting an item's text replaces all of it, so the key has to be added again each time. The
    // id stays kConnect under both names, and the command toggles either way.
    std::wstring text =
        WithKey(a.Connected ? L"Dis&connect" : L"&Connect", TWindowAction::ToggleConnection);
    info.dwTypeData = text.data();
    ::SetMenuItemInfoW(menu_, kConnect, FALSE, &info);
    // Graying also governs the keys, since RunAction checks it: while a break is being sent, its
    // key does nothing.
    Enable(menu_, kBreak, a.Connected && !a.Breaking);
    Enable(menu_, kDtr, a.Connected);
    Enable(menu_, kRts, a.Connected);
    // Offered only while DTR is on, in addition to the port being connected.
    Enable(menu_, kPulseDtr, a.Connected && a.Dtr);
    Check(menu_, kDtr, a.Dtr);
    Check(menu_, kRts, a.Rts);
    Check(menu_, kAutoReconnect, a.AutoReconnect);
    Enable(menu_, kCaptureStop, a.Capturing);
    Check(menu_, kTrace, a.Tracing);
    Check(menu_, kLog, a.Logging);
    Check(menu_, kVt100, a.Vt100);
    Check(menu_, kLocalEcho, a.LocalEcho);
    Check(menu_, kPaintNow, a.PaintNow);
    Check(menu_, kTimestamps, a.Timestamps);
    Check(menu_, kHexView, a.HexView);
    Check(menu_, kMarkDirections, a.MarkDirections);
    Check(menu_, kPacketView, a.PacketView);
    Enable(menu_, kSaveScrollbackStamped, a.SaveWithTimestamps);
    ShowCaptureOptions(a.Capture);
    ::DrawMenuBar(window_);
}

// The capture options' submenu, made anew when they change.
void TFormMain::ShowCaptureOptions(const TCaptureOptions& options) {
    // ShowActions comes here on each change of any action, so an unchanged submenu is left alone.
    // The flag is needed as well: first options equal to a default-made captureMenuShown_ would
    // otherwise leave the submenu empty.
    if (captureMenuBuilt_ && options == captureMenuShown_) return;
    captureMenuBuilt_ = true;
    captureMenuShown_ = options;
    while (::GetMenuItemCount(captureMenu_) > 0) ::DeleteMenu(captureMenu_, 0, MF_BYPOSITION);
    for (const TCaptureMenuItem& item : CaptureMenuItems(options)) {
        // CaptureMenuItems marks a separator by an empty text.
        if (item.Text.empty()) {
            ::AppendMenuW(captureMenu_, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        // OnMenuCommand subtracts the same base to get the option back: an Id of value 3 becomes
        // command 403 and turns into 3 again.
        const ::UINT id = kCaptureOption + static_cast<::UINT>(item.Id);
        ::AppendMenuW(captureMenu_, MF_STRING | (item.Checked ? MF_CHECKED : MF_UNCHECKED), id,
                      Widen(item.Text).c_str());
    }
}

void TFormMain::ShowProfiles(const std::vector<std::string>& names, const std::string& active) {
    // This copy must be the very list the menu is built from, because a choice comes back only as
    // a position in it.
    profileNames_ = names;
    activeProfile_ = active;
    if (profilesMenu_ == nullptr) return;
    while (::GetMenuItemCount(profilesMenu_) > 0) ::DeleteMenu(profilesMenu_, 0, MF_BYPOSITION);
    // The name at position 2 gets command 502. Names past the hundredth are kept in profileNames_
    // but get no item, so their ids cannot run beyond the range.
    for (std::size_t i = 0; i < names.size() && kProfile + i < kProfileEnd; ++i)
        ::AppendMenuW(profilesMenu_, MF_STRING | (names[i] == active ? MF_CHECKED : MF_UNCHECKED),
                      kProfile + static_cast<::UINT>(i), Widen(names[i]).c_str());
    if (!names.empty()) ::AppendMenuW(profilesMenu_, MF_SEPARATOR, 0, nullptr);
    Item(profilesMenu_, kSaveProfile, L"&Save as profile\u2026");
    if (window_ != nullptr) ::DrawMenuBar(window_);
}

// A folder, asked with the shell's dialog; empty when cancelled.
std::string TFormMain::AskFolder(const wchar_t* title) {
    BROWSEINFOW ask{};
    ask.hwndOwner = window_;
    ask.lpszTitle = title;
    ask.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    ::PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&ask);
    if (chosen == nullptr) return {};
    // SHGetPathFromIDListW is given no buffer size and expects room for MAX_PATH characters.
    wchar_t path[MAX_PATH] = L"";
    // The path is copied into the buffer, so the item list, which is the caller's to release, can
    // be freed before the result is looked at. A choice without a file system path ends as an
    // empty string, just like a cancel.
    const bool named = ::SHGetPathFromIDListW(chosen, path);
    ::ILFree(chosen);
    return named ? Narrow(path) : std::string();
}

void TFormMain::SaveScrollbackTo(const std::string& file) {
    // Without the timestamp view's stamps (Save scrollback with timestamps keeps them).
    const std::string why = model_->SaveScrollback(file, false);
    // SaveScrollback returns the reason for a failure, and an empty string when the file was
    // written.
    model_->Note(why.empty() ? "Scrollback saved to " + file : "Not saved: " + why);
}

std::string TFormMain::AskSaveFile(const wchar_t* title, const wchar_t* suggested) {
    wchar_t name[MAX_PATH] = {};
    // Copies at most MAX_PATH - 1 characters into a zeroed buffer, so a suggestion that is too
    // long is cut but still ends in a zero.
    std::wcsncpy(name, suggested, MAX_PATH - 1);
    OPENFILENAMEW ask{};
    ask.lStructSize = sizeof ask;
    ask.hwndOwner = window_;
    // Pairs of label and pattern, each ended by a zero, with one more zero ending the list; the
    // literal's own terminator supplies that last one.
    ask.lpstrFilter = L"Text files\0*.txt\0All files\0*.*\0";
    // Used both ways: the suggested name goes in and the chosen path comes back in the same
    // buffer.
    ask.lpstrFile = name;
    ask.nMaxFile = MAX_PATH;
    ask.lpstrTitle = title;
    // OFN_NOCHANGEDIR puts the process's current directory back after the user has browsed, so
    // relative paths used elsewhere keep their meaning.
    ask.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT;
    // False on a cancel and also on an error, such as a path too long for the buffer. Callers see
    // an empty string for both and save nothing.
    if (!::GetSaveFileNameW(&ask)) return {};
    return Narrow(name);
}

void TFormMain::ShowKeys() {
    ::MessageBoxW(window_, Widen(KeysListText()).c_str(), L"Keys", MB_OK);
}

// A file to capture into, asked with the system's dialog; empty when cancelled.
std::string TFormMain::AskCaptureFile(bool append) {
    wchar_t name[MAX_PATH] = L"capture.txt";
    OPENFILENAMEW ask{};
    ask.lStructSize = sizeof ask;
    ask.hwndOwner = window_;
    ask.lpstrFilter = L"All files\0*.*\0";
    ask.lpstrFile = name;
    ask.nMaxFile = MAX_PATH;
    ask.lpstrTitle = append ? L"Append capture to" : L"Capture to";
    // Appending keeps what the file holds, so the question about overwriting is asked only for a
    // new capture.
    ask.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | (append ? 0 : OFN_OVERWRITEPROMPT);
    if (!::GetSaveFileNameW(&ask)) return {};
    return Narrow(name);
}

// The port's settings, as the Linux program's dialog sets them: the window's for all
// ports, the rest for the port chosen now (and stored with its COM number).
void TFormMain::ShowSettingsDialog() {
    TSettingsDialog dialog(SelectedCom, model_->LineSettingsFor(SelectedCom),
                           model_->WindowSettings());
    // When the dialog is not accepted, neither the window's settings nor the port's are touched.
    if (!dialog.RunModal(window_)) return;
    model_->ApplyWindowSettings(dialog.WindowSettings(), true);
    model_->ApplyPortSettings(dialog.PortSettings(), true);
}

// Runs one menu command and tells whether the id was one of ours. Cases that break out of the
// switch end by giving the keyboard back to the terminal; those that return true directly leave it
// where they put it. model_ must exist.
bool TFormMain::OnMenuCommand(::UINT id) {
    TMainWindow& m = *model_;
    switch (id) {
        case kConnect:
            m.ToggleConnection();
            break;
        case kBreak:
            m.SendBreak();
            break;
        case kDtr:
            m.ToggleDtr();
            break;
        case kRts:
            m.ToggleRts();
            break;
        case kPulseDtr:
            m.PulseDtr();
            break;
        case kCaptureToggle:
            if (actions_.Capturing) {
                m.StopCapture();
            } else {
                const std::string file = AskCaptureFile(false);
                if (!file.empty()) m.StartCapture(file, false);
            }
            break;
        case kFind:
            OpenFindBar();
            return true;  // the keyboard stays in the bar
        case kSelectAll:
            AdTerminal1->SelectAll();
            break;
        case kSaveScrollback: {
            const std::string file = AskSaveFile(L"Save scrollback", L"scrollback.txt");
            if (!file.empty()) SaveScrollbackTo(file);
            break;
        }
        case kKeys:
            ShowKeys();
            break;
        case kFocusSendBar:
            // The keyboard goes to the bar, not back to the terminal.
            if (sending_) sending_->FocusSendBar();
            return true;
        case kAutoReconnect:
            m.SetAutoReconnect(!actions_.AutoReconnect);
            break;
        case kCapture:
        case kCaptureAppend: {
            const std::string file = AskCaptureFile(id == kCaptureAppend);
            if (!file.empty()) m.StartCapture(file, id == kCaptureAppend);
            break;
        }
        case kCaptureStop:
            m.StopCapture();
            break;
        case kSaveScrollbackStamped: {
            const std::string file =
                AskSaveFile(L"Save scrollback with timestamps", L"scrollback.txt");
            // Leaves the switch, not the method, so the terminal gets the focus back after a
            // cancel too.
            if (file.empty()) break;
            const std::string why = m.SaveScrollback(file, true);
            m.Note(why.empty() ? "Scrollback saved to " + file : "Not saved: " + why);
            break;
        }
        case kTrace:
            m.SetTrace(!actions_.Tracing, std::string());
            break;
        case kLog:
            m.SetDispatchLog(!actions_.Logging, std::string());
            break;
        case kFlightRecording:
            m.SaveFlightRecording();
            break;
        case kRules:
            m.EditRules();
            break;
        case kHintAct:
            m.HintClicked();
            break;
        case kHintDismiss:
            m.HintDismissed();
            break;
        // Posted rather than sent, so the window closes only after this command has finished and
        // the FocusTerminal call below has run on a living window.
        case kExit:
            ::PostMessageW(window_, WM_CLOSE, 0, 0);
            break;
        case kVt100:
            m.SetEmulation(actions_.Vt100 ? TEmulation::Tty : TEmulation::Vt100);
            break;
        case kLocalEcho:
            m.SetLocalEcho(!actions_.LocalEcho);
            break;
        case kPaintNow:
            m.SetPaintNow(!actions_.PaintNow);
            break;
        case kTimestamps:
            m.SetTimestamps(!actions_.Timestamps);
            break;
        case kPacketView:
            m.SetPacketView(!actions_.PacketView);
            break;
        case kCopyRowsHex:
            m.CopyPacketRows(TPacketCopy::Hex);
            break;
        case kCopyRowsText:
            m.CopyPacketRows(TPacketCopy::Text);
            break;
        case kCopyRowsCArray:
            m.CopyPacketRows(TPacketCopy::CArray);
            break;
        case kHexView:
            m.SetHexView(!actions_.HexView);
            break;
        case kMarkDirections:
            m.SetMarkDirections(!actions_.MarkDirections);
            break;
        case kClearScreen:
            m.ClearScreen();
            break;
        case kClearScrollback:
            m.ClearScrollback();
            break;
        case kCopy:
            input_->Copy();
            break;
        case kPaste:
            input_->Paste();
            break;
        case kAbout:
            ToolButton1Click(this);
            break;
        case kSettings:
            ShowSettingsDialog();
            break;
        case kFailureDetails:
            m.FailureDetailsClicked();
            break;
        case kSaveProfile:
            // AskText may give no name at all or an empty one, and neither saves a profile. The
            // active profile's name is passed along with the question.
            if (const auto name =
                    AskText("Save as profile",
                            "The profile's name (its port and settings are kept):", activeProfile_);
                name && !name->empty())
                m.SaveProfile(*name);
            break;
        default:
            // Bounded by the names now listed, not by kProfileEnd, so the index below is always
            // inside profileNames_.
            if (id >= kProfile && id < kProfile + profileNames_.size()) {
                // A copy, not a reference: ShowProfiles replaces profileNames_, and a reference
                // into it would dangle if choosing a profile led there.
                const std::string name = profileNames_[id - kProfile];
                m.ProfileChosen(name);
                break;
            }
            if (id >= kCaptureOption && id < kCaptureOptionEnd) {
                const auto option = static_cast<TCaptureMenuId>(id - kCaptureOption);
                std::string folder;
                // Only this option needs something more from the user; the others pass an empty
                // folder on. Cancelling the folder dialog leaves the options as they were.
                if (option == TCaptureMenuId::Folder) {
                    folder = AskFolder(L"Folder for automatic capture names");
                    if (folder.empty()) break;
                }
                // Works out the new options from the current ones and the item chosen. The submenu
                // is not touched here; its marks change when ShowActions brings the new options.
                m.SetCaptureOptions(ChooseCaptureMenuItem(m.CaptureOptions(), option, folder));
                break;
            }
            // Not a command of this menu: the caller is told so, and the focus does not move.
            return false;
    }
    FocusTerminal();
    return true;
}

}  // namespace velmora
