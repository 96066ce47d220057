// aht3-compile: turns a readable table (ADVT100KeyMap.txt, ADVT100CharSet.txt) into the
// "AHT3" record format the VT100 maps load at run time. Run by the build.
//
//   aht3-compile keymap|charset INPUT OUTPUT RECORDS
//
// keymap lines:   "name"  "value"
// charset lines:  "set name"  CHAR[-LAST]  "font name"  GLYPH   (a range is one record per
//                 character, character c getting glyph GLYPH + (c - CHAR))
// Strings are taken byte for byte between double quotes; numbers are 0x and two hex digits;
// '#' outside quotes starts a comment. The build fails, naming the line, on anything else: a
// malformed line, a string longer than the 63 bytes the maps keep, a name given twice (the
// loader would silently keep the first), or a record count other than RECORDS.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

// Input lines are split into tokens, and KeymapLine or CharsetLine checks those tokens and appends
// records to a TWriter held in memory. A rejected line throws TCompileError, which Compile catches
// to print the input name and line number. The output file is opened only after the whole input
// has passed and the record count matches, so a rejected table leaves an earlier output as it was.
constexpr std::size_t kMaxString = 63;  // what the maps keep; longer strings are refused
constexpr char kSignature[] = "AHT3";

// Carries only the message, because the helpers that throw it do not know the line number; Compile
// adds it.
struct TCompileError {
    std::string message;
};

// The quoted flag keeps "0x41" in quotes apart from a bare 0x41, so a string can never pass as a
// number or the reverse.
struct TToken {
    bool quoted;
    std::string text;
};

// A blank or comment-only line gives an empty list, which Compile skips. Carriage returns count as
// blanks, so files with CRLF line ends read the same.
std::vector<TToken> Tokenise(const std::string& line) {
    std::vector<TToken> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        const char c = line[at];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            // There are no escapes: the next double quote ends the string, so a string cannot
            // contain one. Two quotes in a row give an empty quoted token.
            const std::size_t end = line.find('"', at + 1);
            if (end == std::string::npos) throw TCompileError{"unterminated string"};
            tokens.push_back({true, line.substr(at + 1, end - at - 1)});
            at = end + 1;
        } else {
            // The first character is none of the delimiters, so the token has at least one
            // character and the outer loop moves on.
            std::size_t end = at;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' &&
                   line[end] != '\r' && line[end] != '#' && line[end] != '"') {
                ++end;
            }
            tokens.push_back({false, line.substr(at, end - at)});
            at = end;
        }
    }
    return tokens;
}

// The result refers into the token, so the token list must outlive it. The length is counted in
// bytes, and an empty string passes.
const std::string& String(const TToken& token, const char* what) {
    if (!token.quoted) throw TCompileError{std::string(what) + " must be a quoted string"};
    if (token.text.size() > kMaxString) {
        throw TCompileError{std::string(what) + " is longer than 63 bytes"};
    }
    return token.text;
}

// Reads exactly four characters: 0x1B gives 1 * 16 + 11 = 27. The length is tested first, so the
// indexes after it are valid.
std::uint8_t Byte(const std::string& text, const char* what) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (text.size() != 4 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
        hex(text[2]) < 0 || hex(text[3]) < 0) {
        throw TCompileError{std::string(what) + " must be 0x and two hex digits"};
    }
    return static_cast<std::uint8_t>(hex(text[2]) * 16 + hex(text[3]));
}

class TWriter {
  public:
    void String(const std::string& text) {
        // The length fits in one byte because the callers pass only text that the String check has
        // held to 63 bytes.
        bytes_.push_back(static_cast<char>(text.size()));
        bytes_ += text;
    }
    void Byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void EndRecord() { ++records_; }

    std::uint32_t Records() const { return records_; }

    // Puts the signature, the record count (four bytes, lowest first), the records and the
    // signature again in a row. A count of 300 (0x12C) becomes 2C 01 00 00.
    std::string Finish() const {
        std::string out(kSignature, 4);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((records_ >> (8 * i)) & 0xFF));
        out += bytes_;
        out.append(kSignature, 4);
        return out;
    }

  private:
    std::string bytes_;
    std::uint32_t records_ = 0;
};

void KeymapLine(const std::vector<TToken>& tokens, TWriter& out, std::set<std::string>& names) {
    if (tokens.size() != 2) throw TCompileError{"expected \"name\" \"value\""};
    const std::string& name = String(tokens[0], "name");
    const std::string& value = String(tokens[1], "value");
    if (!names.insert(name).second) throw TCompileError{"name \"" + name + "\" given twice"};
    out.String(name);
    out.String(value);
    out.EndRecord();
}

// For example, characters 0x41-0x43 with glyph 0x61 give three records: 0x41 to 0x61, 0x42 to 0x62
// and 0x43 to 0x63.
void CharsetLine(const std::vector<TToken>& tokens, TWriter& out,
                 std::set<std::pair<std::string, int>>& seen) {
    if (tokens.size() != 4) throw TCompileError{"expected \"set\" CHAR[-LAST] \"font\" GLYPH"};
    const std::string& set = String(tokens[0], "set name");
    const std::string& font = String(tokens[2], "font name");
    if (tokens[1].quoted) throw TCompileError{"character must be 0x and two hex digits"};
    const std::string& range = tokens[1].text;
    // Without a dash, find returns npos and substr takes the whole text. A dash with nothing after
    // it leaves an empty text, which Byte refuses.
    const std::size_t dash = range.find('-');
    const int first = Byte(range.substr(0, dash), "character");
    const int last = dash == std::string::npos ? first : Byte(range.substr(dash + 1), "last");
    if (last < first) throw TCompileError{"range runs backwards"};
    if (tokens[3].quoted) throw TCompileError{"glyph must be 0x and two hex digits"};
    const int glyph = Byte(tokens[3].text, "glyph");
    // Checked before the loop so that the cast to a byte cannot wrap: glyph 0xF0 for 0x20-0x30
    // would end at 0x100.
    if (glyph + (last - first) > 0xFF) throw TCompileError{"glyphs run past 0xFF"};
    for (int c = first; c <= last; ++c) {
        // The key leaves out the font, so overlapping ranges of one set are refused even when
        // their fonts differ.
        if (!seen.insert({set, c}).second) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", c);
            throw TCompileError{"character " + std::string(hex) + " of \"" + set +
                                "\" given twice"};
        }
        out.String(set);
        out.String(font);
        out.Byte(static_cast<std::uint8_t>(c));
        out.Byte(static_cast<std::uint8_t>(glyph + (c - first)));
        out.EndRecord();
    }
}

int Compile(const std::string& kind, const std::string& input, const std::string& output,
            std::uint32_t expected) {
    std::ifstream in(input);
    if (!in) {
        std::cerr << input << ": cannot read\n";
        return 1;
    }
    TWriter out;
    std::set<std::string> names;
    std::set<std::pair<std::string, int>> chars;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        try {
            const std::vector<TToken> tokens = Tokenise(line);
            if (tokens.empty()) continue;
            if (kind == "keymap") {
                KeymapLine(tokens, out, names);
            } else {
                CharsetLine(tokens, out, chars);
            }
        } catch (const TCompileError& e) {
            std::cerr << input << ":" << number << ": " << e.message << "\n";
            return 1;
        }
    }
    if (out.Records() != expected) {
        std::cerr << input << ": " << out.Records() << " records, expected " << expected << "\n";
        return 1;
    }
    const std::string bytes = out.Finish();
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the data, so the one test below covers a failed open, write or flush.
    file.close();
    if (!file) {
        std::cerr << output << ": cannot write\n";
        // A partly written file must not stay behind looking like a finished result.
        std::remove(output.c_str());
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    const std::string kind = argc == 5 ? argv[1] : "";
    if (kind != "keymap" && kind != "charset") {
        std::cerr << "usage: aht3-compile keymap|charset INPUT OUTPUT RECORDS\n";
        return 2;
    }
    return velmora::Compile(kind, argv[2], argv[3],
                            static_cast<std::uint32_t>(std::stoul(argv[4])));
}
