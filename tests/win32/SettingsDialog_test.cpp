// The Win32 settings dialog on the real dialog manager (under Wine): made from the
// shared description it shows every field with the settings it was opened on, and
// OK refuses a bad number with the shared words, then takes what was chosen.
#include "win32/SettingsDialog.h"

#include <gtest/gtest.h>

#include <string>

#include "win32/WideText.h"

// After every project header (see Win32Api.h).
#include "platform/win32/Win32Api.h"

namespace velmora {
namespace {

std::string Text(::HWND control) {
    wchar_t text[128] = {};
    ::GetWindowTextW(control, text, 128);
    return Narrow(text);
}

void Press(::HWND dialog, int id) {
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

TEST(Win32SettingsDialog, ShowsTheSettingsAndTakesWhatIsChosenOnceItIsValid) {
    TPortSettings port;
    port.Baud = 115200;
    port.Parity = pEven;
    port.HomeEnd = THomeEndKeys::Tilde;
    port.PasteLineDelay = 40;
    TWindowSettings window;
    window.ScrollbackRows = 2500;
    TSettingsDialog dialog(7, port, window);
    ::HWND d = dialog.Create(nullptr);
    ASSERT_NE(d, nullptr) << ::GetLastError();
    EXPECT_EQ(Text(d), "Settings of COM7");
    // Every field has its control, filled from the settings.
    for (const TSettingsField& f : SettingsFields())
        EXPECT_NE(dialog.Control(f.Id), nullptr) << f.Name;
    EXPECT_EQ(Text(dialog.Control(TSettingId::Baud)), "115200");
    EXPECT_EQ(::SendMessageW(dialog.Control(TSettingId::Parity), CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(::SendMessageW(dialog.Control(TSettingId::HomeEnd), CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(::SendMessageW(dialog.Control(TSettingId::DtrOnOpen), BM_GETCHECK, 0, 0),
              BST_CHECKED);
    EXPECT_EQ(Text(dialog.Control(TSettingId::PasteLineDelay)), "40");
    EXPECT_EQ(Text(dialog.Control(TSettingId::Scrollback)), "2500");
    EXPECT_EQ(::SendMessageW(dialog.Control(TSettingId::Baud), CB_GETCOUNT, 0, 0),
              static_cast<::LRESULT>(StandardBaudRates().size()));

    // A bad rate: the dialog stays, says why, and the field has the focus.
    ::SetWindowTextW(dialog.Control(TSettingId::Baud), L"lots");
    Press(d, IDOK);
    EXPECT_FALSE(dialog.Accepted());
    EXPECT_EQ(dialog.ErrorText(), "The baud rate must be a number from 50 to 4,000,000.");

    ::SetWindowTextW(dialog.Control(TSettingId::Baud), L"57600");
    ::SendMessageW(dialog.Control(TSettingId::Palette), CB_SETCURSEL, 1, 0);
    ::SendMessageW(dialog.Control(TSettingId::AltSendsEscape), BM_SETCHECK, BST_UNCHECKED, 0);
    ::SetWindowTextW(dialog.Control(TSettingId::PasteCharDelay), L"5");
    ::SendMessageW(dialog.Control(TSettingId::FixedSize), BM_SETCHECK, BST_CHECKED, 0);
    Press(d, IDOK);
    ASSERT_TRUE(dialog.Accepted()) << dialog.ErrorText();
    const TPortSettings chosen = dialog.PortSettings();
    EXPECT_EQ(chosen.Baud, 57600);
    EXPECT_EQ(chosen.Parity, pEven);
    EXPECT_EQ(chosen.Palette, TPaletteChoice::Classic);
    EXPECT_FALSE(chosen.AltSendsEscape);
    EXPECT_EQ(chosen.HomeEnd, THomeEndKeys::Tilde);
    EXPECT_EQ(chosen.PasteCharDelay, 5);
    EXPECT_EQ(chosen.PasteLineDelay, 40);
    EXPECT_FALSE(dialog.WindowSettings().FitTerminalToWindow);
    EXPECT_EQ(dialog.WindowSettings().ScrollbackRows, 2500);
}

}  // namespace
}  // namespace velmora
