#include "vt100/ADTrmPsr.h"

#include <algorithm>
#include <limits>

#include "vt100/ADTrmPsrRules.h"
#include "vt100/ADTrmVT100CommandTable.h"

namespace velmora {

using namespace parser_rules;

namespace {

// C0 control characters the parser acts on.
constexpr std::uint8_t kENQ = 0x05;
constexpr std::uint8_t kBEL = 0x07;
constexpr std::uint8_t kBS = 0x08;
constexpr std::uint8_t kHT = 0x09;
constexpr std::uint8_t kLF = 0x0A;
constexpr std::uint8_t kVT = 0x0B;
constexpr std::uint8_t kFF = 0x0C;
constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kSO = 0x0E;
constexpr std::uint8_t kSI = 0x0F;
constexpr std::uint8_t kCAN = 0x18;
constexpr std::uint8_t kSUB = 0x1A;

// The argument array starts with room for 16 values and grows by half when full: enough for
// every ordinary sequence, without a reallocation per argument for long SGR or DECLL lists.
constexpr std::size_t kInitialArguments = 16;

// The mode number that stands for the keypad (ESC =, ESC >).
constexpr std::int32_t kKeypadMode = 999;
// DECANM, the ANSI/VT52 mode: ESC [ ? 2 l leaves ANSI mode, VT52 ESC < returns to it.
constexpr std::int32_t kAnsiMode = 2;

// The one CSI sequence recognised as a whole: DECSCL asking for VT100 level (61), which the
// emulator treats as a reset.
constexpr std::string_view kDecsclVT100 = "\x1b[61\"p";

void AssignStepped(std::string& text, const std::string& from) {
    if (from.size() > text.capacity()) {
        text.reserve((from.size() / kSequenceStep + 1) * kSequenceStep);
    }
    text.assign(from);
}

}  // namespace

std::int32_t TAdTerminalParser::GetArgument(std::int32_t) const {
    return 0;
}

void TAdTerminalParser::GetSequence(std::string& text) const {
    text.clear();
}

TAdParseResult TAdTerminalParser::ProcessChar(std::uint8_t) {
    return prIgnore;
}

TAdVT100Parser::TAdVT100Parser(bool useWideChars)
    : TAdTerminalParser(useWideChars), arguments_(kInitialArguments, 0) {
    sequence_.reserve(kSequenceStep);
    savedSequence_.reserve(kSequenceStep);
}

void TAdVT100Parser::GetSequence(std::string& text) const {
    if (commandCode_ != 0) {
        text.assign(sequence_);
    } else {
        text.clear();
    }
}

void TAdVT100Parser::ClearSequence() {
    sequence_.clear();
    commandCode_ = 0;
    std::fill(arguments_.begin(), arguments_.end(), 0);
    argumentCount_ = 0;
}

void TAdVT100Parser::GrowArguments(std::size_t index) {
    std::size_t capacity = arguments_.size();
    while (capacity <= index) capacity = capacity * 3 / 2;
    arguments_.resize(capacity, 0);
}

TAdParseResult TAdVT100Parser::Command(std::uint8_t code) {
    commandCode_ = code;
    argumentCount_ = 0;
    return prCommand;
}

TAdParseResult TAdVT100Parser::Command(std::uint8_t code, std::int32_t arg0) {
    Command(code);
    SetArgument(0, arg0);
    return prCommand;
}

TAdParseResult TAdVT100Parser::Command(std::uint8_t code, std::int32_t arg0, std::int32_t arg1) {
    Command(code);
    SetArgument(0, arg0);
    SetArgument(1, arg1);
    return prCommand;
}

// After a control character that interrupted a sequence: the sequence goes on.
void TAdVT100Parser::ResumeSequence() {
    argumentCount_ = 0;
    commandCode_ = 0;
    AssignStepped(sequence_, savedSequence_);
    state_ = savedState_;
}

TAdParseResult TAdVT100Parser::ProcessChar(std::uint8_t ch) {
    Settle();

    // A string's control characters end or abandon it, or are ignored: none acts.
    if (state_ == TState::String) return StringChar(ch);
    if (ch < 0x20) return ControlChar(ch);

    if (state_ == TState::Overlong) return OverlongChar(ch);
    if (sequence_.size() >= kMaxSequence) return AbandonSequence(ch);
    AppendStepped(sequence_, static_cast<char>(ch));

    switch (state_) {
        case TState::Ground:
            commandCode_ = vtChar;
            state_ = TState::Done;
            return ch < 0x7F ? prChar : prHighChar;
        case TState::Escape:
            return vt52Mode_ ? VT52EscapeChar(ch) : EscapeChar(ch);
        case TState::CSI:
            // Parameters, intermediates and anything else below the finals (0x40..0x7E) are
            // collected; parameter parsing judges them when the final arrives.
            if (ch < 0x40 || ch > 0x7E) return prPending;
            state_ = TState::Done;
            return CsiFinal(ch);
        case TState::EscHash:
            return EscHashChar(ch);
        case TState::SCS0:
        case TState::SCS1:
        case TState::OtherSCS:
            return DesignatorChar(ch);
        case TState::VT52Address:
            return VT52AddressChar(ch);
        case TState::Done:
        case TState::Resume:
        case TState::Overlong:
        case TState::String:
            break;  // left at the top of this function
    }
    return prIgnore;
}

// No VT100 sequence is as long as kMaxSequence: the text collected so far is dropped rather
// than grown without bound, and the rest of the sequence is read, uncollected, up to the
// character that ends it, so that its parameters and final do not show up as text. Only
// parameter strings (CSI) and designations grow this long; the others end within a few
// characters.
TAdParseResult TAdVT100Parser::AbandonSequence(std::uint8_t ch) {
    overlongEnd_ = state_ == TState::CSI ? 0x40 : 0x30;
    sequence_.clear();
    commandCode_ = 0;
    argumentCount_ = 0;
    state_ = TState::Overlong;
    return OverlongChar(ch);
}

TAdParseResult TAdVT100Parser::OverlongChar(std::uint8_t ch) {
    if (ch < overlongEnd_ || ch > 0x7E) return prPending;
    state_ = TState::Done;
    return prIgnore;
}

// A control character acts at once, whatever the state. The interrupted sequence is saved and
// resumes with the next character as if the control character had never been there; ESC
// abandons it and starts a new one, CAN and SUB abandon it.
TAdParseResult TAdVT100Parser::ControlChar(std::uint8_t ch) {
    if (ch == kCAN || ch == kSUB) {
        // CAN and SUB cancel a sequence in progress (VT100 User Guide, table 3-10); SUB also
        // puts the error character where the sequence stood, as a VT100 does, which is the
        // emulator's to draw. Outside a sequence both are nothing.
        const bool cancels = state_ != TState::Ground;
        sequence_.clear();
        commandCode_ = 0;
        argumentCount_ = 0;
        state_ = TState::Done;
        if (!cancels || ch == kCAN) return prIgnore;
        sequence_.assign(1, static_cast<char>(ch));
        return Command(vtSUB);
    }
    savedState_ = state_;
    AssignStepped(savedSequence_, sequence_);
    state_ = TState::Resume;

    if (ch == kESC) {
        sequence_.assign(1, static_cast<char>(ch));
        argumentCount_ = 0;
        state_ = TState::Escape;
        return prPending;
    }
    // A control command's sequence text is the control character alone.
    auto control = [&](std::uint8_t code) {
        sequence_.assign(1, static_cast<char>(ch));
        return Command(code);
    };
    auto controlWith = [&](std::uint8_t code, std::int32_t argument) {
        sequence_.assign(1, static_cast<char>(ch));
        return Command(code, argument);
    };
    switch (ch) {
        case kENQ:  // ENQ: send the answerback
            return control(vtENQ);
        case kBEL:  // BEL: sound the bell
            return control(vtBEL);
        case kBS:  // BS: cursor one column left
            return control(vtBS);
        case kHT:  // HT: to the next tab stop
            return controlWith(vtHT, 1);
        case kLF:  // LF: line feed
            return control(vtLF);
        case kVT:  // VT: vertical tab
            return control(vtVT);
        case kFF:  // FF: form feed
            return control(vtFF);
        case kCR:  // CR: to the left margin
            return control(vtCR);
        case kSO:  // SO: invoke G1
            return control(vtSO);
        case kSI:  // SI: invoke G0
            return control(vtSI);
        default:
            return prIgnore;  // NUL and the rest: the sequence continues
    }
}

// The second character of an ANSI-mode escape sequence.
TAdParseResult TAdVT100Parser::EscapeChar(std::uint8_t ch) {
    switch (ch) {
        case '[':
            state_ = TState::CSI;
            return prPending;
        case '#':
            state_ = TState::EscHash;
            return prPending;
        case '(':
            state_ = TState::SCS0;
            return prPending;
        case ')':
            state_ = TState::SCS1;
            return prPending;
        case ']':  // OSC
        case 'P':  // DCS
        case 'X':  // SOS
        case '^':  // PM
        case '_':  // APC
            if (!xterm_) break;
            // A string runs to its terminator, whatever it holds: none of it is shown.
            state_ = TState::String;
            stringKind_ = static_cast<char>(ch);
            stringEsc_ = false;
            oscText_.clear();
            return prPending;
        case '*':
        case '+':
        case '-':
        case '.':
        case '/':
            // Designations of G2/G3 and of 96-character sets: read to their end and dropped.
            state_ = TState::OtherSCS;
            return prPending;
        default:
            break;
    }
    state_ = TState::Done;
    switch (ch) {
        case '7':  // DECSC: save cursor
            return Command(vtDECSC);
        case '8':  // DECRC: restore cursor
            return Command(vtDECRC);
        case 'D':  // IND: index
            return Command(vtIND);
        case 'E':  // NEL: next line
            return Command(vtNEL);
        case 'H':  // HTS: set a tab stop here
            return Command(vtHTS);
        case 'M':  // RI: reverse index
            return Command(vtRI);
        case 'Z':  // DECID: identify, as DA
            return Command(vtDA, 0);
        case 'c':  // RIS: reset to initial state
            return Command(vtRIS);
        case '=':  // DECKPAM: application keypad
            return Command(vtSM, kPrivate, kKeypadMode);
        case '>':  // DECKPNM: numeric keypad
            return Command(vtRM, kPrivate, kKeypadMode);
        case '1':  // graphic processor on
        case '2':  // graphic processor off: reported, nothing to do
            return Command(0);
        default:
            return prIgnore;
    }
}

// The second character of an escape sequence in VT52 mode.
TAdParseResult TAdVT100Parser::VT52EscapeChar(std::uint8_t ch) {
    if (ch == 'Y') {
        // Direct cursor address: row and column follow, each offset by 31.
        state_ = TState::VT52Address;
        commandCode_ = vtCUP;
        return prPending;
    }
    state_ = TState::Done;
    switch (ch) {
        case '<':  // enter ANSI mode
            vt52Mode_ = false;
            return Command(vtSM, kPrivate, kAnsiMode);
        case '=':  // alternate keypad mode
            return Command(vtSM, kPrivate, kKeypadMode);
        case '>':  // exit alternate keypad mode
            return Command(vtRM, kPrivate, kKeypadMode);
        case 'A':  // cursor up
            return Command(vtCUU, 1);
        case 'B':  // cursor down
            return Command(vtCUD, 1);
        case 'C':  // cursor right
            return Command(vtCUF, 1);
        case 'D':  // cursor left
            return Command(vtCUB, 1);
        case 'F':  // enter graphics mode
            return Command(vtSO);
        case 'G':  // exit graphics mode
            return Command(vtSI);
        case 'H':  // cursor home
            return Command(vtCUP, 1, 1);
        case 'I':  // reverse line feed
            return Command(vtRI);
        case 'J':  // erase to end of screen
            return Command(vtED, 0);
        case 'K':  // erase to end of line
            return Command(vtEL, 0);
        case 'Z':  // identify
            return Command(vtDA, 52);
        default:
            return prIgnore;
    }
}

TAdParseResult TAdVT100Parser::EscHashChar(std::uint8_t ch) {
    state_ = TState::Done;
    switch (ch) {
        case '3':  // DECDHL: double height, top half
            return Command(vtDECDHL, 0);
        case '4':  // DECDHL: double height, bottom half
            return Command(vtDECDHL, 1);
        case '5':  // DECSWL: single width line
            return Command(vtDECSWL);
        case '6':  // DECDWL: double width line
            return Command(vtDECDWL);
        case '8':  // DECALN: fill the screen with E
            return Command(vtDECALN);
        default:
            return prIgnore;
    }
}

// SCS: ESC ( d designates G0, ESC ) d designates G1. Intermediates (below 0x30) are collected;
// the first character from 0x30 ends the designation.
TAdParseResult TAdVT100Parser::DesignatorChar(std::uint8_t ch) {
    if (ch < 0x30 || ch > 0x7E) return prPending;
    const TState state = state_;
    state_ = TState::Done;

    std::int32_t designator = -1;
    switch (ch) {
        case '0':  // DEC special graphics (line drawing)
            designator = 0;
            break;
        case '1':  // alternate character ROM
            designator = 1;
            break;
        case '2':  // alternate character ROM, special graphics
            designator = 2;
            break;
        case 'A':  // United Kingdom
            designator = 'A';
            break;
        case 'B':  // United States (ASCII)
            designator = 'B';
            break;
        default:
            break;
    }
    if (state == TState::OtherSCS || sequence_.size() != 3 || designator < 0) {
        commandCode_ = 0;
        argumentCount_ = 0;
        return prIgnore;
    }
    return Command(vtSCS, state == TState::SCS0 ? 0 : 1, designator);
}

// VT52 ESC Y r c. The row and column are taken from the sequence text rather than from the
// arguments so that a control character between them (which resets the argument count when
// the sequence resumes) does not lose the row.
TAdParseResult TAdVT100Parser::VT52AddressChar(std::uint8_t ch) {
    constexpr std::int32_t kOffset = 31;  // row and column are sent as 32 + (n - 1)
    if (sequence_.size() < 4) {
        argumentCount_ = 0;
        SetArgument(0, static_cast<std::int32_t>(ch) - kOffset);
        return prPending;
    }
    const auto row = static_cast<std::uint8_t>(sequence_[sequence_.size() - 2]);
    state_ = TState::Done;
    return Command(vtCUP, static_cast<std::int32_t>(row) - kOffset,
                   static_cast<std::int32_t>(ch) - kOffset);
}

// Inside a string: BEL or ESC \ ends it, CAN and SUB abandon it, ESC followed by anything
// but \ abandons it and starts a new sequence; other control characters are ignored. Only an
// OSC's text is kept, and only its first kMaxOscText bytes (after its number).
TAdParseResult TAdVT100Parser::StringChar(std::uint8_t ch) {
    if (stringEsc_) {
        stringEsc_ = false;
        if (ch == '\\') return EndString();
        state_ = TState::Escape;
        sequence_.assign(1, static_cast<char>(kESC));
        argumentCount_ = 0;
        commandCode_ = 0;
        return ProcessChar(ch);
    }
    switch (ch) {
        case kBEL:
            return EndString();
        case kCAN:
        case kSUB:
            state_ = TState::Done;
            commandCode_ = 0;
            return prIgnore;
        case kESC:
            stringEsc_ = true;
            return prPending;
        default:
            break;
    }
    // The number, its ';' and the text kept: a number of more digits than that is no command.
    constexpr std::size_t kNumberRoom = 12;
    if (ch >= 0x20 && stringKind_ == ']' && oscText_.size() < kMaxOscText + kNumberRoom)
        oscText_.push_back(static_cast<char>(ch));
    return prPending;
}

// A complete string: an OSC is reported with its number (-1 when it has none) and its text;
// the others are dropped.
TAdParseResult TAdVT100Parser::EndString() {
    state_ = TState::Done;
    if (stringKind_ != ']') {
        commandCode_ = 0;
        argumentCount_ = 0;
        return prIgnore;
    }
    std::size_t at = 0;
    std::int32_t number = 0;
    while (at < oscText_.size() && at < 9 && oscText_[at] >= '0' && oscText_[at] <= '9')
        number = number * 10 + (oscText_[at++] - '0');
    const bool numbered = at > 0 && (at == oscText_.size() || oscText_[at] == ';');
    if (at < oscText_.size() && oscText_[at] == ';') ++at;
    oscText_.erase(0, numbered ? at : 0);
    if (oscText_.size() > kMaxOscText) oscText_.resize(kMaxOscText);
    return Command(vtOSC, numbered ? number : -1);
}

int TAdVT100Parser::CsiIntermediate() const {
    int found = 0;
    for (std::size_t at = 2; at + 1 < sequence_.size(); ++at) {
        const auto c = static_cast<std::uint8_t>(sequence_[at]);
        if (c >= 0x20 && c <= 0x2F) {
            if (found != 0) return -1;
            found = c;
        } else if (found != 0) {
            return -1;  // a parameter after an intermediate
        }
    }
    return found;
}

TAdParseResult TAdVT100Parser::CsiFinal(std::uint8_t final) {
    TAdParseResult result = prIgnore;
    if (sequence_ == kDecsclVT100) {
        commandCode_ = vtRIS;
        result = prCommand;
    }
    const int intermediate = xterm_ ? CsiIntermediate() : 0;
    if (!ParseParameters()) return result;
    return CsiCommand(final, intermediate, result);
}

// The command of a CSI final whose parameters are read: its code, and its arguments
// completed by its row's rules; `result` when no row has the final.
TAdParseResult TAdVT100Parser::CsiCommand(std::uint8_t final, int intermediate,
                                          TAdParseResult result) {
    // The command tables hold each final's code and argument rules.
    const TAdVT100Command* command = xterm_ ? TAdVT100Commands::ForXtermCsi(intermediate, final)
                                            : TAdVT100Commands::ForCsiFinal(final);
    if (!command) return result;
    // DECANM reset (ESC [ ? 2 l, also among other modes as in ESC [ ? 7 ; 2 l): the terminal
    // drops into VT52 mode, as the emulator does when it resets the modes.
    if (command->code == vtRM && argumentCount_ >= 2 && arguments_[0] == kPrivate &&
        std::find(arguments_.begin() + 1, arguments_.begin() + argumentCount_, kAnsiMode) !=
            arguments_.begin() + argumentCount_) {
        vt52Mode_ = true;
    }
    commandCode_ = command->code;
    // Modes and margins take their arguments as they came, omitted ones as -1.
    if (command->minimum == kVT100AsParsed) return prCommand;
    return Normalise(command->minimum, command->maximum, command->fallback) ? prCommand : prIgnore;
}

// Reads the parameters of ESC [ ... F from the sequence text into the arguments. Fails on a
// character that has no place in a VT100 parameter string, or on a value too large for 32 bits.
bool TAdVT100Parser::ParseParameters() {
    argumentCount_ = 0;
    if (!subParameter_.empty()) subParameter_.clear();
    std::size_t at = 2;  // after ESC [
    if (sequence_.size() > 2 && sequence_[2] == '?') {
        AppendArgument(kPrivate);
        at = 3;
    }

    int digits = 0;
    std::int64_t value = 0;
    bool tooLarge = false;
    bool afterColon = false;
    auto close = [&]() {
        if (afterColon) MarkSubParameter();
        if (digits == 0) {
            AppendArgument(kOmitted);
        } else if (tooLarge) {
            return false;
        } else {
            AppendArgument(static_cast<std::int32_t>(value));
        }
        digits = 0;
        value = 0;
        return true;
    };

    for (; at < sequence_.size(); ++at) {
        const auto c = static_cast<std::uint8_t>(sequence_[at]);
        if (c >= '0' && c <= '9') {
            if (digits < kMaxDigits) {
                ++digits;
                if (!tooLarge) {
                    value = value * 10 + (c - '0');
                    tooLarge = value > std::numeric_limits<std::int32_t>::max();
                }
            }
        } else if (c == ';') {
            if (!close()) return false;
            afterColon = false;
        } else if (c == ':' && xterm_) {
            if (!close()) return false;
            afterColon = true;
        } else if ((c >= 0x20 && c <= 0x2F) || (c >= 0x40 && c <= 0x7E)) {
            break;  // an intermediate or the final ends the parameters
        } else {
            return false;
        }
    }
    return close();
}

// Only sequences with a colon mark their arguments: the flags of the arguments before the
// one about to be appended are 0, and those after it, when not marked, read as 0. Out of
// line, so that reading the parameters of every other sequence stays as short as it was.
void TAdVT100Parser::MarkSubParameter() {
    subParameter_.resize(static_cast<std::size_t>(argumentCount_), 0);
    subParameter_.push_back(1);
}

// Applies the limits of a command: too many arguments fail; missing ones and omitted ones take
// the default. The private marker counts as an argument.
bool TAdVT100Parser::Normalise(std::int32_t minimum, std::int32_t maximum, std::int32_t fallback) {
    if (argumentCount_ > maximum) return false;
    while (argumentCount_ < minimum) AppendArgument(fallback);
    for (std::int32_t i = 0; i < argumentCount_; ++i) {
        if (arguments_[static_cast<std::size_t>(i)] == kOmitted) {
            arguments_[static_cast<std::size_t>(i)] = fallback;
        }
    }
    return true;
}

}  // namespace velmora
