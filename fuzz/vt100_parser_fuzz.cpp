// Feeds arbitrary bytes to the VT100 parser and checks what must hold after every byte,
// whatever arrives on the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vt100/ADTrmPsr.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    // The exact VT100 and the VT100 with the xterm extensions read the same bytes.
    for (bool xterm : {false, true}) {
        TAdVT100Parser parser;
        parser.SetXtermExtensions(xterm);
        std::string sequence;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t ch = data[i];
            const TAdParseResult result = parser.ProcessChar(ch);
            Require(result <= prCommand);
            Require(parser.ArgumentCount() >= 0);
            parser.GetSequence(sequence);
            Require(sequence.size() <= TAdVT100Parser::kMaxSequence);
            switch (result) {
                case prChar:
                    Require(ch >= 0x20 && ch < 0x7F);
                    Require(parser.CommandCode() == vtChar);
                    break;
                case prHighChar:
                    Require(ch >= 0x7F);
                    Require(parser.CommandCode() == vtChar);
                    break;
                case prCommand:
                    // The longest argument list a command may have: SGR and DECLL take 30000.
                    Require(parser.ArgumentCount() <= 30000);
                    for (std::int32_t a = 0; a < parser.ArgumentCount(); ++a) {
                        Require(parser.GetArgument(a) >= -2);
                    }
                    // A command's text is never empty (except code 0 and ClearSequence).
                    Require(parser.CommandCode() == 0 || !sequence.empty());
                    break;
                default:
                    break;
            }
            Require(parser.GetArgument(parser.ArgumentCount()) == 0);
            Require(parser.OscText().size() <= TAdVT100Parser::kMaxOscText + 12);
            if (result == prCommand && parser.CommandCode() == vtOSC)
                Require(parser.OscText().size() <= TAdVT100Parser::kMaxOscText);
        }
    }
    return 0;
}
