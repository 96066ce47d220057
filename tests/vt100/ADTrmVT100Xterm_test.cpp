// The VT100 emulator's xterm extensions where a screen case cannot show them: strings cut
// by read boundaries, the scrollback under the alternate screen, the cursor the control
// shows, bracketed paste, the title event, answering nothing, the painter's colours, and
// the keys of a PC keyboard in every mode of both emulators.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vt100/VT100TestSupport.h"

namespace velmora {
namespace {

using test::RowText;
using test::VT100Rig;

struct XtermRig : VT100Rig {
    XtermRig() { emu.SetXtermExtensions(true); }
};

// The screen rows as text and the title: what a split feed must leave as a whole one does.
std::string Picture(XtermRig& rig) {
    std::string text;
    for (const std::string& row : rig.Screen()) text += row + "\n";
    return text + "title=" + rig.emu.Title() + " cursor=" + std::to_string(rig.Buf().CursorRow()) +
           "," + std::to_string(rig.Buf().CursorCol());
}

TEST(VT100Xterm, StringsCutAtAnyReadBoundaryActAsWhole) {
    const std::string streams[] = {
        "a\033]0;first\007b\033]2;second\033\\c",
        "\033]2;cut\030x\033]8;;http://h/\033\\link\033]8;;\033\\y",
        "\033P+q544e\033\\\033]52;c;Zm9v\007z\033[38:2:1:2:3mq",
    };
    for (const std::string& stream : streams) {
        XtermRig whole;
        whole.Feed(stream);
        const std::string expected = Picture(whole);
        for (std::size_t cut = 1; cut < stream.size(); ++cut) {
            XtermRig split;
            split.Feed(stream.substr(0, cut));
            split.Feed(stream.substr(cut));
            EXPECT_EQ(Picture(split), expected) << "cut after " << cut << " of " << stream;
        }
        // One byte at a time, as a slow line delivers them.
        XtermRig bytes;
        for (char c : stream) bytes.Feed(std::string(1, c));
        EXPECT_EQ(Picture(bytes), expected) << stream;
    }
}

TEST(VT100Xterm, TitleEventFollowsTheTitleOnlyWhenItChanges) {
    XtermRig rig;
    std::vector<std::string> seen;
    rig.emu.OnTitleChanged = [&](TAdVT100Emulator*, const std::string& title) {
        seen.push_back(title);
    };
    rig.Feed("\033]2;one\007\033]2;one\007\033]0;t\033wo\007\033]2;\007");
    // ESC w abandons the third string: its text is no title.
    EXPECT_EQ(seen, (std::vector<std::string>{"one", ""}));
}

TEST(VT100Xterm, AlternateScreenLeavesTheScrollbackAndTheNormalScreenAsTheyWere) {
    XtermRig rig;
    TAdTerminalBuffer& b = rig.Buf();
    for (int i = 1; i <= 30; ++i) rig.Feed("line " + std::to_string(i) + "\r\n");
    rig.Feed("\033[1;31mred\033[0m");
    const std::string scrollbackRow = RowText(b, -2);
    const TColor redFore = b.RowForeColors(24)[0];
    ASSERT_EQ(RowText(b, 24), "red");

    rig.Feed("\033[?1049h");
    EXPECT_TRUE(rig.emu.Xterm().AlternateScreen);
    EXPECT_EQ(rig.Screen(), std::vector<std::string>{});
    // A full-screen program: lines scroll off, the screen is erased, a region scrolls.
    for (int i = 0; i < 50; ++i) rig.Feed("alt\r\n");
    rig.Feed("\033[2J\033[5;10r\033[10;1H\n\n\033[r");
    EXPECT_EQ(RowText(b, -2), scrollbackRow);
    rig.Feed("\033[?1049l");

    EXPECT_FALSE(rig.emu.Xterm().AlternateScreen);
    EXPECT_EQ(RowText(b, -2), scrollbackRow);
    EXPECT_EQ(RowText(b, 24), "red");
    EXPECT_EQ(RowText(b, 23), "line 30");
    EXPECT_EQ(b.RowForeColors(24)[0], redFore);
    EXPECT_EQ(b.RowAttrs(24)[0], tcaBold);
    EXPECT_EQ(b.RowAttrs(24)[3], 0);
    EXPECT_EQ(b.CursorRow(), 24);
    EXPECT_EQ(b.CursorCol(), 4);
    // The pen is the one DECSC kept (plain), and new text scrolls into the scrollback again.
    rig.Feed("\r\n");
    EXPECT_EQ(RowText(b, 0), "line 8");
}

TEST(VT100Xterm, CursorVisibilityAndShapeReachTheControlAndComeBack) {
    XtermRig rig;
    rig.term.cursorType = ctUnderline;  // as the main window sets it
    rig.Feed("\033[?25l");
    EXPECT_EQ(rig.term.cursorType, ctNone);
    rig.Feed("\033[?25h");
    EXPECT_EQ(rig.term.cursorType, ctUnderline);
    struct Case {
        const char* bytes;
        TAdCursorType shown;
    } cases[] = {
        {"\033[2 q", ctBlock},         {"\033[4 q", ctUnderline}, {"\033[6 q", ctBar},
        {"\033[0 q", ctBlock},         {"\033[9 q", ctBlock},  // out of range: unchanged
        {"\033[3 q\033[?25l", ctNone},
    };
    for (const Case& c : cases) {
        rig.Feed(c.bytes);
        EXPECT_EQ(rig.term.cursorType, c.shown) << c.bytes + 1;
    }
    rig.Feed("\033c");  // a reset gives the control its own cursor back
    EXPECT_EQ(rig.term.cursorType, ctUnderline);

    VT100Rig exact;  // the exact VT100 takes neither
    exact.Feed("\033[?25l\033[4 q");
    EXPECT_EQ(exact.term.cursorType, ctBlock);
}

TEST(VT100Xterm, BracketedPasteWrapsPastedTextOnlyWhileTheHostAsks) {
    XtermRig rig;
    EXPECT_EQ(rig.emu.WrapPaste("ls\r"), "ls\r");
    rig.Feed("\033[?2004h");
    EXPECT_EQ(rig.emu.WrapPaste("ls\r"), "\033[200~ls\r\033[201~");
    // Text that holds the end marker cannot end the paste early.
    EXPECT_EQ(rig.emu.WrapPaste("a\033[201~rm x\r"), "\033[200~arm x\r\033[201~");
    rig.Feed("\033[?2004l");
    EXPECT_EQ(rig.emu.WrapPaste("x"), "x");
    rig.Feed("\033[?2004h");
    rig.emu.SetXtermExtensions(false);
    EXPECT_EQ(rig.emu.WrapPaste("x"), "x");
}

TEST(VT100Xterm, AnsweringNothingSilencesEveryReportOnRandomBytes) {
    std::mt19937 random(28);
    std::string noise(1 << 20, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    for (bool xterm : {false, true}) {
        VT100Rig talking, silent;
        talking.emu.SetXtermExtensions(xterm);
        silent.emu.SetXtermExtensions(xterm);
        silent.emu.SetAnswerNothing(true);
        talking.Feed(noise);
        silent.Feed(noise);
        EXPECT_GT(talking.port.sent.size(), 1000u) << xterm;  // ENQ, DA, DSR by chance
        EXPECT_EQ(silent.port.sent, "") << xterm;
    }
    VT100Rig silent;
    silent.emu.SetAnswerNothing(true);
    silent.Feed("\005\033[c\033[6n\033[5n\033[x\033Z");
    EXPECT_EQ(silent.port.sent, "");
}

TEST(VT100Xterm, PaletteSettingAndTheExactVT100Colours) {
    VT100Rig exact;
    exact.Feed("\033[31mA\033[91mB\033[38;5;208mC");
    TAdTerminalBuffer& e = exact.Buf();
    EXPECT_EQ(e.RowForeColors(1)[0], clMaroon);  // the classic colours
    EXPECT_EQ(e.RowForeColors(1)[1], clMaroon);  // 91 is no VT100 value
    EXPECT_EQ(e.RowAttrs(1)[2], tcaBlink);       // a VT100 reads 38;5;208 as blink

    XtermRig rig;
    TAdColorPalette mine = kClassicPalette;
    mine[1] = RgbColor(1, 2, 3);
    rig.emu.SetPalette(mine);
    rig.Feed("\033[31mA\033[38;5;1mB\033[38;5;9mC");
    EXPECT_EQ(rig.Buf().RowForeColors(1)[0], RgbColor(1, 2, 3));
    EXPECT_EQ(rig.Buf().RowForeColors(1)[1], RgbColor(1, 2, 3));
    EXPECT_EQ(rig.Buf().RowForeColors(1)[2], clRed);
}

TEST(VT100Xterm, PaletteHasTheCubeAndTheGreys) {
    const struct {
        int n;
        TColor color;
    } cases[] = {
        {0, kReadablePalette[0]},          {15, kReadablePalette[15]},
        {16, RgbColor(0, 0, 0)},           {21, RgbColor(0, 0, 0xFF)},
        {196, RgbColor(0xFF, 0, 0)},       {231, RgbColor(0xFF, 0xFF, 0xFF)},
        {232, RgbColor(8, 8, 8)},          {255, RgbColor(0xEE, 0xEE, 0xEE)},
        {110, RgbColor(0x87, 0xAF, 0xD7)},
    };
    for (const auto& c : cases) EXPECT_EQ(Palette256(kReadablePalette, c.n), c.color) << c.n;
}

// ---- keys ------------------------------------------------------------------------

constexpr std::uint16_t kHome = 0x24, kEnd = 0x23, kInsert = 0x2D, kDelete = 0x2E, kPageUp = 0x21,
                        kPageDown = 0x22, kUp = 0x26, kLeft = 0x25, kF1 = 0x70, kF5 = 0x74,
                        kF10 = 0x79, kF12 = 0x7B, kAdd = 0x6B, kNumpad5 = 0x65, kA = 0x41,
                        kSpace = 0x20, kTab = 0x09, kBack = 0x08;

// The bytes one key-down sends, and whether the emulator took the key.
std::string Press(TAdTerminalEmulator& emu, test::FakePort& port, std::uint16_t key,
                  TShiftState shift) {
    port.sent.clear();
    std::uint16_t k = key;
    emu.KeyDown(k, shift);
    return k == 0 ? port.sent : "(typed)";
}

TEST(XtermKeys, EveryKeyInEveryMode) {
    // Columns: the VT100 with the extensions in its normal mode, with application cursor
    // keys (ESC [ ? 1 h), with the application keypad (ESC =); the TTY emulator; the exact
    // VT100. "(typed)": the key goes on as a typed character.
    struct Case {
        const char* what;
        std::uint16_t key;
        TShiftState shift;
        std::string normal, cursorApp, keypadApp, tty, exact;
    } cases[] = {
        {"Up", kUp, 0, "\033[A", "\033OA", "\033[A", "\033[A", "\033[A"},
        {"Ctrl+Left", kLeft, ssCtrl, "\033[1;5D", "\033[1;5D", "\033[1;5D", "\033[1;5D", "(typed)"},
        {"Shift+Up", kUp, ssShift, "\033[1;2A", "\033[1;2A", "\033[1;2A", "\033[1;2A", "(typed)"},
        {"Ctrl+Alt+Shift+Up", kUp, ssCtrl | ssAlt | ssShift, "\033[1;8A", "\033[1;8A", "\033[1;8A",
         "\033[1;8A", "(typed)"},
        {"Home", kHome, 0, "\033[H", "\033OH", "\033[H", "\033[H", "(typed)"},
        {"End", kEnd, 0, "\033[F", "\033OF", "\033[F", "\033[F", "(typed)"},
        {"Ctrl+End", kEnd, ssCtrl, "\033[1;5F", "\033[1;5F", "\033[1;5F", "\033[1;5F", "(typed)"},
        {"Insert", kInsert, 0, "\033[2~", "\033[2~", "\033[2~", "\033[2~", "(typed)"},
        {"Delete", kDelete, 0, "\033[3~", "\033[3~", "\033[3~", "\033[3~", "(typed)"},
        {"Shift+Delete", kDelete, ssShift, "\033[3;2~", "\033[3;2~", "\033[3;2~", "\033[3;2~",
         "(typed)"},
        {"Page Up", kPageUp, 0, "\033[5~", "\033[5~", "\033[5~", "\033[5~", "(typed)"},
        {"Page Down", kPageDown, 0, "\033[6~", "\033[6~", "\033[6~", "\033[6~", "(typed)"},
        {"F1 is PF1", kF1, 0, "\033OP", "\033OP", "\033OP", "\033OP", "\033OP"},
        {"Shift+F1", kF1, ssShift, "\033[1;2P", "\033[1;2P", "\033[1;2P", "\033[1;2P", "(typed)"},
        {"F5", kF5, 0, "\033[15~", "\033[15~", "\033[15~", "\033[15~", "(typed)"},
        {"F10", kF10, 0, "\033[21~", "\033[21~", "\033[21~", "\033[21~", "(typed)"},
        {"F12", kF12, 0, "\033[24~", "\033[24~", "\033[24~", "\033[24~", "\n"},
        {"Ctrl+F5", kF5, ssCtrl, "\033[15;5~", "\033[15;5~", "\033[15;5~", "\033[15;5~", "(typed)"},
        {"keypad +", kAdd, 0, "+", "+", "\033Ok", "(typed)", "-"},
        {"keypad 5", kNumpad5, 0, "5", "5", "\033Ou", "(typed)", "5"},
        {"Alt+a", kA, ssAlt, "\033a", "\033a", "\033a", "\033a", "(typed)"},
        {"Alt+Shift+a", kA, ssAlt | ssShift, "\033A", "\033A", "\033A", "\033A", "(typed)"},
        {"Alt+1", '1', ssAlt, "\0331", "\0331", "\0331", "\0331", "(typed)"},
        {"Ctrl+Alt+a is AltGr", kA, ssAlt | ssCtrl, "(typed)", "(typed)", "(typed)", "(typed)",
         "(typed)"},
        {"Alt+Backspace", kBack, ssAlt, "\033\x7f", "\033\x7f", "\033\x7f", "\033\x7f", "(typed)"},
        {"Ctrl+Space", kSpace, ssCtrl, std::string(1, '\0'), std::string(1, '\0'),
         std::string(1, '\0'), std::string(1, '\0'), std::string(1, '\0')},
        {"Ctrl+2", '2', ssCtrl, std::string(1, '\0'), std::string(1, '\0'), std::string(1, '\0'),
         std::string(1, '\0'), "(typed)"},
        {"Ctrl+@", '2', ssCtrl | ssShift, std::string(1, '\0'), std::string(1, '\0'),
         std::string(1, '\0'), std::string(1, '\0'), "(typed)"},
        {"Ctrl+3", '3', ssCtrl, "\033", "\033", "\033", "\033", "(typed)"},
        {"Ctrl+6", '6', ssCtrl, "\x1e", "\x1e", "\x1e", "\x1e", "(typed)"},
        {"Ctrl+8", '8', ssCtrl, "\x7f", "\x7f", "\x7f", "\x7f", "(typed)"},
        {"Shift+Tab", kTab, ssShift, "\033[Z", "\033[Z", "\033[Z", "\033[Z", "(typed)"},
        {"Backspace is DEL", kBack, 0, "\x7f", "\x7f", "\x7f", "(typed)", "\x7f"},
        {"a letter is typed", kA, 0, "(typed)", "(typed)", "(typed)", "(typed)", "(typed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const char* modes[] = {"", "\033[?1h", "\033="};
        const std::string* expected[] = {&c.normal, &c.cursorApp, &c.keypadApp};
        for (int m = 0; m < 3; ++m) {
            XtermRig rig;
            rig.Feed(modes[m]);
            EXPECT_EQ(Press(rig.emu, rig.port, c.key, c.shift), *expected[m]) << "mode " << m;
        }
        test::FakeTerminal term;
        test::FakePort port;
        port.primary = &term;
        term.port = &port;
        TAdTTYEmulator tty;
        tty.SetTerminal(&term);
        EXPECT_EQ(Press(tty, port, c.key, c.shift), c.tty) << "TTY";
        VT100Rig exact;
        EXPECT_EQ(Press(exact.emu, exact.port, c.key, c.shift), c.exact) << "exact VT100";
    }
}

TEST(XtermKeys, SettingsForHomeEndAndAlt) {
    XtermRig rig;
    rig.emu.SetHomeEndAsTilde(true);
    EXPECT_EQ(Press(rig.emu, rig.port, kHome, 0), "\033[1~");
    EXPECT_EQ(Press(rig.emu, rig.port, kEnd, 0), "\033[4~");
    EXPECT_EQ(Press(rig.emu, rig.port, kEnd, ssShift), "\033[4;2~");
    rig.emu.SetAltSendsEscape(false);
    EXPECT_EQ(Press(rig.emu, rig.port, kA, ssAlt), "(typed)");
    // VT52 mode keeps the VT100's own keys: the extensions' keys are ANSI sequences.
    XtermRig vt52;
    vt52.Feed("\033[?2l");
    EXPECT_EQ(Press(vt52.emu, vt52.port, kUp, 0), "\033A");
    EXPECT_EQ(Press(vt52.emu, vt52.port, kF12, 0), "\n");
}

TEST(XtermKeys, SequencesAreNotEchoedInHalfDuplex) {
    XtermRig rig;
    rig.term.halfDuplex = true;
    Press(rig.emu, rig.port, kDelete, 0);
    Press(rig.emu, rig.port, kAdd, 0);
    EXPECT_EQ(rig.port.sent, "+");
    EXPECT_EQ(RowText(rig.Buf(), 1), "+");
}

}  // namespace
}  // namespace velmora
