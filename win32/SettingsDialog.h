// The port's settings dialog on Windows: a real dialog (a template made in memory
// from frontend/SettingsDialogModel's fields, run by the system's dialog manager) in
// the shell's dialog font, so its dialog units follow the screen's resolution. Its
// values, its checks and its error texts are the model's, as in the Linux dialog.
//
// GUI thread only.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "frontend/SettingsDialogModel.h"

// After every project header (see Win32Api.h).
#include "platform/win32/Win32Api.h"

namespace velmora {

class TSettingsDialog {
  public:
    TSettingsDialog(int comNumber, const TPortSettings& port, const TWindowSettings& window);
    ~TSettingsDialog();
    TSettingsDialog(const TSettingsDialog&) = delete;
    TSettingsDialog& operator=(const TSettingsDialog&) = delete;

    // Runs the dialog owned by owner; true when OK closed it.
    bool RunModal(::HWND owner);
    // The same dialog without a loop of its own, for tests: the caller pumps its
    // messages and presses the buttons; closed with this object.
    ::HWND Create(::HWND owner);

    ::HWND Dialog() const { return dialog_; }
    ::HWND Control(TSettingId id) const;
    // What the error line shows (empty while nothing was refused).
    std::string ErrorText() const;
    bool Accepted() const { return accepted_; }

    // What OK took (the settings it was opened with until then).
    TPortSettings PortSettings() const { return chosen_.PortSettings(); }
    TWindowSettings WindowSettings() const { return chosen_.WindowSettings(); }

    // Control ids: each field's control, its label, and the error line.
    static int ControlId(TSettingId id) { return 1000 + 4 * static_cast<int>(id); }
    static constexpr int kErrorId = 990;

  private:
    static ::INT_PTR CALLBACK Procedure(::HWND dialog, ::UINT msg, ::WPARAM w, ::LPARAM l);
    void Fill();
    TSettingsDialogModel Read() const;
    void Ok();

    std::vector<::WORD> template_;
    int comNumber_;
    TSettingsDialogModel opened_;
    TSettingsDialogModel chosen_;
    ::HWND dialog_ = nullptr;
    bool modal_ = false;
    bool accepted_ = false;
};

}  // namespace velmora
