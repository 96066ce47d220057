// The VT100 emulator's sequences: what each command the parser recognises does to the
// buffer, the modes, the control and the port.
#include <algorithm>
#include <cstdio>

#include "platform/Application.h"
#include "vt100/ADTrmVT100.h"

namespace velmora {

namespace {

// The private marker the parser puts first for CSI ? and the keypad and VT52 modes.
constexpr std::int32_t kPrivate = -2;
// An omitted parameter.
constexpr std::int32_t kOmitted = -1;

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

void TAdVT100Emulator::ExecuteVT100Command() {
    TAdTerminalBuffer* b = Buffer();
    const TAdVT100Parser& p = *parser_;
    const std::int32_t n = p.ArgumentCount();
    const std::int32_t a0 = p.GetArgument(0);
    const std::int32_t a1 = p.GetArgument(1);
    // Repeat counts: 0 counts as once. The moves stop at the margins, so more steps
    // than the screen is high or wide change nothing; the bound keeps a count of
    // millions from a line (ESC [ 99999999 A) from stalling the terminal.
    const std::int32_t stepLimit = std::max(b->RowCount(), b->ColCount());
    const std::int32_t times = a0 == 0 ? 1 : std::min(a0, stepLimit);
    switch (p.CommandCode()) {
        case vtCUP:  // CUP: cursor position; 0 counts as 1
            if (n == 2) b->MoveCursorTo(a0 == 0 ? 1 : a0, a1 == 0 ? 1 : a1);
            break;
        case vtCUU:  // CUU: cursor up, stopping at the top margin
            if (n == 1)
                for (std::int32_t i = 0; i < times; ++i) b->CursorUp(false);
            break;
        case vtCUD:  // CUD: cursor down, stopping at the bottom margin
            if (n == 1)
                for (std::int32_t i = 0; i < times; ++i) b->CursorDown(false);
            break;
        case vtCUF:  // CUF: cursor forward, no wrapping
            if (n == 1)
                for (std::int32_t i = 0; i < times; ++i) b->CursorRight(false, false);
            break;
        case vtCUB:  // CUB: cursor backward, no wrapping
            if (n == 1)
                for (std::int32_t i = 0; i < times; ++i) b->CursorLeft(false, false);
            break;
        case vtHT:  // HT: to the next tab stop
            if (n == 1)
                for (std::int32_t i = 0; i < a0; ++i) b->TabHorz();
            break;
        case vtVT:  // VT: to the next vertical tab stop, else the bottom of the region
            if (n == 1)
                for (std::int32_t i = 0; i < a0; ++i) b->TabVert();
            break;
        case vtDCH:  // DCH: delete characters
            if (n >= 1 && a0 != 0) b->DeleteChars(a0);
            break;
        case vtDL:  // DL: delete lines
            if (n >= 1 && a0 != 0) b->DeleteLines(a0);
            break;
        case vtECH:  // ECH: erase characters
            if (n >= 1 && a0 != 0) b->EraseChars(a0);
            break;
        case vtICH:  // ICH: insert blank characters
            if (n >= 1 && a0 != 0) b->InsertChars(a0);
            break;
        case vtIL:  // IL: insert blank lines
            if (n >= 1 && a0 != 0) b->InsertLines(a0);
            break;
        case vtED:  // ED: erase in display
            if (n != 1) break;
            if (a0 == 0) b->EraseToEOW();
            if (a0 == 1) b->EraseFromBOW();
            if (a0 == 2) b->EraseScreen();  // the screen moves into the scrollback
            break;
        case vtEL:  // EL: erase in line
            if (n != 1) break;
            if (a0 == 0) b->EraseToEOL();
            if (a0 == 1) b->EraseFromBOL();
            if (a0 == 2) b->EraseLine();
            break;
        case vtHTS:  // HTS: set a tab stop at the cursor
            b->SetHorzTabStop();
            break;
        case vtTBC:  // TBC: clear the tab stop at the cursor (0) or all of them (3)
            if (a0 == 0) b->ClearHorzTabStop();
            if (a0 == 3) b->ClearAllHorzTabStops();
            break;
        case vtDECSTBM: {  // DECSTBM: set top and bottom margins
            const std::int32_t top = a0 == kOmitted || a0 == 0 ? 1 : a0;
            const std::int32_t bottom = a1 == kOmitted || a1 == 0 ? b->RowCount() : a1;
            b->SetScrollRegion(top, bottom);
            // A VT100 homes the cursor on every DECSTBM it takes (not only when the region
            // switches on or off): to the screen's top left, or the region's in origin mode.
            // Margins that leave no room to scroll are refused, and the cursor stays.
            if (top != bottom) b->MoveCursorTo(1, 1);
            break;
        }
        case vtLF:  // LF: line feed (with a carriage return in new-line mode)
            b->LineFeed();
            break;
        case vtIND:  // IND: index, scrolling at the bottom margin
            b->CursorDown(true);
            break;
        case vtRI:  // RI: reverse index, scrolling at the top margin
            b->CursorUp(true);
            break;
        case vtNEL:  // NEL: next line
            b->LineFeed();
            if (!modes_.LNM) b->CarriageReturn();
            break;
        case vtCR:  // CR: to the left margin
            b->CarriageReturn();
            break;
        case vtBS:  // BS: one column left
            b->Backspace();
            break;
        case vtBEL:  // BEL: the bell
            MessageBeep(MB_ICONASTERISK);
            break;
        case vtENQ:  // ENQ: the answerback message
            SendReport(Answerback());
            break;
        case vtSO:  // SO: shift out, G1 (VT52: the graphics set)
            b->tbSetCharSet(modes_.DECANM ? g1CharSet_ : kVT100LineDraw);
            shiftedOut_ = true;
            break;
        case vtSI:  // SI: shift in, G0 (VT52: ASCII)
            b->tbSetCharSet(modes_.DECANM ? g0CharSet_ : kVT100USASCII);
            shiftedOut_ = false;
            break;
        case vtSCS: {  // SCS: designate a character set to G0 or G1
            if (n != 2) break;
            std::uint8_t set = a0 == 0 ? g0CharSet_ : g1CharSet_;
            switch (a1) {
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
                    break;  // other designators keep the old set
            }
            if (a0 == 0) {
                g0CharSet_ = set;
                if (!shiftedOut_) b->tbSetCharSet(set);
            } else if (a0 == 1) {
                g1CharSet_ = set;
                if (shiftedOut_) b->tbSetCharSet(set);
            }
            break;
        }
        case vtSGR:  // SGR: select graphic rendition
            SelectGraphicRendition();
            break;
        case vtDECSC:  // DECSC: save cursor, pen and character set
            ExecuteCommand(ecSaveCursorPos);
            break;
        case vtDECRC:  // DECRC: restore them
            ExecuteCommand(ecRestoreCursorPos);
            break;
        case vtSM:  // SM: set mode
            SetModes(true);
            break;
        case vtRM:  // RM: reset mode
            SetModes(false);
            break;
        case vtDA:  // DA: what are you; VT52 ESC Z: identify
            if (n != 1) break;
            if (a0 == 0) SendReport("\033[?1;0c");
            if (a0 == 52) SendReport("\033/Z");
            break;
        case vtDSR:  // DSR: device status report
            if (n != 1) break;
            if (a0 == 5) {
                SendReport("\033[0n");  // no malfunction
            } else if (a0 == 6) {       // cursor position report
                char text[32];
                std::snprintf(text, sizeof text, "\033[%d;%dR", b->CursorRow(), b->CursorCol());
                SendReport(text);
            }
            break;
        case vtDECREQTPARM:  // DECREQTPARM: request terminal parameters
            ReportTerminalParameters();
            break;
        case vtDECLL:  // DECLL: load LEDs (recorded only)
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t led = p.GetArgument(i);
                if (led == 0) leds_ = 0;
                if (led >= 1 && led <= 4) leds_ |= static_cast<std::uint8_t>(1u << (led - 1));
            }
            break;
        case vtRIS:  // RIS: reset to initial state
            ResetToInitialState();
            break;
        case vtDECALN:  // DECALN: fill the screen with E
            ExecuteCommand(ecDECALN);
            break;
        case vtDECDHL:  // DECDHL: double-height line, top (0) or bottom (1) half
            if (n == 1) SetCursorLineAttr(a0 == 0 ? laDoubleTop : laDoubleBottom);
            break;
        case vtDECDWL:  // DECDWL: double-width line
            SetCursorLineAttr(laDoubleWidth);
            break;
        case vtDECSWL:  // DECSWL: single-width line
            SetCursorLineAttr(laSingle);
            break;
        default:  // DECTST, code 0 and anything else: nothing
            break;
    }
}

void TAdVT100Emulator::SelectGraphicRendition() {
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
    // Line attributes stay as they are.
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
    InvalidateRow(row);
}

}  // namespace velmora
