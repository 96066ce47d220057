// The escape-sequence parser of the VT100 emulator: it reads received characters and says
// what they are: text to show, part of an unfinished sequence, a complete command (with a
// one-byte code, arguments and the sequence text) or nothing. The emulator hands it whole
// blocks (NextStep), which it reads in runs and yields step by step; ProcessChar is the
// same state machine a character at a time. It changes nothing on the screen; the emulator
// acts on its answers.
//
// Threads: a parser belongs to its emulator and is used only on the GUI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// What ProcessChar makes of one character.
enum TAdParseResult : std::uint8_t {
    prIgnore = 0,    // nothing to do
    prChar = 1,      // a printable character 0x20..0x7E to display
    prHighChar = 2,  // a character 0x7F..0xFF outside any sequence
    prPending = 3,   // the character belongs to an unfinished sequence
    prCommand = 4,   // CommandCode and the arguments are ready
};

// Command codes reported in CommandCode. The numbers are the ones the emulator dispatches on;
// each is named after the VT100 (or ANSI) mnemonic of the function it stands for.
constexpr std::uint8_t vtChar = 1;           // a printable character in Ground
constexpr std::uint8_t vtCUP = 2;            // CUP: cursor position (row, column)
constexpr std::uint8_t vtCUU = 3;            // CUU: cursor up
constexpr std::uint8_t vtCUD = 4;            // CUD: cursor down
constexpr std::uint8_t vtCUF = 5;            // CUF: cursor forward
constexpr std::uint8_t vtCUB = 6;            // CUB: cursor backward
constexpr std::uint8_t vtSM = 13;            // SM: set mode
constexpr std::uint8_t vtSGR = 16;           // SGR: select graphic rendition
constexpr std::uint8_t vtDECSC = 17;         // DECSC: save cursor
constexpr std::uint8_t vtDECRC = 18;         // DECRC: restore cursor
constexpr std::uint8_t vtDSR = 19;           // DSR: device status report
constexpr std::uint8_t vtHT = 34;            // HT: horizontal tab
constexpr std::uint8_t vtVT = 40;            // VT: vertical tab, a line feed on a VT100
constexpr std::uint8_t vtDA = 41;            // DA: device attributes
constexpr std::uint8_t vtDCH = 43;           // DCH: delete characters
constexpr std::uint8_t vtDL = 45;            // DL: delete lines
constexpr std::uint8_t vtECH = 49;           // ECH: erase characters
constexpr std::uint8_t vtED = 50;            // ED: erase in display
constexpr std::uint8_t vtEL = 52;            // EL: erase in line
constexpr std::uint8_t vtHTS = 65;           // HTS: horizontal tab set
constexpr std::uint8_t vtICH = 66;           // ICH: insert characters
constexpr std::uint8_t vtIL = 67;            // IL: insert lines
constexpr std::uint8_t vtNEL = 76;           // NEL: next line
constexpr std::uint8_t vtRI = 88;            // RI: reverse index
constexpr std::uint8_t vtRIS = 89;           // RIS: reset to initial state
constexpr std::uint8_t vtRM = 90;            // RM: reset mode
constexpr std::uint8_t vtTBC = 106;          // TBC: tabulation clear
constexpr std::uint8_t vtDECSTBM = 113;      // DECSTBM: set top and bottom margins
constexpr std::uint8_t vtENQ = 114;          // ENQ: enquiry (answerback)
constexpr std::uint8_t vtBEL = 115;          // BEL: bell
constexpr std::uint8_t vtBS = 116;           // BS: backspace
constexpr std::uint8_t vtLF = 117;           // LF: line feed
constexpr std::uint8_t vtCR = 118;           // CR: carriage return
constexpr std::uint8_t vtSO = 119;           // SO: shift out (G1 set)
constexpr std::uint8_t vtSI = 120;           // SI: shift in (G0 set)
constexpr std::uint8_t vtIND = 121;          // IND: index
constexpr std::uint8_t vtDECALN = 122;       // DECALN: screen alignment display
constexpr std::uint8_t vtDECDHL = 123;       // DECDHL: double-height line (0 top, 1 bottom)
constexpr std::uint8_t vtDECDWL = 124;       // DECDWL: double-width line
constexpr std::uint8_t vtDECLL = 125;        // DECLL: load LEDs
constexpr std::uint8_t vtDECREQTPARM = 126;  // DECREQTPARM: request terminal parameters
constexpr std::uint8_t vtDECSWL = 127;       // DECSWL: single-width line
constexpr std::uint8_t vtDECTST = 128;       // DECTST: invoke confidence test
constexpr std::uint8_t vtSCS = 129;          // SCS: select character set (set, designator)
constexpr std::uint8_t vtFF = 130;           // FF: form feed, a line feed on a VT100
constexpr std::uint8_t vtSUB = 131;          // SUB: substitute, which cancelled a sequence
// The sequences of xterm's vocabulary, recognised only while the xterm extensions are on.
constexpr std::uint8_t vtOSC = 140;       // OSC: an operating system command (its number, OscText)
constexpr std::uint8_t vtCHA = 141;       // CHA: cursor to a column
constexpr std::uint8_t vtVPA = 142;       // VPA: cursor to a row
constexpr std::uint8_t vtHPR = 143;       // HPR: cursor right, relative
constexpr std::uint8_t vtVPR = 144;       // VPR: cursor down, relative
constexpr std::uint8_t vtCBT = 145;       // CBT: back to the previous tab stops
constexpr std::uint8_t vtREP = 146;       // REP: repeat the last character written
constexpr std::uint8_t vtDECSCUSR = 147;  // DECSCUSR: cursor shape (CSI Ps SP q)
constexpr std::uint8_t vtCNL = 148;       // CNL: cursor to the start of a following line
constexpr std::uint8_t vtCPL = 149;       // CPL: cursor to the start of a preceding line

// The contract every terminal parser keeps. The base parser understands nothing.
class TAdTerminalParser {
  public:
    // The wide-character flag is kept for parsers that read more than bytes; the VT100
    // parser is given false and nothing reads it.
    explicit TAdTerminalParser(bool useWideChars) : useWideChars_(useWideChars) {}
    virtual ~TAdTerminalParser() = default;
    TAdTerminalParser(const TAdTerminalParser&) = delete;
    TAdTerminalParser& operator=(const TAdTerminalParser&) = delete;

    // The argument at the 0-based index, or 0 when there is none.
    virtual std::int32_t GetArgument(std::int32_t index) const;
    // The text of the recognised sequence (empty when there is none).
    virtual void GetSequence(std::string& text) const;
    virtual TAdParseResult ProcessChar(std::uint8_t ch);
    // Forgets the command, its arguments and its text; the parsing state stays.
    virtual void ClearSequence() {}

    std::int32_t ArgumentCount() const { return argumentCount_; }
    std::uint8_t CommandCode() const { return commandCode_; }
    bool UseWideChars() const { return useWideChars_; }

  protected:
    std::int32_t argumentCount_ = 0;
    std::uint8_t commandCode_ = 0;

  private:
    bool useWideChars_;
};

// What the block entry (TAdVT100Parser::NextStep) hands the emulator next.
enum class TAdParseStepKind : std::uint8_t {
    End,       // the block is read
    Text,      // printable characters 0x20..0x7E outside any sequence: Text, Length
    HighChar,  // one character 0x7F..0xFF outside any sequence: Text[0]
    Command,   // a complete command: CommandCode, the arguments and the sequence text
    // UTF-8 (TAdHighBytes::Undecoded) only: whole well-formed characters beyond ASCII
    // outside any sequence (Characters, CharacterCount; Text and Length their bytes), and
    // a byte from 0x80 that starts none, left unread for the emulator's decoder (which
    // joins sequences cut by a read and treats malformed ones by its mode).
    Characters,
    HighByte,
};

struct TAdParseStep {
    TAdParseStepKind Kind = TAdParseStepKind::End;
    // Where in the block the step's characters are (of a command, those read by this call).
    const std::uint8_t* Text = nullptr;
    std::size_t Length = 0;
    const char32_t* Characters = nullptr;  // Characters: decoded, valid until the next step
    std::size_t CharacterCount = 0;
};

// What the block entry makes of bytes from 0x80: characters of the 8-bit set, or UTF-8,
// decoded before the state machine reads the character (as the stand-in 0xA0, a printable
// character of no sequence, so that a character inside a sequence breaks it as any other).
enum class TAdHighBytes : std::uint8_t { Characters, Undecoded };

// The VT100 parser: ANSI-mode escape and control sequences, and the VT52 mode that
// ESC [ ? 2 l enters and VT52 ESC < leaves.
//
// Control characters act at once, even in the middle of a sequence, and the sequence then goes
// on as if they had not been there, except ESC, which starts a new one, and CAN and SUB, which
// cancel it (SUB is then reported, for the error character it shows). Malformed or unknown
// sequences are dropped silently (prIgnore); the parser never raises.
class TAdVT100Parser final : public TAdTerminalParser {
  public:
    // Longer than any sequence a VT100 sends or understands; stops an endless run of
    // parameter or intermediate characters from growing memory without bound. A sequence that
    // would grow past it is abandoned: the rest of it, up to and including its final
    // character, is read without being kept and dropped (prPending, then prIgnore for the
    // final). Control characters inside it still act, and ESC still starts a new sequence.
    static constexpr std::size_t kMaxSequence = 4096;

    explicit TAdVT100Parser(bool useWideChars = false);

    std::int32_t GetArgument(std::int32_t index) const override {
        if (index < 0 || index >= argumentCount_) return 0;
        return arguments_[static_cast<std::size_t>(index)];
    }
    void GetSequence(std::string& text) const override;
    TAdParseResult ProcessChar(std::uint8_t ch) override;
    void ClearSequence() override;

    bool VT52Mode() const { return vt52Mode_; }

    // xterm's additions on top of the VT100's own sequences: operating system commands and
    // the other strings (DCS, SOS, PM, APC) consumed whole up to BEL or ESC \ (CAN and SUB
    // abandon them), CSI parameters with colon sub-parameters (SGR 38:2:r:g:b), an
    // intermediate before the final (DECSCUSR), and the CSI finals of the xterm command
    // table. Off, the parser reads exactly what a VT100 reads.
    bool XtermExtensions() const { return xterm_; }
    void SetXtermExtensions(bool value) { xterm_ = value; }
    // The longest OSC text kept (after the number and its ';'); the rest of a longer string
    // is read and dropped, so a string without end cannot grow memory.
    static constexpr std::size_t kMaxOscText = 1024;
    // The text of the OSC command just reported (vtOSC): what follows "number;".
    const std::string& OscText() const { return oscText_; }
    // Whether argument `index` came after a colon: a sub-parameter of the one before it.
    bool IsSubParameter(std::int32_t index) const {
        return index >= 0 && static_cast<std::size_t>(index) < subParameter_.size() &&
               index < argumentCount_ && subParameter_[static_cast<std::size_t>(index)] != 0;
    }

    // The block entry: reads received characters from `at` towards `end` until it has
    // the next step for the emulator, and leaves `at` just past what it read. A step is a
    // run of printable text, one character 0x7F..0xFF outside any sequence, or a complete
    // command; End when the block is read without one (a sequence may stay open, to go on
    // with the next block). The parser ends in the state, and with the command, arguments
    // and sequence text, that ProcessChar leaves after the same characters one at a time:
    // a run of text is reported as its last character, and a command stays readable until
    // the next call. With TAdHighBytes::Undecoded, a whole UTF-8 character is read as the
    // stand-in 0xA0 and given as a Characters step where ProcessChar would show 0xA0; any
    // other byte from 0x80 is not read (HighByte): the emulator's decoder takes it and
    // hands back what it makes of it.
    TAdParseStep NextStep(const std::uint8_t*& at, const std::uint8_t* end,
                          TAdHighBytes high = TAdHighBytes::Characters);

  private:
    enum class TState : std::uint8_t {
        Ground,       // no sequence
        Escape,       // ESC read
        CSI,          // ESC [ read, collecting parameters
        EscHash,      // ESC # read
        SCS0,         // ESC ( read
        SCS1,         // ESC ) read
        OtherSCS,     // ESC followed by one of * + - . / read
        Done,         // a character or command was reported; the next character starts afresh
        Resume,       // a control character interrupted a sequence; the next one resumes it
        VT52Address,  // VT52 ESC Y read, collecting row and column
        Overlong,     // a sequence past kMaxSequence: skipping to its final character
        String,       // inside an OSC, DCS, SOS, PM or APC string (xterm extensions)
    };

    // Leaves Done and Resume, as every character does first.
    void Settle() {
        if (state_ == TState::Done) {
            argumentCount_ = 0;
            sequence_.clear();
            commandCode_ = 0;
            state_ = TState::Ground;
        } else if (state_ == TState::Resume) {
            ResumeSequence();
        }
    }
    void ResumeSequence();
    // The fast paths of NextStep, in Ground: a run of printable text, and a whole control
    // sequence within the block (nullptr when the block does not hold one whole).
    TAdParseStep TextRun(const std::uint8_t*& at, const std::uint8_t* end);
    TAdParseStep DecodedCharacters(const std::uint8_t*& at, const std::uint8_t* end, bool& taken);
    const std::uint8_t* WholeControlSequence(const std::uint8_t* at, const std::uint8_t* end,
                                             TAdHighBytes high, TAdParseResult& result);
    TAdParseResult CsiCommand(std::uint8_t final, int intermediate, TAdParseResult result);
    TAdParseResult ControlChar(std::uint8_t ch);
    TAdParseResult EscapeChar(std::uint8_t ch);
    TAdParseResult VT52EscapeChar(std::uint8_t ch);
    TAdParseResult EscHashChar(std::uint8_t ch);
    TAdParseResult DesignatorChar(std::uint8_t ch);
    TAdParseResult VT52AddressChar(std::uint8_t ch);
    TAdParseResult AbandonSequence(std::uint8_t ch);
    TAdParseResult OverlongChar(std::uint8_t ch);
    TAdParseResult CsiFinal(std::uint8_t final);
    TAdParseResult StringChar(std::uint8_t ch);
    TAdParseResult EndString();
    // The intermediate characters of the CSI sequence collected (0 when none, -1 when more
    // than one or one among the parameters).
    int CsiIntermediate() const;
    bool ParseParameters();
    [[gnu::noinline]] void MarkSubParameter();
    bool Normalise(std::int32_t minimum, std::int32_t maximum, std::int32_t fallback);

    // Reports a command with up to two arguments (the rest of the call's values unused).
    TAdParseResult Command(std::uint8_t code);
    TAdParseResult Command(std::uint8_t code, std::int32_t arg0);
    TAdParseResult Command(std::uint8_t code, std::int32_t arg0, std::int32_t arg1);
    void SetArgument(std::int32_t index, std::int32_t value) {
        const auto at = static_cast<std::size_t>(index);
        if (at >= arguments_.size()) GrowArguments(at);
        arguments_[at] = value;
        if (index >= argumentCount_) argumentCount_ = index + 1;
    }
    void GrowArguments(std::size_t index);
    void AppendArgument(std::int32_t value) { SetArgument(argumentCount_, value); }

    // The arguments; grows by half when full and keeps its storage between sequences.
    std::vector<std::int32_t> arguments_;
    bool vt52Mode_ = false;
    TState state_ = TState::Ground;
    // The sequence being read, from its ESC (or the single control character of a control
    // command); grows in 64-byte steps up to kMaxSequence and keeps its storage.
    std::string sequence_;
    TState savedState_ = TState::Ground;
    // The first character that ends the abandoned sequence (Overlong): 0x40 for CSI, 0x30
    // for designations; 0x7E is the last for both.
    std::uint8_t overlongEnd_ = 0x40;
    std::string savedSequence_;

    bool xterm_ = false;
    // The string being read (String): its introducer (']' OSC, 'P' DCS, ...), whether an
    // ESC was its last character, and an OSC's text, bounded by kMaxOscText.
    char stringKind_ = 0;
    bool stringEsc_ = false;
    std::string oscText_;
    // One flag per argument: 1 when a colon came before it; arguments past its end have
    // none. Filled only for a sequence with a colon (extensions on).
    std::vector<std::uint8_t> subParameter_;
    // The characters of the last Characters step: a run outside any sequence is decoded
    // into it at once, up to its size.
    std::array<char32_t, 64> decoded_{};
};

}  // namespace velmora
