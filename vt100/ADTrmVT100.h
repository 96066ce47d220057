// The VT100 emulator: a DEC VT100 with its VT52 compatibility mode, on the emulator
// base. Received bytes go through the character hook and the escape-sequence parser;
// characters are written into the buffer and complete sequences are carried out on
// the buffer, the control or the port. Keys become VT100 key codes through the
// keyboard map. Painting draws every run of cells through the character-set map,
// with double-width and double-height rows, blinking cells and reverse screen.
//
// Files: ADTrmVT100.cpp (construction, received bytes, keys), ADTrmVT100Commands.cpp
// (the sequences: cursor, erasing, modes, SGR, reports, reset) and
// ADTrmVT100Display.cpp (line attributes, painting, blinking).
//
// Threading: GUI thread only, like the base. The control calls it from its window
// messages, its refresh timer and its key handling.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "terminal/ADTrmEmu.h"
#include "vt100/ADTrmMap.h"
#include "vt100/ADTrmPsr.h"
#include "vt100/ADTrmVT100Xterm.h"

namespace velmora {

// Line attributes of a row.
enum TAdLineAttr : std::uint8_t {
    laSingle = 0,        // normal
    laDoubleTop = 1,     // double height, upper half
    laDoubleBottom = 2,  // double height, lower half
    laDoubleWidth = 3,   // double width, normal height
};

// One attribute per buffer row (SVRowCount entries), addressed in screen coordinates:
// screen row r is entry r - 1 + (SVRowCount - RowCount), scrollback rows (r <= 0) have
// entries too. The array follows the buffer's SVRowCount before every use, anchored at
// the bottom as the buffer's rows are: the last entries stay, new ones are single.
// Like the buffer's rows, the entries form a ring: scrolling the whole block (a line feed
// at the bottom of a full scrollback) turns it instead of moving every entry, so it costs
// the same with 200 rows as with 10,000.
// Every row that is not single is of double width and holds half a row's characters,
// which the buffer asks through TAdHalfWidthRows.
class TAdLineAttrArray : public TAdHalfWidthRows {
  public:
    explicit TAdLineAttrArray(const TAdTerminalBuffer& buffer);
    TAdLineAttrArray(const TAdLineAttrArray&) = delete;
    TAdLineAttrArray& operator=(const TAdLineAttrArray&) = delete;
    ~TAdLineAttrArray() = default;

    bool IsHalfWidth(int row) override { return GetAttr(row) != laSingle; }

    // laSingle for a row outside the array.
    std::uint8_t GetAttr(int row);
    // A row outside the array is ignored.
    void SetAttr(int row, std::uint8_t value);
    // Moves the attributes of rows top..bottom exactly as the buffer moved the rows:
    // count > 0 towards top, count < 0 towards bottom; the rows freed become single.
    void ScrollAttrs(int count, int top, int bottom);

    int Count() {
        Follow();
        return static_cast<int>(attrs_.size());
    }

  private:
    void Follow() {
        if (static_cast<int>(attrs_.size()) != buffer_.SVRowCount()) Resize();
    }
    void Resize();
    // The entry of a screen row, or -1 outside the array.
    int Index(int row) const {
        const int i = row - 1 + (buffer_.SVRowCount() - buffer_.RowCount());
        return i >= 0 && i < static_cast<int>(attrs_.size()) ? i : -1;
    }
    // Where entry i is stored.
    std::uint8_t& At(int i) {
        std::size_t at = base_ + static_cast<std::size_t>(i);
        if (at >= attrs_.size()) at -= attrs_.size();
        return attrs_[at];
    }
    // Stores entry i, keeping the count of rows that are not single.
    void Put(int i, std::uint8_t value) {
        std::uint8_t& entry = At(i);
        halfWidthCount_ += (value != laSingle) - (entry != laSingle);
        entry = value;
    }

    const TAdTerminalBuffer& buffer_;
    std::vector<std::uint8_t> attrs_;
    std::size_t base_ = 0;  // entry 0 is stored at attrs_[base_]
};

// Character-set numbers stored per cell, and the names the painter looks them up by
// in the character-set map.
constexpr std::uint8_t kVT100USASCII = 0;   // designated by B
constexpr std::uint8_t kVT100UK = 1;        // A
constexpr std::uint8_t kVT100LineDraw = 2;  // 0
constexpr std::uint8_t kVT100ROM1 = 3;      // 1
constexpr std::uint8_t kVT100ROM2 = 4;      // 2
// The map's name of a set number; empty for a number no sequence designates, which
// draws its characters with the control's font as themselves.
std::string_view VT100CharSetName(std::uint8_t charSet);

// The terminal modes. DECINLM, DECSCLM and the LEDs are recorded only.
struct TAdVT100Modes {
    bool DECANM = true;              // ANSI mode; false is VT52 mode
    bool DECCKM = false;             // cursor keys send application codes
    bool KeypadApplication = false;  // DECKPAM (ESC =) / DECKPNM (ESC >)
    bool DECARM = true;              // auto-repeat
    bool DECCOLM = false;            // 132 columns
    bool IRM = false;                // insert mode (the buffer's InsertMode)
    bool DECINLM = false;            // interlace
    bool LNM = false;                // new-line mode (the buffer's NewLineMode)
    bool DECOM = false;              // origin mode (the buffer's AbsAddressing is its opposite)
    bool DECSCNM = false;            // reverse screen
    bool DECSCLM = false;            // smooth scroll
    bool DECAWM = true;              // auto-wrap (the buffer's AutoWrap)
};

class TAdVT100Emulator : public TAdTerminalEmulator {
  public:
    // A blinking stretch of a row in view (columns inclusive).
    struct TBlinkRun {
        int Row = 0;
        int FirstCol = 0;
        int LastCol = 0;
    };

    explicit TAdVT100Emulator(TComponent* owner = nullptr);
    ~TAdVT100Emulator() override;

    bool NeedsUpdate() override;
    void SetTerminal(TAdTerminalHost* value) override;
    void ClearScreen() override { Buffer()->EraseScreen(); }
    void ClearAll() override { Buffer()->EraseAll(); }
    void BlinkPaint(bool blinkOn) override;
    bool HasBlinkingText() override { return !blinkRuns_.empty(); }
    void KeyDown(std::uint16_t& key, TShiftState shift) override;
    void KeyPress(char& key) override;
    void LazyPaint() override;
    void Paint() override;
    void ProcessBlock(const std::uint8_t* data, int count, TAdCharSource source) override;
    void FinishText() override;

    // Bytes 0xB0..0xDA (the box-drawing range of code page 437) as the nearest
    // line-drawing character; every other byte of 0x7F..0xFF is dropped.
    void WriteUpperChar(std::uint8_t ch);
    // Repaints a screen row (in buffer rows) whose line attribute changed.
    void InvalidateRow(int row);

    // Published.
    bool DisplayUpperASCII() const { return displayUpperASCII_; }
    void SetDisplayUpperASCII(bool value) { displayUpperASCII_ = value; }

    // The xterm extensions (ADTrmVT100Xterm.cpp): off, the emulator is the exact VT100 and
    // every sequence only xterm knows is ignored as a VT100 ignores it; on, it also takes
    // xterm's colours, strings, cursor and screen sequences, and the PC's keys send what
    // xterm sends.
    bool XtermExtensions() const { return xtermOn_; }
    void SetXtermExtensions(bool value);
    // The 16 system colours; until one is set, the classic palette for the exact VT100 and
    // the readable one with the extensions.
    const TAdColorPalette& Palette() const;
    void SetPalette(const TAdColorPalette& palette);
    // Whether bold text is drawn in a brighter colour (true) or only in a bold face.
    bool BoldBrightens() const { return boldBrightens_; }
    void SetBoldBrightens(bool value) { boldBrightens_ = value; }
    // Alt with a key sends ESC before the key's character (the extensions' keys); off for
    // keyboards whose AltGr arrives as Alt.
    bool AltSendsEscape() const { return altSendsEscape_; }
    void SetAltSendsEscape(bool value) { altSendsEscape_ = value; }
    // Home and End as ESC [ 1 ~ and ESC [ 4 ~ instead of ESC [ H and ESC [ F.
    bool HomeEndAsTilde() const { return homeEndAsTilde_; }
    void SetHomeEndAsTilde(bool value) { homeEndAsTilde_ = value; }
    const TAdXtermState& Xterm() const { return xterm_; }
    bool BracketedPaste() const override { return xtermOn_ && xterm_.BracketedPaste; }
    // The window title the host set (OSC 0 or 2), cleaned; OnTitleChanged follows it.
    const std::string& Title() const { return title_; }
    std::function<void(TAdVT100Emulator* sender, const std::string& title)> OnTitleChanged;

    const TAdVT100Modes& Modes() const { return modes_; }
    bool ShiftedOut() const { return shiftedOut_; }
    std::uint8_t G0CharSet() const { return g0CharSet_; }
    std::uint8_t G1CharSet() const { return g1CharSet_; }
    std::uint8_t LEDs() const { return leds_; }
    TAdLineAttrArray& LineAttrs() { return lineAttrs_; }
    bool RepaintAll() const { return repaintAll_; }
    const std::vector<TBlinkRun>& BlinkRuns() const { return blinkRuns_; }
    const TFont& MappedFont() const { return mappedFont_; }

  private:
    // A run of cells of one colour pair, attribute set and character set, built
    // while a row is painted.
    struct TPaintRun {
        int FirstCol = 0;
        int LastCol = 0;
        TColor Fore = 0;
        TColor Back = 0;
        TAdTerminalCharAttrs Attrs = 0;
        std::uint8_t CharSet = 0;
        std::uint8_t Mark = 0;  // TFindMark
    };

    // Bytes through the parser, each step it yields carried out.
    void Interpret(const std::uint8_t* data, std::size_t count);
    void Perform(const TAdParseStep& step);
    // A decoded character beyond ASCII (UTF-8 and Auto).
    void InterpretCharacter(char32_t ch);
    void ProcessDecoded(const std::uint8_t* data, int count, TAdCharSource source);
    void WriteText(const std::uint8_t* text, int count);
    // The command table (ADTrmVT100CommandTable.h) holds the handlers, which act on
    // the state below as member functions would.
    friend struct TAdVT100Commands;
    friend struct TAdVT100XtermCommands;

    void ExecuteVT100Command();
    void DesignateCharSet(std::int32_t which, std::int32_t designator);
    void SelectGraphicRendition();
    void SetModes(bool value);
    void SetPrivateMode(int mode, bool value);
    void SetColumnMode(bool value);
    void SetOriginMode(bool value);
    void SetScreenMode(bool value);
    void ResetToInitialState();
    void SaveInitialCursor();
    void SaveCursor();
    void RestoreCursor();
    void WriteErrorCharacter();
    void WriteInCharSet(std::uint8_t charSet, std::uint8_t ch);
    void ReportTerminalParameters();
    void SetCursorLineAttr(std::uint8_t attr);
    void SendKeyText(const std::string& text);

    // The extensions (ADTrmVT100Xterm.cpp).
    void SelectXtermRendition();
    bool SetXtermPrivateMode(int mode, bool value);
    void OperatingSystemCommand(std::int32_t number);
    void SetTitle(std::string_view raw);
    void SetCursorShape(std::int32_t shape);
    void ApplyCursor();
    void EnterAlternateScreen();
    void LeaveAlternateScreen();
    void RepeatLastChar(std::int32_t times);
    void ResetXtermState();
    // The key of the extensions: true when it sent the key (Alt, the editing keys, F5..F12,
    // modifiers on the cursor keys, keypad +), false for the VT100's own keys.
    bool XtermKeyDown(std::uint16_t key, TShiftState shift);

    void RebuildBlinkRuns();
    void PaintCells(int row, int fromCol, int toCol) override;
    void PaintRow(int row, int fromCol, int toCol, bool drawText, bool cellColumns);
    // Where a row's cells are painted: its pixel band (two rows high for double
    // height), the width of a cell (two for double size), the first buffer column
    // in view and the pixel offset of that column.
    struct TRowGeometry {
        int Height = 1;
        int Top = 0;
        int Bottom = 0;
        int Advance = 0;
        int FirstCol = 1;
        int XOffset = 0;
    };
    TRowGeometry RowGeometry(int dataRow);
    void DrawRuns(int dataRow, int runCount);
    void FillRuns(int dataRow, int runCount);
    int SplitRow(int dataRow, int fromCol, int toCol, bool byColour);

    std::unique_ptr<TAdVT100Parser> parser_;
    std::unique_ptr<TAdKeyboardMapping> keyboardMapping_;
    std::unique_ptr<TAdCharSetMapping> charSetMapping_;

    bool displayUpperASCII_ = false;
    TAdVT100Modes modes_;
    bool shiftedOut_ = false;
    std::uint8_t g0CharSet_ = kVT100USASCII;
    std::uint8_t g1CharSet_ = kVT100USASCII;
    std::uint8_t leds_ = 0;
    // What DECSC keeps besides the base's cursor and pen.
    struct TSavedCharSets {
        std::uint8_t G0 = kVT100USASCII;
        std::uint8_t G1 = kVT100USASCII;
        bool ShiftedOut = false;
        bool OriginMode = false;
    };
    TSavedCharSets savedCharSets_;
    TAdLineAttrArray lineAttrs_;
    bool repaintAll_ = false;

    // Display state. The vectors keep their storage: runs and blink records are
    // reused from paint to paint.
    std::vector<TBlinkRun> blinkRuns_;
    std::vector<TPaintRun> paintRuns_;
    // One run's characters and a terminating zero, and one advance per character:
    // 132 cells, the widest row the terminal selects itself, grown from ColCount
    // for a control whose Columns is set wider.
    std::vector<std::uint8_t> runText_;
    std::vector<int> runSpacing_;
    TFont mappedFont_;
    std::string fontName_;  // scratch of NextRun
    std::string glyphs_;    // scratch of NextRun
    std::string keyName_;   // scratch of the key translation
    std::string keyText_;   // scratch of the key translation

    bool xtermOn_ = false;
    bool paletteSet_ = false;
    TAdColorPalette palette_{};
    bool boldBrightens_ = true;
    bool altSendsEscape_ = true;
    bool homeEndAsTilde_ = false;
    TAdXtermState xterm_;
    std::string title_;
    // The control's cursor before the host first changed it (DECTCEM, DECSCUSR), to go
    // back to; and whether the host chose a shape.
    bool cursorTouched_ = false;
    bool shapeSet_ = false;
    TAdCursorType userCursor_ = ctBlock;
};

}  // namespace velmora
