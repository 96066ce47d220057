// The UTF-8 decoder on arbitrary bytes, cut into two reads where the first byte says.
// What must hold whatever the input:
//   - the cut changes nothing: a sequence cut by a read is joined;
//   - Strict gives only scalar values (no surrogate, nothing past U+10FFFF), and
//     re-encoding them gives the input back wherever the input was well-formed;
//   - Auto gives back every byte of the input: its characters re-encoded and its bytes
//     taken as they are are exactly the input;
//   - Strict and Auto agree on every well-formed character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "terminal/Utf8Decoder.h"

namespace {

using velmora::TUtf8Decoder;
using velmora::TUtf8Unit;

void Require(bool condition) {
    if (!condition) std::abort();
}

std::vector<TUtf8Unit> Run(TUtf8Decoder::TMode mode, const std::uint8_t* data, std::size_t size,
                           std::size_t cut) {
    TUtf8Decoder decoder(mode);
    std::vector<TUtf8Unit> out;
    const auto emit = [&](const TUtf8Unit& u) { out.push_back(u); };
    decoder.Decode(data, cut, emit);
    decoder.Decode(data + cut, size - cut, emit);
    TUtf8Unit units[TUtf8Decoder::kMaxUnits];
    const int n = decoder.Finish(units);
    for (int i = 0; i < n; ++i) out.push_back(units[i]);
    Require(!decoder.Pending());
    return out;
}

bool Same(const std::vector<TUtf8Unit>& a, const std::vector<TUtf8Unit>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].Value != b[i].Value || a[i].IsByte != b[i].IsByte) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t cut = data[0] % size;
    ++data;
    --size;
    const std::size_t at = cut > size ? size : cut;
    const auto strict = Run(TUtf8Decoder::TMode::Strict, data, size, at);
    Require(Same(strict, Run(TUtf8Decoder::TMode::Strict, data, size, 0)));
    const auto loose = Run(TUtf8Decoder::TMode::Auto, data, size, at);
    Require(Same(loose, Run(TUtf8Decoder::TMode::Auto, data, size, size)));

    std::string again;
    std::vector<char32_t> strictChars;
    std::vector<char32_t> autoChars;
    for (const TUtf8Unit& u : loose) {
        if (u.IsByte) {
            Require(u.Value <= 0xFF);
            again += static_cast<char>(u.Value);
            if (u.Value < 0x80) autoChars.push_back(u.Value);
        } else {
            Require(u.Value >= 0x80 && u.Value <= 0x10FFFF);
            Require(u.Value < 0xD800 || u.Value > 0xDFFF);
            velmora::AppendUtf8(again, u.Value);
            autoChars.push_back(u.Value);
        }
    }
    Require(again == std::string(reinterpret_cast<const char*>(data), size));
    for (const TUtf8Unit& u : strict) {
        Require(u.IsByte ? u.Value < 0x80 : u.Value >= 0x80 && u.Value <= 0x10FFFF);
        Require(u.Value < 0xD800 || u.Value > 0xDFFF);
        if (u.Value != velmora::kReplacementChar) strictChars.push_back(u.Value);
    }
    // Auto's characters (U+FFFD aside, which input may hold well-formed) are Strict's.
    std::vector<char32_t> autoKept;
    for (char32_t c : autoChars)
        if (c != velmora::kReplacementChar) autoKept.push_back(c);
    Require(autoKept == strictChars);

    // DecodeWhole, from every position, agrees with the decoder fed the same bytes.
    for (std::size_t i = 0; i < size; ++i) {
        char32_t ch = 0;
        const std::size_t n = velmora::DecodeWhole(data + i, size - i, ch);
        TUtf8Decoder one;
        TUtf8Unit units[TUtf8Decoder::kMaxUnits];
        int produced = 0;
        std::size_t fed = 0;
        while (fed < size - i && produced == 0) produced = one.Feed(data[i + fed++], units);
        const bool whole = produced == 1 && !units[0].IsByte &&
                           units[0].Value != velmora::kReplacementChar && fed >= 2;
        if (n > 0) {
            Require(produced == 1 && !units[0].IsByte && units[0].Value == ch && fed == n);
        } else {
            Require(!whole);
        }
    }
    return 0;
}
