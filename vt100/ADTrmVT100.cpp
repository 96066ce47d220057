// The VT100 emulator: construction, received bytes and keys. The sequences are carried
// out in ADTrmVT100Commands.cpp, the screen is painted in ADTrmVT100Display.cpp.
#include "vt100/ADTrmVT100.h"

#include <algorithm>
#include <array>

#include "platform/Application.h"

namespace velmora {

namespace {

// The run scratch areas hold the widest row the terminal selects itself (DECCOLM).
constexpr std::size_t kRunCells = 132;

// Code page 437's box-drawing bytes shown as the nearest line-drawing character (0: dropped).
constexpr std::array<char, 256> MakeUpperCharTable() {
    std::array<char, 256> t{};
    auto set = [&t](std::initializer_list<int> bytes, char letter) {
        for (int b : bytes) t[static_cast<std::size_t>(b)] = letter;
    };
    set({0xB0, 0xB1, 0xB2}, 'a');        // shades: checkerboard
    set({0xB3, 0xBA}, 'x');              // vertical lines
    set({0xB4, 0xB5, 0xB6, 0xB9}, 'u');  // right tees
    set({0xB7, 0xB8, 0xBB, 0xBF}, 'k');  // upper right corners
    set({0xBC, 0xBD, 0xBE, 0xD9}, 'j');  // lower right corners
    set({0xC3, 0xC6, 0xC7, 0xCC}, 't');  // left tees
    set({0xC4, 0xCD}, 'q');              // horizontal lines
    set({0xC5, 0xCE, 0xD7, 0xD8}, 'n');  // crossings
    set({0xC0, 0xC8, 0xD3, 0xD4}, 'm');  // lower left corners
    set({0xC9, 0xD5, 0xD6, 0xDA}, 'l');  // upper left corners
    set({0xC1, 0xCA, 0xCF, 0xD0}, 'v');  // bottom tees
    set({0xC2, 0xCB, 0xD1, 0xD2}, 'w');  // top tees
    return t;
}
constexpr std::array<char, 256> kUpperCharLetters = MakeUpperCharTable();

constexpr std::uint16_t kRepeatBit = 0x8000;  // set by the control on an auto-repeated key
constexpr std::uint8_t kESC = 0x1B;
constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string_view VT100CharSetName(std::uint8_t charSet) {
    static constexpr std::string_view kNames[] = {"VT100-USASCII", "VT100-UK", "VT100-linedraw",
                                                  "VT100-ROM1", "VT100-ROM2"};
    return charSet < std::size(kNames) ? kNames[charSet] : std::string_view();
}

TAdVT100Emulator::TAdVT100Emulator(TComponent* owner)
    : TAdTerminalEmulator(owner, std::make_unique<TAdTerminalBuffer>(false)),
      parser_(std::make_unique<TAdVT100Parser>(false)),
      keyboardMapping_(std::make_unique<TAdKeyboardMapping>()),
      charSetMapping_(std::make_unique<TAdCharSetMapping>()),
      lineAttrs_(*Buffer()) {
    // The terminal control measures every font the character-set map draws with;
    // it cannot depend on this unit, so the lister is handed to it here.
    SetCharSetFontLister([](const TAdCharSetMapping* mapping, std::vector<std::string>& names) {
        if (mapping) mapping->ListFontNames(names);
    });
    SetParser(parser_.get());
    SetKeyboardMapping(keyboardMapping_.get());
    SetCharSetMapping(charSetMapping_.get());
    // A VT100 erases to blanks of normal rendition: after ESC [ 7 m ESC [ K the rest of the
    // line is not reverse, and neither are rows scrolled in or opened by insertion.
    Buffer()->SetBlankWithPenAttrs(false);
    // A VT100's margins hold only a cursor between them; its double-size lines hold 40
    // characters; its window, resized, keeps the rows around the cursor.
    Buffer()->SetRegionBindsOnlyInside(true);
    Buffer()->SetHalfWidthRows(&lineAttrs_);
    Buffer()->SetResizeAroundCursor(true);
    runText_.assign(kRunCells + 1, 0);
    runSpacing_.assign(kRunCells, 0);
    Buffer()->OnRowsScrolled = [this](TAdTerminalBuffer*, int count, int top, int bottom) {
        lineAttrs_.ScrollAttrs(count, top, bottom);
    };
    keyboardMapping_->ReadFromResource(kVT100KeyMapResource);
    charSetMapping_->ReadFromResource(kVT100CharSetResource);
    if (Terminal()) mappedFont_ = Terminal()->Font();
    FollowBufferCursor();
    SaveInitialCursor();
}

// A VT100 restores the home position and the plain pen on DECRC before any DECSC. The
// saved record otherwise holds zeros, and row 0 is the newest scrollback row: the cursor
// would leave the screen (text written there never shows, a position report gives row 0)
// and the pen would write black on black.
void TAdVT100Emulator::SaveInitialCursor() {
    SaveCursor();
}

TAdVT100Emulator::~TAdVT100Emulator() {
    // The buffer outlives this part of the emulator: it must no longer call back here.
    LeaveBufferCursor();
    Buffer()->OnRowsScrolled = nullptr;
    Buffer()->SetHalfWidthRows(nullptr);
    SetParser(nullptr);
    SetKeyboardMapping(nullptr);
    SetCharSetMapping(nullptr);
}

bool TAdVT100Emulator::NeedsUpdate() {
    return Buffer()->HasChanges() || repaintAll_ || Buffer()->TakeCursorMoved();
}

void TAdVT100Emulator::SetTerminal(TAdTerminalHost* value) {
    TAdTerminalEmulator::SetTerminal(value);
    if (value) mappedFont_ = value->Font();
}

// ---- received bytes ----------------------------------------------------------

// Every received byte takes one road: the parser reads the block and yields its steps,
// and each step is carried out here.
void TAdVT100Emulator::Interpret(const std::uint8_t* data, std::size_t count) {
    TAdVT100Parser& parser = *parser_;
    const std::uint8_t* at = data;
    const std::uint8_t* const end = data + count;
    while (at < end) {
        // Without a hook the protocol reduces to "clear the commands, interpret".
        if (!Commands().Empty()) Commands().Clear();
        Perform(parser.NextStep(at, end));
    }
}

void TAdVT100Emulator::Perform(const TAdParseStep& step) {
    switch (step.Kind) {
        case TAdParseStepKind::Text:
            WriteText(step.Text, static_cast<int>(step.Length));
            break;
        case TAdParseStepKind::HighChar:
            if (displayUpperASCII_) {
                Buffer()->WriteChar(step.Text[0]);
            } else {
                WriteUpperChar(step.Text[0]);
            }
            break;
        case TAdParseStepKind::Command:
            ExecuteVT100Command();
            break;
        case TAdParseStepKind::Characters:
            for (std::size_t i = 0; i < step.CharacterCount; ++i)
                Buffer()->WriteCodePoint(step.Characters[i]);
            break;
        case TAdParseStepKind::End:
        case TAdParseStepKind::HighByte:
            break;
    }
}

void TAdVT100Emulator::ProcessBlock(const std::uint8_t* data, int count, TAdCharSource source) {
    TAdTerminalBuffer* b = Buffer();
    if (Encoding() != TAdCharEncoding::ceEightBit) {
        ProcessDecoded(data, count, source);
    } else if (!OnProcessChar) {
        Interpret(data, static_cast<std::size_t>(std::max(count, 0)));
    } else {
        for (int i = 0; i < count; ++i) {
            const std::string_view text = RunCharHook(data[i], source);
            // The hook's text may change while it is shown (a cursor-moved event can reach
            // user code), so it is copied; it is short.
            const std::string shown(text);
            Interpret(reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size());
        }
    }
    if (b->HasChanges()) RebuildBlinkRuns();
}

// UTF-8 and Auto: the bytes become characters before the parser's state machine sees
// them. The parser reads ASCII (text, controls, whole escape sequences) as in 8-bit and
// whole UTF-8 characters as it goes; the rest (a sequence cut by the read, malformed
// bytes) goes through the decoder, which hands back characters and bytes.
void TAdVT100Emulator::ProcessDecoded(const std::uint8_t* data, int count, TAdCharSource source) {
    const auto byte = [this](std::uint8_t ch) { Interpret(&ch, 1); };
    const auto character = [this](char32_t ch) { InterpretCharacter(ch); };
    TAdVT100Parser& parser = *parser_;
    const std::uint8_t* at = data;
    const std::uint8_t* const end = data + std::max(count, 0);
    while (at < end) {
        if (OnProcessChar) {
            // The hook sees the bytes as they came; what it gives back is decoded.
            const std::string shown(RunCharHook(*at++, source));
            for (char c : shown) DecodeByte(static_cast<std::uint8_t>(c), byte, character);
            continue;
        }
        if (DecoderPending()) {
            DecodeByte(*at++, byte, character);
            continue;
        }
        if (!Commands().Empty()) Commands().Clear();
        const TAdParseStep step = parser.NextStep(at, end, TAdHighBytes::Undecoded);
        if (step.Kind == TAdParseStepKind::HighByte) {
            DecodeByte(*at++, byte, character);
        } else {
            Perform(step);
        }
    }
}

void TAdVT100Emulator::FinishText() {
    FinishDecoding([this](std::uint8_t ch) { Interpret(&ch, 1); },
                   [this](char32_t ch) { InterpretCharacter(ch); });
    if (Buffer()->HasChanges()) RebuildBlinkRuns();
}

void TAdVT100Emulator::InterpretCharacter(char32_t ch) {
    // The parser reads bytes: a character beyond ASCII stands before it as 0xA0, a
    // printable character of no sequence, so that its state moves as for any other
    // (text outside a sequence, a character that breaks one inside it).
    static constexpr std::uint8_t kStandIn = 0xA0;
    const std::uint8_t* at = &kStandIn;
    const TAdParseStep step = parser_->NextStep(at, at + 1);
    if (step.Kind == TAdParseStepKind::HighChar) {
        Buffer()->WriteCodePoint(ch);
    } else {
        Perform(step);
    }
}

// A stretch of plain text, as WriteChar one character after another would write it.
void TAdVT100Emulator::WriteText(const std::uint8_t* text, int count) {
    TAdTerminalBuffer* b = Buffer();
    xterm_.LastChar = text[count - 1];
    if (!b->InsertMode()) {
        b->WriteChars(text, count);
        return;
    }
    // Insert mode opens one cell per character before writing it, shifting the rest of
    // the row each time. The part of each row that fits before the right margin gets its
    // room in one shift instead; the rest of the row is pushed out the same way either
    // way. A character that has to wrap first, or alone in its row, is written as it is.
    int i = 0;
    while (i < count) {
        const int fits =
            b->WrapPending() ? 0 : std::min(count - i, b->ColCount() - b->CursorCol() + 1);
        if (fits > 1) {
            b->InsertChars(fits);
            b->SetInsertMode(false);
            b->WriteChars(text + i, fits);
            b->SetInsertMode(true);
            i += fits;
        } else {
            b->WriteChars(text + i, 1);
            ++i;
        }
    }
}

void TAdVT100Emulator::WriteUpperChar(std::uint8_t ch) {
    const char letter = kUpperCharLetters[ch];
    if (letter == 0) return;
    WriteInCharSet(kVT100LineDraw, static_cast<std::uint8_t>(letter));
}

// The error character is the checkerboard of the line-drawing set (VT100 User Guide,
// table 3-9), whatever set is selected.
void TAdVT100Emulator::WriteErrorCharacter() {
    WriteInCharSet(kVT100LineDraw, 'a');
}

void TAdVT100Emulator::WriteInCharSet(std::uint8_t charSet, std::uint8_t ch) {
    TAdTerminalBuffer* b = Buffer();
    const std::uint8_t saved = b->CharSet();
    b->tbSetCharSet(charSet);
    b->WriteChar(ch);
    b->tbSetCharSet(saved);
}

// ---- keys --------------------------------------------------------------------

void TAdVT100Emulator::KeyDown(std::uint16_t& key, TShiftState shift) {
    if (key & kRepeatBit) {
        if (!modes_.DECARM) {
            key = 0;  // auto-repeat is off: the repeated key-down is swallowed
            return;
        }
        key &= static_cast<std::uint16_t>(~kRepeatBit);
    }
    const bool numLock = key == VK_NUMLOCK;
    if (xtermOn_ && modes_.DECANM && XtermKeyDown(key, shift)) {
        key = 0;
        return;
    }

    if (key > 0xFF) return;  // virtual-key codes are one byte; nothing else is in the map
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char code[5] = {'\\', 'x', kHex[(key >> 4) & 0xF], kHex[key & 0xF], 0};
    keyboardMapping_->Lookup(code, keyText_);
    if (keyText_.empty()) return;  // the key goes on as a typed character

    keyName_.clear();
    if (shift & ssShift) keyName_ += "shift+";
    if (shift & ssCtrl) keyName_ += "ctrl+";
    if (shift & ssAlt) keyName_ += "alt+";
    keyName_ += keyText_;
    keyboardMapping_->Lookup(keyName_, keyText_);
    if (keyText_.empty()) return;

    // The mode digit of a cursor key ("c") or a keypad key ("k").
    char& last = keyText_.back();
    if (last == 'c') {
        last = !modes_.DECANM ? '0' : modes_.DECCKM ? '2' : '1';
    } else if (last == 'k') {
        last = static_cast<char>((modes_.DECANM ? '5' : '3') + (modes_.KeypadApplication ? 1 : 0));
    }
    keyName_ = keyText_;
    keyboardMapping_->Lookup(keyName_, keyText_);
    if (keyText_.empty()) return;

    SendKeyText(keyText_);
    key = 0;
    // NumLock served as PF1: the PC's own NumLock state stays as it was.
    if (numLock) SetKeyToggled(VK_NUMLOCK, !IsKeyToggled(VK_NUMLOCK));
}

// Sends a key's text: "\e" is ESC, "\x" with two hex digits that byte. What follows an
// ESC is part of its sequence and is not echoed.
void TAdVT100Emulator::SendKeyText(const std::string& text) {
    bool escSent = false;
    auto sendByte = [&](std::uint8_t ch) {
        if (ch == kESC) {
            TransmitChar(kESC, false, csKeyEcho);
            escSent = true;
        } else if (ch == kCR) {
            TransmitChar(kCR, true, csKeyEcho);
            if (modes_.LNM) TransmitChar(kLF, true, csKeyEcho);
        } else {
            TransmitChar(ch, !escSent, csKeyEcho);
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            TransmitChar(static_cast<std::uint8_t>(c), !escSent, csKeyEcho);
            continue;
        }
        const char next = text[i + 1];
        if (next == 'e') {
            TransmitChar(kESC, false, csKeyEcho);
            escSent = true;
            ++i;
        } else if (next == 'x' && i + 3 < text.size()) {
            const int hi = HexDigit(text[i + 2]);
            const int lo = HexDigit(text[i + 3]);
            sendByte(hi < 0 || lo < 0 ? '?' : static_cast<std::uint8_t>(hi * 16 + lo));
            i += 3;
        } else {
            TransmitChar('\\', true, csKeyEcho);
            TransmitChar(static_cast<std::uint8_t>(next), true, csKeyEcho);
            ++i;
        }
    }
}

void TAdVT100Emulator::KeyPress(char& key) {
    const auto ch = static_cast<std::uint8_t>(key);
    TransmitChar(ch, true, csKeyEcho);
    if (ch == kCR && modes_.LNM) TransmitChar(kLF, true, csKeyEcho);
}

}  // namespace velmora
