// The settings dialog's description and values, as both programs' dialogs use them:
// what a dialog opened on some settings gives back, what it refuses and in which
// words, and the fields' access keys and scopes.
#include "frontend/SettingsDialogModel.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

namespace velmora::test {
namespace {

TPortSettings EveryFieldChanged() {
    TPortSettings s;
    s.Baud = 230400;
    s.DataBits = 7;
    s.Parity = pMark;
    s.StopBits = TStopBits::Two;
    s.Flow = TFlowControl::XonXoff;
    s.DtrOnOpen = false;
    s.RtsOnOpen = false;
    s.Emulation = TEmulation::Vt100;
    s.LocalEcho = true;
    s.Enter = TEnterSends::CrLf;
    s.NewLineOnLF = true;
    s.NewLineOnCR = true;
    s.XtermExtensions = false;
    s.AnswerNothing = true;
    s.Paint = TPaint::Now;
    s.Encoding = TAdCharEncoding::ceUtf8;
    s.Palette = TPaletteChoice::Classic;
    s.BoldBrightens = false;
    s.AltSendsEscape = false;
    s.HomeEnd = THomeEndKeys::Tilde;
    s.PasteCharDelay = 3;
    s.PasteLineDelay = 250;
    return s;
}

// Opened and closed untouched, a dialog gives back exactly what it was opened with:
// every field reads its setting and writes it back to the same place.
TEST(SettingsDialogModel, UntouchedItGivesBackWhatItWasOpenedWith) {
    TWindowSettings fixed;
    fixed.FitTerminalToWindow = false;
    fixed.ScrollbackRows = 123456;
    fixed.Timestamps = true;  // not in the dialog: kept as it was
    for (const auto& [port, window] :
         {std::pair{TPortSettings{}, TWindowSettings{}}, std::pair{EveryFieldChanged(), fixed}}) {
        const TSettingsDialogModel m(port, window);
        EXPECT_FALSE(m.Error());
        EXPECT_EQ(m.PortSettings(), port);
        EXPECT_EQ(m.WindowSettings(), window);
    }
    const TSettingsDialogModel m(EveryFieldChanged(), fixed);
    EXPECT_EQ(m.Text(TSettingId::Baud), "230400");
    EXPECT_EQ(m.Choice(TSettingId::DataBits), 2);
    EXPECT_EQ(SettingsField(TSettingId::DataBits).Choices[2], "7");
    EXPECT_EQ(SettingsField(TSettingId::Palette).Choices[m.Choice(TSettingId::Palette)], "Classic");
    EXPECT_TRUE(m.Checked(TSettingId::FixedSize));
}

TEST(SettingsDialogModel, WhatTheUserChoseBecomesTheSettings) {
    TSettingsDialogModel m(TPortSettings{}, TWindowSettings{});
    m.SetText(TSettingId::Baud, " 921600 ");
    m.SetChoice(TSettingId::Parity, 2);
    m.SetChoice(TSettingId::Encoding, 1);
    m.SetChoice(TSettingId::HomeEnd, 1);
    m.SetChecked(TSettingId::AltSendsEscape, false);
    m.SetText(TSettingId::PasteLineDelay, "40");
    m.SetText(TSettingId::Scrollback, "500");
    m.SetChecked(TSettingId::FixedSize, true);
    ASSERT_FALSE(m.Error());
    const TPortSettings p = m.PortSettings();
    EXPECT_EQ(p.Baud, 921600);
    EXPECT_EQ(p.Parity, pEven);
    EXPECT_EQ(p.Encoding, TAdCharEncoding::ceUtf8);
    EXPECT_EQ(p.HomeEnd, THomeEndKeys::Tilde);
    EXPECT_FALSE(p.AltSendsEscape);
    EXPECT_EQ(p.PasteLineDelay, 40);
    EXPECT_EQ(m.WindowSettings().ScrollbackRows, 500);
    EXPECT_FALSE(m.WindowSettings().FitTerminalToWindow);
    // A view that offers a choice there is not has a fault of its own.
    EXPECT_THROW(m.SetChoice(TSettingId::Parity, 5), std::out_of_range);
    EXPECT_THROW(m.SetChoice(TSettingId::Baud, 0), std::out_of_range);
}

TEST(SettingsDialogModel, TypedNumbersOutsideTheirLimitsAreRefusedInPlainWords) {
    const std::string baud = "The baud rate must be a number from 50 to 4,000,000.";
    const std::string perChar =
        "The delay after each character must be a number from 0 to "
        "10,000 ms.";
    const std::string scrollback = "The scrollback must be a number from 1 to 1,000,000 rows.";
    const struct {
        TSettingId field;
        const char* text;
        std::string error;  // empty: taken
    } cases[] = {
        {TSettingId::Baud, "lots", baud},
        {TSettingId::Baud, "", baud},
        {TSettingId::Baud, "49", baud},
        {TSettingId::Baud, "50", ""},
        {TSettingId::Baud, "4000000", ""},
        {TSettingId::Baud, "4000001", baud},
        {TSettingId::Baud, "9600.5", baud},
        {TSettingId::Baud, "99999999999", baud},  // past an int: refused, not wrapped
        {TSettingId::Baud, "1e5", baud},
        {TSettingId::PasteCharDelay, "-1", perChar},
        {TSettingId::PasteCharDelay, "10000", ""},
        {TSettingId::PasteCharDelay, "10001", perChar},
        {TSettingId::Scrollback, "0", scrollback},
        {TSettingId::Scrollback, "1000000", ""},
        {TSettingId::Scrollback, "1000001", scrollback},
    };
    for (const auto& c : cases) {
        TSettingsDialogModel m(TPortSettings{}, TWindowSettings{});
        m.SetText(c.field, c.text);
        const auto error = m.Error();
        if (c.error.empty()) {
            EXPECT_FALSE(error) << c.text << ": " << error->Text;
            continue;
        }
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->Field, c.field) << c.text;
        EXPECT_EQ(error->Text, c.error) << c.text;
    }
    // Two bad fields: the first in the dialog's order is named (and gets the focus).
    TSettingsDialogModel m(TPortSettings{}, TWindowSettings{});
    m.SetText(TSettingId::Scrollback, "none");
    m.SetText(TSettingId::Baud, "fast");
    EXPECT_EQ(m.Error()->Field, TSettingId::Baud);
}

// Alt with a letter must land on one field: no two labels share an access key. Each
// field is in a group the dialog shows, and only the window's fields are for all ports.
TEST(SettingsDialogModel, AccessKeysAreUniqueAndEveryFieldHasItsGroupAndScope) {
    std::map<char, std::string> keys;
    std::set<TSettingsGroup> shown;
    for (const TSettingsGroupInfo& g : SettingsGroups()) shown.insert(g.Group);
    std::set<TSettingId> seen;
    for (const TSettingsField& f : SettingsFields()) {
        EXPECT_TRUE(seen.insert(f.Id).second) << f.Name;
        EXPECT_TRUE(shown.count(f.Group)) << f.Name;
        const std::string label = f.Label;
        const auto at = label.find('&');
        if (at == std::string::npos) continue;
        const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(label[at + 1])));
        const auto [it, fresh] = keys.emplace(key, f.Name);
        EXPECT_TRUE(fresh) << f.Name << " and " << it->second << " share Alt+" << key;
    }
    EXPECT_EQ(seen.size(), kSettingCount);
    for (const TSettingsField& f : SettingsFields())
        EXPECT_EQ(SettingPerPort(f.Id),
                  f.Id != TSettingId::FixedSize && f.Id != TSettingId::Scrollback)
            << f.Name;
    EXPECT_EQ(LabelText("&Baud rate:"), "Baud rate:");
    EXPECT_EQ(LabelText("Tom && Jerry"), "Tom & Jerry");
    EXPECT_EQ(SettingsDialogTitle(5), "Settings of COM5");
}

}  // namespace
}  // namespace velmora::test
