// The parser's block entry: a received block read in runs (text, whole control sequences,
// UTF-8 characters) where it can be, a character at a time through ProcessChar where it
// cannot, and handed to the emulator a step at a time.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "terminal/Utf8Decoder.h"
#include "vt100/ADTrmPsr.h"
#include "vt100/ADTrmPsrRules.h"

namespace velmora {

using namespace parser_rules;

TAdParseStep TAdVT100Parser::NextStep(const std::uint8_t*& at, const std::uint8_t* end,
                                      TAdHighBytes high) {
    while (at < end) {
        const std::uint8_t ch = *at;
        if (ch >= 0x80 && high == TAdHighBytes::Undecoded) {
            bool taken = false;
            const TAdParseStep step = DecodedCharacters(at, end, taken);
            if (!taken || step.Kind != TAdParseStepKind::End) return step;
            continue;
        }
        // The character after a step starts afresh (or resumes what a control character
        // interrupted) whichever way it is read.
        Settle();
        if (state_ == TState::Ground) {
            // Most of what arrives is text and whole control sequences: each is read in
            // one pass instead of a character at a time.
            if (ch >= 0x20 && ch < 0x7F) return TextRun(at, end);
            if (ch == kESC && !vt52Mode_) {
                TAdParseResult result = prIgnore;
                if (const std::uint8_t* after = WholeControlSequence(at, end, high, result)) {
                    const std::uint8_t* from = at;
                    at = after;
                    if (result == prCommand)
                        return {TAdParseStepKind::Command, from,
                                static_cast<std::size_t>(after - from)};
                    continue;
                }
            }
        }
        const std::uint8_t* from = at++;
        switch (ProcessChar(ch)) {
            case prChar:
                return {TAdParseStepKind::Text, from, 1};
            case prHighChar:
                return {TAdParseStepKind::HighChar, from, 1};
            case prCommand:
                return {TAdParseStepKind::Command, from, 1};
            case prIgnore:
            case prPending:
                break;
        }
    }
    return {};
}

// Whole UTF-8 characters, each read as the stand-in 0xA0 (taken), or the byte left to the
// emulator's decoder (HighByte, not taken). Outside a sequence every character is shown
// and the parser's state after each is the same, so a run of them is one step.
TAdParseStep TAdVT100Parser::DecodedCharacters(const std::uint8_t*& at, const std::uint8_t* end,
                                               bool& taken) {
    constexpr std::uint8_t kStandIn = 0xA0;
    char32_t character = 0;
    std::size_t length = DecodeWhole(at, static_cast<std::size_t>(end - at), character);
    if (length == 0) return {TAdParseStepKind::HighByte, at, 0};
    taken = true;
    const std::uint8_t* from = at;
    at += length;
    decoded_[0] = character;
    Settle();
    if (state_ != TState::Ground) {
        switch (ProcessChar(kStandIn)) {
            case prChar:
            case prHighChar:
                return {TAdParseStepKind::Characters, from, length, decoded_.data(), 1};
            case prCommand:
                return {TAdParseStepKind::Command, from, length};
            case prIgnore:
            case prPending:
                break;
        }
        return {};
    }
    std::size_t count = 1;
    while (count < decoded_.size() && at < end && *at >= 0x80) {
        length = DecodeWhole(at, static_cast<std::size_t>(end - at), character);
        if (length == 0) break;
        decoded_[count++] = character;
        at += length;
    }
    // As ProcessChar in Ground leaves the last: alone in the sequence, as vtChar.
    sequence_.clear();
    AppendStepped(sequence_, static_cast<char>(kStandIn));
    commandCode_ = vtChar;
    state_ = TState::Done;
    return {TAdParseStepKind::Characters, from, static_cast<std::size_t>(at - from),
            decoded_.data(), count};
}

namespace {

// Where the run of printable characters 0x20..0x7E that starts at `at` ends. Eight bytes
// at a time: a byte below 0x20 sets its high bit in (w - 0x20..) & ~w, a byte from 0x7F up
// in (w + 0x01..) | w. A borrow or carry only runs towards later bytes, from a byte that
// is flagged itself, so the first flag marks the first byte that ends the run.
const std::uint8_t* PlainRunEnd(const std::uint8_t* at, const std::uint8_t* end) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    if constexpr (std::endian::native == std::endian::little) {
        while (end - at >= 8) {
            std::uint64_t w;
            std::memcpy(&w, at, sizeof w);
            const std::uint64_t flags = (((w - kOnes * 0x20) & ~w) | ((w + kOnes) | w)) & kHighs;
            if (flags != 0) return at + __builtin_ctzll(flags) / 8;
            at += 8;
        }
    }
    while (at < end && *at >= 0x20 && *at < 0x7F) ++at;
    return at;
}

}  // namespace

// A run of text in Ground, left as ProcessChar leaves its last character: alone in the
// sequence, reported as vtChar.
TAdParseStep TAdVT100Parser::TextRun(const std::uint8_t*& at, const std::uint8_t* end) {
    const std::uint8_t* from = at;
    at = PlainRunEnd(at, end);
    sequence_.clear();
    AppendStepped(sequence_, static_cast<char>(at[-1]));
    commandCode_ = vtChar;
    state_ = TState::Done;
    return {TAdParseStepKind::Text, from, static_cast<std::size_t>(at - from)};
}

// ESC [ parameters intermediates final, whole within the block and without a control
// character (which would act in the middle) or a sequence as long as kMaxSequence (which
// is abandoned): read at once, leaving the parser as ProcessChar leaves it after the final.
// The parameters of the usual sequences (digits and semicolons, perhaps after "?") are
// read on the way; any other sequence's are parsed from its text, as always.
const std::uint8_t* TAdVT100Parser::WholeControlSequence(const std::uint8_t* at,
                                                         const std::uint8_t* end, TAdHighBytes high,
                                                         TAdParseResult& result) {
    const std::size_t count = static_cast<std::size_t>(end - at);
    if (count < 3 || at[1] != '[') return nullptr;
    const std::uint8_t* limit = at + std::min(count, kMaxSequence);
    const std::uint8_t* p = at + 2;

    argumentCount_ = 0;
    if (*p == '?') {
        AppendArgument(kPrivate);
        ++p;
    }
    int digits = 0;
    std::int64_t value = 0;
    bool tooLarge = false;
    auto close = [&] {
        if (digits == 0) {
            AppendArgument(kOmitted);
        } else {
            AppendArgument(static_cast<std::int32_t>(value));
        }
        digits = 0;
        value = 0;
    };
    for (; p < limit; ++p) {
        const std::uint8_t c = *p;
        if (c >= '0' && c <= '9') {
            if (digits < kMaxDigits) {
                ++digits;
                if (!tooLarge) {
                    value = value * 10 + (c - '0');
                    tooLarge = value > std::numeric_limits<std::int32_t>::max();
                }
            }
        } else if (c == ';' && !tooLarge) {
            close();
        } else {
            break;
        }
    }
    bool simple = p < limit && *p >= 0x40 && *p <= 0x7E;
    if (!simple) {
        // Something else among the parameters: collected as the CSI state collects it.
        const bool decoded = high == TAdHighBytes::Undecoded;  // bytes from 0x80 are not ours
        while (p < limit && *p >= 0x20 && (*p < 0x40 || *p > 0x7E) && !(decoded && *p >= 0x80)) ++p;
        if (p >= limit || *p < 0x40 || *p > 0x7E) {
            argumentCount_ = 0;
            return nullptr;
        }
    }
    const std::uint8_t final = *p++;
    const std::size_t n = static_cast<std::size_t>(p - at);
    if (n > sequence_.capacity()) sequence_.reserve((n / kSequenceStep + 1) * kSequenceStep);
    sequence_.assign(reinterpret_cast<const char*>(at), n);
    commandCode_ = 0;
    state_ = TState::Done;
    if (!simple) {
        result = CsiFinal(final);
        return p;
    }
    if (!subParameter_.empty()) subParameter_.clear();
    // A value too large for 32 bits fails the parameters, as ParseParameters fails them.
    if (tooLarge) {
        result = prIgnore;
        return p;
    }
    close();
    result = CsiCommand(final, 0, prIgnore);
    return p;
}

}  // namespace velmora
