// The settings file's text form: parsing and writing (see SettingsStore.h).
#include <cstdio>

#include "platform/SettingsStore.h"
#include "platform/SettingsStoreInternal.h"

namespace velmora {

namespace settings_detail {

// Keys are indexed in SettingsData::keys by this form, and FindValueIn compares value names
// through it, so a change here changes which names count as the same. The plain range test ignores
// the locale; "É" and "é" in UTF-8 remain two different names.
std::string FoldCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Whole runs of backslashes go from both ends, so "\" alone becomes the empty path, the root.
std::optional<std::string> NormaliseKeyPath(std::string_view key) {
    while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    std::size_t componentLength = 0;
    for (char c : key) {
        const auto u = static_cast<unsigned char>(c);
        // FormatSettingsText writes key paths between brackets with no escaping, so a line feed
        // let through here would split the key's line in two.
        if (u < 0x20 || u == 0x7F) return std::nullopt;
        if (c == '\\') {
            // Testing only at a backslash is enough: the trimming above means the last component
            // cannot be empty.
            if (componentLength == 0) return std::nullopt;  // "a\\b": an empty name
            componentLength = 0;
        } else {
            ++componentLength;
        }
    }
    return std::string(key);
}

}  // namespace settings_detail

using namespace settings_detail;

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The inverse of TakeQuoted: each escape written here must be one it accepts. The line feed has to
// be escaped because ParseSettingsText cuts the text into lines before it looks at quotes.
void AppendQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // The unsigned copy matters where char is signed: bytes from 0x80 up would compare
                // as negative and be taken for control characters. Byte 0x1B gives digits 1 and
                // 11, written \x1b.
                if (u < 0x20 || u == 0x7F) {
                    out += "\\x";
                    out += kHex[u >> 4];
                    out += kHex[u & 0xF];
                } else {
                    out += c;  // bytes from 0x80 up pass unchanged, so UTF-8 stays readable
                }
        }
    }
    out += '"';
}

// Blanks (spaces, tabs, CR) at both ends; quoted texts keep theirs.
void TrimBlanks(std::string_view& s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at the start of line; removes it from line.
bool TakeQuoted(std::string_view& line, std::string& out, std::string& why) {
    if (line.empty() || line.front() != '"') {
        why = "a quoted text was expected";
        return false;
    }
    out.clear();
    std::size_t i = 1;
    for (;;) {
        if (i >= line.size()) {
            why = "a quoted text has no closing quote";
            return false;
        }
        const char c = line[i++];
        // The index is already past the closing quote, so the final remove_prefix drops both
        // quotes: "Com"="3" stops at i = 5 and leaves ="3". On failure line is left as it was, but
        // out may hold part of the text.
        if (c == '"') break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= line.size()) {
            why = "a quoted text ends with a lone backslash";
            return false;
        }
        const char e = line[i++];
        switch (e) {
            case '\\':
            case '"':
                out += e;
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                // Each digit has its own bounds check, as the line may end inside the escape.
                // Exactly two digits are taken, so \x414 reads as "A" followed by "4".
                const int hi = i < line.size() ? HexDigit(line[i]) : -1;
                const int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
                if (hi < 0 || lo < 0) {
                    why = "\\x must be followed by two hexadecimal digits";
                    return false;
                }
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                why = std::string("unknown escape \\") + e;
                return false;
        }
    }
    line.remove_prefix(i);
    return true;
}

// Takes the whole rest of the line, so anything after the digits makes it fail. On failure out may
// already have been changed; the caller then drops the value.
bool ParseNumber(std::string_view s, std::uint32_t& out) {
    constexpr std::string_view kPrefix = "dword:";
    if (s.substr(0, kPrefix.size()) != kPrefix) return false;
    s.remove_prefix(kPrefix.size());
    // Eight digits of four bits fill the 32-bit result exactly; a ninth would push the top bits
    // out. Fewer are accepted: dword:2a gives 2 * 16 + 10 = 42.
    if (s.empty() || s.size() > 8) return false;
    out = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
}

// Adds the key and every parent of it.
SettingsData::Key& EnsureKeyIn(SettingsData& data, const std::string& path) {
    // For "Software\Velmora\Properties" the backslashes at 8 and 16 yield the parents "Software"
    // and "Software\Velmora". The root path has none, so only its own entry is added.
    for (std::size_t pos = path.find('\\'); pos != std::string::npos;
         pos = path.find('\\', pos + 1)) {
        const std::string parent = path.substr(0, pos);
        data.keys.try_emplace(FoldCase(parent), SettingsData::Key{parent, {}});
    }
    // try_emplace leaves an existing key alone, with its first spelling and its values. The
    // reference stays valid when other keys are added, since map entries do not move.
    return data.keys.try_emplace(FoldCase(path), SettingsData::Key{path, {}}).first->second;
}

}  // namespace

namespace settings_detail {

SettingsData::Key& EnsureKey(SettingsData& data, const std::string& path) {
    return EnsureKeyIn(data, path);
}

// The pointer goes into the key's vector, so adding or erasing a value may invalidate it.
SettingsData::Value* FindValueIn(SettingsData::Key& key, std::string_view name) {
    const std::string folded = FoldCase(name);
    for (auto& v : key.values)
        if (FoldCase(v.name) == folded) return &v;
    return nullptr;
}

}  // namespace settings_detail

// Consumes text line by line, with key pointing at the section that receives the values. Empty
// text is not an error: it gives data without keys.
std::optional<SettingsData> ParseSettingsText(std::string_view text, std::string* error) {
    SettingsData data;
    SettingsData::Key* key = nullptr;
    int lineNumber = 0;
    std::string why;
    auto fail = [&]() -> std::optional<SettingsData> {
        if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        TrimBlanks(line);  // a hand edit may indent, or leave CR LF line ends
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            // A lone "[" also fails here, so the line has at least two characters when size() - 2
            // is computed below.
            if (line.back() != ']') {
                why = "a key line must end with ]";
                return fail();
            }
            auto path = NormaliseKeyPath(line.substr(1, line.size() - 2));
            if (!path) {
                why = "invalid key name";
                return fail();
            }
            // A section that appears twice continues the same key, even in another case.
            key = &EnsureKeyIn(data, *path);
            continue;
        }
        if (!key) {
            why = "a value comes before any key";
            return fail();
        }
        SettingsData::Value value;
        if (!TakeQuoted(line, value.name, why)) return fail();
        TrimBlanks(line);
        if (line.empty() || line.front() != '=') {
            why = "= was expected after the value name";
            return fail();
        }
        line.remove_prefix(1);
        TrimBlanks(line);
        if (!line.empty() && line.front() == '"') {
            value.type = SettingType::String;
            if (!TakeQuoted(line, value.text, why)) return fail();
            // The line's end was trimmed before, so whatever is left is real text; a comment after
            // a value is refused too.
            if (!line.empty()) {
                why = "unexpected text after the value";
                return fail();
            }
        } else if (ParseNumber(line, value.number)) {
            value.type = SettingType::Number;
        } else {
            why = "a value must be a quoted text or dword: and 1 to 8 hexadecimal digits";
            return fail();
        }
        // A name given twice (by a hand edit) keeps its last value.
        if (SettingsData::Value* old = FindValueIn(*key, value.name))
            *old = std::move(value);
        else
            key->values.push_back(std::move(value));
    }
    return data;
}

// Sections come out in the order of their folded paths, whatever order they were read or added in;
// values keep their order within a key.
std::string FormatSettingsText(const SettingsData& data) {
    std::string out = "; Velmora settings\n";
    for (const auto& [folded, key] : data.keys) {
        // A key without values is implied by any key below it, and the root always
        // exists.
        if (key.values.empty()) {
            if (folded.empty()) continue;
            // The added backslash keeps "softwarex" from passing as a child of "software". Paths
            // sharing a prefix are adjacent in the map, so checking the first one not below it is
            // enough.
            const std::string prefix = folded + '\\';
            auto below = data.keys.lower_bound(prefix);
            if (below != data.keys.end() && below->first.starts_with(prefix)) continue;
        }
        out += '\n';
        out += '[';
        out += key.path;
        out += "]\n";
        for (const auto& v : key.values) {
            AppendQuoted(out, v.name);
            out += '=';
            if (v.type == SettingType::Number) {
                char buf[16];
                // Padded to eight digits: 42 becomes dword:0000002a, 14 characters and the
                // terminator, which fits buf. A negative integer is held as its unsigned bits, so
                // -1 is written dword:ffffffff.
                std::snprintf(buf, sizeof buf, "dword:%08x", v.number);
                out += buf;
            } else {
                AppendQuoted(out, v.text);
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace velmora
