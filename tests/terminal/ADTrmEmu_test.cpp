/*
 * Tests the part of the emulator that turns commands into effects. A command and its optional
 * parameter list go to ExecuteCommand, either directly or from an OnProcessChar hook, and the
 * result shows in the buffer, in the control's colours and cursor shape, or as a reply on the
 * port. The remaining tests cover key transmission with local echo, cursor reports to the control,
 * and the binding between emulator and control, which can be changed from either side.
 * FakeTerminal and FakePort record what reaches them. Tests that listen for a beep swap the global
 * application backend and put the old one back before they check.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "terminal/ADTrmEmu.h"
#include "terminal/TerminalTestSupport.h"

namespace velmora {
namespace {

using test::FakePort;
using test::FakeTerminal;
using test::Feed;
using test::RowText;

// Keeps the given order, because a parameter that is not found by name is read by its position. An
// empty name makes a purely positional parameter.
TAdEmuCommandParams Params(std::vector<std::pair<std::string, std::string>> items) {
    TAdEmuCommandParams p;
    for (auto& [name, value] : items) p.Add(name, value);
    return p;
}

// A reader looks for the name first, then takes the item at the given position counted from 0, and
// falls back to the default if there is none or its text cannot be read. With A=3 and B=4, asking
// for C at position 0 gives 3; with A alone, asking for X at position 1 gives the default.
TEST(EmuParams, Readers) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> items;
        const char* name;
        int position;
        // The default -7 is not the value of any parameter in the table, so a result of -7 shows
        // that the default was used.
        std::int32_t expectInt;  // GetIntParam(..., default -7)
        int expectBool;          // GetBoolParam with default false: 0/1; -1: check default true too
    } cases[] = {
        {"found by name", {{"A", "3"}, {"B", "4"}}, "B", 0, 4, -1},
        {"name not found: position", {{"A", "3"}, {"B", "4"}}, "C", 0, 3, -1},
        {"names are case-sensitive", {{"a", "3"}, {"B", "4"}}, "A", 1, 4, -1},
        {"empty name: position", {{"", "5"}}, "", 0, 5, -1},
        {"outside: default", {{"A", "3"}}, "X", 1, -7, -1},
        {"negative position: default", {{"A", "3"}}, "X", -1, -7, -1},
        {"hex with $", {{"", "$FF"}}, "", 0, 255, -1},
        {"hex with x", {{"", "x1F"}}, "", 0, 31, -1},
        {"hex with 0x", {{"", "0x10"}}, "", 0, 16, -1},
        {"blanks and sign", {{"", "  -12"}}, "", 0, -12, -1},
        {"not a number", {{"", "abc"}}, "", 0, -7, -1},
        {"colour above 2^31",
         {{"", "$80000005"}},
         "",
         0,
         static_cast<std::int32_t>(0x80000005u),
         -1},
    };
    for (const Case& c : cases) {
        TAdEmuCommandParams p = Params(c.items);
        // Hex values may use all 32 bits: $80000005 comes back as the negative number with the
        // same bits, -2147483643, so that colours survive the signed type.
        EXPECT_EQ(GetIntParam(&p, c.name, c.position, -7), c.expectInt) << c.what;
    }
    // A null list is allowed and reads like an empty one. FindParam reports "not found" as -1.
    EXPECT_EQ(GetIntParam(nullptr, "Row", 0, 9), 9);
    EXPECT_EQ(FindParam(nullptr, "Row"), -1);

    // Each text is read with both defaults. A recognised word gives the same answer twice, while
    // an unknown or empty one follows the default, as "maybe" does.
    struct BoolCase {
        const char* text;
        bool withFalseDefault, withTrueDefault;
    } bools[] = {{"YES", true, true},    {"t", true, true},    {"On", true, true},
                 {"1", true, true},      {"true", true, true}, {"Off", false, false},
                 {"no", false, false},   {"F", false, false},  {"0", false, false},
                 {"maybe", false, true}, {"", false, true}};
    for (const BoolCase& c : bools) {
        TAdEmuCommandParams p = Params({{"", c.text}});
        EXPECT_EQ(GetBoolParam(&p, "", 0, false), c.withFalseDefault) << c.text;
        EXPECT_EQ(GetBoolParam(&p, "", 0, true), c.withTrueDefault) << c.text;
    }
    TAdEmuCommandParams p = Params({{"S", " x "}});
    // Found by name although position 5 lies outside the list, and returned with its blanks, which
    // the number reader would skip.
    EXPECT_EQ(GetStrParam(&p, "S", 5, "d"), " x ");
    EXPECT_EQ(GetStrParam(&p, "T", 5, "d"), "d");
}

// Row and Col are looked up separately, Row with position 0 and Col with position 1 to fall back
// on. With Col=10 alone, Row is not found by name, takes the item at position 0 and becomes 10 as
// well. When both names are present the order does not matter.
TEST(EmuCommands, CursorPosParameters) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> items;
        int row, col;
    } cases[] = {
        {"Col alone is found by name and also read as Row by position", {{"Col", "10"}}, 10, 10},
        {"two unnamed", {{"", "5"}, {"", "7"}}, 5, 7},
        {"none", {}, 1, 1},
        {"named out of order", {{"Col", "3"}, {"Row", "4"}}, 4, 3},
        {"unreadable row", {{"Row", "zz"}, {"Col", "6"}}, 1, 6},
    };
    for (const Case& c : cases) {
        TAdTTYEmulator e;
        // Starts away from the corner, so that the case without parameters shows the cursor going
        // to 1, 1 rather than staying where it was.
        e.Buffer()->MoveCursorTo(12, 12);
        TAdEmuCommandParams p = Params(c.items);
        e.ExecuteCommand(ecCursorPos, &p);
        EXPECT_EQ(e.Buffer()->CursorRow(), c.row) << c.what;
        EXPECT_EQ(e.Buffer()->CursorCol(), c.col) << c.what;
    }
}

// For most attributes Add sets the bit, Only replaces the whole set with it, Remove clears it and
// Invert toggles it, with the other bits kept by all but Only. Selected departs from this:
// starting from bold and selected, ecRemoveSelected leaves just selected and ecSelectedOnly leaves
// just bold.
TEST(EmuCommands, AttributeCommands) {
    // Bold and selected together, the starting set that tells the Selected commands apart.
    const TAdTerminalCharAttrs BS = tcaBold | tcaSelected;
    struct Case {
        TAdEmuCommand command;
        TAdTerminalCharAttrs before, after;
    } cases[] = {
        {ecAddBold, tcaBlink, tcaBlink | tcaBold},
        {ecBoldOnly, tcaBlink | tcaReverse, tcaBold},
        {ecRemoveBold, BS, tcaSelected},
        {ecInvertBold, tcaBold, 0},
        {ecAddUnderLine, 0, tcaUnderline},
        {ecUnderlineOnly, tcaBold, tcaUnderline},
        {ecRemoveUnderline, tcaUnderline | tcaBold, tcaBold},
        {ecInvertUnderline, 0, tcaUnderline},
        {ecAddStrikethrough, tcaBold, tcaBold | tcaStrikethrough},
        {ecStrikethroughOnly, tcaBold, tcaStrikethrough},
        {ecRemoveStrikethrough, tcaStrikethrough, 0},
        {ecInvertStrikethrough, tcaBold, tcaBold | tcaStrikethrough},
        {ecInvertStrikethrough, tcaBold | tcaStrikethrough, tcaBold},
        {ecAddBlink, 0, tcaBlink},
        {ecBlinkOnly, tcaBold, tcaBlink},
        {ecRemoveBlink, tcaBlink | tcaBold, tcaBold},
        {ecInvertBlink, tcaBlink, 0},
        {ecAddReverse, 0, tcaReverse},
        {ecReverseOnly, tcaBold, tcaReverse},
        {ecRemoveReverse, tcaReverse, 0},
        {ecInvertReverse, 0, tcaReverse},
        {ecAddInvisible, 0, tcaInvisible},
        {ecInvisibleOnly, tcaBold, tcaInvisible},
        {ecRemoveInvisible, tcaInvisible, 0},
        {ecInvertInvisible, tcaInvisible, 0},
        {ecAddSelected, tcaBold, BS},
        // The two Selected exceptions.
        {ecRemoveSelected, BS, tcaSelected},
        {ecSelectedOnly, BS, tcaBold},
        {ecInvertSelected, BS, tcaBold},
        {ecRemoveAllAttr, BS, 0},
        {ecRemoveAllAttrIgnoreSelect, BS, tcaSelected},
        {ecRemoveAllAttrIgnoreSelect, tcaBold, 0},
    };
    for (const Case& c : cases) {
        TAdTTYEmulator e;
        // The starting set goes straight into the buffer, so each case tests one command and does
        // not depend on another.
        e.Buffer()->tbSetCharAttrs(c.before);
        e.ExecuteCommand(c.command);
        EXPECT_EQ(e.Buffer()->CharAttrs(), c.after) << "command " << int(c.command);
    }

    TAdTTYEmulator e;
    TAdEmuCommandParams p = Params({{"Selected", "yes"}, {"", "on"}});
    // Selected by name; Bold and Underline by position 0 and 1: "yes" and "on".
    e.ExecuteCommand(ecSetCharAttr, &p);
    // The other attributes find neither their name nor an item at their position, so they stay
    // off.
    EXPECT_EQ(e.Buffer()->CharAttrs(), tcaBold | tcaUnderline | tcaSelected);
    // Without parameters every attribute reads as off. The command replaces the set, so this
    // clears it.
    e.ExecuteCommand(ecSetCharAttr);
    EXPECT_EQ(e.Buffer()->CharAttrs(), 0);
}

TEST(EmuCommands, ColoursReachTheControlWhenPersistent) {
    FakeTerminal t;
    TAdTTYEmulator& e = t.BuiltIn();
    // Colours other than the command's defaults, so that a write to the control can be seen.
    t.color = clWhite;
    t.font.Color = clBlack;
    // Without parameters the colours default to silver on black and Persistent to yes, so both the
    // pen and the control change.
    e.ExecuteCommand(ecColor);
    EXPECT_EQ(e.Buffer()->ForeColor(), clSilver);
    EXPECT_EQ(e.Buffer()->BackColor(), clBlack);
    EXPECT_EQ(t.font.Color, clSilver);
    EXPECT_EQ(t.color, clBlack);

    t.color = clWhite;
    t.font.Color = clBlack;
    // The unnamed values are read by position, text colour first and background second. Persistent
    // is found by name and keeps the control as it was.
    TAdEmuCommandParams p = Params({{"", "$FF"}, {"", "$FF00"}, {"Persistent", "false"}});
    e.ExecuteCommand(ecColor, &p);
    EXPECT_EQ(e.Buffer()->ForeColor(), 0xFFu);
    EXPECT_EQ(e.Buffer()->BackColor(), 0xFF00u);
    EXPECT_EQ(t.color, clWhite);
    EXPECT_EQ(t.font.Color, clBlack);

    TAdEmuCommandParams back = Params({{"Color", "$123456"}});
    e.ExecuteCommand(ecBackColor, &back);
    // No Persistent parameter was given, so the background goes on to the control.
    EXPECT_EQ(t.color, 0x123456u);
    TAdEmuCommandParams fore = Params({{"Color", "$654321"}, {"Persistent", "0"}});
    e.ExecuteCommand(ecForeColor, &fore);
    EXPECT_EQ(e.Buffer()->ForeColor(), 0x654321u);
    // Still the black set above: with Persistent off only the buffer's pen took the new colour.
    EXPECT_EQ(t.font.Color, clBlack);

    // Without a control only the pen changes.
    TAdTTYEmulator alone;
    // An emulator without a control must carry out the command on its buffer and skip the step
    // that reaches the control.
    alone.ExecuteCommand(ecBackColor, &back);
    EXPECT_EQ(alone.Buffer()->BackColor(), 0x123456u);
}

TEST(EmuCommands, BufferCommandsAndModes) {
    TAdTTYEmulator e;
    TAdTerminalBuffer& b = *e.Buffer();
    e.ExecuteCommand(ecNoAutoWrap);
    e.ExecuteCommand(ecInsertMode);
    e.ExecuteCommand(ecNewLineMode);
    e.ExecuteCommand(ecNoAutoWrapDelay);
    e.ExecuteCommand(ecNoAbsAddress);
    EXPECT_FALSE(b.AutoWrap());
    EXPECT_TRUE(b.InsertMode());
    EXPECT_TRUE(b.NewLineMode());
    EXPECT_FALSE(b.AutoWrapDelay());
    EXPECT_FALSE(b.AbsAddressing());
    e.ExecuteCommand(ecReset);
    // Reset turns wrapping back on and insert mode off, which the writing and editing steps
    // further down rely on.
    EXPECT_TRUE(b.AutoWrap());
    EXPECT_FALSE(b.InsertMode());

    TAdEmuCommandParams region = Params({{"Top", "3"}, {"Bottom", "9"}});
    e.ExecuteCommand(ecSetScrollRegion, &region);
    EXPECT_TRUE(b.ScrollRegionActive());
    // Turns the region off but keeps its limits, so that ecScrollRegion can bring back rows 3 to 9
    // without parameters.
    e.ExecuteCommand(ecNoScrollRegion);
    EXPECT_FALSE(b.ScrollRegionActive());
    e.ExecuteCommand(ecScrollRegion);  // the region set before
    EXPECT_EQ(b.OriginRow(), 3);
    // Off again, since the rows 1 and 24 expected below are those of the whole screen.
    e.ExecuteCommand(ecNoScrollRegion);

    TAdEmuCommandParams text = Params({{"String", "hello"}});
    e.ExecuteCommand(ecWriteString, &text);
    EXPECT_EQ(RowText(b, 1), "hello");
    // Goes to the last column of the screen, not to the end of the text: 80, although "hello" ends
    // in column 5.
    e.ExecuteCommand(ecCursorEOL);
    EXPECT_EQ(b.CursorCol(), 80);
    e.ExecuteCommand(ecCursorBOL);
    EXPECT_EQ(b.CursorCol(), 1);
    e.ExecuteCommand(ecCursorBottom);
    EXPECT_EQ(b.CursorRow(), 24);
    e.ExecuteCommand(ecCursorTop);
    EXPECT_EQ(b.CursorRow(), 1);
    TAdEmuCommandParams three = Params({{"Count", "3"}});
    // The cursor is now at row 1, column 1, so deleting three characters takes "hel" and moves
    // "lo" to the left edge.
    e.ExecuteCommand(ecDeleteChars, &three);
    EXPECT_EQ(RowText(b, 1), "lo");
    e.ExecuteCommand(ecInsertChars);  // Count defaults to 1
    EXPECT_EQ(RowText(b, 1), " lo");

    // Starts in the middle of a row, to show that ecNEL changes both the row and the column.
    b.MoveCursorTo(5, 5);
    e.ExecuteCommand(ecNEL);
    EXPECT_EQ(b.CursorRow(), 6);
    EXPECT_EQ(b.CursorCol(), 1);

    e.ExecuteCommand(ecDECALN);
    EXPECT_EQ(RowText(b, 1), std::string(80, 'E'));
    EXPECT_EQ(RowText(b, 24), std::string(80, 'E'));
    // All 24 rows moved into the scrollback, so the old row 1 is now row 1 - 24 = -23.
    EXPECT_EQ(RowText(b, -23), " lo");  // the previous screen went to the scrollback
    // If the fill left E as the default character, the clear that follows would fill the screen
    // with E instead of blanking it.
    EXPECT_EQ(b.DefaultChar(), ' ');

    e.ExecuteCommand(ecClearAndHome);
    EXPECT_EQ(RowText(b, 1), "");
    EXPECT_EQ(b.CursorRow(), 1);
    EXPECT_EQ(b.CursorCol(), 1);
}

TEST(EmuCommands, SaveAndRestoreCursor) {
    TAdTTYEmulator e;
    TAdTerminalBuffer& b = *e.Buffer();
    b.MoveCursorTo(6, 7);
    e.ExecuteCommand(ecRestoreCursorPos);  // nothing saved yet: zeros
    EXPECT_EQ(b.CursorRow(), 0);           // row 0: the newest scrollback row
    EXPECT_EQ(b.CursorCol(), 1);           // column 0 is clamped to the first column
    // The restore above moved the cursor, so it is placed again before the real save.
    b.MoveCursorTo(6, 7);
    b.tbSetCharAttrs(tcaBold);
    b.tbSetForeColor(0x11);
    b.tbSetBackColor(0x22);
    b.tbSetCharSet(3);
    e.ExecuteCommand(ecSaveCursorPos);
    // Everything that was saved is changed here, so that each value checked after the restore must
    // come from the save.
    b.MoveCursorTo(1, 1);
    b.tbSetCharAttrs(0);
    b.tbSetForeColor(0);
    b.tbSetBackColor(0);
    b.tbSetCharSet(0);
    e.ExecuteCommand(ecRestoreCursorPos);
    EXPECT_EQ(b.CursorRow(), 6);
    EXPECT_EQ(b.CursorCol(), 7);
    EXPECT_EQ(b.CharAttrs(), tcaBold);
    EXPECT_EQ(b.ForeColor(), 0x11u);
    EXPECT_EQ(b.BackColor(), 0x22u);
    EXPECT_EQ(b.CharSet(), 3);
}

// A report is sent only if the control has a port and is that port's primary terminal, so that
// several controls on one port would not all answer. Type selects the reply; a type without a
// reply sends nothing.
TEST(EmuCommands, ReportsNeedThePrimaryTerminal) {
    struct Case {
        const char* what;
        TAdEmuCommand command;
        std::vector<std::pair<std::string, std::string>> params;
        std::string sent;
    } cases[] = {
        {"DA", ecDeviceAttributesReport, {}, "\033[?1;0c"},
        {"DA VT52", ecDeviceAttributesReport, {{"Type", "52"}}, "\033/Z"},
        {"DA other", ecDeviceAttributesReport, {{"Type", "3"}}, ""},
        {"DSR", ecDeviceStatusReport, {}, "\033[0n"},
        {"CPR", ecDeviceStatusReport, {{"Type", "6"}}, "\033[3;12R"},
        {"DSR other", ecDeviceStatusReport, {{"Type", "7"}}, ""},
        {"answerback", ecAnswerback, {}, "ZIDAdado"},
    };
    for (const Case& c : cases) {
        FakePort port;
        FakeTerminal t;
        t.port = &port;
        // Both links are needed: the control knows its port, and the port names the control as
        // primary.
        port.primary = &t;
        TAdTTYEmulator& e = t.BuiltIn();
        // The position that the CPR case expects in its reply, row before column.
        e.Buffer()->MoveCursorTo(3, 12);
        TAdEmuCommandParams p = Params(c.params);
        e.ExecuteCommand(c.command, &p);
        EXPECT_EQ(port.sent, c.sent) << c.what;

        // Not the port's primary terminal, or no port: nothing.
        port.sent.clear();
        FakeTerminal other;
        port.primary = &other;
        e.ExecuteCommand(c.command, &p);
        EXPECT_EQ(port.sent, "") << c.what;
        // Without a port the command has nowhere to send to and must simply return.
        t.port = nullptr;
        e.ExecuteCommand(c.command, &p);
    }
}

// The cursor shape belongs to the control, not to the buffer, so these commands are checked on the
// FakeTerminal.
TEST(EmuCommands, CursorShapeAndBell) {
    FakeTerminal t;
    t.BuiltIn().ExecuteCommand(ecCursorOff);
    EXPECT_EQ(t.cursorType, ctNone);
    t.BuiltIn().ExecuteCommand(ecCursorUnderline);
    EXPECT_EQ(t.cursorType, ctUnderline);
    t.BuiltIn().ExecuteCommand(ecCursorBlock);
    EXPECT_EQ(t.cursorType, ctBlock);

    auto backend = std::make_shared<HeadlessApplicationBackend>();
    auto previous = Application().SetBackend(backend);
    t.BuiltIn().ExecuteCommand(ecBell);
    // The backend is shared by the whole program, so the old one goes back before the check; the
    // shared pointer keeps the recorded beeps readable.
    Application().SetBackend(previous);
    EXPECT_EQ(backend->Beeps, std::vector<UINT>{MB_ICONASTERISK});
}

// For every byte the hook gets the replacement text, preset to the byte itself, and an empty
// command list. Afterwards the commands run and then the replacement is written, so a hook can
// change, drop or precede a byte.
TEST(EmuHook, ReplacesDropsAndAddsCommands) {
    TAdTTYEmulator e;
    std::vector<TAdCharSource> sources;
    e.OnProcessChar = [&](TAdTerminalEmulator* sender, std::uint8_t ch, std::string& replace,
                          TAdEmuCommandList& commands, TAdCharSource source) {
        EXPECT_EQ(sender, &e);
        EXPECT_EQ(replace, std::string(1, static_cast<char>(ch)));
        EXPECT_EQ(commands.Count(), 0);  // emptied at every byte
        sources.push_back(source);
        if (ch == 'a') replace = "xyz";
        if (ch == 'd') replace.clear();
        if (ch == 'p') {
            // Moves to row 5, column 3 before p is written, which leaves the cursor in column 4.
            auto& item = commands.Add(ecCursorPos);
            item.Params.Add("Row", "5");
            item.Params.Add("Col", "3");
        }
        // The line feed goes from row 5 to row 6 and keeps column 4, so q follows three blanks. If
        // the list were not emptied, the cursor command added for p would run again here.
        if (ch == 'q') commands.Add(ecLF);  // left in the list: must not run again
    };
    Feed(e, "adbpq", csLocalWrite);
    // The source given to Feed reaches the hook unchanged, once for each of the five bytes.
    EXPECT_EQ(sources, std::vector<TAdCharSource>(5, csLocalWrite));
    EXPECT_EQ(RowText(*e.Buffer(), 1), "xyzb");
    // The commands ran before the replacement text: p at (5, 3), then q's LF before q.
    EXPECT_EQ(RowText(*e.Buffer(), 5), "  p");
    EXPECT_EQ(RowText(*e.Buffer(), 6), "   q");
}

TEST(EmuHook, EmptyReplacementAndBellBeepsAndShowsNothing) {
    TAdTTYEmulator e;
    auto backend = std::make_shared<HeadlessApplicationBackend>();
    auto previous = Application().SetBackend(backend);
    e.OnProcessChar = [](TAdTerminalEmulator*, std::uint8_t, std::string& replace,
                         TAdEmuCommandList& commands, TAdCharSource) {
        // An empty replacement drops the text but not the commands: five bytes give five beeps,
        // and the cursor stays in column 1.
        replace.clear();
        commands.Add(ecBell);
    };
    Feed(e, "hello");
    Application().SetBackend(previous);
    EXPECT_EQ(backend->Beeps.size(), 5u);
    EXPECT_EQ(RowText(*e.Buffer(), 1), "");
    EXPECT_EQ(e.Buffer()->CursorCol(), 1);
}

// Sending and echoing are decided separately. Sending needs a control with an open port; the echo
// needs half duplex and a caller that asks for it, and does not depend on the port being open.
TEST(EmuTransmit, SendsOnlyToAnOpenPortAndEchoesInHalfDuplex) {
    FakePort port;
    FakeTerminal t;
    t.port = &port;
    TAdTTYEmulator& e = t.BuiltIn();
    char key = 'k';
    e.KeyPress(key);
    EXPECT_EQ(port.sent, "k");
    EXPECT_EQ(RowText(*e.Buffer(), 1), "");  // full duplex: no echo

    t.halfDuplex = true;
    key = 0x08;  // Backspace goes out as DEL and is echoed as a character
    // Column 5 is index 4 in RowChars. An echoed Backspace would move the cursor back to column 4,
    // but DEL is stored as a character and moves it on to 6.
    e.Buffer()->MoveCursorTo(1, 5);
    e.KeyPress(key);
    EXPECT_EQ(port.sent, "k\x7F");
    EXPECT_EQ(e.Buffer()->RowChars(1)[4], 0x7F);
    EXPECT_EQ(e.Buffer()->CursorCol(), 6);

    port.open = false;
    e.TransmitChar('z', true, csKeyEcho);
    EXPECT_EQ(port.sent, "k\x7F");  // closed: not sent, but still echoed
    EXPECT_EQ(e.Buffer()->RowChars(1)[5], 'z');

    // Half duplex is still on, so the missing echo comes from the false argument alone.
    e.TransmitChar('n', false, csKeyEcho);  // no echo asked
    EXPECT_EQ(e.Buffer()->RowChars(1)[6], ' ');

    TAdTTYEmulator alone;  // no control: nothing at all
    alone.TransmitChar('a', true, csKeyEcho);
    EXPECT_EQ(RowText(*alone.Buffer(), 1), "");
}

// Each cursor move is passed to the control. With followCursor on, the control is asked to make
// the cursor visible each time, hence 2.
TEST(EmuCursorMoved, DrivesTheControl) {
    FakeTerminal t;
    TAdTTYEmulator& e = t.BuiltIn();
    t.followCursor = true;
    t.hideScrollbars = true;
    t.fullRows = 10;
    t.fullCols = 40;
    e.Buffer()->MoveCursorTo(12, 5);
    e.Buffer()->MoveCursorTo(2, 50);
    EXPECT_EQ(t.madeVisible, 2);
    // Each pair tells whether the row or the column lies outside the 10 rows and 40 columns that
    // fit. Position (12, 5) is too far down, giving true and false; (2, 50) is too far right,
    // giving the reverse.
    EXPECT_EQ(t.forced, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
    EXPECT_EQ(t.moves, (std::vector<std::pair<int, int>>{{12, 5}, {2, 50}}));
}

// Text reaches the control's OnCursorMoved one step per character while it wants every
// step, and as the two ends of each stretch once it does not; a handler put on the
// buffer in place of the emulator's own always gets every step.
TEST(EmuCursorMoved, EveryStepReachesWhoeverWantsIt) {
    const std::string text = "0123456789";
    // Passes the text as one block, because only a block gives the emulator a stretch whose steps
    // it can leave out.
    const auto feed = [&text](TAdTTYEmulator& e) {
        e.ProcessBlock(reinterpret_cast<const std::uint8_t*>(text.data()),
                       static_cast<int>(text.size()), csPortData);
    };
    // Positions after each of the ten characters, from column 2 after the first to column 11 after
    // the last.
    const std::vector<std::pair<int, int>> everyStep = {{1, 2}, {1, 3}, {1, 4}, {1, 5},  {1, 6},
                                                        {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}};
    {
        FakeTerminal t;
        feed(t.BuiltIn());
        EXPECT_EQ(t.moves, everyStep);
        t.moves.clear();
        t.everyCursorStep = false;
        t.BuiltIn().Buffer()->MoveCursorTo(1, 1);
        // Moving the cursor back to the start is itself reported, so that step is dropped before
        // the text is fed.
        t.moves.clear();
        feed(t.BuiltIn());
        // Just the two ends remain: the position after the first character and the one after the
        // last.
        EXPECT_EQ(t.moves, (std::vector<std::pair<int, int>>{{1, 2}, {1, 11}}));
    }
    TAdTTYEmulator alone;
    std::vector<std::pair<int, int>> moves;
    // This takes the place of the emulator's own handler. The emulator must notice that and report
    // every step, even though it has no control that asks for them.
    alone.Buffer()->OnCursorMoved = [&moves](TAdTerminalBuffer*, int row, int col) {
        moves.push_back({row, col});
    };
    feed(alone);
    EXPECT_EQ(moves, everyStep);
}

// A control has at most one assigned emulator and an emulator at most one control. Whichever side
// makes a change, the control, the emulator and the binding list must agree afterwards, and the
// emulator that loses its place must forget the control.
TEST(EmuBinding, BothSettersKeepOneBinding) {
    FakeTerminal t;
    TAdTTYEmulator a;
    TAdTTYEmulator b;

    a.SetTerminal(&t);  // from the emulator's side
    EXPECT_EQ(t.Emulator(), &a);
    EXPECT_EQ(FindBinding(&t), &a);

    t.SetEmulator(&b);  // from the control's side: a is released
    EXPECT_EQ(t.Emulator(), &b);
    EXPECT_EQ(b.Terminal(), &t);
    EXPECT_EQ(a.Terminal(), nullptr);
    EXPECT_EQ(FindBinding(&t), &b);

    a.SetTerminal(&t);  // takes the control from b
    EXPECT_EQ(t.Emulator(), &a);
    EXPECT_EQ(b.Terminal(), nullptr);

    // Null means that no emulator is assigned. Emulator() then returns null while Active() falls
    // back to the built-in one, so a control always has an emulator to work with.
    t.SetEmulator(nullptr);  // back to the built-in emulator
    EXPECT_EQ(t.Emulator(), nullptr);
    EXPECT_EQ(t.Active(), &t.BuiltIn());
    EXPECT_EQ(a.Terminal(), nullptr);
    EXPECT_EQ(FindBinding(&t), nullptr);

    // The built-in emulator only records its control; it never enters the list.
    EXPECT_EQ(t.BuiltIn().Terminal(), &t);
}

TEST(EmuBinding, SizesCarryOverAndDestructionReturnsToTheBuiltIn) {
    FakeTerminal t;
    TAdTerminalBuffer& builtIn = *t.BuiltIn().Buffer();
    // Set before the new emulator is assigned, because SetEmulator copies the sizes from the
    // emulator that was active until then.
    builtIn.tbSetSVRowCount(500);
    builtIn.tbSetRowCount(30);
    builtIn.tbSetColCount(100);
    {
        // On the heap, so that the test can destroy it while it is still assigned.
        auto* e = new TAdTTYEmulator;
        t.SetEmulator(e);
        EXPECT_EQ(e->Buffer()->SVRowCount(), 500);
        EXPECT_EQ(e->Buffer()->RowCount(), 30);
        EXPECT_EQ(e->Buffer()->ColCount(), 100);
        e->Buffer()->tbSetColCount(90);
        delete e;  // destroying an assigned emulator returns the control to its own
    }
    EXPECT_EQ(t.Emulator(), nullptr);
    EXPECT_EQ(t.Active(), &t.BuiltIn());
    // The sizes travel back too: the 90 columns set on the assigned emulator replace the 100 the
    // built-in one had.
    EXPECT_EQ(builtIn.ColCount(), 90);
    EXPECT_EQ(FindBinding(&t), nullptr);
}

TEST(EmuBinding, ComponentNotifications) {
    TComponent form;
    auto* e = new TAdTTYEmulator(&form);
    auto* t = new FakeTerminal(&form);
    e->Notification(t, TOperation::opInsert);  // an inserted terminal is taken when none is set
    EXPECT_EQ(e->Terminal(), t);
    // The emulator must drop its pointer when the control is removed, or it would go on using a
    // control that is being destroyed.
    e->Notification(t, TOperation::opRemove);
    EXPECT_EQ(e->Terminal(), nullptr);
    // Takes the control out of the binding list before it is deleted, as the list is searched by
    // the control's address.
    UnregisterBinding(t, false);
    delete t;
    delete e;
}

TEST(EmuCommandList, OwnersAndClearing) {
    TAdTTYEmulator e;
    EXPECT_EQ(e.Commands().Owner(), &e);
    // A reference into the list, so it must not be used after Clear.
    TAdEmuCommandListItem& item = e.Commands().Add();
    EXPECT_EQ(item.Command, ecNone);
    // Each parameter list knows its item and the command list knows its emulator, so the owner can
    // be found from either level.
    EXPECT_EQ(item.Params.Owner(), &item);
    item.Params.Add();
    EXPECT_EQ(item.Params.Items(0).Name, "");
    e.Commands().Clear();
    EXPECT_EQ(e.Commands().Count(), 0);
    // Fixes the number of commands; adding or removing one means changing this value as well.
    EXPECT_EQ(kEmuCommandCount, 97);
    // The same text that ecAnswerback sends to the port in the report test.
    EXPECT_EQ(e.Answerback(), "ZIDAdado");
    EXPECT_EQ(e.Version(), "v4.06");
}

}  // namespace
}  // namespace velmora
