// Feeds arbitrary bytes to the VT100 parser and checks what must hold after every byte,
// whatever arrives on the line; and that the block entry, in blocks of any size, reports
// exactly what the bytes one at a time report.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vt100/ADTrmPsr.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// A command as text: code, arguments and sequence.
void AppendCommand(std::string& out, const velmora::TAdVT100Parser& parser) {
    std::string sequence;
    parser.GetSequence(sequence);
    out += "\x01" + std::to_string(parser.CommandCode());
    for (std::int32_t a = 0; a < parser.ArgumentCount(); ++a)
        out += "," + std::to_string(parser.GetArgument(a));
    out += "|" + sequence + "\x02";
}

// What the block entry reports for the bytes, in blocks of `block` bytes, in the form the
// loop below gives the same bytes one at a time.
std::string ReportedInBlocks(const std::uint8_t* data, std::size_t size, std::size_t block,
                             bool xterm) {
    using namespace velmora;
    TAdVT100Parser parser;
    parser.SetXtermExtensions(xterm);
    std::string out;
    for (std::size_t from = 0; from < size; from += block) {
        const std::uint8_t* at = data + from;
        const std::uint8_t* end = data + std::min(size, from + block);
        while (at < end) {
            const TAdParseStep step = parser.NextStep(at, end);
            Require(at <= end);
            switch (step.Kind) {
                case TAdParseStepKind::Text:
                case TAdParseStepKind::HighChar:
                    out.append(reinterpret_cast<const char*>(step.Text), step.Length);
                    break;
                case TAdParseStepKind::Command:
                    AppendCommand(out, parser);
                    break;
                case TAdParseStepKind::End:
                    Require(at == end);
                    break;
                case TAdParseStepKind::Characters:
                case TAdParseStepKind::HighByte:
                    Require(false);  // only when UTF-8 is left undecoded
                    break;
            }
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    // The exact VT100 and the VT100 with the xterm extensions read the same bytes.
    for (bool xterm : {false, true}) {
        TAdVT100Parser parser;
        parser.SetXtermExtensions(xterm);
        std::string sequence;
        std::string reported;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t ch = data[i];
            const TAdParseResult result = parser.ProcessChar(ch);
            if (result == prChar || result == prHighChar) reported += static_cast<char>(ch);
            if (result == prCommand) AppendCommand(reported, parser);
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
        const std::size_t block = size == 0 ? 1 : 1 + data[0] % 61;
        Require(ReportedInBlocks(data, size, size + 1, xterm) == reported);
        Require(ReportedInBlocks(data, size, block, xterm) == reported);
    }
    return 0;
}
