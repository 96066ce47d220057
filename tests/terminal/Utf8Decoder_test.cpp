// The UTF-8 decoder: well-formed input, every class of malformed input by the rule of
// maximal subparts, sequences split across reads, and Auto mode's bytes.
#include "terminal/Utf8Decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Strict output as code points, so that a '?' in the input cannot pass for a replacement.
std::u32string DecodeStrict(const Bytes& bytes) {
    // Strict mode is asked for by name here, while the split test below relies on the default
    // constructor giving the same results.
    TUtf8Decoder decoder(TUtf8Decoder::TMode::Strict);
    std::u32string out;
    decoder.Decode(bytes.data(), bytes.size(),
                   [&](const TUtf8Unit& u) { out += static_cast<char32_t>(u.Value); });
    // Finish writes into an array supplied by the caller, so the array has to hold kMaxUnits, and
    // only the first n entries mean anything afterwards.
    TUtf8Unit units[TUtf8Decoder::kMaxUnits];
    // A sequence still open when the input ends comes out only here. Without this call the row 41
    // F0 9F would give just 'A' and lose its replacement.
    const int n = decoder.Finish(units);
    for (int i = 0; i < n; ++i) out += static_cast<char32_t>(units[i].Value);
    return out;
}

// One R in an expected string is one replacement, so the number of them in a row is itself under
// test.
constexpr char32_t R = kReplacementChar;

// Rows serve both the one-piece test and the split test, so a row added to the table is also tried
// at each possible cut.
struct StrictCase {
    const char* what;
    Bytes input;
    std::u32string expected;
};

// The counts of replacements are those of the standard's maximal-subpart practice (the
// same as Python's and the WHATWG decoders).
const StrictCase kStrictCases[] = {
    {"ASCII", {0x61, 0x0A, 0x1B, 0x7F}, U"a\n\x1B\x7F"},
    {"two-byte", {0xC3, 0xA9}, U"é"},
    {"three-byte", {0xE2, 0x82, 0xAC}, U"€"},
    {"four-byte", {0xF0, 0x9F, 0x98, 0x80}, U"\U0001F600"},
    {"lowest and highest of each length",
     {0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF, 0xF0, 0x90, 0x80, 0x80, 0xF4,
      0x8F, 0xBF, 0xBF},
     U"\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
    {"the standard's example of maximal subparts",
     {0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64},
     {U'a', R, R, R, U'b', R, U'c', R, R, U'd'}},
    {"stray continuation bytes", {0x80, 0xBF, 0x41}, {R, R, U'A'}},
    {"C0 and C1 leads (only overlong forms)", {0xC0, 0xAF, 0xC1, 0xBF}, {R, R, R, R}},
    {"overlong three-byte", {0xE0, 0x80, 0xAF}, {R, R, R}},
    {"overlong four-byte", {0xF0, 0x80, 0x80, 0xAF}, {R, R, R, R}},
    {"surrogate", {0xED, 0xA0, 0x80}, {R, R, R}},
    {"last before the surrogates", {0xED, 0x9F, 0xBF}, U"\uD7FF"},
    {"past U+10FFFF after F4", {0xF4, 0x90, 0x80, 0x80}, {R, R, R, R}},
    {"F5..FF leads", {0xF5, 0x80, 0xF8, 0xFF, 0xFE}, {R, R, R, R, R}},
    {"truncated two-byte before ASCII", {0xC3, 0x41}, {R, U'A'}},
    {"truncated three-byte, one subpart", {0xE2, 0x82, 0x41}, {R, U'A'}},
    {"truncated four-byte, one subpart", {0xF0, 0x9F, 0x98, 0x0A}, {R, U'\n'}},
    {"truncated sequence before a new lead", {0xE2, 0x82, 0xE2, 0x82, 0xAC}, {R, U'€'}},
    {"a control inside a sequence ends it", {0xC3, 0x1B, 0x5B}, {R, U'\x1B', U'['}},
    {"truncated at the end of input", {0x41, 0xF0, 0x9F}, {U'A', R}},
};

// In the standard's example, F1 80 80 is one subpart, E1 80 the next and C2 a third, each ended by
// a byte that cannot continue it. That gives three replacements before 'b', though six bytes were
// lost. In E0 80 AF the second byte is already out of range after E0, so each byte counts alone
// and three replacements come out.
TEST(Utf8Decoder, StrictCasesGiveOneReplacementPerMaximalSubpart) {
    for (const StrictCase& c : kStrictCases) {
        EXPECT_EQ(DecodeStrict(c.input), c.expected) << c.what;
    }
}

// Every case cut into two reads at every position decodes as it does in one piece:
// a sequence cut by the read boundary is joined, never replaced.
TEST(Utf8Decoder, SplitAtEveryByteAcrossTwoReadsDecodesTheSame) {
    for (const StrictCase& c : kStrictCases) {
        // The cut runs from 0 up to and including the size, so an empty first read and an empty
        // second read are covered too. E2 82 AC gives four rounds, with cuts at 0, 1, 2 and 3.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            // A new decoder for each cut keeps an open sequence of one round out of the next. It
            // is built without a mode, yet has to match the strict expectations.
            TUtf8Decoder decoder;
            std::u32string out;
            // Both reads and the final flush go through this one function, so out keeps the units
            // in the order they were given.
            const auto emit = [&](const TUtf8Unit& u) { out += static_cast<char32_t>(u.Value); };
            decoder.Decode(c.input.data(), cut, emit);
            decoder.Decode(c.input.data() + cut, c.input.size() - cut, emit);
            TUtf8Unit units[TUtf8Decoder::kMaxUnits];
            // Finish may come only after the second read. Called between the two, it would end the
            // half sequence and turn a cut character into a replacement.
            const int n = decoder.Finish(units);
            for (int i = 0; i < n; ++i) emit(units[i]);
            EXPECT_EQ(out, c.expected) << c.what << ", cut at " << cut;
        }
    }
}

// A unit's Value alone is ambiguous in Auto mode: 0xE9 is the raw byte in one row and the decoded
// U+00E9 in another, and IsByte tells them apart. In F0 9F 98 41 the first three bytes are a valid
// beginning, 41 breaks it, and four separate byte units come out in their original order.
TEST(Utf8Decoder, AutoHandsOnEveryByteOfAMalformedSequenceAsItIs) {
    struct AutoCase {
        const char* what;
        Bytes input;
        std::vector<TUtf8Unit> expected;
    };
    const AutoCase cases[] = {
        {"Latin-1 text",
         {0x63, 0x61, 0x66, 0xE9, 0x0D},
         {{0x63, true}, {0x61, true}, {0x66, true}, {0xE9, true}, {0x0D, true}}},
        {"UTF-8 text", {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, {{0xE9, false}, {0x20AC, false}}},
        {"a broken sequence gives back all its bytes",
         {0xF0, 0x9F, 0x98, 0x41},
         {{0xF0, true}, {0x9F, true}, {0x98, true}, {0x41, true}}},
        {"a stray continuation and a C1 byte", {0x85, 0x9B}, {{0x85, true}, {0x9B, true}}},
        {"broken, then a good sequence", {0xE9, 0xC3, 0xA9}, {{0xE9, true}, {0xE9, false}}},
    };
    for (const AutoCase& c : cases) {
        // Finish is not called in this loop, which works because no row ends inside an open
        // sequence. A row that did would need the flush as well.
        TUtf8Decoder decoder(TUtf8Decoder::TMode::Auto);
        std::vector<TUtf8Unit> out;
        decoder.Decode(c.input.data(), c.input.size(),
                       [&](const TUtf8Unit& u) { out.push_back(u); });
        // This has to stop the test on a mismatch, since the loop below indexes expected by the
        // size of out.
        ASSERT_EQ(out.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].Value, c.expected[i].Value) << c.what << " unit " << i;
            EXPECT_EQ(out[i].IsByte, c.expected[i].IsByte) << c.what << " unit " << i;
        }
    }
}

// The emulators' shortcut for a whole sequence in one read: the decoder's character, or 0
// for anything the decoder would not give one character for.
TEST(Utf8Decoder, DecodeWholeTakesOnlyCompleteWellFormedSequences) {
    // A length of 0 means the input is refused. Otherwise it is the number of bytes used, which
    // may be fewer than were given: C3 A9 41 yields 2 and leaves the 41. A lone ASCII byte is
    // refused as well.
    struct Case {
        Bytes input;
        std::size_t length;
        char32_t ch;
    };
    const Case cases[] = {
        {{0xC3, 0xA9, 0x41}, 2, U'\u00E9'},
        {{0xE2, 0x82, 0xAC}, 3, U'\u20AC'},
        {{0xF0, 0x9F, 0x98, 0x80}, 4, 0x1F600},
        {{0xF4, 0x8F, 0xBF, 0xBF}, 4, 0x10FFFF},
        {{0x41}, 0, 0},
        {{0xE2, 0x82}, 0, 0},
        {{0xC0, 0xAF}, 0, 0},
        {{0xE0, 0x80, 0xAF}, 0, 0},
        {{0xED, 0xA0, 0x80}, 0, 0},
        {{0xF4, 0x90, 0x80, 0x80}, 0, 0},
        {{0x80}, 0, 0},
        {{0xC3, 0x41}, 0, 0},
    };
    for (const Case& c : cases) {
        char32_t ch = 0;
        EXPECT_EQ(DecodeWhole(c.input.data(), c.input.size(), ch), c.length);
        // The character is compared only on success, so the test lays down nothing about ch after
        // a refusal.
        if (c.length > 0) {
            EXPECT_EQ(ch, c.ch);
        }
    }
}

TEST(Utf8Decoder, AsciiIsHandedOnAsBytesAndPendingTellsASequenceIsOpen) {
    TUtf8Decoder decoder;
    TUtf8Unit units[TUtf8Decoder::kMaxUnits];
    ASSERT_EQ(decoder.Feed(0x1B, units), 1);
    EXPECT_TRUE(units[0].IsByte);
    // E2 leads a three-byte sequence, so no unit can be given until more bytes arrive.
    EXPECT_EQ(decoder.Feed(0xE2, units), 0);
    EXPECT_TRUE(decoder.Pending());
    // Reset drops the open E2 silently. Had it stayed pending, the Finish below would have had
    // something to report instead of 0.
    decoder.Reset();
    EXPECT_FALSE(decoder.Pending());
    EXPECT_EQ(decoder.Finish(units), 0);
}

TEST(Utf8Decoder, EncodesWhatItDecodesAndNamesTheEncodings) {
    std::string text;
    // The four characters take one, two, three and four bytes, so each encoded length is used
    // once.
    for (char32_t c : std::u32string(U"a\u00E9\u20AC\U0001F600")) AppendUtf8(text, c);
    // A surrogate has no UTF-8 form, so the replacement character's bytes EF BF BD are appended in
    // its place.
    AppendUtf8(text, 0xD800);
    EXPECT_EQ(text, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD");

    TAdCharEncoding e{};
    for (TAdCharEncoding each :
         {TAdCharEncoding::ceEightBit, TAdCharEncoding::ceUtf8, TAdCharEncoding::ceAuto}) {
        // Parsing has to accept each name that EncodingName gives out, so a change to one of the
        // two functions needs the other to follow.
        ASSERT_TRUE(ParseEncodingName(EncodingName(each), e));
        EXPECT_EQ(e, each);
    }
    EXPECT_TRUE(ParseEncodingName("UTF8", e));
    EXPECT_EQ(e, TAdCharEncoding::ceUtf8);
    EXPECT_FALSE(ParseEncodingName("latin1", e));
}

}  // namespace
}  // namespace velmora
