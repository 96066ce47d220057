// Feeds bytes to a VT100 parser and records what it answers, as one readable line:
//   'A'          a printable character (prChar)
//   hi E9        a character 0x7F..0xFF outside any sequence (prHighChar)
//   CUP 10,20    a command with its arguments (prCommand)
//   -            a character dropped (prIgnore)
// Characters that only continue a sequence (prPending) leave no trace. Entries are joined
// with " | ".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "vt100/ADTrmPsr.h"

namespace velmora::testing {

inline std::string CommandName(std::uint8_t code) {
    switch (code) {
        case 0:
            return "NUL";
        case vtChar:
            return "CHAR";
        case vtCUP:
            return "CUP";
        case vtCUU:
            return "CUU";
        case vtCUD:
            return "CUD";
        case vtCUF:
            return "CUF";
        case vtCUB:
            return "CUB";
        case vtSM:
            return "SM";
        case vtSGR:
            return "SGR";
        case vtDECSC:
            return "DECSC";
        case vtDECRC:
            return "DECRC";
        case vtDSR:
            return "DSR";
        case vtHT:
            return "HT";
        case vtVT:
            return "VT";
        case vtDA:
            return "DA";
        case vtDCH:
            return "DCH";
        case vtDL:
            return "DL";
        case vtECH:
            return "ECH";
        case vtED:
            return "ED";
        case vtEL:
            return "EL";
        case vtHTS:
            return "HTS";
        case vtICH:
            return "ICH";
        case vtIL:
            return "IL";
        case vtNEL:
            return "NEL";
        case vtRI:
            return "RI";
        case vtRIS:
            return "RIS";
        case vtRM:
            return "RM";
        case vtTBC:
            return "TBC";
        case vtDECSTBM:
            return "DECSTBM";
        case vtENQ:
            return "ENQ";
        case vtBEL:
            return "BEL";
        case vtBS:
            return "BS";
        case vtLF:
            return "LF";
        case vtCR:
            return "CR";
        case vtSO:
            return "SO";
        case vtSI:
            return "SI";
        case vtIND:
            return "IND";
        case vtDECALN:
            return "DECALN";
        case vtDECDHL:
            return "DECDHL";
        case vtDECDWL:
            return "DECDWL";
        case vtDECLL:
            return "DECLL";
        case vtDECREQTPARM:
            return "DECREQTPARM";
        case vtDECSWL:
            return "DECSWL";
        case vtDECTST:
            return "DECTST";
        case vtSCS:
            return "SCS";
        case vtFF:
            return "FF";
        case vtSUB:
            return "SUB";
        default:
            return "code" + std::to_string(code);
    }
}

// The record of one answer, or an empty string for prPending.
inline std::string Describe(TAdVT100Parser& parser, TAdParseResult result, std::uint8_t ch) {
    // Room for the two hex digits and the terminator; a uint8_t cannot need more than two digits.
    char hex[8];
    switch (result) {
        case prChar:
            return std::string("'") + static_cast<char>(ch) + "'";
        case prHighChar:
            std::snprintf(hex, sizeof hex, "%02X", ch);
            return std::string("hi ") + hex;
        case prIgnore:
            return "-";
        case prPending:
            // Record takes an empty string as "no entry", so no other branch may return one.
            return "";
        case prCommand: {
            // The code and arguments are read from the parser itself, so this must run before the
            // next byte is fed to it.
            std::string text = CommandName(parser.CommandCode());
            for (std::int32_t i = 0; i < parser.ArgumentCount(); ++i) {
                // A space precedes the first argument and a comma each later one: arguments 10 and
                // 20 give "CUP 10,20", while a command without arguments is just its name.
                text += (i == 0 ? " " : ",") + std::to_string(parser.GetArgument(i));
            }
            return text;
        }
    }
    // Reached only when the result matches none of the cases above.
    return "?";
}

// Feeds the bytes one at a time and joins the entries. The parser belongs to the caller and is not
// reset here, so it carries its state from one call to the next.
inline std::string Record(TAdVT100Parser& parser, std::string_view bytes) {
    std::string trace;
    for (char c : bytes) {
        const auto ch = static_cast<std::uint8_t>(c);
        // ProcessChar runs while the arguments are evaluated, before the body of Describe, so
        // Describe sees the parser as this byte left it.
        const std::string entry = Describe(parser, parser.ProcessChar(ch), ch);
        // Skipped before the separator is added; otherwise each pending byte would leave a stray "
        // | " in the trace.
        if (entry.empty()) continue;
        if (!trace.empty()) trace += " | ";
        trace += entry;
    }
    return trace;
}

}  // namespace velmora::testing
