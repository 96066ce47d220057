/*
 * Turns a typed line into the bytes to send, or into an error that marks the characters at fault.
 * The parser for the chosen mode runs first; only when it succeeds are the checksum and then the
 * line end appended. Both parsers stop at the first mistake and return a fresh result, so bytes
 * gathered before it are dropped. Line ends, their names and their bytes come from one table.
 */
#include "transfer/SendText.h"

#include <array>

namespace velmora {

namespace {

// Gives 0 to 15, or -1 for a character that is not a hex digit; both parsers test for the negative
// value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

TSendTextResult Fail(std::size_t position, std::size_t length, std::string reason) {
    TSendTextResult r;
    r.Error = TSendTextError{position, length, std::move(reason)};
    return r;
}

TSendTextResult ParseEscapedText(std::string_view line) {
    TSendTextResult r;
    // Enough for the whole result: no escape yields more bytes than it has characters.
    r.Bytes.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c != '\\') {
            r.Bytes += c;
            continue;
        }
        if (i + 1 >= line.size()) return Fail(i, 1, "a lone \\ at the end (write \\\\ for one)");
        const char e = line[i + 1];
        switch (e) {
            case 'r':
                r.Bytes += '\r';
                break;
            case 'n':
                r.Bytes += '\n';
                break;
            case 't':
                r.Bytes += '\t';
                break;
            case 'e':
                r.Bytes += '\x1b';
                break;
            // Takes one digit only: \012 gives a NUL followed by the characters 1 and 2.
            case '0':
                r.Bytes += '\0';
                break;
            case '\\':
                r.Bytes += '\\';
                break;
            case 'x': {
                // A digit beyond the end counts as -1, so \x4 at the end of the line fails, and
                // the mark covers its 3 characters instead of 4.
                const int high = i + 2 < line.size() ? HexValue(line[i + 2]) : -1;
                const int low = i + 3 < line.size() ? HexValue(line[i + 3]) : -1;
                if (high < 0 || low < 0)
                    return Fail(i, std::min<std::size_t>(4, line.size() - i),
                                "\\x needs two hex digits");
                // \x41 gives 4 * 16 + 1 = 65, the letter A.
                r.Bytes += static_cast<char>(high * 16 + low);
                // Skips the two digits; the step after the switch and the loop's own cover the
                // other two of the 4 characters.
                i += 2;
                break;
            }
            default:
                return Fail(i, 2, std::string("unknown escape \\") + e);
        }
        ++i;
    }
    return r;
}

bool IsHexSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == ':';
}

TSendTextResult ParseHex(std::string_view line) {
    TSendTextResult r;
    std::size_t i = 0;
    while (i < line.size()) {
        if (IsHexSeparator(line[i])) {
            ++i;
            continue;
        }
        const std::size_t groupStart = i;
        if (line[i] == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X'))
            i += 2;
        const std::size_t digitsStart = i;
        while (i < line.size() && !IsHexSeparator(line[i])) {
            if (HexValue(line[i]) < 0)
                return Fail(i, 1, std::string("'") + line[i] + "' is not a hex digit");
            ++i;
        }
        const std::size_t digits = i - digitsStart;
        // Only a group with a 0x prefix can get here without digits, since any other group starts
        // with a digit or has already failed.
        if (digits == 0) return Fail(groupStart, i - groupStart, "0x without hex digits");
        // Judged per group and without the prefix: 0x486 has 3 digits and fails.
        if (digits % 2 != 0)
            return Fail(groupStart, i - groupStart, "an odd number of hex digits (two per byte)");
        for (std::size_t d = digitsStart; d < i; d += 2)
            r.Bytes += static_cast<char>(HexValue(line[d]) * 16 + HexValue(line[d + 1]));
    }
    return r;
}

struct TLineEndName {
    TLineEnd end;
    const char* name;
    std::string_view bytes;
};

constexpr std::array<TLineEndName, 4> kLineEnds{{
    {TLineEnd::None, "none", ""},
    {TLineEnd::Cr, "cr", "\r"},
    {TLineEnd::Lf, "lf", "\n"},
    {TLineEnd::CrLf, "crlf", "\r\n"},
}};

}  // namespace

TSendTextResult ParseSendText(std::string_view line, TSendMode mode) {
    return mode == TSendMode::Hex ? ParseHex(line) : ParseEscapedText(line);
}

std::string_view LineEndBytes(TLineEnd end) {
    for (const auto& e : kLineEnds)
        if (e.end == end) return e.bytes;
    return "";
}

const char* LineEndName(TLineEnd end) {
    for (const auto& e : kLineEnds)
        if (e.end == end) return e.name;
    return "none";
}

// The match is exact, so CR in capitals gives nothing.
std::optional<TLineEnd> LineEndFromName(std::string_view name) {
    for (const auto& e : kLineEnds)
        if (name == e.name) return e.end;
    return std::nullopt;
}

TSendTextResult ComposeSendLine(std::string_view line, const TSendOptions& options) {
    TSendTextResult r = ParseSendText(line, options.Mode);
    if (!r.Ok()) return r;
    r.Bytes += ChecksumBytes(options.Checksum, r.Bytes, options.Order);
    r.Bytes += LineEndBytes(options.LineEnd);
    return r;
}

}  // namespace velmora
