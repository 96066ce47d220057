// The VT100 commands in one table: for each command code the parser hands the emulator,
// the CSI final bytes that give it, the rules the parser completes that sequence's
// arguments by (fewest, most, default of an omitted one), how many arguments the emulator
// acts on, and the handler that carries the command out. Adding a command is adding a
// row (ADTrmVT100Commands.cpp); neither the parser nor the emulator switches on codes.
#pragma once

#include <cstdint>

namespace velmora {

class TAdTerminalBuffer;
class TAdVT100Emulator;
class TAdVT100Parser;

// An omitted parameter, until the parser applies its default.
constexpr std::int32_t kVT100Omitted = -1;
// The upper bound of an argument list (SGR, DECLL): far more than a host ever sends.
constexpr std::int32_t kVT100MaxListArguments = 30000;
// In TAdVT100Command::minimum: the sequence's arguments are taken as they came, omitted
// ones as kVT100Omitted (modes, margins).
constexpr std::int32_t kVT100AsParsed = -100;

// What a handler is given: the parser's arguments as they stand when the command runs.
struct TAdVT100CommandArgs {
    TAdTerminalBuffer& buffer;
    const TAdVT100Parser& parser;
    std::int32_t count;  // ArgumentCount()
    std::int32_t a0;     // GetArgument(0)
    std::int32_t a1;     // GetArgument(1)
    // A repeat count from a0: 0 counts as once. The moves stop at the margins, so more
    // steps than the screen is high or wide change nothing; the bound keeps a count of
    // millions from a line (ESC [ 99999999 A) from stalling the terminal.
    std::int32_t times;
};

struct TAdVT100Command {
    std::uint8_t code;      // vtCUP, ... (ADTrmPsr.h)
    const char* csiFinals;  // final bytes of the CSI sequences that give the code, or ""
    // The parser's rules for a CSI sequence: more than `maximum` arguments and it is
    // ignored; fewer than `minimum` are filled up, and omitted ones take `fallback`.
    std::int32_t minimum, maximum, fallback;
    // The emulator acts only when the argument count is within [fewest, most].
    std::int32_t fewest, most;
    void (*handler)(TAdVT100Emulator& emulator, const TAdVT100CommandArgs& args);
    // Where the command is defined: the clause of ECMA-48 (5th edition) for the standard
    // functions, the VT100 User Guide for DEC's own and for what a VT100 makes of a control
    // that ECMA-48 defines otherwise.
    const char* standard;
};

struct TAdVT100Commands {
    // The row of a command code, or nullptr (code 0 and unknown codes do nothing).
    static const TAdVT100Command* ForCode(std::uint8_t code);
    // The row of a CSI final byte, or nullptr when no CSI sequence ends with it.
    static const TAdVT100Command* ForCsiFinal(std::uint8_t final);
    // With the xterm extensions: the row of a CSI sequence by its one intermediate (0 for
    // none) and its final, from the extensions' table or the VT100's (ADTrmVT100Xterm.cpp).
    static const TAdVT100Command* ForXtermCsi(int intermediate, std::uint8_t final);
    static const TAdVT100Command* ForXtermCode(std::uint8_t code);

  private:
    struct TIndex;
    static const TIndex& Index();
};

}  // namespace velmora
