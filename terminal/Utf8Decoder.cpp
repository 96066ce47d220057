// TUtf8Decoder: the well-formed byte ranges of UTF-8 and the maximal-subpart rule.
#include "terminal/Utf8Decoder.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace velmora {

const char* EncodingName(TAdCharEncoding encoding) {
    switch (encoding) {
        case TAdCharEncoding::ceUtf8:
            return "utf-8";
        case TAdCharEncoding::ceAuto:
            return "auto";
        case TAdCharEncoding::ceEightBit:
            break;
    }
    return "8bit";
}

bool ParseEncodingName(std::string_view name, TAdCharEncoding& encoding) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "8bit" || lower == "8-bit") {
        encoding = TAdCharEncoding::ceEightBit;
    } else if (lower == "utf-8" || lower == "utf8") {
        encoding = TAdCharEncoding::ceUtf8;
    } else if (lower == "auto") {
        encoding = TAdCharEncoding::ceAuto;
    } else {
        return false;
    }
    return true;
}

// An error: the held bytes are one maximal subpart.
int TUtf8Decoder::Fail(TUtf8Unit* out) {
    int n = 0;
    if (mode_ == TMode::Strict) {
        out[n++] = TUtf8Unit{kReplacementChar, false};
    } else {
        for (int i = 0; i < held_; ++i) out[n++] = TUtf8Unit{bytes_[i], true};
    }
    held_ = 0;
    return n;
}

// A byte outside any sequence.
int TUtf8Decoder::Start(std::uint8_t byte, TUtf8Unit* out) {
    if (byte < 0x80) {
        out[0] = TUtf8Unit{byte, true};
        return 1;
    }
    // The lead byte fixes the length and, for E0, ED, F0 and F4, a narrower range for the
    // second byte: that is where overlong forms, surrogates and values past U+10FFFF stop.
    low_ = 0x80;
    high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        needed_ = 2;
        value_ = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        needed_ = 3;
        value_ = byte & 0x0Fu;
        if (byte == 0xE0) low_ = 0xA0;
        if (byte == 0xED) high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        needed_ = 4;
        value_ = byte & 0x07u;
        if (byte == 0xF0) low_ = 0x90;
        if (byte == 0xF4) high_ = 0x8F;
    } else {
        // 80..BF without a lead, C0 and C1 (only overlong forms), F5..FF (past U+10FFFF):
        // a maximal subpart of one byte.
        bytes_[0] = byte;
        held_ = 1;
        return Fail(out);
    }
    bytes_[0] = byte;
    held_ = 1;
    return 0;
}

int TUtf8Decoder::Feed(std::uint8_t byte, TUtf8Unit (&out)[kMaxUnits]) {
    if (held_ == 0) return Start(byte, out);
    if (byte < low_ || byte > high_) {
        // The sequence ends short: what was held is one error, and this byte begins
        // afresh (it may be ASCII, a lead byte or an error of its own).
        const int n = Fail(out);
        return n + Start(byte, out + n);
    }
    bytes_[held_++] = byte;
    value_ = (value_ << 6) | (byte & 0x3Fu);
    low_ = 0x80;
    high_ = 0xBF;
    if (held_ < needed_) return 0;
    held_ = 0;
    out[0] = TUtf8Unit{value_, false};
    return 1;
}

int TUtf8Decoder::Finish(TUtf8Unit (&out)[kMaxUnits]) {
    if (held_ == 0) return 0;
    return Fail(out);
}

std::size_t AsciiPrefix(const std::uint8_t* data, std::size_t count) {
    std::size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + n, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (n < count && data[n] < 0x80) ++n;
    return n;
}

std::size_t DecodeWhole(const std::uint8_t* data, std::size_t count, char32_t& ch) {
    const std::uint8_t lead = data[0];
    const auto continuation = [&](std::size_t i, std::uint8_t low, std::uint8_t high) {
        return i < count && data[i] >= low && data[i] <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!continuation(1, 0x80, 0xBF)) return 0;
        ch = (static_cast<char32_t>(lead & 0x1F) << 6) | (data[1] & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // The second byte's range is where overlong forms and surrogates stop.
        const std::uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
        const std::uint8_t high = lead == 0xED ? 0x9F : 0xBF;
        if (!continuation(1, low, high) || !continuation(2, 0x80, 0xBF)) return 0;
        ch = (static_cast<char32_t>(lead & 0x0F) << 12) |
             (static_cast<char32_t>(data[1] & 0x3F) << 6) | (data[2] & 0x3F);
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const std::uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
        const std::uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
        if (!continuation(1, low, high) || !continuation(2, 0x80, 0xBF) ||
            !continuation(3, 0x80, 0xBF))
            return 0;
        ch = (static_cast<char32_t>(lead & 0x07) << 18) |
             (static_cast<char32_t>(data[1] & 0x3F) << 12) |
             (static_cast<char32_t>(data[2] & 0x3F) << 6) | (data[3] & 0x3F);
        return 4;
    }
    return 0;
}

void AppendUtf8(std::string& out, char32_t ch) {
    if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) ch = kReplacementChar;
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

}  // namespace velmora
