// The settings dialog, whichever toolkit draws it: its fields in order, grouped, with
// their labels (an '&' before the access key's letter), their choices and limits,
// which belong to the port (remembered per COM number) and which to the window, and
// what is refused with which words. The Qt dialog (app/LineSettingsDialog) and the
// Win32 one (win32/SettingsDialog) build their controls from SettingsFields() and
// keep what the user chose in a TSettingsDialogModel: reading the controls into it,
// asking it for the first error, and taking the settings from it are all a view does.
//
// Values are kept as the controls hold them: a list's chosen index, a box's check,
// and the typed text of the baud rate and the numbers (so a view can hand over what
// the user typed, and the model alone decides what it means).
//
// GUI thread only.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "frontend/WindowSettings.h"

namespace velmora {

enum class TSettingsGroup : std::uint8_t { Line, KeysColours, Terminal, Paste, Window };

enum class TSettingKind : std::uint8_t {
    Choice,  // one of Choices
    Rate,    // a number typed or picked from Choices (the baud rate)
    Check,   // on or off
    Number,  // a whole number from Min to Max
};

enum class TSettingId : std::uint8_t {
    Baud,
    DataBits,
    Parity,
    StopBits,
    Flow,
    DtrOnOpen,
    RtsOnOpen,
    Palette,
    BoldBrightens,
    AltSendsEscape,
    HomeEnd,
    Emulation,
    Encoding,
    Enter,
    LocalEcho,
    NewLineOnLF,
    NewLineOnCR,
    Xterm,
    AnswerNothing,
    Paint,
    PasteCharDelay,
    PasteLineDelay,
    FixedSize,
    Scrollback,
};
inline constexpr std::size_t kSettingCount = static_cast<std::size_t>(TSettingId::Scrollback) + 1;

struct TSettingsField {
    TSettingId Id;
    const char* Name;  // the control's name, for tests and tools ("Baud")
    TSettingsGroup Group;
    TSettingKind Kind;
    // A list's or a number's label ("&Baud rate:"), or a check box's own text.
    const char* Label;
    std::vector<std::string> Choices = {};  // Choice and Rate
    int Min = 0;                            // Number
    int Max = 0;
    const char* Unit = "";  // shown after a number (" ms")
    // How an error names the field ("The delay after each character").
    const char* Subject = "";
    const char* ToolTip = "";
};

struct TSettingsGroupInfo {
    TSettingsGroup Group;
    const char* Title;
    int Column;  // 0 or 1: the dialog shows the groups in two columns
};

// Every field, in the order the dialog shows them (groups in the order of
// SettingsGroups(), fields of a group in this order).
const std::vector<TSettingsField>& SettingsFields();
const TSettingsField& SettingsField(TSettingId id);
const std::vector<TSettingsGroupInfo>& SettingsGroups();
// Whether a field is remembered per COM number (false: the window's, for all ports).
bool SettingPerPort(TSettingId id);
// "Settings of COM5".
std::string SettingsDialogTitle(int comNumber);
// A label without its access-key mark ("&Baud rate:" -> "Baud rate:"; "&&" -> "&").
std::string LabelText(const char* label);

struct TSettingsError {
    TSettingId Field;
    std::string Text;
};

class TSettingsDialogModel {
  public:
    TSettingsDialogModel(const TPortSettings& port, const TWindowSettings& window);

    // Choice: the index in Choices; Check: 1 or 0.
    int Choice(TSettingId id) const { return choices_[Index(id)]; }
    bool Checked(TSettingId id) const { return choices_[Index(id)] != 0; }
    void SetChoice(TSettingId id, int index);
    void SetChecked(TSettingId id, bool on) { SetChoice(id, on ? 1 : 0); }
    // Rate and Number: the text as typed.
    const std::string& Text(TSettingId id) const { return texts_[Index(id)]; }
    void SetText(TSettingId id, std::string text) { texts_[Index(id)] = std::move(text); }

    // The first field, in the dialog's order, that cannot be taken, with the words
    // the dialog shows; none when OK may close it.
    std::optional<TSettingsError> Error() const;

    // What the dialog's values make, over the settings it was opened with (only
    // meaningful while Error() is empty).
    TPortSettings PortSettings() const;
    TWindowSettings WindowSettings() const;

  private:
    static std::size_t Index(TSettingId id) { return static_cast<std::size_t>(id); }
    std::optional<int> Number(TSettingId id) const;

    TPortSettings port_;
    TWindowSettings window_;
    std::array<int, kSettingCount> choices_{};
    std::array<std::string, kSettingCount> texts_{};
};

}  // namespace velmora
