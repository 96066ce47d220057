#include "vt100/ADTrmPsr.h"

#include <algorithm>
#include <limits>

namespace velmora {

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
constexpr std::uint8_t kESC = 0x1B;

// The argument array starts with room for 16 values and grows by half when full: enough for
// every ordinary sequence, without a reallocation per argument for long SGR or DECLL lists.
constexpr std::size_t kInitialArguments = 16;
// The sequence buffer grows in steps of this many bytes.
constexpr std::size_t kSequenceStep = 64;
// Only the first 255 digits of a parameter count; the rest are dropped unread.
constexpr int kMaxDigits = 255;
// The upper bound of an argument list (SGR, DECLL): far more than a host ever sends.
constexpr std::int32_t kMaxListArguments = 30000;

// The private marker: -2 as the first argument for CSI ?, and for the keypad and VT52 modes.
constexpr std::int32_t kPrivate = -2;
// An omitted parameter, until its default is applied.
constexpr std::int32_t kOmitted = -1;
// The mode number that stands for the keypad (ESC =, ESC >).
constexpr std::int32_t kKeypadMode = 999;
// DECANM, the ANSI/VT52 mode: ESC [ ? 2 l leaves ANSI mode, VT52 ESC < returns to it.
constexpr std::int32_t kAnsiMode = 2;

// The one CSI sequence recognised as a whole: DECSCL asking for VT100 level (61), which the
// emulator treats as a reset.
constexpr std::string_view kDecsclVT100 = "\x1b[61\"p";

// Appends one byte, growing the storage in fixed steps so that a long sequence does not
// reallocate per byte; the storage is kept when the text is cleared.
void AppendStepped(std::string& text, char ch) {
    if (text.size() == text.capacity()) {
        text.reserve((text.size() / kSequenceStep + 1) * kSequenceStep);
    }
    text.push_back(ch);
}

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

std::int32_t TAdVT100Parser::GetArgument(std::int32_t index) const {
    if (index < 0 || index >= argumentCount_) return 0;
    return arguments_[static_cast<std::size_t>(index)];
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

void TAdVT100Parser::SetArgument(std::int32_t index, std::int32_t value) {
    const auto at = static_cast<std::size_t>(index);
    if (at >= arguments_.size()) {
        std::size_t capacity = arguments_.size();
        while (capacity <= at) capacity = capacity * 3 / 2;
        arguments_.resize(capacity, 0);
    }
    arguments_[at] = value;
    if (index >= argumentCount_) argumentCount_ = index + 1;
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

TAdParseResult TAdVT100Parser::ProcessChar(std::uint8_t ch) {
    if (state_ == TState::Done) {
        argumentCount_ = 0;
        sequence_.clear();
        commandCode_ = 0;
        state_ = TState::Ground;
    } else if (state_ == TState::Resume) {
        argumentCount_ = 0;
        commandCode_ = 0;
        AssignStepped(sequence_, savedSequence_);
        state_ = savedState_;
    }

    if (ch < 0x20) return ControlChar(ch);

    if (sequence_.size() >= kMaxSequence) {
        // No VT100 sequence is this long: drop it rather than grow without bound.
        state_ = TState::Done;
        commandCode_ = 0;
        argumentCount_ = 0;
        return prIgnore;
    }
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
            break;  // left at the top of this function
    }
    return prIgnore;
}

// A control character acts at once, whatever the state. The interrupted sequence is saved and
// resumes with the next character as if the control character had never been there; only ESC
// abandons it and starts a new one.
TAdParseResult TAdVT100Parser::ControlChar(std::uint8_t ch) {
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
        case kENQ:
            return control(vtENQ);  // ENQ: send the answerback
        case kBEL:
            return control(vtBEL);  // BEL: sound the bell
        case kBS:
            return control(vtBS);  // BS: cursor one column left
        case kHT:
            return controlWith(vtHT, 1);  // HT: to the next tab stop
        case kLF:
            return control(vtLF);  // LF: line feed
        case kVT:
            return controlWith(vtVT, 1);  // VT: vertical tab
        case kFF:
            return controlWith(vtED, 2);  // FF: clears the whole screen, as ED 2
        case kCR:
            return control(vtCR);  // CR: to the left margin
        case kSO:
            return control(vtSO);  // SO: invoke G1
        case kSI:
            return control(vtSI);  // SI: invoke G0
        default:
            return prIgnore;  // CAN and SUB too: the sequence continues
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
        case '7':
            return Command(vtDECSC);  // DECSC: save cursor
        case '8':
            return Command(vtDECRC);  // DECRC: restore cursor
        case 'D':
            return Command(vtIND);  // IND: index
        case 'E':
            return Command(vtNEL);  // NEL: next line
        case 'H':
            return Command(vtHTS);  // HTS: set a tab stop here
        case 'M':
            return Command(vtRI);  // RI: reverse index
        case 'Z':
            return Command(vtDA, 0);  // DECID: identify, as DA
        case 'c':
            return Command(vtRIS);  // RIS: reset to initial state
        case '=':
            return Command(vtSM, kPrivate, kKeypadMode);  // DECKPAM: application keypad
        case '>':
            return Command(vtRM, kPrivate, kKeypadMode);  // DECKPNM: numeric keypad
        case '1':                                         // graphic processor on/off:
        case '2':
            return Command(0);  // reported, nothing to do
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
        case '=':
            return Command(vtSM, kPrivate, kKeypadMode);  // alternate keypad mode
        case '>':
            return Command(vtRM, kPrivate, kKeypadMode);  // exit alternate keypad mode
        case 'A':
            return Command(vtCUU, 1);  // cursor up
        case 'B':
            return Command(vtCUD, 1);  // cursor down
        case 'C':
            return Command(vtCUF, 1);  // cursor right
        case 'D':
            return Command(vtCUB, 1);  // cursor left
        case 'F':
            return Command(vtSO);  // enter graphics mode
        case 'G':
            return Command(vtSI);  // exit graphics mode
        case 'H':
            return Command(vtCUP, 1, 1);  // cursor home
        case 'I':
            return Command(vtRI);  // reverse line feed
        case 'J':
            return Command(vtED, 0);  // erase to end of screen
        case 'K':
            return Command(vtEL, 0);  // erase to end of line
        case 'Z':
            return Command(vtDA, 52);  // identify
        default:
            return prIgnore;
    }
}

TAdParseResult TAdVT100Parser::EscHashChar(std::uint8_t ch) {
    state_ = TState::Done;
    switch (ch) {
        case '3':
            return Command(vtDECDHL, 0);  // DECDHL: double height, top half
        case '4':
            return Command(vtDECDHL, 1);  // DECDHL: double height, bottom half
        case '5':
            return Command(vtDECSWL);  // DECSWL: single width line
        case '6':
            return Command(vtDECDWL);  // DECDWL: double width line
        case '8':
            return Command(vtDECALN);  // DECALN: fill the screen with E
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
        case '0':
            designator = 0;
            break;  // DEC special graphics (line drawing)
        case '1':
            designator = 1;
            break;  // alternate character ROM
        case '2':
            designator = 2;
            break;  // alternate character ROM, special graphics
        case 'A':
            designator = 'A';
            break;  // United Kingdom
        case 'B':
            designator = 'B';
            break;  // United States (ASCII)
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

TAdParseResult TAdVT100Parser::CsiFinal(std::uint8_t final) {
    TAdParseResult result = prIgnore;
    if (sequence_ == kDecsclVT100) {
        commandCode_ = vtRIS;
        result = prCommand;
    }
    if (!ParseParameters()) return result;

    // Each row: the code, then the fewest and most arguments and the default of an omitted one.
    auto normalised = [this](std::uint8_t code, std::int32_t minimum, std::int32_t maximum,
                             std::int32_t fallback) {
        commandCode_ = code;
        return Normalise(minimum, maximum, fallback) ? prCommand : prIgnore;
    };
    switch (final) {
        case '@':
            return normalised(vtICH, 1, 1, 1);  // ICH: insert characters
        case 'A':
            return normalised(vtCUU, 1, 1, 1);  // CUU: cursor up
        case 'B':
            return normalised(vtCUD, 1, 1, 1);  // CUD: cursor down
        case 'C':
            return normalised(vtCUF, 1, 1, 1);  // CUF: cursor forward
        case 'D':
            return normalised(vtCUB, 1, 1, 1);  // CUB: cursor backward
        case 'H':                               // CUP: cursor position
        case 'f':
            return normalised(vtCUP, 2, 2, 1);  // HVP: the same
        case 'J':
            return normalised(vtED, 1, 1, 0);  // ED: erase in display
        case 'K':
            return normalised(vtEL, 1, 1, 0);  // EL: erase in line
        case 'L':
            return normalised(vtIL, 1, 1, 1);  // IL: insert lines
        case 'M':
            return normalised(vtDL, 1, 1, 1);  // DL: delete lines
        case 'P':
            return normalised(vtDCH, 1, 1, 1);  // DCH: delete characters
        case 'X':
            return normalised(vtECH, 1, 1, 1);  // ECH: erase characters
        case 'c':
            return normalised(vtDA, 1, 1, 0);  // DA: device attributes
        case 'g':
            return normalised(vtTBC, 1, 1, 0);  // TBC: tabulation clear
        case 'h':
            commandCode_ = vtSM;
            return prCommand;  // SM: set mode
        case 'l':              // RM: reset mode
            commandCode_ = vtRM;
            // DECANM reset (ESC [ ? 2 l): the terminal drops into VT52 mode.
            if (argumentCount_ == 2 && arguments_[0] == kPrivate && arguments_[1] == kAnsiMode) {
                vt52Mode_ = true;
            }
            return prCommand;
        case 'm':
            return normalised(vtSGR, 1, kMaxListArguments, 0);  // SGR: renditions
        case 'n':
            return normalised(vtDSR, 1, 1, kOmitted);  // DSR: status report
        case 'q':
            return normalised(vtDECLL, 1, kMaxListArguments, 0);  // DECLL: load LEDs
        case 'r':
            commandCode_ = vtDECSTBM;
            return prCommand;  // DECSTBM: scrolling region
        case 's':
            commandCode_ = vtDECSC;
            return prCommand;  // save cursor (ANSI.SYS form)
        case 'u':
            commandCode_ = vtDECRC;
            return prCommand;  // restore cursor (ANSI.SYS form)
        case 'x':
            return normalised(vtDECREQTPARM, 1, 1, kOmitted);  // DECREQTPARM
        case 'y':
            commandCode_ = vtDECTST;
            return prCommand;  // DECTST: self test
        default:
            return result;
    }
}

// Reads the parameters of ESC [ ... F from the sequence text into the arguments. Fails on a
// character that has no place in a VT100 parameter string, or on a value too large for 32 bits.
bool TAdVT100Parser::ParseParameters() {
    argumentCount_ = 0;
    std::size_t at = 2;  // after ESC [
    if (sequence_.size() > 2 && sequence_[2] == '?') {
        AppendArgument(kPrivate);
        at = 3;
    }

    int digits = 0;
    std::int64_t value = 0;
    bool tooLarge = false;
    auto close = [&]() {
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
        } else if ((c >= 0x20 && c <= 0x2F) || (c >= 0x40 && c <= 0x7E)) {
            break;  // an intermediate or the final ends the parameters
        } else {
            return false;
        }
    }
    return close();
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
