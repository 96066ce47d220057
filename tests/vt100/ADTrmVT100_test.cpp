// The VT100 emulator: the pen, character sets and modes byte strings leave, the reports it
// sends, the keys it translates. Plain screen-after-bytes cases are text in cases/*.txt.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "vt100/ADTrmVT100CommandTable.h"
#include "vt100/VT100TestSupport.h"

namespace velmora {
namespace {

using test::RowText;
using test::VT100Rig;

std::string Bytes(const char* s, std::size_t n) {
    return std::string(s, n);
}

// Every command of the table says which standard it follows, so that a reader can check
// the handler against it.
TEST(VT100CommandTable, EveryCommandNamesItsStandard) {
    for (int code = 0; code < 256; ++code) {
        const TAdVT100Command* row = TAdVT100Commands::ForCode(static_cast<std::uint8_t>(code));
        if (!row) continue;
        EXPECT_TRUE(row->standard != nullptr && *row->standard != '\0') << "code " << code;
    }
}

TEST(VT100Emulator, PenAndCharacterSets) {
    VT100Rig rig;
    TAdTerminalBuffer& b = rig.Buf();
    rig.Feed("\033[1;31mA\033[mB\033[4;5;7;8;44mC\033[24;25;27;28;22mD\033[99;3mE");
    const TAdTerminalCharAttrs* attrs = b.RowAttrs(1);
    const TColor* fore = b.RowForeColors(1);
    const TColor* back = b.RowBackColors(1);
    EXPECT_EQ(attrs[0], tcaBold);
    EXPECT_EQ(fore[0], clMaroon);
    EXPECT_EQ(attrs[1], 0);
    EXPECT_EQ(fore[1], clSilver);
    EXPECT_EQ(back[1], clBlack);
    EXPECT_EQ(attrs[2], tcaUnderline | tcaBlink | tcaReverse | tcaInvisible);
    EXPECT_EQ(back[2], clNavy);
    EXPECT_EQ(attrs[3], 0);
    EXPECT_EQ(back[3], clNavy);  // only SGR 0 and 40..47 change the background
    EXPECT_EQ(attrs[4], 0);      // unknown values do nothing

    // Designations, shifts and the pen's set.
    rig.Feed(
        "\r\n\033(0lqk\033(BA\033)0\x0eq\x0fq\033(A#\033)B\x0e"
        "b");
    const std::uint8_t* sets = b.RowCharSets(2);
    const std::vector<int> expected = {2, 2, 2, 0, 2, 0, 1, 0};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sets[i], expected[i]);
    }
    EXPECT_TRUE(rig.emu.ShiftedOut());
    EXPECT_EQ(rig.emu.G0CharSet(), kVT100UK);
    EXPECT_EQ(rig.emu.G1CharSet(), kVT100USASCII);

    // A designation to the set not in use leaves the pen alone; an unknown one keeps G0.
    rig.Feed("\x0f\033)0x\033(1y\033(Cz");
    sets = b.RowCharSets(2);
    EXPECT_EQ(sets[8], 1);  // x: G0 is still UK
    EXPECT_EQ(sets[9], 3);  // y: ROM1
    EXPECT_EQ(sets[10], 3);

    // VT52 mode: SO and SI select the graphics set and ASCII whatever G0 and G1 hold.
    rig.Feed(
        "\033[?2l\x0e"
        "a\x0f"
        "b");
    sets = b.RowCharSets(2);
    EXPECT_EQ(sets[11], kVT100LineDraw);
    EXPECT_EQ(sets[12], kVT100USASCII);
}

// With nothing saved, DECRC restores the pen of a terminal just switched on (the saved
// record's zeros would write black on black).
TEST(VT100Emulator, RestoreWithNothingSavedGivesThePlainPen) {
    VT100Rig rig;
    rig.Feed("\033[1;7;31;44m\033(0\0338X");
    TAdTerminalBuffer& b = rig.Buf();
    EXPECT_EQ(b.RowAttrs(1)[0], 0);
    EXPECT_EQ(b.RowForeColors(1)[0], clSilver);
    EXPECT_EQ(b.RowBackColors(1)[0], clBlack);
    EXPECT_EQ(b.RowCharSets(1)[0], kVT100USASCII);
}

TEST(VT100Emulator, UpperBytes) {
    for (bool display : {false, true}) {
        SCOPED_TRACE(display);
        VT100Rig rig;
        rig.emu.SetDisplayUpperASCII(display);
        rig.Feed("\033(1\xC9\xE9Z");
        const std::uint8_t* chars = rig.Buf().RowChars(1);
        const std::uint8_t* sets = rig.Buf().RowCharSets(1);
        if (display) {
            EXPECT_EQ(Bytes(reinterpret_cast<const char*>(chars), 3), "\xC9\xE9Z");
            EXPECT_EQ(sets[0], kVT100ROM1);
        } else {
            // 0xC9 is a corner of the line-drawing set; 0xE9 is dropped; the pen keeps ROM1.
            EXPECT_EQ(Bytes(reinterpret_cast<const char*>(chars), 3), "lZ ");
            EXPECT_EQ(sets[0], kVT100LineDraw);
            EXPECT_EQ(sets[1], kVT100ROM1);
        }
    }
}

TEST(VT100Emulator, Modes) {
    VT100Rig rig;
    const TAdVT100Modes& m = rig.emu.Modes();
    TAdTerminalBuffer& b = rig.Buf();
    rig.Feed("\033[?1h\033[?4h\033[?5h\033[?6h\033[?7l\033[?8l\033[?9h\033=\033[4h\033[20h");
    EXPECT_TRUE(m.DECCKM);
    EXPECT_TRUE(m.DECSCLM);
    EXPECT_TRUE(m.DECSCNM);
    EXPECT_TRUE(rig.emu.RepaintAll());
    EXPECT_TRUE(m.DECOM);
    EXPECT_FALSE(b.AbsAddressing());
    EXPECT_FALSE(m.DECAWM);
    EXPECT_FALSE(b.AutoWrap());
    EXPECT_FALSE(m.DECARM);
    EXPECT_TRUE(m.DECINLM);
    EXPECT_TRUE(m.KeypadApplication);
    EXPECT_TRUE(m.IRM);
    EXPECT_TRUE(b.InsertMode());
    EXPECT_TRUE(m.LNM);
    EXPECT_TRUE(b.NewLineMode());
    rig.Feed("\033>");
    EXPECT_FALSE(m.KeypadApplication);

    // 132 columns through the control, and back by reset, which restores every mode.
    rig.Feed("\033[?3h");
    EXPECT_TRUE(m.DECCOLM);
    EXPECT_EQ(rig.term.columns, 132);
    EXPECT_EQ(b.ColCount(), 132);
    rig.Feed("\033[?2l\033=\033<\033c");
    EXPECT_EQ(rig.term.columns, 80);
    EXPECT_EQ(b.ColCount(), 80);
    const TAdVT100Modes initial;
    EXPECT_EQ(m.DECANM, initial.DECANM);
    EXPECT_EQ(m.DECCKM, initial.DECCKM);
    EXPECT_EQ(m.KeypadApplication, initial.KeypadApplication);
    EXPECT_EQ(m.DECARM, initial.DECARM);
    EXPECT_EQ(m.DECCOLM, initial.DECCOLM);
    EXPECT_EQ(m.IRM, initial.IRM);
    EXPECT_EQ(m.DECINLM, initial.DECINLM);
    EXPECT_EQ(m.LNM, initial.LNM);
    EXPECT_EQ(m.DECOM, initial.DECOM);
    EXPECT_EQ(m.DECSCNM, initial.DECSCNM);
    EXPECT_EQ(m.DECSCLM, initial.DECSCLM);
    EXPECT_EQ(m.DECAWM, initial.DECAWM);
    EXPECT_TRUE(b.AbsAddressing());
    EXPECT_TRUE(b.AutoWrap());
    EXPECT_FALSE(b.InsertMode());
    EXPECT_FALSE(b.NewLineMode());

    // DECLL records the LEDs.
    rig.Feed("\033[1;3q");
    EXPECT_EQ(rig.emu.LEDs(), 0x5);
    rig.Feed("\033[0;4q");
    EXPECT_EQ(rig.emu.LEDs(), 0x8);
}

// A list of modes in one sequence does what its modes do one sequence each, in order.
TEST(VT100Emulator, ModeListsActAsTheirModesOneByOne) {
    VT100Rig single;
    single.Feed("\033[?1h\033[?4h\033[?5h\033[?6h\033[?9h\033[?7l\033[?8l\033[4h\033[20h");
    VT100Rig list;
    list.Feed("\033[?1;4;5;6;9h\033[?7;8l\033[4;20h");
    const TAdVT100Modes& a = single.emu.Modes();
    const TAdVT100Modes& b = list.emu.Modes();
    EXPECT_TRUE(b.DECCKM && b.DECSCLM && b.DECSCNM && b.DECOM && b.DECINLM && b.IRM && b.LNM);
    EXPECT_FALSE(b.DECAWM || b.DECARM);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(list.Buf().AbsAddressing(), single.Buf().AbsAddressing());
    EXPECT_EQ(list.Buf().AutoWrap(), single.Buf().AutoWrap());
    EXPECT_EQ(list.Buf().InsertMode(), single.Buf().InsertMode());
    EXPECT_EQ(list.Buf().NewLineMode(), single.Buf().NewLineMode());

    // VT52 mode among other modes: the parser and the emulator leave ANSI mode together.
    list.Feed("\033[?7;2l\033A");
    EXPECT_FALSE(list.emu.Modes().DECANM);
    EXPECT_EQ(list.Buf().CursorRow(), 1);  // ESC A was VT52 cursor up, not text
    EXPECT_TRUE(list.Screen().empty());
}

TEST(VT100Emulator, Reports) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string sent;
    } cases[] = {
        {"DA", "\033[c", "\033[?1;0c"},
        {"DA 0", "\033[0c", "\033[?1;0c"},
        {"ESC Z", "\033Z", "\033[?1;0c"},
        {"DA 1 sends nothing", "\033[1c", ""},
        {"VT52 ESC Z", "\033[?2l\033Z", "\033/Z"},
        {"DSR 5", "\033[5n", "\033[0n"},
        {"DSR 6", "\033[3;12H\033[6n", "\033[3;12R"},
        {"DSR 6 in origin mode counts from the margin", "\033[5;20r\033[?6h\033[1;1H\033[6n",
         "\033[1;1R"},
        {"DSR 6 after origin mode is set: the cursor is at the new home",
         "\033[5;20r\033[?6h\033[6n", "\033[1;1R"},
        {"DSR 6 after DECRC with nothing saved", "\033[3;4H\0338\033[6n", "\033[1;1R"},
        {"DSR 7 sends nothing", "\033[7n", ""},
        {"DECREQTPARM 1", "\033[1x", "\033[3;1;1;112;112;1;0x"},
        {"DECREQTPARM omitted", "\033[x", "\033[2;1;1;112;112;1;0x"},
        {"DECREQTPARM 0", "\033[0x", "\033[2;1;1;112;112;1;0x"},
        {"DECREQTPARM 7 is taken as 1", "\033[7x", "\033[3;1;1;112;112;1;0x"},
        {"ENQ", "\x05", "ZIDAdado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VT100Rig rig;
        rig.Feed(c.bytes);
        EXPECT_EQ(rig.port.sent, c.sent);
    }

    // The line condition: nothing goes out from a control that is not the port's primary
    // terminal.
    VT100Rig rig;
    rig.port.primary = nullptr;
    rig.Feed("\033[c\033[6n\033[1x\x05\033Z");
    EXPECT_EQ(rig.port.sent, "");
}

// A port with other line settings, for the parameters report.
class LinePort : public test::FakePort {
  public:
    std::int32_t Baud() const override { return baud; }
    int Parity() const override { return parity; }
    int DataBits() const override { return dataBits; }
    std::int32_t baud = 9600;
    int parity = 0;
    int dataBits = 8;
};

TEST(VT100Emulator, TerminalParametersFollowTheLine) {
    struct Case {
        std::int32_t baud;
        int parity, dataBits;
        const char* sent;
    } cases[] = {
        {150, 1, 7, "\033[3;4;2;32;32;1;0x"},     {300, 2, 8, "\033[3;5;1;48;48;1;0x"},
        {600, 3, 8, "\033[3;1;1;56;56;1;0x"},     {1200, 4, 8, "\033[3;1;1;64;64;1;0x"},
        {2400, 0, 8, "\033[3;1;1;88;88;1;0x"},    {4800, 0, 8, "\033[3;1;1;104;104;1;0x"},
        {19200, 0, 8, "\033[3;1;1;120;120;1;0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        test::FakeTerminal term;
        LinePort port;
        port.baud = c.baud;
        port.parity = c.parity;
        port.dataBits = c.dataBits;
        port.primary = &term;
        term.port = &port;
        TAdVT100Emulator emu;
        emu.SetTerminal(&term);
        test::Feed(emu, "\033[1x");
        EXPECT_EQ(port.sent, c.sent);
    }
}

TEST(VT100Emulator, BellAndHook) {
    VT100Rig rig;
    auto backend = std::make_shared<HeadlessApplicationBackend>();
    auto previous = Application().SetBackend(backend);
    rig.Feed("\x07");
    EXPECT_EQ(backend->Beeps, std::vector<UINT>{MB_ICONASTERISK});

    // A hook that turns every 'a' into a bell and "\033[1m" (which is then interpreted),
    // with the source passed through.
    std::vector<TAdCharSource> sources;
    rig.emu.OnProcessChar = [&](TAdTerminalEmulator*, std::uint8_t ch, std::string& replace,
                                TAdEmuCommandList& commands, TAdCharSource source) {
        sources.push_back(source);
        if (ch == 'a') {
            replace = "\033[1m";
            commands.Add(ecBell);
        }
    };
    rig.Feed("xaY", csLocalWrite);
    Application().SetBackend(previous);
    EXPECT_EQ(backend->Beeps.size(), 2u);
    EXPECT_EQ(RowText(rig.Buf(), 1), "xY");
    EXPECT_EQ(rig.Buf().RowAttrs(1)[1], tcaBold);
    EXPECT_EQ(sources, std::vector<TAdCharSource>(3, csLocalWrite));
}

TEST(VT100Emulator, LineAttributesFollowTheirRows) {
    VT100Rig rig;
    TAdLineAttrArray& la = rig.emu.LineAttrs();
    rig.Feed("\033[3;1H\033#6\033[5;1H\033#3\033[6;1H\033#4\033[7;1H\033#6\033#5");
    EXPECT_EQ(la.GetAttr(3), laDoubleWidth);
    EXPECT_EQ(la.GetAttr(5), laDoubleTop);
    EXPECT_EQ(la.GetAttr(6), laDoubleBottom);
    EXPECT_EQ(la.GetAttr(7), laSingle);
    EXPECT_EQ(la.GetAttr(-1000), laSingle);  // outside the array
    EXPECT_EQ(la.Count(), rig.Buf().SVRowCount());

    // In origin mode the attribute still goes to the cursor's row on the screen.
    rig.Feed("\033[10;20r\033[?6h\033[2;1H\033#6");
    EXPECT_EQ(la.GetAttr(11), laDoubleWidth);
    rig.Feed("\033[?6l\033[r");

    // Scrolling the whole screen up twice: row 3 goes to row 1, row 1 into the scrollback;
    // the rows entering at the bottom are single.
    la.SetAttr(1, laDoubleWidth);
    la.SetAttr(24, laDoubleWidth);
    rig.Feed("\033[24;1H\n\n");
    EXPECT_EQ(la.GetAttr(-1), laDoubleWidth);
    EXPECT_EQ(la.GetAttr(1), laDoubleWidth);
    EXPECT_EQ(la.GetAttr(3), laDoubleTop);
    EXPECT_EQ(la.GetAttr(4), laDoubleBottom);
    EXPECT_EQ(la.GetAttr(22), laDoubleWidth);
    EXPECT_EQ(la.GetAttr(23), laSingle);
    EXPECT_EQ(la.GetAttr(24), laSingle);

    // Inside a region: insert and delete lines move the attributes of the region only.
    rig.Feed("\033[3;5r\033[3;1H\033[L");
    EXPECT_EQ(la.GetAttr(3), laSingle);
    EXPECT_EQ(la.GetAttr(4), laDoubleTop);
    EXPECT_EQ(la.GetAttr(5), laDoubleBottom);
    EXPECT_EQ(la.GetAttr(1), laDoubleWidth);
    rig.Feed("\033[9M");  // more than the region holds: every row of it becomes single
    EXPECT_EQ(la.GetAttr(4), laSingle);
    EXPECT_EQ(la.GetAttr(5), laSingle);
    EXPECT_EQ(la.GetAttr(1), laDoubleWidth);

    // RIS makes every row single; ED 2 moves them into the scrollback with the screen.
    rig.Feed("\033c");
    EXPECT_EQ(la.GetAttr(1), laSingle);
    rig.Feed("\033#6");
    EXPECT_EQ(la.GetAttr(1), laDoubleWidth);
    rig.Feed("\033[2J");
    EXPECT_EQ(la.GetAttr(1), laSingle);
    EXPECT_EQ(la.GetAttr(1 - 24), laDoubleWidth);

    // A longer scrollback keeps the attributes anchored at the bottom.
    la.SetAttr(24, laDoubleTop);
    rig.Buf().tbSetSVRowCount(500);
    EXPECT_EQ(la.Count(), 500);
    EXPECT_EQ(la.GetAttr(24), laDoubleTop);
    EXPECT_EQ(la.GetAttr(1 - 24), laDoubleWidth);
}

TEST(VT100Emulator, LineAttributeInvalidatesItsRow) {
    VT100Rig rig;
    rig.Feed("\033[3;1H\033#6");
    EXPECT_TRUE(rig.term.invalidated.empty());  // no window yet
    rig.term.handle = 7;
    rig.Feed("\033[4;1H\033#3");
    ASSERT_EQ(rig.term.invalidated.size(), 1u);
    EXPECT_EQ(rig.term.invalidated[0], (TRect{0, 48, 640, 64}));
    rig.term.viewRow = 10;  // row 4 is out of view now
    rig.Feed("\033#5");
    EXPECT_EQ(rig.term.invalidated.size(), 1u);
}

// ---- keys ----------------------------------------------------------------------------------

constexpr std::uint16_t kVKReturn = 0x0D;
constexpr std::uint16_t kVKBack = 0x08;
constexpr std::uint16_t kVKExecute = 0x2B;  // the keypad's Enter
constexpr std::uint16_t kVKUp = 0x26;
constexpr std::uint16_t kVKNumpad5 = 0x65;
constexpr std::uint16_t kVKNumLock = 0x90;
constexpr std::uint16_t kVKF1 = 0x70;
constexpr std::uint16_t kVKSpace = 0x20;
constexpr std::uint16_t kVKA = 0x41;

TEST(VT100Emulator, KeyTable) {
    struct Case {
        const char* what;
        const char* modes;  // bytes fed first
        std::uint16_t key;
        TShiftState shift;
        std::string sent;
        bool consumed;
    } cases[] = {
        {"up, ANSI", "", kVKUp, 0, "\033[A", true},
        {"up, VT52", "\033[?2l", kVKUp, 0, "\033A", true},
        {"up, application cursor keys", "\033[?1h", kVKUp, 0, "\033OA", true},
        {"keypad 5, numeric", "", kVKNumpad5, 0, "5", true},
        {"keypad 5, ANSI application", "\033=", kVKNumpad5, 0, "\033Ou", true},
        {"keypad 5, VT52 application", "\033[?2l\033=", kVKNumpad5, 0, "\033?u", true},
        {"keypad Enter, numeric", "", kVKExecute, 0, "\r", true},
        {"keypad Enter, numeric, new-line mode", "\033[20h", kVKExecute, 0, "\r\n", true},
        {"keypad Enter, ANSI application", "\033=", kVKExecute, 0, "\033OM", true},
        {"keypad Enter, VT52 application", "\033[?2l\033=", kVKExecute, 0, "\033?M", true},
        {"PF1", "", kVKF1, 0, "\033OP", true},
        {"PF1, VT52", "\033[?2l", kVKF1, 0, "\033P", true},
        {"shift+Enter is a line feed", "", kVKReturn, ssShift, "\n", true},
        {"Enter takes the typed-character path", "", kVKReturn, 0, "", false},
        {"Backspace sends DEL", "", kVKBack, 0, "\x7f", true},
        {"shift+Backspace sends BS", "", kVKBack, ssShift, "\b", true},
        {"ctrl+space sends NUL", "", kVKSpace, ssCtrl, std::string(1, '\0'), true},
        {"a letter stops at the first level", "", kVKA, 0, "", false},
        {"a repeated key with auto-repeat on", "", static_cast<std::uint16_t>(0x8000 | kVKUp), 0,
         "\033[A", true},
        {"a repeated key with auto-repeat off is swallowed", "\033[?8l",
         static_cast<std::uint16_t>(0x8000 | kVKUp), 0, "", true},
        {"a code above one byte", "", 0x1026, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VT100Rig rig;
        rig.Feed(c.modes);
        rig.port.sent.clear();
        std::uint16_t key = c.key;
        rig.emu.KeyDown(key, c.shift);
        EXPECT_EQ(rig.port.sent, c.sent);
        EXPECT_EQ(key == 0, c.consumed);
    }
}

TEST(VT100Emulator, NumLockServesAsPF1AndKeepsItsState) {
    // The NumLock key press has already flipped the keyboard's toggle by the time the key-down
    // arrives; the emulator flips it back.
    auto backend = std::make_shared<HeadlessApplicationBackend>();
    auto previous = Application().SetBackend(backend);
    VT100Rig rig;
    for (bool before : {true, false}) {
        SCOPED_TRACE(before);
        backend->SetKeyToggled(VK_NUMLOCK, !before);
        rig.port.sent.clear();
        std::uint16_t key = kVKNumLock;
        rig.emu.KeyDown(key, 0);
        EXPECT_EQ(rig.port.sent, "\033OP");
        EXPECT_EQ(key, 0);
        EXPECT_EQ(backend->IsKeyToggled(VK_NUMLOCK), before);
    }
    std::uint16_t key = kVKF1;  // PF1 from F1 leaves the toggle alone
    rig.emu.KeyDown(key, 0);
    EXPECT_FALSE(backend->IsKeyToggled(VK_NUMLOCK));
    Application().SetBackend(previous);
}

TEST(VT100Emulator, TypedCharactersAndEcho) {
    VT100Rig rig;
    char ch = '\r';
    rig.emu.KeyPress(ch);
    ch = 0x08;
    rig.emu.KeyPress(ch);  // not changed here: the key map sends DEL for the Backspace key
    EXPECT_EQ(rig.port.sent, "\r\b");
    rig.Feed("\033[20h");
    rig.port.sent.clear();
    ch = '\r';
    rig.emu.KeyPress(ch);
    EXPECT_EQ(rig.port.sent, "\r\n");

    // Half duplex: typed characters are shown; a key's escape sequence is not.
    VT100Rig echo;
    echo.term.halfDuplex = true;
    ch = 'h';
    echo.emu.KeyPress(ch);
    std::uint16_t key = kVKUp;
    echo.emu.KeyDown(key, 0);
    key = kVKNumpad5;
    echo.emu.KeyDown(key, 0);
    EXPECT_EQ(echo.port.sent, "h\033[A5");
    EXPECT_EQ(RowText(echo.Buf(), 1), "h5");

    // A closed port gets nothing; the echo still shows.
    echo.port.open = false;
    echo.port.sent.clear();
    ch = 'i';
    echo.emu.KeyPress(ch);
    EXPECT_EQ(echo.port.sent, "");
    EXPECT_EQ(RowText(echo.Buf(), 1), "h5i");
}

TEST(VT100Emulator, BindsToAControlAndCopiesItsFont) {
    test::FakeTerminal term;
    term.font.Name = "Liberation Mono";
    term.font.Height = -20;
    TAdVT100Emulator emu;
    EXPECT_EQ(emu.MappedFont().Name, TFont().Name);
    emu.SetTerminal(&term);
    EXPECT_EQ(term.Emulator(), &emu);
    EXPECT_EQ(emu.MappedFont().Height, -20);
    EXPECT_EQ(emu.Parser() != nullptr, true);
    EXPECT_EQ(emu.KeyboardMapping()->Count(), 221u);
    EXPECT_EQ(emu.CharSetMapping()->Count(), 603u);
}

TEST(VT100Emulator, NeedsUpdate) {
    VT100Rig rig;
    TRect r;
    while (rig.Buf().TakeChangedRect(r)) {
    }
    rig.Buf().TakeCursorMoved();
    EXPECT_FALSE(rig.emu.NeedsUpdate());
    rig.Feed("\033[?5h");  // a reverse screen changes no cell but repaints everything
    EXPECT_TRUE(rig.emu.NeedsUpdate());
    rig.emu.LazyPaint();
    EXPECT_FALSE(rig.emu.NeedsUpdate());
    rig.Feed("\033[2;2H");
    EXPECT_TRUE(rig.emu.NeedsUpdate());  // the cursor moved, which the asking consumes
    EXPECT_FALSE(rig.emu.NeedsUpdate());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Without a hook, plain text is handed from the parser to the buffer a stretch at a time and
// whole control sequences are read at once; with one, every byte goes through the parser alone.
// Both must leave the same screen and state: bound to a control (the buffer reports every
// cursor step) or not (text is written without reports), in one block or in small ones that
// cut sequences in two.
TEST(VT100Emulator, TextStretchesMatchByteByByte) {
    std::string stream =
        "plain text\r\nmore\033[1;31mred\033[m\033[2\r\nX\x1b[5;5Hin the middle of a "
        "row\x1b[5;8H\033[4h ins ert \033[4l"
        "\033[?2l\033Y%(vt52\033<back\033(0lqk\033(B\x0e"
        "a\x0f"
        "b\033[2;30r\033[30;1H";
    for (int i = 0; i < 40; ++i) stream += "line " + std::to_string(i) + " of the stretch\r\n";
    stream +=
        std::string(200, 'w') + "\033[?7l" + std::string(100, 'v') + "\033[1;3H\033[4hINSERTED";
    // Insert mode over several rows, with and without wrapping; sequences with intermediates,
    // bytes above 0x7E and too many arguments; a sequence interrupted by a control character.
    stream +=
        "\033[?7h\033[3;70H" + std::string(170, 'i') + "\033[4l\033[1 q\033[2\xe9m\033[1;2;3;4H";
    stream += "\033[4h\033[10;75H" + std::string(12, 'j') + "\033[?7l" + std::string(12, 'k');
    stream += "\033[4l\033[?7h\033[3\n1mafter\033[61\"pafter reset\033[7mZ";

    for (const bool bound : {true, false}) {
        for (const std::size_t block : {stream.size(), std::size_t{7}}) {
            SCOPED_TRACE(std::string(bound ? "bound" : "unbound") + ", blocks of " +
                         std::to_string(block));
            VT100Rig bulk, single;
            if (!bound) {
                bulk.emu.SetTerminal(nullptr);
                single.emu.SetTerminal(nullptr);
            }
            single.emu.OnProcessChar = [](TAdTerminalEmulator*, std::uint8_t, std::string&,
                                          TAdEmuCommandList&, TAdCharSource) {};
            for (std::size_t at = 0; at < stream.size(); at += block)
                bulk.Feed(std::string_view(stream).substr(at, block));
            single.Feed(stream);
            const TAdTerminalBuffer& a = bulk.Buf();
            const TAdTerminalBuffer& b = single.Buf();
            for (int r = 1 - (a.SVRowCount() - a.RowCount()); r <= a.RowCount(); ++r) {
                ASSERT_EQ(RowText(a, r), RowText(b, r)) << "row " << r;
                for (int c = 0; c < a.ColCount(); ++c) {
                    ASSERT_EQ(a.RowAttrs(r)[c], b.RowAttrs(r)[c]);
                    ASSERT_EQ(a.RowCharSets(r)[c], b.RowCharSets(r)[c]);
                    ASSERT_EQ(a.RowForeColors(r)[c], b.RowForeColors(r)[c]);
                }
            }
            EXPECT_EQ(a.CursorRow(), b.CursorRow());
            EXPECT_EQ(a.CursorCol(), b.CursorCol());
            EXPECT_EQ(a.WrapPending(), b.WrapPending());

            // The parsers too: the next sequence reads the same in both.
            bulk.Feed("\033[3;3H");
            single.Feed("\033[3;3H");
            EXPECT_EQ(bulk.emu.Parser()->CommandCode(), single.emu.Parser()->CommandCode());
            EXPECT_EQ(a.CursorRow(), b.CursorRow());
        }
    }
}

// In UTF-8 and Auto the parser decodes whole characters as it reads and the decoder takes
// the rest: the screen is the same whichever way reads cut the bytes (a character in two
// reads is joined, a malformed one treated alike), and the same as byte by byte.
TEST(VT100Emulator, Utf8InAnyBlocksShowsWhatOneBlockShows) {
    const std::string stream =
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac e\xcc\x81\r\n\033[1;31m\xce\xb1\xce\xb2\033[m"
        "\033[1\xc3\xa9mX\033\xce\xb1Y\xff\xe2\x82Z\xed\xa0\x80\xf0\x9f\x98\x80!"
        "\033(0lqk\033(B\xe2\x94\x8c\xe2\x94\x80\033[4h\033[1;1H\xc3\xa4\033[4l\xe2\x82";
    for (const TAdCharEncoding encoding : {TAdCharEncoding::ceUtf8, TAdCharEncoding::ceAuto}) {
        VT100Rig whole;
        whole.emu.SetEncoding(encoding);
        whole.Feed(stream);
        for (const std::size_t block :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}}) {
            SCOPED_TRACE(std::string(EncodingName(encoding)) + ", blocks of " +
                         std::to_string(block));
            VT100Rig cut;
            cut.emu.SetEncoding(encoding);
            for (std::size_t at = 0; at < stream.size(); at += block)
                cut.Feed(std::string_view(stream).substr(at, block));
            const TAdTerminalBuffer& a = whole.Buf();
            const TAdTerminalBuffer& b = cut.Buf();
            for (int r = 1; r <= 4; ++r) {
                ASSERT_EQ(RowText(a, r), RowText(b, r)) << "row " << r;
                const std::uint32_t* codesA = a.RowCodes(r);
                const std::uint32_t* codesB = b.RowCodes(r);
                ASSERT_EQ(codesA == nullptr, codesB == nullptr) << "row " << r;
                for (int c = 0; codesA && c < a.ColCount(); ++c)
                    ASSERT_EQ(codesA[c], codesB[c]) << "row " << r << " column " << c + 1;
                for (int c = 0; c < a.ColCount(); ++c)
                    ASSERT_EQ(a.RowAttrs(r)[c], b.RowAttrs(r)[c]) << "row " << r;
            }
            EXPECT_EQ(a.CursorRow(), b.CursorRow());
            EXPECT_EQ(a.CursorCol(), b.CursorCol());
        }
    }
}

// What a parser reported, as text: each run of text, each character beyond the 8-bit
// printable range and each command with its code, arguments and sequence text.
std::string Reported(const TAdVT100Parser& p, TAdParseResult result, std::uint8_t ch) {
    switch (result) {
        case prChar:
            return std::string(1, static_cast<char>(ch));
        case prHighChar:
            return "{high " + std::to_string(ch) + "}";
        case prCommand: {
            std::string text = "{cmd " + std::to_string(p.CommandCode());
            for (int i = 0; i < p.ArgumentCount(); ++i)
                text += " " + std::to_string(p.GetArgument(i));
            std::string sequence;
            p.GetSequence(sequence);
            return text + " |" + sequence + "|}";
        }
        case prIgnore:
        case prPending:
            break;
    }
    return "";
}

std::string ReportedByStep(const TAdVT100Parser& p, const TAdParseStep& step) {
    switch (step.Kind) {
        case TAdParseStepKind::Text:
            return std::string(reinterpret_cast<const char*>(step.Text), step.Length);
        case TAdParseStepKind::HighChar:
            return Reported(p, prHighChar, step.Text[0]);
        case TAdParseStepKind::Command:
            return Reported(p, prCommand, 0);
        case TAdParseStepKind::Characters: {
            std::string text;
            for (std::size_t i = 0; i < step.CharacterCount; ++i)
                text += "{char " + std::to_string(step.Characters[i]) + "}";
            return text;
        }
        case TAdParseStepKind::End:
        case TAdParseStepKind::HighByte:
            break;
    }
    return "";
}

// The block entry reads what ProcessChar reads a character at a time: the same text,
// commands (code, arguments, sequence text) and characters, in blocks of any size (which
// cut sequences and runs anywhere), and the parser ends in the same state (the next
// character reads the same). The cases take each fast path and the ways out of it.
TEST(VT100Parser, BlockStepsReportWhatCharactersOneAtATimeReport) {
    const std::string cases[] = {
        "plain text\r\nmore",
        "\033[1;31mred\033[m\033[?6h\033[61\"p\033[1 q\033[1;2;3;4H",
        "\033[2\xe9m\033[99999999999A\033[1;99999999999A\033[12;99999999999;3m",
        "\033[3\n1m\033[12\033[J\033[2\030J\033[2\032J",
        "\033(0lqk\033(B\016a\017\033#6\033)A\033Z\033c",
        "\033[?2l\033Y%(\033A\033[1m\033<back",
        "\xe9\x7f\xffhigh\xa0",
        "\033[" + std::string(5000, '1') + "mafter",
        "tab\tbell\007enq\005\033[5\rA",
        "\033]0;title\007\033]2;a\033\\\033P1$r\033\\\033[38:2:1:2:3m\033]0;cut\030x",
    };
    for (const std::string& text : cases) {
        for (std::size_t block : {text.size(), std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
            for (const bool xterm : {false, true}) {
                SCOPED_TRACE(testing::PrintToString(text) + " in blocks of " +
                             std::to_string(block) + (xterm ? ", xterm extensions" : ""));
                TAdVT100Parser slow, fast;
                slow.SetXtermExtensions(xterm);
                fast.SetXtermExtensions(xterm);
                std::string expected, got;
                for (char c : text) {
                    const auto ch = static_cast<std::uint8_t>(c);
                    expected += Reported(slow, slow.ProcessChar(ch), ch);
                }
                const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
                for (std::size_t from = 0; from < text.size(); from += block) {
                    const std::uint8_t* at = data + from;
                    const std::uint8_t* end = data + std::min(text.size(), from + block);
                    while (at < end) got += ReportedByStep(fast, fast.NextStep(at, end));
                }
                EXPECT_EQ(got, expected);
                EXPECT_EQ(fast.VT52Mode(), slow.VT52Mode());
                for (const std::uint8_t next : {'x', 'H'})
                    EXPECT_EQ(Reported(fast, fast.ProcessChar(next), next),
                              Reported(slow, slow.ProcessChar(next), next));
            }
        }
    }
}

// In UTF-8 the block entry decodes whole characters as it reads and reads each as the
// stand-in 0xA0: shown outside a sequence, breaking one inside it as any character
// would; a byte that starts no whole character (malformed, or cut by the end of the
// block) is left unread for the emulator's decoder.
TEST(VT100Parser, BlockStepsInUtf8DecodeWholeCharactersAndLeaveTheRest) {
    const std::string text =
        "a\xc3\xa9\xe6\x97\xa5!\033[1\xc3\xa9m\033\xce\xb1"
        "b\xe2\x82";
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::uint8_t* at = data;
    const std::uint8_t* end = data + text.size();
    TAdVT100Parser p;
    std::string got;
    TAdParseStep step;
    while (at < end) {
        step = p.NextStep(at, end, TAdHighBytes::Undecoded);
        if (step.Kind == TAdParseStepKind::HighByte) break;
        got += ReportedByStep(p, step);
    }
    // é and 日 as one step; the é inside CSI breaks it (no SGR); the α after ESC ends the
    // escape sequence unrecognised; the cut € is left.
    EXPECT_EQ(got, "a{char 233}{char 26085}!b");
    EXPECT_EQ(step.Kind, TAdParseStepKind::HighByte);
    EXPECT_EQ(at, end - 2);
    EXPECT_EQ(step.Text, at);
    // The 8-bit reading of the same bytes shows them as characters.
    const std::uint8_t* again = data + 1;
    EXPECT_EQ(p.NextStep(again, end).Kind, TAdParseStepKind::HighChar);
}

}  // namespace
}  // namespace velmora
