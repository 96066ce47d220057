// The VT100 emulator's sequences: what each command the parser recognises does to the
// buffer, the modes, the control and the port.
#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include "platform/Application.h"
#include "vt100/ADTrmVT100.h"
#include "vt100/ADTrmVT100CommandTable.h"

namespace velmora {

namespace {

// The private marker the parser puts first for CSI ? and the keypad and VT52 modes.
constexpr std::int32_t kPrivate = -2;

// SGR colours 30..37 and 40..47, in the 0x00BBGGRR form.
constexpr TColor kSgrColors[8] = {
    clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clSilver,
};

// DECREQTPARM speed codes.
int SpeedCode(std::int32_t baud) {
    switch (baud) {
        case 150:
            return 32;
        case 300:
            return 48;
        case 600:
            return 56;
        case 1200:
            return 64;
        case 2400:
            return 88;
        case 4800:
            return 104;
        case 9600:
            return 112;
        default:
            return 120;
    }
}

// The port's parity numbers (TAdTerminalPort::Parity): 1 odd, 2 even.
constexpr int kParityOdd = 1;
constexpr int kParityEven = 2;

}  // namespace

// ---- The command table ---------------------------------------------------------------
//
// One row per command: code, CSI finals, the parser's rules for a CSI sequence (fewest,
// most, default; kVT100AsParsed for modes and margins), the argument counts the handler
// acts on, the handler, and where the command is defined. A command no CSI sequence
// gives has "" and zeros for the CSI columns. The handlers are lambdas inside a friend of
// the emulator, so they reach its state as its own member functions do.

namespace {

// Any number of arguments.
constexpr std::int32_t kAny = std::numeric_limits<std::int32_t>::max();

}  // namespace

struct TAdVT100Commands::TIndex {
    std::array<const TAdVT100Command*, 256> byCode{};
    std::array<const TAdVT100Command*, 128> byFinal{};
};

const TAdVT100Commands::TIndex& TAdVT100Commands::Index() {
    using E = TAdVT100Emulator;
    using A = TAdVT100CommandArgs;
    static const TAdVT100Command kRows[] = {
        // code, CSI finals, minimum, maximum, default, fewest, most, handler, standard
        // Cursor movement.
        {vtCUP, "Hf", 2, 2, 1, 2, 2,  // CUP, HVP: cursor position; 0 counts as 1
         [](E&, const A& a) { a.buffer.MoveCursorTo(a.a0 == 0 ? 1 : a.a0, a.a1 == 0 ? 1 : a.a1); },
         "ECMA-48 8.3.21, 8.3.63"},
        {vtCUU, "A", 1, 1, 1, 1, 1,  // CUU: cursor up, stopping at the top margin
         [](E&, const A& a) {
             for (std::int32_t i = 0; i < a.times; ++i) a.buffer.CursorUp(false);
         },
         "ECMA-48 8.3.22"},
        {vtCUD, "B", 1, 1, 1, 1, 1,  // CUD: cursor down, stopping at the bottom margin
         [](E&, const A& a) {
             for (std::int32_t i = 0; i < a.times; ++i) a.buffer.CursorDown(false);
         },
         "ECMA-48 8.3.19"},
        {vtCUF, "C", 1, 1, 1, 1, 1,  // CUF: cursor forward, no wrapping
         [](E&, const A& a) {
             for (std::int32_t i = 0; i < a.times; ++i) a.buffer.CursorRight(false, false);
         },
         "ECMA-48 8.3.20"},
        {vtCUB, "D", 1, 1, 1, 1, 1,  // CUB: cursor backward, no wrapping
         [](E&, const A& a) {
             for (std::int32_t i = 0; i < a.times; ++i) a.buffer.CursorLeft(false, false);
         },
         "ECMA-48 8.3.18"},
        {vtHT, "", 0, 0, 0, 1, 1,  // HT: to the next tab stop
         [](E&, const A& a) {
             for (std::int32_t i = 0; i < a.a0; ++i) a.buffer.TabHorz();
         },
         "ECMA-48 8.3.60"},
        {vtLF, "", 0, 0, 0, 0, kAny,  // LF: line feed (with a carriage return in new-line mode)
         [](E&, const A& a) { a.buffer.LineFeed(); }, "ECMA-48 8.3.74"},
        // A VT100 has no vertical tabs and no pages: VT and FF are line feeds, new-line mode
        // included (VT100 User Guide, table 3-10).
        {vtVT, "", 0, 0, 0, 0, kAny,  // VT: vertical tab, as LF
         [](E&, const A& a) { a.buffer.LineFeed(); }, "VT100 User Guide table 3-10"},
        {vtFF, "", 0, 0, 0, 0, kAny,  // FF: form feed, as LF
         [](E&, const A& a) { a.buffer.LineFeed(); }, "VT100 User Guide table 3-10"},
        {vtIND, "", 0, 0, 0, 0, kAny,  // IND: index, scrolling at the bottom margin
         [](E&, const A& a) { a.buffer.CursorDown(true); }, "VT100 User Guide ch. 3"},
        {vtRI, "", 0, 0, 0, 0, kAny,  // RI: reverse index, scrolling at the top margin
         [](E&, const A& a) { a.buffer.CursorUp(true); }, "ECMA-48 8.3.104"},
        {vtNEL, "", 0, 0, 0, 0, kAny,  // NEL: next line
         [](E& e, const A& a) {
             a.buffer.LineFeed();
             if (!e.modes_.LNM) a.buffer.CarriageReturn();
         },
         "ECMA-48 8.3.86"},
        {vtCR, "", 0, 0, 0, 0, kAny,  // CR: to the left margin
         [](E&, const A& a) { a.buffer.CarriageReturn(); }, "ECMA-48 8.3.15"},
        {vtBS, "", 0, 0, 0, 0, kAny,  // BS: one column left
         [](E&, const A& a) { a.buffer.Backspace(); }, "ECMA-48 8.3.5"},

        // Inserting, deleting, erasing; a count of 0 does nothing.
        {vtDCH, "P", 1, 1, 1, 1, kAny,  // DCH: delete characters
         [](E&, const A& a) {
             if (a.a0 != 0) a.buffer.DeleteChars(a.a0);
         },
         "ECMA-48 8.3.26"},
        {vtDL, "M", 1, 1, 1, 1, kAny,  // DL: delete lines
         [](E&, const A& a) {
             if (a.a0 != 0) a.buffer.DeleteLines(a.a0);
         },
         "ECMA-48 8.3.32"},
        {vtECH, "X", 1, 1, 1, 1, kAny,  // ECH: erase characters
         [](E&, const A& a) {
             if (a.a0 != 0) a.buffer.EraseChars(a.a0);
         },
         "ECMA-48 8.3.38"},
        {vtICH, "@", 1, 1, 1, 1, kAny,  // ICH: insert blank characters
         [](E&, const A& a) {
             if (a.a0 != 0) a.buffer.InsertChars(a.a0);
         },
         "ECMA-48 8.3.64"},
        {vtIL, "L", 1, 1, 1, 1, kAny,  // IL: insert blank lines
         [](E&, const A& a) {
             if (a.a0 != 0) a.buffer.InsertLines(a.a0);
         },
         "ECMA-48 8.3.67"},
        {vtED, "J", 1, 1, 0, 1, 1,  // ED: erase in display
         [](E&, const A& a) {
             if (a.a0 == 0) a.buffer.EraseToEOW();
             if (a.a0 == 1) a.buffer.EraseFromBOW();
             if (a.a0 == 2) a.buffer.EraseScreen();  // the screen moves into the scrollback
         },
         "ECMA-48 8.3.39"},
        {vtEL, "K", 1, 1, 0, 1, 1,  // EL: erase in line
         [](E&, const A& a) {
             if (a.a0 == 0) a.buffer.EraseToEOL();
             if (a.a0 == 1) a.buffer.EraseFromBOL();
             if (a.a0 == 2) a.buffer.EraseLine();
         },
         "ECMA-48 8.3.41"},

        // Tab stops and margins.
        {vtHTS, "", 0, 0, 0, 0, kAny,  // HTS: set a tab stop at the cursor
         [](E&, const A& a) { a.buffer.SetHorzTabStop(); }, "ECMA-48 8.3.62"},
        {vtTBC, "g", 1, 1, 0, 0, kAny,  // TBC: clear the stop at the cursor (0) or all (3)
         [](E&, const A& a) {
             if (a.a0 == 0) a.buffer.ClearHorzTabStop();
             if (a.a0 == 3) a.buffer.ClearAllHorzTabStops();
         },
         "ECMA-48 8.3.154"},
        {vtDECSTBM, "r", kVT100AsParsed, 0, 0, 0, kAny,  // DECSTBM: top and bottom margins
         [](E&, const A& a) {
             TAdTerminalBuffer& b = a.buffer;
             const std::int32_t top = a.a0 == kVT100Omitted || a.a0 == 0 ? 1 : a.a0;
             const std::int32_t bottom = a.a1 == kVT100Omitted || a.a1 == 0 ? b.RowCount() : a.a1;
             // A bottom margin past the screen is its last row. Margins that leave no room
             // to scroll, or are given the wrong way round (ESC [ 20 ; 10 r), are refused
             // as a VT100 refuses them: no region, and the cursor stays.
             const std::int32_t last = std::min(bottom, b.RowCount());
             if (top >= last) return;
             b.SetScrollRegion(top, last);
             // A VT100 homes the cursor on every DECSTBM it takes (not only when the region
             // switches on or off): to the screen's top left, or the region's in origin mode.
             b.MoveCursorTo(1, 1);
         },
         "VT100 User Guide ch. 3"},

        // Bell and answerback.
        {vtBEL, "", 0, 0, 0, 0, kAny,  // BEL: the bell
         [](E&, const A&) { MessageBeep(MB_ICONASTERISK); }, "ECMA-48 8.3.3"},
        {vtENQ, "", 0, 0, 0, 0, kAny,  // ENQ: the answerback message
         [](E& e, const A&) { e.SendReport(e.Answerback()); }, "ECMA-48 8.3.44"},

        // Character sets and renditions.
        {vtSO, "", 0, 0, 0, 0, kAny,  // SO: shift out, G1 (VT52: the graphics set)
         [](E& e, const A& a) {
             a.buffer.tbSetCharSet(e.modes_.DECANM ? e.g1CharSet_ : kVT100LineDraw);
             e.shiftedOut_ = true;
         },
         "ECMA-48 8.3.126"},
        {vtSI, "", 0, 0, 0, 0, kAny,  // SI: shift in, G0 (VT52: ASCII)
         [](E& e, const A& a) {
             a.buffer.tbSetCharSet(e.modes_.DECANM ? e.g0CharSet_ : kVT100USASCII);
             e.shiftedOut_ = false;
         },
         "ECMA-48 8.3.119"},
        {vtSCS, "", 0, 0, 0, 2, 2,  // SCS: designate a character set to G0 or G1
         [](E& e, const A& a) { e.DesignateCharSet(a.a0, a.a1); }, "VT100 User Guide ch. 3"},
        {vtSGR, "m", 1, kVT100MaxListArguments, 0, 0, kAny,  // SGR: select graphic rendition
         [](E& e, const A&) { e.SelectGraphicRendition(); }, "ECMA-48 8.3.117"},

        // Saving and restoring the cursor.
        {vtDECSC, "s", kVT100AsParsed, 0, 0, 0, kAny,  // DECSC, CSI s: cursor, pen, char sets
         [](E& e, const A&) { e.SaveCursor(); }, "VT100 User Guide ch. 3"},
        {vtDECRC, "u", kVT100AsParsed, 0, 0, 0, kAny,  // DECRC, CSI u: restore them
         [](E& e, const A&) { e.RestoreCursor(); }, "VT100 User Guide ch. 3"},

        // Modes.
        {vtSM, "h", kVT100AsParsed, 0, 0, 0, kAny,  // SM: set mode
         [](E& e, const A&) { e.SetModes(true); }, "ECMA-48 8.3.125"},
        {vtRM, "l", kVT100AsParsed, 0, 0, 0, kAny,  // RM: reset mode
         [](E& e, const A&) { e.SetModes(false); }, "ECMA-48 8.3.106"},

        // Reports.
        {vtDA, "c", 1, 1, 0, 1, 1,  // DA: what are you; VT52 ESC Z: identify
         [](E& e, const A& a) {
             if (a.a0 == 0) e.SendReport("\033[?1;0c");
             if (a.a0 == 52) e.SendReport("\033/Z");
         },
         "ECMA-48 8.3.24"},
        {vtDSR, "n", 1, 1, kVT100Omitted, 1, 1,  // DSR: device status report
         [](E& e, const A& a) {
             if (a.a0 == 5) {
                 e.SendReport("\033[0n");  // no malfunction
             } else if (a.a0 == 6) {       // cursor position report
                 char text[32];
                 std::snprintf(text, sizeof text, "\033[%d;%dR", a.buffer.CursorRow(),
                               a.buffer.CursorCol());
                 e.SendReport(text);
             }
         },
         "ECMA-48 8.3.35"},
        {vtDECREQTPARM, "x", 1, 1, kVT100Omitted, 0, kAny,  // DECREQTPARM: terminal parameters
         [](E& e, const A&) { e.ReportTerminalParameters(); }, "VT100 User Guide ch. 3"},
        {vtDECLL, "q", 1, kVT100MaxListArguments, 0, 0, kAny,  // DECLL: LEDs (recorded only)
         [](E& e, const A& a) {
             for (std::int32_t i = 0; i < a.count; ++i) {
                 const std::int32_t led = a.parser.GetArgument(i);
                 if (led == 0) e.leds_ = 0;
                 if (led >= 1 && led <= 4) e.leds_ |= static_cast<std::uint8_t>(1u << (led - 1));
             }
         },
         "VT100 User Guide ch. 3"},
        {vtDECTST, "y", kVT100AsParsed, 0, 0, 0, kAny, nullptr,
         "VT100 User Guide ch. 3"},  // DECTST: nothing

        // Reset and the screen.
        {vtRIS, "", 0, 0, 0, 0, kAny,  // RIS: reset to initial state
         [](E& e, const A&) { e.ResetToInitialState(); }, "ECMA-48 8.3.105"},
        {vtDECALN, "", 0, 0, 0, 0, kAny,  // DECALN: fill the screen with E, cursor home
         [](E& e, const A& a) {
             e.ExecuteCommand(ecDECALN);
             a.buffer.MoveCursorTo(1, 1);
         },
         "VT100 User Guide ch. 3"},
        {vtSUB, "", 0, 0, 0, 0, kAny,  // SUB: a cancelled sequence shows the error character
         [](E& e, const A&) { e.WriteErrorCharacter(); }, "VT100 User Guide table 3-10"},
        {vtDECDHL, "", 0, 0, 0, 1, 1,  // DECDHL: double-height line, top (0) or bottom (1)
         [](E& e, const A& a) { e.SetCursorLineAttr(a.a0 == 0 ? laDoubleTop : laDoubleBottom); },
         "VT100 User Guide ch. 3"},
        {vtDECDWL, "", 0, 0, 0, 0, kAny,  // DECDWL: double-width line
         [](E& e, const A&) { e.SetCursorLineAttr(laDoubleWidth); }, "VT100 User Guide ch. 3"},
        {vtDECSWL, "", 0, 0, 0, 0, kAny,  // DECSWL: single-width line
         [](E& e, const A&) { e.SetCursorLineAttr(laSingle); }, "VT100 User Guide ch. 3"},
    };
    static const TIndex index = [] {
        TIndex built;
        for (const TAdVT100Command& row : kRows) {
            built.byCode[row.code] = &row;
            for (const char* f = row.csiFinals; *f; ++f)
                built.byFinal[static_cast<unsigned char>(*f)] = &row;
        }
        return built;
    }();
    return index;
}

const TAdVT100Command* TAdVT100Commands::ForCode(std::uint8_t code) {
    if (const TAdVT100Command* row = Index().byCode[code]) return row;
    return ForXtermCode(code);
}

const TAdVT100Command* TAdVT100Commands::ForCsiFinal(std::uint8_t final) {
    return final < 128 ? Index().byFinal[final] : nullptr;
}

void TAdVT100Emulator::ExecuteVT100Command() {
    const TAdVT100Command* command = TAdVT100Commands::ForCode(parser_->CommandCode());
    if (!command || !command->handler) return;  // code 0 and anything unknown: nothing
    TAdTerminalBuffer& b = *Buffer();
    const TAdVT100Parser& p = *parser_;
    const std::int32_t n = p.ArgumentCount();
    if (n < command->fewest || n > command->most) return;
    const std::int32_t a0 = p.GetArgument(0);
    // The private marker belongs to the commands that take their arguments as parsed
    // (modes, margins). Any other reaches its handler with an argument of -2, which
    // none can take (ESC [ ? 6 H put the cursor above the screen): a VT100 does not
    // know such a sequence and ignores it.
    if (a0 == kPrivate && command->minimum != kVT100AsParsed) return;
    const std::int32_t stepLimit = std::max(b.RowCount(), b.ColCount());
    const TAdVT100CommandArgs args{
        b, p, n, a0, p.GetArgument(1), a0 == 0 ? 1 : std::min(a0, stepLimit)};
    command->handler(*this, args);
}

// DECSC saves, as DEC's terminals do, the character-set designations, the shift state and
// the origin mode with the cursor and the pen, so that DECRC brings back the same sets and
// the position in the same addressing.
void TAdVT100Emulator::SaveCursor() {
    ExecuteCommand(ecSaveCursorPos);
    savedCharSets_ = {g0CharSet_, g1CharSet_, shiftedOut_, modes_.DECOM};
}

void TAdVT100Emulator::RestoreCursor() {
    g0CharSet_ = savedCharSets_.G0;
    g1CharSet_ = savedCharSets_.G1;
    shiftedOut_ = savedCharSets_.ShiftedOut;
    // The origin mode first: the saved row is counted in the addressing it was saved in.
    SetOriginMode(savedCharSets_.OriginMode);
    ExecuteCommand(ecRestoreCursorPos);  // the pen's set too, which the shift state chose
}

// SCS: designate a character set to G0 (0) or G1 (1); other designators keep the old set.
void TAdVT100Emulator::DesignateCharSet(std::int32_t which, std::int32_t designator) {
    TAdTerminalBuffer* b = Buffer();
    std::uint8_t set = which == 0 ? g0CharSet_ : g1CharSet_;
    switch (designator) {
        case 'B':
            set = kVT100USASCII;
            break;
        case 'A':
            set = kVT100UK;
            break;
        case 0:
            set = kVT100LineDraw;
            break;
        case 1:
            set = kVT100ROM1;
            break;
        case 2:
            set = kVT100ROM2;
            break;
        default:
            break;
    }
    if (which == 0) {
        g0CharSet_ = set;
        if (!shiftedOut_) b->tbSetCharSet(set);
    } else if (which == 1) {
        g1CharSet_ = set;
        if (shiftedOut_) b->tbSetCharSet(set);
    }
}

void TAdVT100Emulator::SelectGraphicRendition() {
    if (xtermOn_) {
        SelectXtermRendition();
        return;
    }
    TAdTerminalBuffer* b = Buffer();
    const TAdVT100Parser& p = *parser_;
    for (std::int32_t i = 0; i < p.ArgumentCount(); ++i) {
        const std::int32_t a = p.GetArgument(i);
        TAdTerminalCharAttrs attrs = b->CharAttrs();
        switch (a) {
            case 0:  // all attributes off, default colours
                b->tbSetCharAttrs(0);
                b->tbSetForeColor(b->DefaultForeColor());
                b->tbSetBackColor(b->DefaultBackColor());
                continue;
            case 1:
                attrs |= tcaBold;
                break;
            case 4:
                attrs |= tcaUnderline;
                break;
            case 5:
                attrs |= tcaBlink;
                break;
            case 7:
                attrs |= tcaReverse;
                break;
            case 8:
                attrs |= tcaInvisible;
                break;
            case 22:
                attrs &= static_cast<TAdTerminalCharAttrs>(~tcaBold);
                break;
            case 24:
                attrs &= static_cast<TAdTerminalCharAttrs>(~tcaUnderline);
                break;
            case 25:
                attrs &= static_cast<TAdTerminalCharAttrs>(~tcaBlink);
                break;
            case 27:
                attrs &= static_cast<TAdTerminalCharAttrs>(~tcaReverse);
                break;
            case 28:
                attrs &= static_cast<TAdTerminalCharAttrs>(~tcaInvisible);
                break;
            default:
                if (a >= 30 && a <= 37) b->tbSetForeColor(kSgrColors[a - 30]);
                if (a >= 40 && a <= 47) b->tbSetBackColor(kSgrColors[a - 40]);
                continue;  // any other value: nothing
        }
        b->tbSetCharAttrs(attrs);
    }
}

// SM and RM: ANSI modes, or private modes after the marker (ESC [ ? 7 ; 8 h). Each mode of
// the list takes effect in turn, as on a VT100; unknown and omitted ones are skipped.
void TAdVT100Emulator::SetModes(bool value) {
    TAdTerminalBuffer* b = Buffer();
    const TAdVT100Parser& p = *parser_;
    const std::int32_t n = p.ArgumentCount();
    if (n >= 1 && p.GetArgument(0) == kPrivate) {
        for (std::int32_t i = 1; i < n; ++i) SetPrivateMode(p.GetArgument(i), value);
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        switch (p.GetArgument(i)) {
            case 4:  // IRM: insert mode
                modes_.IRM = value;
                b->SetInsertMode(value);
                break;
            case 20:  // LNM: line feed / new line mode
                modes_.LNM = value;
                b->SetNewLineMode(value);
                break;
            default:
                break;
        }
    }
}

void TAdVT100Emulator::SetPrivateMode(int mode, bool value) {
    switch (mode) {
        case 1:  // DECCKM: cursor keys send application codes
            modes_.DECCKM = value;
            break;
        case 2:  // DECANM: ANSI (set) or VT52 (reset); the parser follows by itself
            modes_.DECANM = value;
            break;
        case 3:  // DECCOLM: 132 or 80 columns
            SetColumnMode(value);
            break;
        case 4:  // DECSCLM: smooth scroll
            modes_.DECSCLM = value;
            break;
        case 5:  // DECSCNM: reverse screen
            SetScreenMode(value);
            break;
        case 6:  // DECOM: origin mode
            SetOriginMode(value);
            // A VT100 homes the cursor to the new origin whenever the mode is set or reset.
            // Since DECSTBM homes to the screen's top, a cursor left in place would sit above
            // the region and report a row of 0 or less.
            Buffer()->MoveCursorTo(1, 1);
            break;
        case 7:  // DECAWM: auto-wrap
            modes_.DECAWM = value;
            Buffer()->SetAutoWrap(value);
            break;
        case 8:  // DECARM: auto-repeat
            modes_.DECARM = value;
            break;
        case 9:  // DECINLM: interlace
            modes_.DECINLM = value;
            break;
        case 999:  // DECKPAM / DECKPNM: keypad application or numeric mode
            modes_.KeypadApplication = value;
            break;
        default:
            if (xtermOn_) SetXtermPrivateMode(mode, value);
            break;
    }
}

// DECCOLM: every switch, also to the width already set, erases the screen, drops the
// margins and homes the cursor, as a VT100 does; programs rely on the clean screen
// (vttest's 132-column screens, the reset strings of terminfo). The control owns the
// column count and the buffer follows it.
void TAdVT100Emulator::SetColumnMode(bool value) {
    modes_.DECCOLM = value;
    if (Terminal()) Terminal()->SetColumns(value ? 132 : 80);
    TAdTerminalBuffer* b = Buffer();
    b->EraseScreen();  // the old screen goes into the scrollback, as with ED 2
    b->SetScrollRegion(1, b->RowCount());
    b->MoveCursorTo(1, 1);
}

void TAdVT100Emulator::SetOriginMode(bool value) {
    if (value == modes_.DECOM) return;
    modes_.DECOM = value;
    Buffer()->SetAbsAddressing(!value);
}

void TAdVT100Emulator::SetScreenMode(bool value) {
    if (value == modes_.DECSCNM) return;
    modes_.DECSCNM = value;
    repaintAll_ = true;  // every cell changes colour
}

void TAdVT100Emulator::ResetToInitialState() {
    // A reset VT100 shows single-width lines only; cleared first, so that the buffer's
    // reset sees rows of 80 columns.
    for (int row = 1; row <= Buffer()->RowCount(); ++row) lineAttrs_.SetAttr(row, laSingle);
    Buffer()->Reset();
    modes_.DECANM = true;
    modes_.DECCKM = false;
    modes_.KeypadApplication = false;
    modes_.DECARM = true;
    // The reset has blanked the screen already: only a 132-column screen changes, back to
    // 80 columns. A control whose Columns was set to another width keeps it.
    if (modes_.DECCOLM) {
        modes_.DECCOLM = false;
        if (Terminal()) Terminal()->SetColumns(80);
    }
    modes_.IRM = false;
    modes_.DECINLM = false;
    modes_.LNM = false;
    SetOriginMode(false);
    SetScreenMode(false);
    modes_.DECSCLM = false;
    modes_.DECAWM = true;
    shiftedOut_ = false;
    g0CharSet_ = kVT100USASCII;
    g1CharSet_ = kVT100USASCII;
    SaveInitialCursor();  // the home position and the plain pen, as at power-up
    if (xterm_.AlternateScreen) {
        // The reset leaves the alternate screen without writing the normal one back.
        Buffer()->SetScrollbackKept(false);
        xterm_.AlternateScreen = false;
        xterm_.Saved = TAdSavedScreen{};
    }
    ResetXtermState();
}

void TAdVT100Emulator::ReportTerminalParameters() {
    TAdTerminalHost* t = Terminal();
    if (!t) return;
    TAdTerminalPort* port = t->ComPort();
    if (!port || port->PrimaryTerminal() != t) return;
    const TAdVT100Parser& p = *parser_;
    std::int32_t s = 1;
    if (p.ArgumentCount() == 1) s = std::clamp(p.GetArgument(0), 0, 1);
    const int parity = port->Parity() == kParityOdd ? 4 : port->Parity() == kParityEven ? 5 : 1;
    const int bits = port->DataBits() == 8 ? 1 : 2;
    const int speed = SpeedCode(port->Baud());
    char text[64];
    std::snprintf(text, sizeof text, "\033[%d;%d;%d;%d;%d;%d;%dx", s + 2, parity, bits, speed,
                  speed, 1, 0);
    SendReport(text);
}

// DECDHL, DECDWL, DECSWL act on the cursor's row counted from the top of the screen,
// whatever the origin mode.
void TAdVT100Emulator::SetCursorLineAttr(std::uint8_t attr) {
    TAdTerminalBuffer* b = Buffer();
    const int row = b->AbsAddressing() ? b->CursorRow() : b->CursorRow() + b->OriginRow() - 1;
    lineAttrs_.SetAttr(row, attr);
    // A double-size row holds half a row: what stood past it is lost, as on a VT100.
    b->RowWidthChanged(row);
    InvalidateRow(row);
}

}  // namespace velmora
