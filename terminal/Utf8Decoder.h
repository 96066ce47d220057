// UTF-8 decoding at the intake of an emulator: bytes in, characters out, one byte at a
// time so that a sequence cut by the end of a read is joined with the rest of it when the
// next read arrives.
//
// Malformed input follows the Unicode standard's rule of maximal subparts (chapter 3,
// "U+FFFD Substitution of Maximal Subparts"): the longest prefix of a well-formed
// sequence that the input holds counts as one error, and every other byte that cannot
// start a sequence (a stray continuation byte, C0, C1, F5..FF) counts as one error of its
// own. Overlong forms, surrogates and values above U+10FFFF are caught at their second
// byte, as the standard's table of well-formed byte sequences draws the line there.
//
// Two modes differ only in what an error becomes:
//   - Strict: one U+FFFD per maximal subpart.
//   - Auto: each byte of the maximal subpart handed on as the 8-bit byte it is, so a
//     device that sends single 8-bit characters looks as it does without decoding.
//
// Threading: a decoder belongs to its emulator (the GUI thread) or to whoever made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The encoding of a port's text. 8-bit is one byte a cell, drawn in the font's code page.
enum class TAdCharEncoding : std::uint8_t { ceEightBit, ceUtf8, ceAuto };

// "8bit", "utf-8", "auto" (the names the command line and the settings use); Parse also
// takes "utf8" and is case-blind, and returns false for anything else.
const char* EncodingName(TAdCharEncoding encoding);
bool ParseEncodingName(std::string_view name, TAdCharEncoding& encoding);

constexpr char32_t kReplacementChar = 0xFFFD;

// One thing the decoder hands on: a character decoded from UTF-8 (or U+FFFD for an
// error), or a byte to take as it is (ASCII, which is every C0 control and every
// escape-sequence character, and in Auto mode the bytes of a malformed sequence).
struct TUtf8Unit {
    std::uint32_t Value = 0;
    bool IsByte = false;
};

class TUtf8Decoder {
  public:
    enum class TMode : std::uint8_t { Strict, Auto };
    // The most units one Feed can hand on: three held bytes given back in Auto mode, then
    // the byte that broke their sequence.
    static constexpr int kMaxUnits = 4;

    explicit TUtf8Decoder(TMode mode = TMode::Strict) : mode_(mode) {}

    TMode Mode() const { return mode_; }
    // Drops a sequence in progress.
    void Reset() { held_ = 0; }
    // True while a sequence has begun and is not complete: the next byte decides.
    bool Pending() const { return held_ != 0; }

    // Takes one byte; writes the units it completes to out and returns their number.
    int Feed(std::uint8_t byte, TUtf8Unit (&out)[kMaxUnits]);
    // The end of the input: a sequence still in progress is an error. Returns the units.
    int Finish(TUtf8Unit (&out)[kMaxUnits]);

    // Calls emit(const TUtf8Unit&) for every unit of the bytes; a sequence left open at
    // the end stays held for the next call.
    template <typename Emit>
    void Decode(const std::uint8_t* data, std::size_t count, Emit&& emit) {
        TUtf8Unit units[kMaxUnits];
        for (std::size_t i = 0; i < count; ++i) {
            const int n = Feed(data[i], units);
            for (int k = 0; k < n; ++k) emit(units[k]);
        }
    }

  private:
    int Fail(TUtf8Unit* out);
    int Start(std::uint8_t byte, TUtf8Unit* out);

    TMode mode_;
    std::uint8_t bytes_[4] = {};  // the sequence so far, for Auto to give back
    int held_ = 0;                // bytes of the sequence so far; 0 between sequences
    int needed_ = 0;              // its full length
    std::uint32_t value_ = 0;     // the bits gathered so far
    std::uint8_t low_ = 0x80;     // the range the next byte must fall in
    std::uint8_t high_ = 0xBF;
};

// The number of bytes at the start of data below 0x80: ASCII, which needs no decoding.
// Eight at a time, as the bulk of what a terminal receives is ASCII.
std::size_t AsciiPrefix(const std::uint8_t* data, std::size_t count);

// A whole well-formed sequence of two to four bytes at the start of data: its length,
// with its character in ch; 0 when data does not start with one (ASCII, an error, or a
// sequence not complete within count). What the decoder would give for those bytes, one
// at a time, without its state: the emulators' path for text beyond ASCII.
std::size_t DecodeWhole(const std::uint8_t* data, std::size_t count, char32_t& ch);

// Encodes one scalar value as UTF-8 (a surrogate or a value past U+10FFFF as U+FFFD).
void AppendUtf8(std::string& out, char32_t ch);

}  // namespace velmora
