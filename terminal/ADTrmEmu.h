// The emulators: the command vocabulary with its lists and parameter readers, the
// emulator base TAdTerminalEmulator (binding to a terminal control, the character
// hook, transmitting, reports) and the plain TTY emulator TAdTTYEmulator.
//
// An emulator reaches the outside through two narrow interfaces declared here, so
// it needs neither the terminal control nor the com port to exist:
//   - TAdTerminalHost: what the emulator asks of the terminal control it serves
//     (colours, font, canvas and view for painting, half duplex, the cursor-moved
//     reactions, the cursor shape, the binding's other side). The terminal control
//     implements it.
//   - TAdTerminalPort: the com port as the emulator sees it (open or not, send a
//     character or a string, the line settings the reports read, and which
//     terminal is its primary one). The terminal control hands out an adapter over
//     its com port.
//
// Threading: GUI thread only, as the buffer. The binding list is process-wide and
// unguarded; only the GUI thread touches it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comm/OoMisc.h"
#include "platform/Canvas.h"
#include "platform/Component.h"
#include "platform/Types.h"
#include "platform/WindowHost.h"
#include "terminal/ADTrmBuf.h"
#include "terminal/ADTrmCommands.h"
#include "terminal/ADTrmXtermKeys.h"
#include "terminal/Utf8Decoder.h"

namespace velmora {

class TAdTerminalEmulator;
class TAdCharSetMapping;   // VT100 character-set map
class TAdKeyboardMapping;  // VT100 keyboard map
class TAdTerminalParser;   // VT100 escape-sequence parser

// Where a byte handed to ProcessBlock came from.
enum TAdCharSource : std::uint8_t { csNoSource, csKeyEcho, csPortData, csLocalWrite };

// ctBar (a thin line at the cell's left edge, as text editors show the cursor) comes last
// so that the older values keep their numbers.
enum TAdCursorType : std::uint8_t { ctNone, ctUnderline, ctBlock, ctBar };

constexpr int kEmuCommandCount = ecCursorBlock + 1;

// ---- command lists ----------------------------------------------------------

struct TAdEmuCommandParamsItem {
    std::string Name;
    std::string Value;
};

// An ordered collection of named string parameters.
class TAdEmuCommandParams {
  public:
    explicit TAdEmuCommandParams(void* owner = nullptr) : owner_(owner) {}
    TAdEmuCommandParamsItem& Add();
    TAdEmuCommandParamsItem& Add(std::string name, std::string value);
    int Count() const { return static_cast<int>(items_.size()); }
    TAdEmuCommandParamsItem& Items(int index) { return *items_[static_cast<std::size_t>(index)]; }
    const TAdEmuCommandParamsItem& Items(int index) const {
        return *items_[static_cast<std::size_t>(index)];
    }
    void Clear() { items_.clear(); }
    void* Owner() const { return owner_; }

  private:
    void* owner_;
    std::vector<std::unique_ptr<TAdEmuCommandParamsItem>> items_;
};

class TAdEmuCommandListItem {
  public:
    TAdEmuCommandListItem() : Params(this) {}
    TAdEmuCommand Command = ecNone;
    TAdEmuCommandParams Params;  // owned; its owner in the chain is this item
};

// An ordered collection of commands; owned by (and owner-chained to) an emulator.
class TAdEmuCommandList {
  public:
    explicit TAdEmuCommandList(TAdTerminalEmulator* owner) : owner_(owner) {}
    TAdEmuCommandListItem& Add(TAdEmuCommand command = ecNone);
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    TAdEmuCommandListItem& Items(int index) { return *items_[static_cast<std::size_t>(index)]; }
    void Clear() { items_.clear(); }
    TAdTerminalEmulator* Owner() const { return owner_; }

  private:
    TAdTerminalEmulator* owner_;
    std::vector<std::unique_ptr<TAdEmuCommandListItem>> items_;
};

// Parameter readers. The item used is the first one named Name (exact match), or
// the one at Position when no item has that name; outside the collection, or when
// the text does not read, the Default. A null collection counts as empty.
int FindParam(const TAdEmuCommandParams* params, std::string_view name);
bool GetBoolParam(const TAdEmuCommandParams* params, std::string_view name, int position,
                  bool defaultValue);
// Decimal, or hexadecimal after "$", "x" or "0x"; also used for colours.
std::int32_t GetIntParam(const TAdEmuCommandParams* params, std::string_view name, int position,
                         std::int32_t defaultValue);
std::string GetStrParam(const TAdEmuCommandParams* params, std::string_view name, int position,
                        std::string_view defaultValue);

// The character hook: may replace the byte with any text (ReplaceWith starts as
// the byte alone) and add commands, which run before the replacement is shown.
using TAdOnProcessChar = std::function<void(TAdTerminalEmulator* sender, std::uint8_t character,
                                            std::string& replaceWith, TAdEmuCommandList& commands,
                                            TAdCharSource charSource)>;

// ---- what the emulator needs of the port and of the control -----------------

class TAdTerminalHost;

// The com port as an emulator uses it. All calls on the GUI thread.
class TAdTerminalPort {
  public:
    virtual ~TAdTerminalPort() = default;
    virtual bool Open() const = 0;
    // Raise the port's exceptions on failure.
    virtual void SendChar(std::uint8_t ch) = 0;
    virtual void SendString(std::string_view s) = 0;
    // An answer to a request of the far end (a report, the answerback). It is worth
    // less than the data around the request: a port that cannot take it whole (its
    // output buffer full while the far end holds the line back, the device gone)
    // drops it and gives the reason; empty when it went out. Never raises for that.
    virtual std::string SendAnswer(std::string_view s) {
        SendString(s);
        return {};
    }
    // The terminal the port answers through; reports go out only from it.
    virtual const TAdTerminalHost* PrimaryTerminal() const = 0;
    // Line settings, for the terminal parameters report.
    virtual std::int32_t Baud() const = 0;
    virtual int Parity() const = 0;  // 0 none, 1 odd, 2 even, 3 mark, 4 space
    virtual int DataBits() const = 0;
    virtual int StopBits() const = 0;
};

// The terminal control as an emulator uses it. All calls on the GUI thread.
class TAdTerminalHost {
  public:
    virtual ~TAdTerminalHost() = default;

    // Binding: the control's Emulator property (none while its built-in emulator is
    // in use). The setter carries the control's side of the binding and returns at
    // once when the value is already in place.
    virtual TAdTerminalEmulator* Emulator() const = 0;
    virtual void SetEmulator(TAdTerminalEmulator* emulator) = 0;

    // The port the control is bound to, or null.
    virtual TAdTerminalPort* ComPort() const = 0;
    virtual bool HalfDuplex() const = 0;
    // Shows bytes the user sent (the local echo) through the emulator; a host may
    // show them its own way (a colour of their own, a hex row).
    virtual void ShowEcho(TAdTerminalEmulator& emulator, const std::uint8_t* data, int count);

    // The control's background colour and font (colour included).
    virtual TColor Color() const = 0;
    virtual void SetColor(TColor color) = 0;
    virtual const TFont& Font() const = 0;
    virtual void SetFontColor(TColor color) = 0;
    virtual void SetCursorType(TAdCursorType type) = 0;
    // The cursor shape as the control has it (an emulator that changes it for a while puts
    // it back afterwards).
    virtual TAdCursorType CursorType() const { return ctBlock; }

    // Cursor-moved reactions. Handle() is the control's window, 0 while it has
    // none. SetScrollBarsForced re-evaluates both bars when either state changes.
    virtual HWND Handle() const = 0;
    virtual bool UseLazyDisplay() const = 0;
    virtual bool FollowCursor() const = 0;
    virtual void MakeCursorVisible() = 0;
    virtual bool HideScrollbars() const = 0;
    virtual int FullRows() const = 0;
    virtual int FullCols() const = 0;
    virtual void SetScrollBarsForced(bool vertical, bool horizontal) = 0;
    // Calls the control's OnCursorMoved when assigned.
    virtual void DoCursorMoved(TAdTerminalBuffer* sender, int row, int col) = 0;
    // True while DoCursorMoved reaches code that must see every step of the cursor (the
    // control's OnCursorMoved is assigned). The other reactions above depend only on
    // where a run of steps along a row begins and ends.
    virtual bool WantsEveryCursorStep() const = 0;

    // Painting: the canvas (clipped by the control before it asks the emulator to
    // paint), the cell size in pixels and the view.
    virtual TCanvas& Canvas() = 0;
    virtual int CellWidth() const = 0;
    virtual int CellHeight() const = 0;
    virtual int ViewRow() const = 0;
    virtual int ViewCol() const = 0;
    virtual int VisibleRows() const = 0;
    virtual int VisibleCols() const = 0;
    virtual bool FreezeScrollBack() const = 0;

    // The control's window: its client width, and a rectangle of it to repaint
    // without erasing (a row whose line attribute changed).
    virtual int ClientWidth() const = 0;
    virtual void InvalidateRect(const TRect& rect) = 0;
    // The control's Columns: the buffer follows through tbSetColCount (132-column
    // mode switches between 80 and 132).
    virtual void SetColumns(int columns) = 0;
    // What became of an answer to the far end: empty when it went out, otherwise why
    // it was dropped.
    virtual void AnswerOutcome(const std::string& /*dropReason*/) {}
    // The find's matches on a row being painted, drawn over the cells and never stored
    // in them: marks[c - 1] for cells 1..cols becomes a TFindMark. False (marks left
    // as they are) when the row has none.
    virtual bool RowFindMarks(int /*row*/, std::uint8_t* /*marks*/, int /*cols*/) const {
        return false;
    }
};

// The process-wide binding list: at most one (control, emulator) pair per control.
void RegisterBinding(TAdTerminalHost* terminal, TAdTerminalEmulator* emulator);
void UnregisterBinding(TAdTerminalHost* terminal, bool notify);
// The emulator bound to a control, or null.
TAdTerminalEmulator* FindBinding(const TAdTerminalHost* terminal);

// ---- the emulator base ------------------------------------------------------

class TAdTerminalEmulator : public TApdBaseComponent {
  public:
    struct TSavedCursor {
        TAdTerminalCharAttrs Attr = 0;
        TColor BackColor = 0;
        std::uint8_t CharSet = 0;
        int Col = 0;
        TColor ForeColor = 0;
        int Row = 0;
    };

    ~TAdTerminalEmulator() override;

    // The virtual operations of every emulator.
    virtual bool NeedsUpdate();
    virtual void SetTerminal(TAdTerminalHost* value);
    virtual void ClearScreen() {}
    virtual void ClearAll() {}
    virtual void TransmitChar(std::uint8_t ch, bool echo, TAdCharSource source);
    virtual void BlinkPaint(bool /*blinkOn*/) {}
    virtual bool HasBlinkingText() { return false; }
    virtual void KeyDown(std::uint16_t& /*key*/, TShiftState /*shift*/) {}
    virtual void KeyPress(char& /*key*/) {}
    virtual void LazyPaint() {}
    virtual void Paint() {}
    virtual void ProcessBlock(const std::uint8_t* /*data*/, int /*count*/,
                              TAdCharSource /*source*/) {}

    void ExecuteCommand(TAdEmuCommand command, const TAdEmuCommandParams* params = nullptr);
    void ExecuteCommands(TAdEmuCommandList& list);
    // Assigned to the buffer's OnCursorMoved by every subclass (FollowBufferCursor).
    void BufferCursorMoved(TAdTerminalBuffer* sender, int row, int col);
    void Notification(TComponent* component, TOperation operation) override;

    const std::string& Answerback() const { return answerback_; }
    void SetAnswerback(std::string value) { answerback_ = std::move(value); }
    // The stored-properties rule for "Answerback": written only when empty.
    bool AnswerbackStored() const { return answerback_.empty(); }
    // Neither the answerback nor any report goes out: for a port whose device sends binary
    // data, in which the bytes that ask for them turn up by chance.
    bool AnswerNothing() const { return answerNothing_; }
    void SetAnswerNothing(bool value) { answerNothing_ = value; }
    // Whether the host asked for pasted text to come wrapped in ESC [ 200 ~ ... ESC [ 201 ~
    // (an emulator with xterm's bracketed paste mode); WrapPaste wraps it then.
    virtual bool BracketedPaste() const { return false; }
    std::string WrapPaste(std::string_view text) const;
    TAdTerminalBuffer* Buffer() const { return buffer_.get(); }
    // The encoding of received text, 8-bit unless set. UTF-8 and Auto decode the bytes
    // before interpreting them and give the buffer Unicode cells; changing it drops a
    // sequence half received.
    TAdCharEncoding Encoding() const { return encoding_; }
    void SetEncoding(TAdCharEncoding encoding);
    // A typed character as the line takes it in this encoding: UTF-8 bytes in UTF-8 and
    // Auto; in 8-bit the one byte of a character up to 0xFF, nothing for one beyond.
    std::string EncodeTyped(char32_t ch) const;
    // A UTF-8 sequence begun in the received text and not yet complete.
    bool TextPending() const { return decoder_.Pending(); }
    // Ends such a sequence as malformed: in Auto its bytes are shown as 8-bit, in UTF-8 it
    // is U+FFFD. The control calls it once the line has been quiet for a whole tick, so
    // that a device that sends one 8-bit character and stops is still seen.
    virtual void FinishText() {}
    TAdCharSetMapping* CharSetMapping() const { return charSetMapping_; }
    TAdKeyboardMapping* KeyboardMapping() const { return keyboardMapping_; }
    TAdTerminalParser* Parser() const { return parser_; }
    bool IsBuiltIn() const { return isBuiltIn_; }
    void SetIsBuiltIn(bool value) { isBuiltIn_ = value; }
    TAdTerminalHost* Terminal() const { return terminal_; }
    const TSavedCursor& SavedCursor() const { return savedCursor_; }
    TAdEmuCommandList& Commands() { return commands_; }

    TAdOnProcessChar OnProcessChar;

  protected:
    // The painting both emulators share: which cells to paint. Each emulator paints a
    // row's cells [fromCol, toCol] (buffer row numbers of the view) its own way.
    virtual void PaintCells(int /*row*/, int /*fromCol*/, int /*toCol*/) {}
    // Paints what the buffer marked changed since the last time (every row when all)
    // and forgets the marks.
    void PaintChangedCells(bool all);
    // Paints the cells a paint request's clip rectangle covers (rows shifted by the
    // view when the scrollback is not frozen).
    void PaintClipArea();
    // Unicode cells. The runs draw a row's 8-bit cells; the cells that hold a Unicode
    // character are blanked in a run's text (BlankUnicodeCells) and drawn after all the
    // runs of the row (PaintUnicodeCells), each centred in its cell or, for a wide
    // character, its two cells, so no run's background covers half a wide character.
    struct TCellGeometry {
        int FirstCol = 1;  // the buffer column at the left edge of the view
        int Advance = 0;   // pixels per cell
        int XOffset = 0;
        int Top = 0;
        int Bottom = 0;
        int FontScale = 1;  // 2 on double-height rows
        bool ReversedScreen = false;
    };
    void BlankUnicodeCells(int row, int fromCol, int count, std::uint8_t* text) const;
    void PaintUnicodeCells(int row, int fromCol, int toCol, const TCellGeometry& geometry);
    // The control's find marks of a row (TFindMark per cell, index col - 1), or null when
    // it has none. Valid until the next call.
    const std::uint8_t* RowPaintMarks(int row);
    // Hands the buffer's cursor-moved reports to BufferCursorMoved, a step at a time only
    // while the control wants every step; LeaveBufferCursor takes both back.
    void FollowBufferCursor();
    void LeaveBufferCursor();

    // The subclass creates its buffer first and hands it over; the emulator frees
    // it last, after the base's own destruction steps.
    TAdTerminalEmulator(TComponent* owner, std::unique_ptr<TAdTerminalBuffer> buffer);

    // The hook protocol for one byte: ReplaceWith := the byte, Commands cleared,
    // the hook called, its commands carried out. Returns the text to interpret.
    // Without a hook nothing is allocated: the byte itself comes back.
    std::string_view RunCharHook(std::uint8_t ch, TAdCharSource source);

    void SetCharSetMapping(TAdCharSetMapping* m) { charSetMapping_ = m; }
    void SetKeyboardMapping(TAdKeyboardMapping* m) { keyboardMapping_ = m; }
    void SetParser(TAdTerminalParser* p) { parser_ = p; }
    // Sends a report or the answerback when the line condition holds: the control
    // is assigned, has a port, and is that port's primary terminal. An answer the
    // port cannot take is dropped and the control told (AnswerOutcome); the bytes
    // after the request are handled all the same.
    void SendReport(std::string_view text);
    // Decodes one received byte and hands each unit on: a byte to take as it is to
    // byte(std::uint8_t), a decoded character to character(char32_t).
    template <typename OnByte, typename OnCharacter>
    void DecodeByte(std::uint8_t value, OnByte&& byte, OnCharacter&& character) {
        TUtf8Unit units[TUtf8Decoder::kMaxUnits];
        const int n = decoder_.Feed(value, units);
        for (int k = 0; k < n; ++k) {
            if (units[k].IsByte) {
                byte(static_cast<std::uint8_t>(units[k].Value));
            } else {
                character(static_cast<char32_t>(units[k].Value));
            }
        }
    }
    bool DecoderPending() const { return decoder_.Pending(); }
    template <typename OnByte, typename OnCharacter>
    void FinishDecoding(OnByte&& byte, OnCharacter&& character) {
        TUtf8Unit units[TUtf8Decoder::kMaxUnits];
        const int n = decoder_.Finish(units);
        for (int k = 0; k < n; ++k) {
            if (units[k].IsByte) {
                byte(static_cast<std::uint8_t>(units[k].Value));
            } else {
                character(static_cast<char32_t>(units[k].Value));
            }
        }
    }

  private:
    // The table of command handlers (ADTrmEmuCommands.cpp) works on the state below.
    friend struct TAdEmuCommandHandlers;

    std::string answerback_ = "ZIDAdado";
    bool answerNothing_ = false;
    std::unique_ptr<TAdTerminalBuffer> buffer_;
    TAdCharSetMapping* charSetMapping_ = nullptr;
    bool isBuiltIn_ = false;
    TAdKeyboardMapping* keyboardMapping_ = nullptr;
    TAdTerminalParser* parser_ = nullptr;
    TAdTerminalHost* terminal_ = nullptr;
    // The control as a component, taken while it is whole: a removal notice comes
    // while it is being destroyed, when it can no longer be asked.
    TComponent* terminalComponent_ = nullptr;
    TSavedCursor savedCursor_;
    TAdEmuCommandList commands_;
    std::string replaceWith_;  // reused by the hook protocol
    std::uint8_t plainByte_ = 0;
    TAdCharEncoding encoding_ = TAdCharEncoding::ceEightBit;
    TUtf8Decoder decoder_;
    std::vector<std::uint8_t> paintMarks_;  // RowPaintMarks' row, kept from row to row
};

// ---- the TTY emulator --------------------------------------------------------

class TAdTTYEmulator : public TAdTerminalEmulator {
  public:
    explicit TAdTTYEmulator(TComponent* owner = nullptr);
    ~TAdTTYEmulator() override;

    bool NeedsUpdate() override;
    void SetTerminal(TAdTerminalHost* value) override { TAdTerminalEmulator::SetTerminal(value); }
    void ClearScreen() override { Buffer()->EraseScreen(); }
    void ClearAll() override { Buffer()->EraseAll(); }
    void KeyDown(std::uint16_t& key, TShiftState shift) override;
    void KeyPress(char& key) override;
    void LazyPaint() override;
    void Paint() override;
    void ProcessBlock(const std::uint8_t* data, int count, TAdCharSource source) override;
    void FinishText() override;

    bool RepaintAll() const { return repaintAll_; }
    // How the keys that send sequences are sent (Alt as ESC, Home and End).
    TAdXtermKeyOptions KeyOptions;

  private:
    struct TRun {
        int FirstCol = 0;
        int LastCol = 0;
        TColor Fore = 0;
        TColor Back = 0;
        TAdTerminalCharAttrs Attrs = 0;
        std::uint8_t Mark = 0;  // TFindMark
        TRun* Next = nullptr;
    };

    void SyncColors();
    void PaintCells(int row, int fromCol, int toCol) override;
    void PaintRun(int row, const std::uint8_t* chars, const TRun& run);
    void Interpret(std::uint8_t ch);
    void ProcessDecoded(const std::uint8_t* data, int count, TAdCharSource source);
    TRun* TakeRun();
    void GiveRun(TRun* run);

    // Scratch areas of one run, sized from the column count as rows grow.
    std::vector<std::uint8_t> runText_;
    std::vector<int> runSpacing_;
    TRun* runPool_ = nullptr;
    std::vector<std::unique_ptr<TRun>> runStore_;
    bool repaintAll_ = false;
    std::string keyText_;  // scratch of the key translation
};

// Brightens a colour for bold text: +128 on each of red, green and blue, capped.
TColor BrightenColor(TColor color);

// The colours a run of cells of both emulators is painted in. Reverse video, a
// reversed screen and the selection each swap text and background (two swaps undo
// each other); bold brightens the run's foreground wherever it ends up; invisible
// text (and its lines) takes the background's colour. Blink is the caller's.
struct TRunColors {
    TColor Text;
    TColor Back;
};
TRunColors RunColors(TColor fore, TColor back, TAdTerminalCharAttrs attrs,
                     bool reversedScreen = false);

// A find match over cells, as the control reports it for painting.
enum TFindMark : std::uint8_t { fmNone = 0, fmMatch = 1, fmCurrent = 2, fmRuleFirst = 3 };
// The colours a rule's highlight may take; its mark is fmRuleFirst + the index.
inline constexpr TColor kRuleMarkColours[] = {0xC83232, 0x2E9E3E, 0xC8B400, 0x3A64D8,
                                              0xB040B0, 0x2AA0B0, 0xE07820, 0x707070};
inline constexpr int kRuleMarkColourCount = 8;
// The colours of cells under a find mark: black on yellow, the current match on orange,
// whatever the text's own (and the selection's); colors as they are under fmNone.
TRunColors FindMarkColors(TRunColors colors, std::uint8_t mark);

// The underline and strike-through lines of a run over [left, right) of the cell
// band [top, bottom), in the colour color.
void DrawRunLines(TCanvas& canvas, TAdTerminalCharAttrs attrs, TColor color, int left, int top,
                  int right, int bottom);

}  // namespace velmora

// The terminal control belongs to this unit; its declaration has a header of its own.
#include "terminal/ADTrmTerminal.h"  // IWYU pragma: export
