/*
 * Builds an extended dialog template in memory from the model's field list and runs it through the
 * system's dialog manager. The constructor lays the template out once; RunModal and Create pass it
 * on with the object's pointer, which the dialog procedure stores at WM_INITDIALOG before it fills
 * the controls. Values go from opened_ into the controls, and on OK from the controls into a fresh
 * model that replaces chosen_ if it reports no error. Layout, filling and reading walk the same
 * field list and meet through ControlId, so the numbering must agree in all three.
 */
#include "win32/SettingsDialog.h"

#include <algorithm>

#include "win32/WideText.h"

// After every project header (see Win32Api.h).
#include "platform/win32/Win32Api.h"
// clang-format off: after windows.h, which it needs.
#include <commctrl.h>
// clang-format on

namespace velmora {

namespace {

// The dialog's geometry, in dialog units (a quarter of the font's average character
// width across, an eighth of its height down): the system scales them with the font.
constexpr int kMargin = 7;
// A column holds 8 units of indent, the label's 88 and the control's 100: 196 in all, which leaves
// 10 before the frame's right edge.
constexpr int kColumnWidth = 206;
constexpr int kLabelWidth = 88;
constexpr int kControlWidth = 100;
constexpr int kRowHeight = 15;
constexpr int kControlHeight = 12;
constexpr int kGroupTop = 12;     // below the group's title
constexpr int kGroupBottom = 6;   // under its last row
constexpr int kGroupGap = 4;      // between two groups of a column
constexpr int kListHeight = 140;  // a drop-down list's height when open
// Narrower than kControlWidth so that the unit's text fits beside the number: 100 - 60 - 2 leaves
// it 38 units.
constexpr int kNumberWidth = 60;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kErrorHeight = 18;  // two lines of the dialog font

// The system's predefined control classes, by their atoms.
constexpr ::WORD kButton = 0x0080;
constexpr ::WORD kEdit = 0x0081;
constexpr ::WORD kStatic = 0x0082;
constexpr ::WORD kComboBox = 0x0085;

const ::COLORREF kErrorColour = RGB(0xb0, 0x00, 0x20);

// DLGTEMPLATEEX and its DLGITEMTEMPLATEEX entries, written word by word: the headers
// declare neither, their layout is the documented one.
class TTemplateWriter {
  public:
    // Keeps a reference only, so the vector must outlive the writer.
    explicit TTemplateWriter(std::vector<::WORD>& out) : out_(out) {}

    // Must come before the first Item, because the system reads the entries straight after the
    // font name. The item count has to be final: nothing goes back to patch it.
    void Header(const std::string& title, int items, int width, int height) {
        Word(1);       // dlgVer
        Word(0xFFFF);  // signature: the extended template
        Dword(0);      // helpID
        Dword(0);      // exStyle
        // DS_SHELLFONT announces the font fields, so the size, weight and face name below must be
        // written. There is no WS_VISIBLE: the system shows a modal dialog itself, but one from
        // Create stays hidden until its caller shows it.
        Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT | DS_CENTER);
        Word(static_cast<::WORD>(items));
        // x and y stay zero, since DS_CENTER places the window.
        Word(0);
        Word(0);
        Word(static_cast<::WORD>(width));
        Word(static_cast<::WORD>(height));
        Word(0);  // no menu
        Word(0);  // the dialog class
        Text(Widen(title));
        Word(8);    // point size
        Word(400);  // weight
        Word(0);    // italic and charset bytes
        Text(L"MS Shell Dlg");
    }

    // The class is className when that is given, otherwise atom. The order of the calls becomes
    // the tab order, and it also decides which control a label's access key reaches.
    void Item(::WORD atom, const wchar_t* className, const std::wstring& text, ::DWORD style, int x,
              int y, int width, int height, int id) {
        // The vector counts 16-bit words, so an odd size would start the entry two bytes off.
        // After 33 words one zero word is added and the entry begins at byte 68.
        if (out_.size() % 2) Word(0);  // each item starts on a DWORD
        Dword(0);                      // helpID
        Dword(0);                      // exStyle
        Dword(WS_CHILD | WS_VISIBLE | style);
        Word(static_cast<::WORD>(x));
        Word(static_cast<::WORD>(y));
        Word(static_cast<::WORD>(width));
        Word(static_cast<::WORD>(height));
        Dword(static_cast<::DWORD>(id));
        if (className) {
            Text(className);
        } else {
            // 0xFFFF tells the system that an atom follows instead of a class name.
            Word(0xFFFF);
            Word(atom);
        }
        Text(text);
        Word(0);  // no creation data
        ++count_;
    }

    int Count() const { return count_; }

  private:
    void Word(::WORD w) { out_.push_back(w); }
    // Low word first, as a DWORD lies in memory: 0x00010002 goes out as 0x0002, 0x0001.
    void Dword(::DWORD d) {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    // An empty string still writes its terminating zero, which the template needs to find the next
    // field.
    void Text(const std::wstring& s) {
        for (wchar_t c : s) Word(static_cast<::WORD>(c));
        Word(0);
    }

    std::vector<::WORD>& out_;
    int count_ = 0;
};

// Sizes the group's frame, so it must select fields by the same test as the row loop in LayOut.
int FieldCount(TSettingsGroup group) {
    return static_cast<int>(
        std::count_if(SettingsFields().begin(), SettingsFields().end(),
                      [&](const TSettingsField& f) { return f.Group == group; }));
}

// Lays the dialog out column by column, group by group; writes the items when a
// writer is given, and returns the dialog's height either way.
int LayOut(TTemplateWriter* w) {
    int bottom = 0;
    for (int column = 0; column < 2; ++column) {
        // The first column starts at 7, the second at 7 + 213 = 220.
        const int left = kMargin + column * (kColumnWidth + kMargin);
        int y = kMargin;
        for (const TSettingsGroupInfo& g : SettingsGroups()) {
            if (g.Column != column) continue;
            // A group of three fields is 12 + 3 * 15 + 6 = 63 units high, and the next one starts
            // 67 below its top.
            const int height = kGroupTop + FieldCount(g.Group) * kRowHeight + kGroupBottom;
            if (w)
                w->Item(kButton, nullptr, Widen(g.Title), BS_GROUPBOX, left, y, kColumnWidth,
                        height, -1);
            int row = y + kGroupTop;
            for (const TSettingsField& f : SettingsFields()) {
                if (f.Group != g.Group) continue;
                const int id = TSettingsDialog::ControlId(f.Id);
                const int x = left + 8;
                const int cx = left + 8 + kLabelWidth;
                if (w && f.Kind == TSettingKind::Check) {
                    // A check box carries its own label, so it spans the column and uses only the
                    // first of the field's four ids.
                    w->Item(kButton, nullptr, Widen(f.Label), BS_AUTOCHECKBOX | WS_TABSTOP, x, row,
                            kColumnWidth - 16, kControlHeight, id);
                } else if (w) {
                    // The label first: its access key moves the focus to the next control.
                    w->Item(kStatic, nullptr, Widen(f.Label), SS_LEFT, x, row + 2, kLabelWidth - 4,
                            kControlHeight - 2, id + 1);
                    if (f.Kind == TSettingKind::Number) {
                        // The edit must be the item directly before the up-down control:
                        // UDS_AUTOBUDDY takes the previous window as its partner.
                        w->Item(kEdit, nullptr, L"", ES_NUMBER | ES_RIGHT | WS_BORDER | WS_TABSTOP,
                                cx, row, kNumberWidth, kControlHeight, id);
                        // Zero position and size are enough, as the control places itself inside
                        // its partner's right edge. UDS_NOTHOUSANDS keeps separators out of the
                        // text that Read later passes to the model.
                        w->Item(0, UPDOWN_CLASSW, L"",
                                UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS |
                                    UDS_NOTHOUSANDS,
                                0, 0, 0, 0, id + 2);
                        w->Item(kStatic, nullptr, Widen(f.Unit), SS_LEFT, cx + kNumberWidth + 2,
                                row + 2, kControlWidth - kNumberWidth - 2, kControlHeight - 2,
                                id + 3);
                    } else {
                        // A rate may be typed as well as picked; the other choices come from the
                        // list only.
                        const ::DWORD kind =
                            f.Kind == TSettingKind::Rate ? CBS_DROPDOWN : CBS_DROPDOWNLIST;
                        // For a combo box the height given is that of the opened list; the closed
                        // part takes its height from the font.
                        w->Item(kComboBox, nullptr, L"", kind | WS_VSCROLL | WS_TABSTOP, cx, row,
                                kControlWidth, kListHeight, id);
                    }
                }
                row += kRowHeight;
            }
            y += height + kGroupGap;
        }
        // y already includes the gap after the column's last group, so the taller column also sets
        // the space above the error line.
        bottom = std::max(bottom, y);
    }
    // With the taller column ending at 150, the error line is at 150, the buttons at 170 and the
    // returned height is 170 + 14 + 7 = 191.
    const int errorTop = bottom;
    const int buttonsTop = errorTop + kErrorHeight + 2;
    if (w) {
        const int width = 2 * kColumnWidth + 3 * kMargin;
        w->Item(kStatic, nullptr, L"", SS_LEFT, kMargin, errorTop, width - 2 * kMargin,
                kErrorHeight, TSettingsDialog::kErrorId);
        w->Item(kButton, nullptr, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP,
                width - kMargin - 2 * kButtonWidth - 4, buttonsTop, kButtonWidth, kButtonHeight,
                IDOK);
        w->Item(kButton, nullptr, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP,
                width - kMargin - kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight, IDCANCEL);
    }
    return buttonsTop + kButtonHeight + kMargin;
}

// The extra character is room for the terminating zero. The reported length can exceed the real
// one, so the string is cut to what was actually copied.
std::wstring WindowText(::HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

TSettingsDialog::TSettingsDialog(int comNumber, const TPortSettings& port,
                                 const TWindowSettings& window)
    : comNumber_(comNumber), opened_(port, window), chosen_(port, window) {
    // The item count is in the header: count first, then write it all.
    std::vector<::WORD> scratch;
    // This pass goes to a throwaway buffer; only the number of items and the height are kept from
    // it.
    TTemplateWriter counter(scratch);
    counter.Header(std::string(), 0, 0, 0);
    const int height = LayOut(&counter);
    TTemplateWriter writer(template_);
    writer.Header(SettingsDialogTitle(comNumber_), counter.Count(), 2 * kColumnWidth + 3 * kMargin,
                  height);
    LayOut(&writer);
}

TSettingsDialog::~TSettingsDialog() {
    // A modal dialog is already destroyed when RunModal returns; one from Create is merely hidden
    // by its buttons and lives until here.
    if (dialog_ != nullptr && !modal_) ::DestroyWindow(dialog_);
}

bool TSettingsDialog::RunModal(::HWND owner) {
    // The up-down class must be registered first, or the dialog that contains one can't be
    // created.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_UPDOWN_CLASS};
    ::InitCommonControlsEx(&controls);
    modal_ = true;
    accepted_ = false;
    const ::INT_PTR result = ::DialogBoxIndirectParamW(
        ::GetModuleHandleW(nullptr), reinterpret_cast<const ::DLGTEMPLATE*>(template_.data()),
        owner, Procedure, reinterpret_cast<::LPARAM>(this));
    // The window is gone by now, so Control and ErrorText must not use its old handle.
    dialog_ = nullptr;
    // A dialog that failed to open returns 0 or -1 and so counts as not accepted.
    return result == IDOK && accepted_;
}

::HWND TSettingsDialog::Create(::HWND owner) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_UPDOWN_CLASS};
    ::InitCommonControlsEx(&controls);
    modal_ = false;
    accepted_ = false;
    // Procedure has already set dialog_ during this call; the assignment matters on failure, when
    // it leaves null.
    dialog_ = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                           reinterpret_cast<const ::DLGTEMPLATE*>(template_.data()),
                                           owner, Procedure, reinterpret_cast<::LPARAM>(this));
    return dialog_;
}

::HWND TSettingsDialog::Control(TSettingId id) const {
    return ::GetDlgItem(dialog_, ControlId(id));
}

std::string TSettingsDialog::ErrorText() const {
    return Narrow(WindowText(::GetDlgItem(dialog_, kErrorId)));
}

::INT_PTR CALLBACK TSettingsDialog::Procedure(::HWND dialog, ::UINT msg, ::WPARAM w, ::LPARAM l) {
    if (msg == WM_INITDIALOG) {
        ::SetWindowLongPtrW(dialog, DWLP_USER, l);
        auto* self = reinterpret_cast<TSettingsDialog*>(l);
        // Fill finds its controls through dialog_, and the creating call hasn't returned yet, so
        // the handle is stored here first.
        self->dialog_ = dialog;
        self->Fill();
        return TRUE;
    }
    auto* self = reinterpret_cast<TSettingsDialog*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, while no object is stored yet.
    if (self == nullptr) return FALSE;
    switch (msg) {
        case WM_COMMAND:
            if (LOWORD(w) == IDOK) {
                self->Ok();
                return TRUE;
            }
            // Esc and the title bar's close button arrive as IDCANCEL too. chosen_ is left as it
            // was.
            if (LOWORD(w) == IDCANCEL) {
                if (self->modal_)
                    ::EndDialog(dialog, IDCANCEL);
                else
                    ::ShowWindow(dialog, SW_HIDE);
                return TRUE;
            }
            return FALSE;
        case WM_CTLCOLORSTATIC:
            // The error line in red; every other text as the system draws it.
            if (reinterpret_cast<::HWND>(l) == ::GetDlgItem(dialog, kErrorId)) {
                auto* dc = reinterpret_cast<::HDC>(w);
                ::SetTextColor(dc, kErrorColour);
                ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
                // For this message the brush is returned directly as the procedure's result. It
                // belongs to the system and must not be deleted.
                return reinterpret_cast<::INT_PTR>(::GetSysColorBrush(COLOR_BTNFACE));
            }
            return FALSE;
        default:
            return FALSE;
    }
}

void TSettingsDialog::Fill() {
    for (const TSettingsField& f : SettingsFields()) {
        ::HWND control = Control(f.Id);
        switch (f.Kind) {
            case TSettingKind::Choice:
            case TSettingKind::Rate:
                // The strings are added in the model's order and the list isn't sorted, so a list
                // index is also the model's choice index.
                for (const std::string& choice : f.Choices)
                    ::SendMessageW(control, CB_ADDSTRING, 0,
                                   reinterpret_cast<::LPARAM>(Widen(choice).c_str()));
                if (f.Kind == TSettingKind::Rate)
                    ::SetWindowTextW(control, Widen(opened_.Text(f.Id)).c_str());
                else
                    ::SendMessageW(control, CB_SETCURSEL,
                                   static_cast<::WPARAM>(opened_.Choice(f.Id)), 0);
                break;
            case TSettingKind::Check:
                ::SendMessageW(control, BM_SETCHECK,
                               opened_.Checked(f.Id) ? BST_CHECKED : BST_UNCHECKED, 0);
                break;
            // The range limits the arrows, not what is typed; typed digits reach the model as they
            // stand.
            case TSettingKind::Number: {
                ::HWND spin = ::GetDlgItem(dialog_, ControlId(f.Id) + 2);
                ::SendMessageW(spin, UDM_SETRANGE32, static_cast<::WPARAM>(f.Min),
                               static_cast<::LPARAM>(f.Max));
                ::SetWindowTextW(control, Widen(opened_.Text(f.Id)).c_str());
                break;
            }
        }
    }
}

TSettingsDialogModel TSettingsDialog::Read() const {
    // Starts from the opened settings, so whatever no control supplies keeps its value.
    TSettingsDialogModel m = opened_;
    for (const TSettingsField& f : SettingsFields()) {
        ::HWND control = Control(f.Id);
        switch (f.Kind) {
            case TSettingKind::Choice: {
                const auto index = ::SendMessageW(control, CB_GETCURSEL, 0, 0);
                // CB_GETCURSEL gives -1 when nothing is selected; the opened choice then stays.
                if (index >= 0) m.SetChoice(f.Id, static_cast<int>(index));
                break;
            }
            case TSettingKind::Check:
                m.SetChecked(f.Id, ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
                break;
            case TSettingKind::Rate:
            case TSettingKind::Number:
                m.SetText(f.Id, Narrow(WindowText(control)));
                break;
        }
    }
    return m;
}

void TSettingsDialog::Ok() {
    const TSettingsDialogModel m = Read();
    // On a refusal the dialog stays open with chosen_ and accepted_ untouched. The focus moves by
    // WM_NEXTDLGCTL rather than SetFocus so that the dialog manager keeps the default button
    // right.
    if (const auto error = m.Error()) {
        ::SetDlgItemTextW(dialog_, kErrorId, Widen(error->Text).c_str());
        ::SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<::WPARAM>(Control(error->Field)),
                       TRUE);
        return;
    }
    // Stored before the dialog closes, because RunModal checks accepted_ as soon as its loop ends.
    chosen_ = m;
    accepted_ = true;
    if (modal_)
        ::EndDialog(dialog_, IDOK);
    else
        ::ShowWindow(dialog_, SW_HIDE);
}

}  // namespace velmora
