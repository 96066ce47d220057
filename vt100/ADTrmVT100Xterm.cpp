// The VT100 emulator's xterm extensions: the sequences of xterm's vocabulary (their own
// command table, which the parser consults only while the extensions are on), the
// extended renditions and colours, the window title, the cursor's visibility and shape,
// bracketed paste, the alternate screen, and the PC's keys as xterm sends them.
#include <algorithm>
#include <array>
#include <limits>

#include "terminal/ADTrmXtermKeys.h"
#include "vt100/ADTrmVT100.h"
#include "vt100/ADTrmVT100CommandTable.h"

namespace velmora {

// ---- colours -------------------------------------------------------------------

const TAdColorPalette kClassicPalette = {
    clBlack, clMaroon, clGreen, clOlive,  clNavy, clPurple,  clTeal, clSilver,
    clGray,  clRed,    clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite,
};

const TAdColorPalette kReadablePalette = {
    RgbColor(0x00, 0x00, 0x00), RgbColor(0xD7, 0x3A, 0x3A), RgbColor(0x3C, 0xB3, 0x3C),
    RgbColor(0xC8, 0xA0, 0x1E), RgbColor(0x4F, 0x7C, 0xF0), RgbColor(0xB8, 0x4F, 0xC8),
    RgbColor(0x2C, 0xAE, 0xB8), RgbColor(0xC8, 0xC8, 0xC8), RgbColor(0x76, 0x76, 0x76),
    RgbColor(0xFF, 0x6E, 0x6E), RgbColor(0x6E, 0xF0, 0x6E), RgbColor(0xFF, 0xE8, 0x5A),
    RgbColor(0x8C, 0xAF, 0xFF), RgbColor(0xF0, 0x82, 0xFF), RgbColor(0x6E, 0xF0, 0xF0),
    RgbColor(0xFF, 0xFF, 0xFF),
};

TColor Palette256(const TAdColorPalette& system, int n) {
    if (n < 16) return system[static_cast<std::size_t>(std::max(n, 0))];
    if (n < 232) {
        static constexpr int kLevels[] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
        const int i = n - 16;
        return RgbColor(kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]);
    }
    const int grey = 8 + 10 * (std::min(n, 255) - 232);
    return RgbColor(grey, grey, grey);
}

TColor FaintColor(TColor color) {
    const auto dim = [](TColor c, int shift) {
        return static_cast<int>((c >> shift) & 0xFF) * 2 / 3;
    };
    return RgbColor(dim(color, 0), dim(color, 8), dim(color, 16));
}

std::string CleanTitle(std::string_view raw) {
    std::string title;
    title.reserve(std::min(raw.size(), kMaxTitle));
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c < 0x20 || c == 0x7F) continue;
        if (c == 0xC2 && i + 1 < raw.size()) {
            const auto next = static_cast<unsigned char>(raw[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;  // a C1 control in UTF-8
                continue;
            }
        }
        title.push_back(static_cast<char>(c));
    }
    if (title.size() > kMaxTitle) {
        std::size_t end = kMaxTitle;
        // Not inside a UTF-8 sequence: back to the byte that starts it.
        while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
        title.resize(end);
    }
    return title;
}

// ---- the command table of the extensions ----------------------------------------

namespace {

constexpr std::int32_t kAny = std::numeric_limits<std::int32_t>::max();

// A count of 0 counts as once; a count larger than the screen has cells changes no more
// than the screen's worth.
std::int32_t Count(const TAdVT100CommandArgs& a, std::int32_t most) {
    return a.a0 <= 0 ? 1 : std::min(a.a0, most);
}

struct TXtermIndex {
    std::array<const TAdVT100Command*, 256> byCode{};
    std::array<const TAdVT100Command*, 128> byFinal{};
    const TAdVT100Command* cursorStyle = nullptr;  // CSI Ps SP q
};

}  // namespace

struct TAdVT100XtermCommands {
    static const TXtermIndex& Index();
};

const TXtermIndex& TAdVT100XtermCommands::Index() {
    using E = TAdVT100Emulator;
    using A = TAdVT100CommandArgs;
    static const TAdVT100Command kRows[] = {
        // code, CSI finals, minimum, maximum, default, fewest, most, handler, standard
        {vtCHA, "G`", 1, 1, 1, 1, 1,  // CHA, HPA: cursor to a column of its row
         [](E&, const A& a) { a.buffer.MoveCursorTo(a.buffer.CursorRow(), a.a0 == 0 ? 1 : a.a0); },
         "ECMA-48 8.3.9, 8.3.57"},
        {vtVPA, "d", 1, 1, 1, 1, 1,  // VPA: cursor to a row, same column
         [](E&, const A& a) { a.buffer.MoveCursorTo(a.a0 == 0 ? 1 : a.a0, a.buffer.CursorCol()); },
         "ECMA-48 8.3.158"},
        {vtHPR, "a", 1, 1, 1, 1, 1,  // HPR: as CUF
         [](E&, const A& a) {
             for (std::int32_t i = 0; i < a.times; ++i) a.buffer.CursorRight(false, false);
         },
         "ECMA-48 8.3.59"},
        {vtVPR, "e", 1, 1, 1, 1, 1,  // VPR: as CUD
         [](E&, const A& a) {
             for (std::int32_t i = 0; i < a.times; ++i) a.buffer.CursorDown(false);
         },
         "ECMA-48 8.3.160"},
        {vtCNL, "E", 1, 1, 1, 1, 1,  // CNL: down, then to the left margin
         [](E&, const A& a) {
             for (std::int32_t i = 0; i < a.times; ++i) a.buffer.CursorDown(false);
             a.buffer.CarriageReturn();
         },
         "ECMA-48 8.3.12"},
        {vtCPL, "F", 1, 1, 1, 1, 1,  // CPL: up, then to the left margin
         [](E&, const A& a) {
             for (std::int32_t i = 0; i < a.times; ++i) a.buffer.CursorUp(false);
             a.buffer.CarriageReturn();
         },
         "ECMA-48 8.3.13"},
        {vtCBT, "Z", 1, 1, 1, 1, 1,  // CBT: back to the previous tab stop, n times
         [](E&, const A& a) {
             for (std::int32_t i = 0; i < a.times; ++i) a.buffer.BackTabHorz();
         },
         "ECMA-48 8.3.7"},
        {vtREP, "b", 1, 1, 1, 1, 1,  // REP: the last character written, n times more
         [](E& e, const A& a) {
             e.RepeatLastChar(Count(a, a.buffer.RowCount() * a.buffer.ColCount()));
         },
         "ECMA-48 8.3.103"},
        {vtDECSCUSR, "", 1, 1, 0, 1, 1,  // DECSCUSR (CSI Ps SP q): the cursor's shape
         [](E& e, const A& a) { e.SetCursorShape(a.a0); }, "xterm Control Sequences, DECSCUSR"},
        {vtOSC, "", 0, 0, 0, 1, kAny,  // OSC: title, hyperlinks, ...
         [](E& e, const A& a) { e.OperatingSystemCommand(a.a0); },
         "ECMA-48 8.3.89; xterm Control Sequences, OSC"},
    };
    static const TXtermIndex index = [] {
        TXtermIndex built;
        for (const TAdVT100Command& row : kRows) {
            built.byCode[row.code] = &row;
            for (const char* f = row.csiFinals; *f; ++f)
                built.byFinal[static_cast<unsigned char>(*f)] = &row;
            if (row.code == vtDECSCUSR) built.cursorStyle = &row;
        }
        return built;
    }();
    return index;
}

const TAdVT100Command* TAdVT100Commands::ForXtermCsi(int intermediate, std::uint8_t final) {
    if (final >= 128) return nullptr;
    const TXtermIndex& index = TAdVT100XtermCommands::Index();
    if (intermediate == ' ' && final == 'q') return index.cursorStyle;
    // Every other sequence with an intermediate is one the extensions do not know (soft
    // reset, mode requests): ignored rather than taken for the VT100 command of its final.
    if (intermediate != 0) return nullptr;
    if (const TAdVT100Command* row = index.byFinal[final]) return row;
    return ForCsiFinal(final);
}

const TAdVT100Command* TAdVT100Commands::ForXtermCode(std::uint8_t code) {
    return TAdVT100XtermCommands::Index().byCode[code];
}

// ---- settings ------------------------------------------------------------------

void TAdVT100Emulator::SetXtermExtensions(bool value) {
    if (value == xtermOn_) return;
    if (!value) {
        if (xterm_.AlternateScreen) LeaveAlternateScreen();
        ResetXtermState();
    }
    xtermOn_ = value;
    static_cast<TAdVT100Parser&>(*parser_).SetXtermExtensions(value);
}

const TAdColorPalette& TAdVT100Emulator::Palette() const {
    if (paletteSet_) return palette_;
    return xtermOn_ ? kReadablePalette : kClassicPalette;
}

void TAdVT100Emulator::SetPalette(const TAdColorPalette& palette) {
    palette_ = palette;
    paletteSet_ = true;
}

void TAdVT100Emulator::ResetXtermState() {
    const bool cursorChanged =
        !xterm_.CursorVisible || xterm_.CursorShape != TAdCursorShape::Block || cursorTouched_;
    xterm_.CursorVisible = true;
    xterm_.BracketedPaste = false;
    xterm_.CursorShape = TAdCursorShape::Block;
    xterm_.Faint = false;
    xterm_.LastChar = 0;
    if (cursorChanged && cursorTouched_ && Terminal()) Terminal()->SetCursorType(userCursor_);
    cursorTouched_ = false;
    shapeSet_ = false;
}

// ---- renditions ----------------------------------------------------------------

// SGR with the extensions: the VT100's values as before, and xterm's faint, italic,
// strike-through, the "off" values, bright colours, default colours, the 256-colour
// palette and true colour in both the semicolon and the colon form. The parameters of an
// extended colour are taken with it, never as renditions of their own.
void TAdVT100Emulator::SelectXtermRendition() {
    TAdTerminalBuffer* b = Buffer();
    const TAdVT100Parser& p = *parser_;
    const std::int32_t n = p.ArgumentCount();
    const TAdColorPalette& palette = Palette();
    TAdTerminalCharAttrs attrs = b->CharAttrs();
    const auto setFore = [&](TColor color) {
        xterm_.ForeBeforeFaint = color;
        b->tbSetForeColor(xterm_.Faint ? FaintColor(color) : color);
    };
    // The sub-parameters after argument i (colon form).
    const auto subCount = [&](std::int32_t i) {
        std::int32_t k = 0;
        while (p.IsSubParameter(i + 1 + k)) ++k;
        return k;
    };
    // An extended colour starting at argument i (38 or 48): the colour, or -1 when it does
    // not read; i is left on its last parameter.
    const auto extendedColor = [&](std::int32_t& i) -> std::int64_t {
        const std::int32_t subs = subCount(i);
        std::int32_t at = i + 1;
        std::int32_t available = subs > 0 ? subs : n - at;
        if (available < 1) {
            i = n;  // nothing follows: the rest of the list is gone
            return -1;
        }
        const std::int32_t kind = p.GetArgument(at);
        std::int64_t color = -1;
        std::int32_t used = 1;
        if (kind == 5 && available >= 2) {
            const std::int32_t index = p.GetArgument(at + 1);
            if (index >= 0 && index <= 255) color = Palette256(palette, index);
            used = 2;
        } else if (kind == 2) {
            // The colon form may carry a colour space first: 38:2:id:r:g:b.
            const std::int32_t first = subs >= 5 ? at + 2 : at + 1;
            used = first - at + 3;
            if (available >= used) {
                const std::int32_t r = p.GetArgument(first), g = p.GetArgument(first + 1),
                                   bl = p.GetArgument(first + 2);
                if (r <= 255 && g <= 255 && bl <= 255) color = RgbColor(r, g, bl);
            } else {
                used = available;
            }
        }
        i = subs > 0 ? i + subs : std::min(n, at + used - 1);
        return color;
    };
    const auto set = [&](TAdTerminalCharAttrs bit, bool on) {
        attrs = on ? static_cast<TAdTerminalCharAttrs>(attrs | bit)
                   : static_cast<TAdTerminalCharAttrs>(attrs & ~bit);
    };
    for (std::int32_t i = 0; i < n; ++i) {
        if (p.IsSubParameter(i)) continue;  // of a value that takes none
        const std::int32_t a = p.GetArgument(i);
        switch (a) {
            case 0:
                attrs = 0;
                xterm_.Faint = false;
                setFore(b->DefaultForeColor());
                b->tbSetBackColor(b->DefaultBackColor());
                break;
            case 1:
                set(tcaBold, true);
                break;
            case 2:
                if (!xterm_.Faint) {
                    xterm_.ForeBeforeFaint = b->ForeColor();
                    xterm_.Faint = true;
                    b->tbSetForeColor(FaintColor(b->ForeColor()));
                }
                break;
            case 3:
                set(tcaItalic, true);
                break;
            case 4:  // 4:0 is underline off; 4:1..4:5 (styles) are drawn as one line
                set(tcaUnderline, !(p.IsSubParameter(i + 1) && p.GetArgument(i + 1) == 0));
                break;
            case 5:
            case 6:
                set(tcaBlink, true);
                break;
            case 7:
                set(tcaReverse, true);
                break;
            case 8:
                set(tcaInvisible, true);
                break;
            case 9:
                set(tcaStrikethrough, true);
                break;
            case 21:  // double underline
                set(tcaUnderline, true);
                break;
            case 22:
                set(tcaBold, false);
                if (xterm_.Faint) {
                    xterm_.Faint = false;
                    b->tbSetForeColor(xterm_.ForeBeforeFaint);
                }
                break;
            case 23:
                set(tcaItalic, false);
                break;
            case 24:
                set(tcaUnderline, false);
                break;
            case 25:
                set(tcaBlink, false);
                break;
            case 27:
                set(tcaReverse, false);
                break;
            case 28:
                set(tcaInvisible, false);
                break;
            case 29:
                set(tcaStrikethrough, false);
                break;
            case 38:
            case 48: {
                const std::int64_t color = extendedColor(i);
                if (color >= 0 && a == 38) setFore(static_cast<TColor>(color));
                if (color >= 0 && a == 48) b->tbSetBackColor(static_cast<TColor>(color));
                break;
            }
            case 39:
                setFore(b->DefaultForeColor());
                break;
            case 49:
                b->tbSetBackColor(b->DefaultBackColor());
                break;
            default:
                if (a >= 30 && a <= 37) setFore(palette[static_cast<std::size_t>(a - 30)]);
                if (a >= 40 && a <= 47)
                    b->tbSetBackColor(palette[static_cast<std::size_t>(a - 40)]);
                if (a >= 90 && a <= 97) setFore(palette[static_cast<std::size_t>(a - 90 + 8)]);
                if (a >= 100 && a <= 107)
                    b->tbSetBackColor(palette[static_cast<std::size_t>(a - 100 + 8)]);
                break;
        }
    }
    b->tbSetCharAttrs(attrs);
}

// ---- modes ---------------------------------------------------------------------

bool TAdVT100Emulator::SetXtermPrivateMode(int mode, bool value) {
    switch (mode) {
        case 25:  // DECTCEM: cursor shown
            xterm_.CursorVisible = value;
            ApplyCursor();
            return true;
        case 47:
        case 1047:
        case 1049:  // the alternate screen; 1049 saves and restores the cursor with it
            if (value == xterm_.AlternateScreen) return true;
            if (value) {
                if (mode == 1049) ExecuteCommand(ecSaveCursorPos);
                EnterAlternateScreen();
            } else {
                LeaveAlternateScreen();
                if (mode == 1049) ExecuteCommand(ecRestoreCursorPos);
            }
            return true;
        case 1048:  // save or restore the cursor, as DECSC and DECRC
            ExecuteCommand(value ? ecSaveCursorPos : ecRestoreCursorPos);
            return true;
        case 2004:  // bracketed paste
            xterm_.BracketedPaste = value;
            return true;
        default:
            return false;  // mouse reports, cursor blinking and the rest: not taken
    }
}

// ---- the cursor ----------------------------------------------------------------

// DECSCUSR: 0 and 1 blinking block, 2 steady block, 3 and 4 underline, 5 and 6 bar.
void TAdVT100Emulator::SetCursorShape(std::int32_t shape) {
    if (shape < 0 || shape > 6) return;
    xterm_.CursorShape = shape <= 2   ? TAdCursorShape::Block
                         : shape <= 4 ? TAdCursorShape::Underline
                                      : TAdCursorShape::Bar;
    shapeSet_ = true;
    ApplyCursor();
}

void TAdVT100Emulator::ApplyCursor() {
    TAdTerminalHost* t = Terminal();
    if (!t) return;
    if (!cursorTouched_) {
        userCursor_ = t->CursorType();  // what the control showed before the host changed it
        cursorTouched_ = true;
    }
    TAdCursorType type = userCursor_;
    if (shapeSet_) {
        switch (xterm_.CursorShape) {
            case TAdCursorShape::Block:
                type = ctBlock;
                break;
            case TAdCursorShape::Underline:
                type = ctUnderline;
                break;
            case TAdCursorShape::Bar:
                type = ctBar;
                break;
        }
    }
    if (!xterm_.CursorVisible) type = ctNone;
    t->SetCursorType(type);
}

// ---- strings -------------------------------------------------------------------

// OSC 0 (icon name and title) and 2 (title) set the title; every other command, among them
// OSC 8 (a hyperlink: its text is shown as text, the link is dropped) and OSC 52 (the
// clipboard, which a line must never reach), is consumed and ignored.
void TAdVT100Emulator::OperatingSystemCommand(std::int32_t number) {
    if (number == 0 || number == 2) SetTitle(parser_->OscText());
}

void TAdVT100Emulator::SetTitle(std::string_view raw) {
    std::string title = CleanTitle(raw);
    if (title == title_) return;
    title_ = std::move(title);
    if (OnTitleChanged) OnTitleChanged(this, title_);
}

// ---- REP -----------------------------------------------------------------------

void TAdVT100Emulator::RepeatLastChar(std::int32_t times) {
    if (xterm_.LastChar == 0) return;
    std::array<std::uint8_t, 256> run;
    run.fill(xterm_.LastChar);
    while (times > 0) {
        const int n = std::min<int>(times, static_cast<int>(run.size()));
        WriteText(run.data(), n);
        times -= n;
    }
}

// ---- the alternate screen ------------------------------------------------------

// The normal screen's cells are kept aside and the screen is cleared for the alternate
// one; while it is shown nothing enters the scrollback. Leaving writes the kept cells back.
void TAdVT100Emulator::EnterAlternateScreen() {
    TAdTerminalBuffer* b = Buffer();
    TAdSavedScreen& s = xterm_.Saved;
    s.Rows = b->RowCount();
    s.Cols = b->ColCount();
    const std::size_t cells = static_cast<std::size_t>(s.Rows) * static_cast<std::size_t>(s.Cols);
    s.Chars.resize(cells);
    s.CharSets.resize(cells);
    s.Attrs.resize(cells);
    s.Fores.resize(cells);
    s.Backs.resize(cells);
    s.LineAttrs.resize(static_cast<std::size_t>(s.Rows));
    for (int r = 1; r <= s.Rows; ++r) {
        const std::size_t at = static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(s.Cols);
        std::copy_n(b->RowChars(r), s.Cols, s.Chars.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy_n(b->RowCharSets(r), s.Cols,
                    s.CharSets.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy_n(b->RowAttrs(r), s.Cols, s.Attrs.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy_n(b->RowForeColors(r), s.Cols, s.Fores.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy_n(b->RowBackColors(r), s.Cols, s.Backs.begin() + static_cast<std::ptrdiff_t>(at));
        s.LineAttrs[static_cast<std::size_t>(r - 1)] = lineAttrs_.GetAttr(r);
        lineAttrs_.SetAttr(r, laSingle);
    }
    xterm_.AlternateScreen = true;
    b->SetScrollbackKept(true);
    b->EraseScreen();  // in place: the scrollback is kept
    repaintAll_ = true;
}

void TAdVT100Emulator::LeaveAlternateScreen() {
    TAdTerminalBuffer* b = Buffer();
    TAdSavedScreen& s = xterm_.Saved;
    b->EraseScreen();
    b->SetScrollbackKept(false);
    xterm_.AlternateScreen = false;
    // Written back through the pen, cell run by cell run, with the modes that would move
    // the text out of the way switched off; the cursor and the pen come back afterwards.
    const TSavedCursor pen{b->CharAttrs(), b->BackColor(), b->CharSet(),
                           b->CursorCol(), b->ForeColor(), b->CursorRow()};
    const bool abs = b->AbsAddressing(), insert = b->InsertMode(), wrap = b->AutoWrap();
    b->SetAbsAddressing(true);
    b->SetInsertMode(false);
    b->SetAutoWrap(false);
    const int rows = std::min(s.Rows, b->RowCount());
    const int cols = std::min(s.Cols, b->ColCount());
    for (int r = 1; r <= rows; ++r) {
        const std::size_t at = static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(s.Cols);
        lineAttrs_.SetAttr(r, s.LineAttrs[static_cast<std::size_t>(r - 1)]);
        for (int c = 0; c < cols;) {
            const std::size_t i = at + static_cast<std::size_t>(c);
            int e = c + 1;
            while (e < cols && s.CharSets[at + e] == s.CharSets[i] &&
                   s.Attrs[at + e] == s.Attrs[i] && s.Fores[at + e] == s.Fores[i] &&
                   s.Backs[at + e] == s.Backs[i])
                ++e;
            b->tbSetCharSet(s.CharSets[i]);
            b->tbSetCharAttrs(s.Attrs[i]);
            b->tbSetForeColor(s.Fores[i]);
            b->tbSetBackColor(s.Backs[i]);
            b->MoveCursorTo(r, c + 1);
            b->WriteChars(s.Chars.data() + i, e - c);
            c = e;
        }
    }
    b->SetAutoWrap(wrap);
    b->SetInsertMode(insert);
    b->SetAbsAddressing(abs);
    b->tbSetCharSet(pen.CharSet);
    b->tbSetCharAttrs(pen.Attr);
    b->tbSetForeColor(pen.ForeColor);
    b->tbSetBackColor(pen.BackColor);
    b->MoveCursorTo(pen.Row, pen.Col);
    s = TAdSavedScreen{};
    repaintAll_ = true;
}

// ---- keys ----------------------------------------------------------------------

bool TAdVT100Emulator::XtermKeyDown(std::uint16_t key, TShiftState shift) {
    TAdXtermKeyOptions options;
    options.ApplicationCursor = modes_.DECCKM;
    options.ApplicationKeypad = modes_.KeypadApplication;
    options.HomeEndAsTilde = homeEndAsTilde_;
    options.AltSendsEscape = altSendsEscape_;
    options.OwnVT100Keys = true;
    if (!XtermKeyBytes(key, shift, options, keyText_)) return false;
    bool escSent = false;
    for (char c : keyText_) {
        const auto ch = static_cast<std::uint8_t>(c);
        escSent = escSent || ch == 0x1B;
        TransmitChar(ch, !escSent, csKeyEcho);
    }
    return true;
}

}  // namespace velmora
