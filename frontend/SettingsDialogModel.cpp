/*
 * Holds the settings dialog's contents apart from any view: a table describes the fields, and the
 * model keeps a text or a choice index for each. The constructor spreads the port and window
 * settings over the fields, the view changes them through the setters, and PortSettings and
 * WindowSettings gather them again. Error tells whether the typed numbers can be accepted; it
 * should be asked before gathering, because a number that cannot be read is replaced there by the
 * value the dialog opened with.
 */
#include "frontend/SettingsDialogModel.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace velmora {

namespace {

using K = TSettingKind;
using G = TSettingsGroup;
using I = TSettingId;

// These are suggestions: a Rate field is checked as a number within its limits, so a rate missing
// from the list is accepted too.
std::vector<std::string> RateChoices() {
    std::vector<std::string> rates;
    for (std::int32_t rate : StandardBaudRates()) rates.push_back(std::to_string(rate));
    return rates;
}

// "1000000" -> "1,000,000": the limits as the error texts write them.
std::string Grouped(int value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: "1000000" gets one before
        // index 1 (6 left) and index 4 (3 left). The test for '-' keeps "-100" from becoming
        // "-,100".
        if (i > 0 && digits[i - 1] != '-' && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// The character is taken as unsigned char because isspace is undefined for negative values, which
// a plain char can hold for non-ASCII text.
std::string Trimmed(const std::string& text) {
    const auto first =
        std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
    const auto last = std::find_if_not(text.rbegin(), text.rend(),
                                       [](unsigned char c) { return std::isspace(c); });
    // In a text of nothing but spaces, first is the end and last.base() the beginning, so the
    // comparison fails and the result is empty instead of a reversed range.
    return first < last.base() ? std::string(first, last.base()) : std::string();
}

}  // namespace

// Access keys are unique across the whole dialog, so Alt with a letter always lands on
// one field whichever group it is in.
const std::vector<TSettingsField>& SettingsFields() {
    // Built once and kept for the program's life, so references to its fields stay valid. The
    // order of a field's choices is part of its meaning: the model casts the index to the
    // setting's enumeration and back, so choices must be added or moved together with the
    // enumerators. The order of the fields decides which mistake Error reports first.
    static const std::vector<TSettingsField> fields = {
        {I::Baud, "Baud", G::Line, K::Rate, "&Baud rate:", RateChoices(), kMinBaud, kMaxBaud, "",
         "The baud rate"},
        {I::DataBits, "DataBits", G::Line, K::Choice, "&Data bits:", {"5", "6", "7", "8"}},
        {I::Parity,
         "Parity",
         G::Line,
         K::Choice,
         "&Parity:",
         {"None", "Odd", "Even", "Mark", "Space"}},
        {I::StopBits, "StopBits", G::Line, K::Choice, "&Stop bits:", {"1", "1.5", "2"}},
        {I::Flow, "Flow", G::Line, K::Choice, "&Flow control:", {"None", "RTS/CTS", "XON/XOFF"}},
        {I::DtrOnOpen, "DtrOnOpen", G::Line, K::Check, "DT&R on at open"},
        {I::RtsOnOpen, "RtsOnOpen", G::Line, K::Check, "R&TS on at open"},
        {I::Palette,
         "Palette",
         G::KeysColours,
         K::Choice,
         "Colo&urs:",
         {"Readable on black", "Classic"},
         0,
         0,
         "",
         "",
         "The 16 colours a program names: readable dark colours on the black background, or "
         "the classic ones"},
        {I::BoldBrightens, "BoldBrightens", G::KeysColours, K::Check,
         "Bold text in a bri&ghter colour"},
        {I::AltSendsEscape,
         "AltSendsEscape",
         G::KeysColours,
         K::Check,
         "Alt+ke&y sends ESC and the key",
         {},
         0,
         0,
         "",
         "",
         "Off for keyboards whose AltGr arrives as Alt"},
        {I::HomeEnd,
         "HomeEnd",
         G::KeysColours,
         K::Choice,
         "&Home and End send:",
         {"ESC [ H and ESC [ F", "ESC [ 1 ~ and ESC [ 4 ~"}},
        {I::Emulation, "Emulation", G::Terminal, K::Choice, "&Emulation:", {"TTY", "VT100"}},
        // In the order of TAdCharEncoding: 8-bit, UTF-8, Auto.
        {I::Encoding,
         "Encoding",
         G::Terminal,
         K::Choice,
         "Te&xt encoding:",
         {"8-bit", "UTF-8", "Auto"}},
        {I::Enter, "Enter", G::Terminal, K::Choice, "E&nter sends:", {"CR", "LF", "CR LF"}},
        {I::LocalEcho, "LocalEcho", G::Terminal, K::Check, "&Local echo"},
        {I::NewLineOnLF, "NewLineOnLF", G::Terminal, K::Check, "Received LF starts a new l&ine"},
        {I::NewLineOnCR, "NewLineOnCR", G::Terminal, K::Check, "Received CR starts a new line"},
        {I::Xterm,
         "Xterm",
         G::Terminal,
         K::Check,
         "VT100 with xterm's &keys and colours",
         {},
         0,
         0,
         "",
         "",
         "Tell the board TERM=xterm-256color; off, the exact VT100 (TERM=vt100)"},
        {I::AnswerNothing, "AnswerNothing", G::Terminal, K::Check,
         "&Answer nothing (binary devices)"},
        {I::Paint,
         "Paint",
         G::Terminal,
         K::Choice,
         "Paint &what arrives:",
         {"Lazily", "At once"},
         0,
         0,
         "",
         "",
         "At once: what arrives is shown as soon as it is read, so typing into a shell echoes "
         "without delay. Lazily: at most every 100 ms, cheaper on a fast stream."},
        {I::PasteCharDelay,
         "PasteCharDelay",
         G::Paste,
         K::Number,
         "After each &character:",
         {},
         0,
         kMaxPasteDelay,
         " ms",
         "The delay after each character"},
        {I::PasteLineDelay,
         "PasteLineDelay",
         G::Paste,
         K::Number,
         "After each line:",
         {},
         0,
         kMaxPasteDelay,
         " ms",
         "The delay after each line"},
        {I::FixedSize, "FixedSize", G::Window, K::Check, "Keep the terminal at 80 \u00d7 24"},
        {I::Scrollback,
         "Scrollback",
         G::Window,
         K::Number,
         "Scr&ollback:",
         {},
         kMinScrollbackRows,
         kMaxScrollbackRows,
         " rows",
         "The scrollback"},
    };
    return fields;
}

const TSettingsField& SettingsField(TSettingId id) {
    for (const TSettingsField& f : SettingsFields())
        if (f.Id == id) return f;
    // Reached when an id was added to the enumeration without a row in the table.
    throw std::logic_error("no settings field with that id");
}

const std::vector<TSettingsGroupInfo>& SettingsGroups() {
    static const std::vector<TSettingsGroupInfo> groups = {
        {G::Line, "Line", 0},
        {G::KeysColours, "Keys and colours", 0},
        {G::Terminal, "Terminal", 1},
        {G::Paste, "Paste delays", 1},
        {G::Window, "Window (all ports)", 1},
    };
    return groups;
}

bool SettingPerPort(TSettingId id) {
    // Follows from the field's group, so a field moved into or out of the window group changes its
    // scope without an edit here.
    return SettingsField(id).Group != G::Window;
}

std::string SettingsDialogTitle(int comNumber) {
    return "Settings of COM" + std::to_string(comNumber);
}

// Gives the label as it reads on screen, without access key marks: "Colo&urs:" becomes "Colours:",
// and a doubled "&&" becomes one "&".
std::string LabelText(const char* label) {
    std::string text;
    for (const char* p = label; *p; ++p) {
        if (*p == '&') {
            // A lone '&' is skipped. At the end of the label p[1] is the terminating zero, so a
            // trailing '&' is dropped without reading past the text.
            if (p[1] != '&') continue;
            ++p;
        }
        text += *p;
    }
    return text;
}

// Copies of both settings are kept, since the gathering methods start from them. Choices go
// through SetChoice, so a stored value without a matching choice throws out of the constructor: 8
// data bits give index 3, but 9 would give 4, beyond the four choices. Numbers are set as text and
// not checked until Number reads them.
TSettingsDialogModel::TSettingsDialogModel(const TPortSettings& port, const TWindowSettings& window)
    : port_(port), window_(window) {
    SetText(I::Baud, std::to_string(port.Baud));
    SetChoice(I::DataBits, port.DataBits - 5);
    SetChoice(I::Parity, port.Parity);
    SetChoice(I::StopBits, static_cast<int>(port.StopBits));
    SetChoice(I::Flow, static_cast<int>(port.Flow));
    SetChecked(I::DtrOnOpen, port.DtrOnOpen);
    SetChecked(I::RtsOnOpen, port.RtsOnOpen);
    SetChoice(I::Palette, static_cast<int>(port.Palette));
    SetChecked(I::BoldBrightens, port.BoldBrightens);
    SetChecked(I::AltSendsEscape, port.AltSendsEscape);
    SetChoice(I::HomeEnd, static_cast<int>(port.HomeEnd));
    SetChoice(I::Emulation, static_cast<int>(port.Emulation));
    SetChoice(I::Encoding, static_cast<int>(port.Encoding));
    SetChoice(I::Enter, static_cast<int>(port.Enter));
    SetChecked(I::LocalEcho, port.LocalEcho);
    SetChecked(I::NewLineOnLF, port.NewLineOnLF);
    SetChecked(I::NewLineOnCR, port.NewLineOnCR);
    SetChecked(I::Xterm, port.XtermExtensions);
    SetChecked(I::AnswerNothing, port.AnswerNothing);
    SetChoice(I::Paint, static_cast<int>(port.Paint));
    SetText(I::PasteCharDelay, std::to_string(port.PasteCharDelay));
    SetText(I::PasteLineDelay, std::to_string(port.PasteLineDelay));
    // The dialog asks the opposite of what is stored: the box is ticked when the terminal does not
    // fit itself to the window. WindowSettings turns it round again.
    SetChecked(I::FixedSize, !window.FitTerminalToWindow);
    SetText(I::Scrollback, std::to_string(window.ScrollbackRows));
}

void TSettingsDialogModel::SetChoice(TSettingId id, int index) {
    const TSettingsField& f = SettingsField(id);
    // A check box has no list of choices, so its two states, 0 and 1, are counted here; the empty
    // list would refuse both.
    const int count = f.Kind == K::Check ? 2 : static_cast<int>(f.Choices.size());
    // A view only offers the choices there are; anything else is its fault.
    if (f.Kind == K::Rate || f.Kind == K::Number || index < 0 || index >= count)
        throw std::out_of_range(std::string("no choice ") + std::to_string(index) + " for " +
                                f.Name);
    choices_[Index(id)] = index;
}

// Reads a field's text as a whole number within the field's limits, or gives nothing. Spaces
// around it are allowed, so " 9600 " is 9600.
std::optional<int> TSettingsDialogModel::Number(TSettingId id) const {
    const TSettingsField& f = SettingsField(id);
    const std::string text = Trimmed(Text(id));
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is not part of the number, so p must have
    // reached the end: "9600x" is refused, not read as 9600. A number too large for an int comes
    // back as an error in ec.
    if (text.empty() || ec != std::errc() || p != end || value < f.Min || value > f.Max)
        return std::nullopt;
    return value;
}

// Reports the first bad field in table order, or nothing when all can be accepted. Choices and
// check boxes are skipped because SetChoice has already refused an index outside their range.
std::optional<TSettingsError> TSettingsDialogModel::Error() const {
    for (const TSettingsField& f : SettingsFields()) {
        if (f.Kind != K::Rate && f.Kind != K::Number) continue;
        if (Number(f.Id)) continue;
        // The table writes units with a leading space, as in " ms". It is trimmed here and added
        // back below, so that a field without a unit, such as the baud rate, gets no stray space
        // before the full stop.
        const std::string unit = Trimmed(f.Unit);
        return TSettingsError{f.Id, std::string(f.Subject) + " must be a number from " +
                                        Grouped(f.Min) + " to " + Grouped(f.Max) +
                                        (unit.empty() ? "" : " " + unit) + "."};
    }
    return std::nullopt;
}

// Starts from the settings the dialog was opened with, so members that have no field keep their
// values. This must mirror the constructor: a field filled there but not gathered here would lose
// the user's change.
TPortSettings TSettingsDialogModel::PortSettings() const {
    TPortSettings s = port_;
    // The old rate stands in when the text is not acceptable, so the result never carries a baud
    // rate typed outside the limits.
    s.Baud = Number(I::Baud).value_or(port_.Baud);
    // Undoes the constructor's shift: index 0 is 5 data bits and index 3 is 8.
    s.DataBits = Choice(I::DataBits) + 5;
    s.Parity = static_cast<TParity>(Choice(I::Parity));
    s.StopBits = static_cast<TStopBits>(Choice(I::StopBits));
    s.Flow = static_cast<TFlowControl>(Choice(I::Flow));
    s.DtrOnOpen = Checked(I::DtrOnOpen);
    s.RtsOnOpen = Checked(I::RtsOnOpen);
    s.Palette = static_cast<TPaletteChoice>(Choice(I::Palette));
    s.BoldBrightens = Checked(I::BoldBrightens);
    s.AltSendsEscape = Checked(I::AltSendsEscape);
    s.HomeEnd = static_cast<THomeEndKeys>(Choice(I::HomeEnd));
    s.Emulation = static_cast<TEmulation>(Choice(I::Emulation));
    s.Encoding = static_cast<TAdCharEncoding>(Choice(I::Encoding));
    s.Enter = static_cast<TEnterSends>(Choice(I::Enter));
    s.LocalEcho = Checked(I::LocalEcho);
    s.NewLineOnLF = Checked(I::NewLineOnLF);
    s.NewLineOnCR = Checked(I::NewLineOnCR);
    s.XtermExtensions = Checked(I::Xterm);
    s.AnswerNothing = Checked(I::AnswerNothing);
    s.Paint = static_cast<TPaint>(Choice(I::Paint));
    s.PasteCharDelay = Number(I::PasteCharDelay).value_or(port_.PasteCharDelay);
    s.PasteLineDelay = Number(I::PasteLineDelay).value_or(port_.PasteLineDelay);
    return s;
}

// Gathers the settings shared by all ports in the same way: members without a field are carried
// over, and an unreadable scrollback keeps its old value.
TWindowSettings TSettingsDialogModel::WindowSettings() const {
    TWindowSettings s = window_;
    s.FitTerminalToWindow = !Checked(I::FixedSize);
    s.ScrollbackRows = Number(I::Scrollback).value_or(window_.ScrollbackRows);
    return s;
}

}  // namespace velmora
