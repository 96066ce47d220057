/*
 * Checks the VT100 keyboard and character-set tables, first as loaded from the shipped resources,
 * then as filled by hand, and last as loaded from damaged blobs. Keyboard tests chain lookups in
 * which the result of one forms the name for the next. Character-set tests split a text into runs
 * of one font and then drain those runs in order. The damage tests build a resource byte by byte,
 * register it under a name of their own and load it into both kinds of map, which must end up
 * empty. Each test gets fresh maps, so none depends on another.
 */
#include "vt100/ADTrmMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Resources.h"

namespace velmora {
namespace {

// ---------------------------------------------------------------------------------------------
// The shipped keyboard map

class ShippedKeyMap : public ::testing::Test {
  protected:
    // A failed assertion here keeps the test body from running, so a missing resource shows up as
    // one clear failure instead of many wrong lookups.
    void SetUp() override {
        map.ReadFromResource(kVT100KeyMapResource);
        ASSERT_GT(map.Count(), 0u) << "resource ADVT100KeyMap did not load";
    }
    // A miss gives an empty string, which Translate and the tests below take to mean that there is
    // no entry.
    std::string Lookup(const std::string& name) {
        std::string value;
        map.Lookup(name, value);
        return value;
    }
    // The emulator's three lookups for a key: virtual-key code, modifiers, mode digit.
    // Empty when the key goes on to the typed-character path.
    std::string Translate(int vk, const std::string& modifiers, bool ansi, bool cursorApp,
                          bool keypadApp) {
        char code[8];
        // The name is four characters of text, a backslash, an x and two upper-case hex digits,
        // not the byte itself. Names compare exactly, so lower-case digits would miss: 0x2B must
        // become \x2B.
        std::snprintf(code, sizeof code, "\\x%02X", vk);
        const std::string name1 = Lookup(code);
        if (name1.empty()) return "";
        // The modifiers are a plain prefix that carries its own plus sign: "shift+" and VK_RETURN
        // make shift+VK_RETURN, which gives DEC_LF.
        std::string name2 = Lookup(modifiers + name1);
        if (name2.empty()) return "";
        // A final lower-case c or k is a placeholder for the mode digit; other names, such as
        // DEC_DEL, are looked up unchanged. Cursor keys take 0 without ANSI mode, whatever
        // cursorApp says, else 1 or 2. Keypad keys take 3 or 4 without ANSI mode and 5 or 6 with
        // it. Numpad 5 in ANSI and keypad application mode goes from DEC_KP5k to DEC_KP56, which
        // sends \eOu.
        if (name2.back() == 'c') {
            name2.back() = !ansi ? '0' : cursorApp ? '2' : '1';
        } else if (name2.back() == 'k') {
            name2.back() = static_cast<char>((ansi ? '5' : '3') + (keypadApp ? 1 : 0));
        }
        return Lookup(name2);
    }

    TAdKeyboardMapping map;
};

TEST_F(ShippedKeyMap, HoldsItsRecordsOnThreeLevels) {
    // The count is exact, so a record added to or dropped from the shipped table has to be matched
    // here.
    EXPECT_EQ(map.Count(), 221u);
    const std::pair<const char*, const char*> pairs[] = {
        // level 1: virtual-key code to key name
        {"\\x25", "VK_LEFT"},
        {"\\x2B", "VK_EXECUTE"},
        {"\\x60", "VK_NUMPAD0"},
        {"\\x90", "VK_NUMLOCK"},
        {"\\x41", "VK_A"},
        {"\\x0D", "VK_RETURN"},
        {"\\x87", "VK_F24"},
        // level 2: key name with modifiers to DEC key
        {"VK_UP", "DEC_UPc"},
        {"VK_NUMPAD5", "DEC_KP5k"},
        {"VK_F1", "DEC_PF1k"},
        {"VK_NUMLOCK", "DEC_PF1k"},
        {"VK_BACK", "DEC_DEL"},
        {"shift+VK_BACK", "DEC_BS"},
        {"ctrl+VK_SPACE", "DEC_NULL"},
        {"shift+VK_RETURN", "DEC_LF"},
        // level 3: DEC key with mode digit to the text sent
        {"DEC_UP0", "\\eA"},
        {"DEC_UP1", "\\e[A"},
        {"DEC_UP2", "\\eOA"},
        {"DEC_KP53", "5"},
        {"DEC_KP54", "\\e?u"},
        {"DEC_KP56", "\\eOu"},
        {"DEC_PF15", "\\eOP"},
        {"DEC_DEL", "\\x7F"},
        // absent: keys a VT100 has in the same form, and names in another case
        {"VK_A", ""},
        {"VK_RETURN", ""},
        {"VK_F5", ""},
        {"vk_up", ""},
        {"", ""},
    };
    for (const auto& [name, value] : pairs) EXPECT_EQ(Lookup(name), value) << name;
}

// Rows that expect an empty text stop at the second lookup: VK_A and VK_RETURN are known key
// names, but have no entry without a modifier.
TEST_F(ShippedKeyMap, TranslatesKeysInEachMode) {
    constexpr int kUp = 0x26, kNumpad5 = 0x65, kNumLock = 0x90, kReturn = 0x0D, kExecute = 0x2B,
                  kA = 0x41, kDecimal = 0x6E, kAdd = 0x6B, kF11 = 0x7A;
    struct Row {
        int vk;
        const char* modifiers;
        bool ansi, cursorApp, keypadApp;
        // This is the text as the map stores it, with escapes still spelled out: \\e in the source
        // is a backslash and an e, not an ESC byte.
        const char* sent;
    } rows[] = {
        {kUp, "", false, false, false, "\\eA"},
        {kUp, "", true, false, false, "\\e[A"},
        {kUp, "", true, true, false, "\\eOA"},
        {kNumpad5, "", true, false, false, "5"},
        {kNumpad5, "", true, false, true, "\\eOu"},
        {kNumpad5, "", false, false, true, "\\e?u"},
        {kNumLock, "", true, false, false, "\\eOP"},
        {kNumLock, "", false, false, true, "\\eP"},
        {kReturn, "shift+", true, false, false, "\\x0A"},
        {kReturn, "", true, false, false, ""},  // Enter goes out as a typed CR
        {kExecute, "", true, false, false, "\\x0D"},
        {kExecute, "", true, false, true, "\\eOM"},
        {kExecute, "", false, false, true, "\\e?M"},
        {kExecute, "shift+", true, false, true, "\\x0A"},
        {kA, "", true, false, false, ""},
        {kDecimal, "", true, false, true, "\\eOn"},
        {kDecimal, "ctrl+", true, false, true, "\\eOl"},
        {kAdd, "", true, false, false, "-"},
        {kF11, "", true, false, false, "\\x08"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Translate(r.vk, r.modifiers, r.ansi, r.cursorApp, r.keypadApp), r.sent)
            << r.modifiers << "vk 0x" << std::hex << r.vk;
    }
}

// Every second-level entry must lead to a text in every mode, or a key would silently fall
// through to the typed-character path in one mode only.
TEST_F(ShippedKeyMap, EverySecondLevelKeySendsSomethingInEveryMode) {
    // These are the eight combinations of three modifiers, always in the order shift, ctrl, alt.
    // The map compares names exactly, so a prefix in another order would find nothing.
    const char* prefixes[] = {"",       "alt+",       "ctrl+",       "ctrl+alt+",
                              "shift+", "shift+alt+", "shift+ctrl+", "shift+ctrl+alt+"};
    int secondLevel = 0;
    for (int vk = 0; vk < 0x100; ++vk) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", vk);
        const std::string name1 = Lookup(code);
        if (name1.empty()) continue;
        for (const char* prefix : prefixes) {
            const std::string name2 = Lookup(prefix + name1);
            if (name2.empty()) continue;
            ++secondLevel;
            // The dash stands for a name without a placeholder, which is checked once as it is.
            // Otherwise each digit that Translate could put in is tried: three for cursor keys,
            // four for keypad keys.
            std::string digits = "-";
            if (name2.back() == 'c') digits = "012";
            if (name2.back() == 'k') digits = "3456";
            for (char d : digits) {
                std::string name3 = name2;
                if (d != '-') name3.back() = d;
                EXPECT_FALSE(Lookup(name3).empty()) << prefix << name1 << " -> " << name3;
            }
        }
    }
    // Without this count the test would pass with nothing checked if the second-level lookups all
    // missed.
    EXPECT_EQ(secondLevel, 33);
}

// ---------------------------------------------------------------------------------------------
// The shipped character-set map

struct TRunPair {
    std::string font;
    std::string glyphs;
    // Comparing member by member lets one EXPECT_EQ compare whole vectors of runs.
    friend bool operator==(const TRunPair&, const TRunPair&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TRunPair. Glyphs are shown in hex because many are not printable ASCII.
void PrintTo(const TRunPair& r, std::ostream* os) {
    *os << r.font << ":";
    // With a signed char, 0xC4 would be widened to a negative int and print as FFFFFFC4, cut short
    // by the small buffer; unsigned char gives C4.
    for (unsigned char c : r.glyphs) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", c);
        *os << " " << hex;
    }
}

std::vector<TRunPair> Runs(TAdCharSetMapping& map, const std::string& set,
                           const std::string& text) {
    // Splitting only queues the runs inside the map. The loop below takes them out until NextRun
    // returns false, so none are left over for the next call.
    map.SplitIntoRuns(set, text);
    std::vector<TRunPair> runs;
    TRunPair run;
    while (map.NextRun(run.font, run.glyphs)) runs.push_back(run);
    return runs;
}

class ShippedCharSet : public ::testing::Test {
  protected:
    void SetUp() override {
        map.ReadFromResource(kVT100CharSetResource);
        ASSERT_GT(map.Count(), 0u) << "resource ADVT100CharSet did not load";
    }
    // The (font, glyph) a single character of a set is drawn with.
    TRunPair Draw(const std::string& set, int ch) {
        const std::vector<TRunPair> runs = Runs(map, set, std::string(1, static_cast<char>(ch)));
        // One character should give exactly one run. For any other number the font text carries
        // the count, which matches no expected font and shows up in the failure message.
        return runs.size() == 1 ? runs[0] : TRunPair{"(runs: " + std::to_string(runs.size()), ""};
    }
    TAdCharSetMapping map;
};

TEST_F(ShippedCharSet, HoldsFiveSetsIn603Records) {
    // The number agrees with the ranges drawn further down: 95 characters from 0x20 to 0x7E in
    // five sets make 475, and 128 more from 0x80 to 0xFF in VT100-USASCII make 603.
    EXPECT_EQ(map.Count(), 603u);
    // The stale entry proves that ListFontNames replaces what the vector held instead of adding to
    // it.
    std::vector<std::string> fonts = {"stale"};
    map.ListFontNames(fonts);
    // Sorting keeps the test independent of the order in which the map lists its fonts.
    std::sort(fonts.begin(), fonts.end());
    EXPECT_EQ(fonts, (std::vector<std::string>{"<Default>", "Terminal"}));
}

TEST_F(ShippedCharSet, SplitsTextIntoFontRuns) {
    using R = std::vector<TRunPair>;
    // Neighbours drawn in the same font share a run, so four characters come back as one.
    EXPECT_EQ(Runs(map, "VT100-linedraw", "lqqk"), (R{{"Terminal", "\xDA\xC4\xC4\xBF"}}));
    // The literal is broken after \xA3 because b is a hex digit and would otherwise be read as
    // part of the escape.
    EXPECT_EQ(Runs(map, "VT100-UK", "a#b"), (R{{"<Default>",
                                                "a\xA3"
                                                "b"}}));
    EXPECT_EQ(Runs(map, "VT100-USASCII", "x\xE9"), (R{{"<Default>", "x"}, {"Terminal", "\xE9"}}));
    // Runs keep the order of the text: the two <Default> parts stay separate because Terminal
    // glyphs lie between them.
    EXPECT_EQ(Runs(map, "VT100-USASCII",
                   "a\xE9\xEA"
                   "b"),
              (R{{"<Default>", "a"}, {"Terminal", "\xE9\xEA"}, {"<Default>", "b"}}));
    // Characters without an entry are themselves in the terminal's font.
    EXPECT_EQ(Runs(map, "VT100-USASCII", "\x01\x7F"), (R{{"<Default>", "\x01\x7F"}}));
    // An unknown set is no error; its characters come back unchanged in <Default>.
    EXPECT_EQ(Runs(map, "no such set", "lq"), (R{{"<Default>", "lq"}}));
    EXPECT_EQ(Runs(map, "vt100-linedraw", "q"), (R{{"<Default>", "q"}}));  // names keep case
    // A NUL glyph does not end a run.
    EXPECT_EQ(Runs(map, "VT100-USASCII", std::string("a\0b", 3)),
              (R{{"<Default>", std::string("a\0b", 3)}}));
}

TEST_F(ShippedCharSet, DrawsEachSetAsDescribed) {
    const std::uint8_t lineDrawing[32] = {0x20, 0x04, 0xB1, 0x10, 0x17, 0x11, 0x1F, 0xF8, 0xF1,
                                          0x1B, 0x19, 0xD9, 0xBF, 0xDA, 0xC0, 0xC5, 0xC4, 0xC4,
                                          0xC4, 0xC4, 0xC4, 0xC3, 0xB4, 0xC1, 0xC2, 0xB3, 0xF3,
                                          0xF2, 0xE3, 0xD8, 0x9C, 0xFA};  // 0x5F..0x7E
    auto same = [](const char* font, int glyph) {
        return TRunPair{font, std::string(1, static_cast<char>(glyph))};
    };
    for (int c = 0x20; c <= 0x7E; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(Draw("VT100-USASCII", c), same("<Default>", c));
        EXPECT_EQ(Draw("VT100-UK", c), same("<Default>", c == '#' ? 0xA3 : c));
        EXPECT_EQ(Draw("VT100-ROM1", c), same("<Default>", c));
        // The table starts at 0x5F, and codes below that keep their own value. For l, 0x6C, the
        // index is 13 and the glyph 0xDA, as in the lqqk run above.
        const TRunPair line = same("Terminal", c < 0x5F ? c : lineDrawing[c - 0x5F]);
        EXPECT_EQ(Draw("VT100-linedraw", c), line);
        EXPECT_EQ(Draw("VT100-ROM2", c), line);
    }
    // c is an int so that it can reach 0x100 and end the loop; a byte would wrap from 0xFF to 0.
    for (int c = 0x80; c <= 0xFF; ++c) EXPECT_EQ(Draw("VT100-USASCII", c), same("Terminal", c));
}

// ---------------------------------------------------------------------------------------------
// The maps' own operations

TEST(KeyboardMapping, FirstPairWinsAndNamesCompareExactly) {
    TAdKeyboardMapping map;
    EXPECT_TRUE(map.AddPair("VK_UP", "first"));
    // A refused pair changes nothing: the first value stays, and four calls leave a count of 3.
    EXPECT_FALSE(map.AddPair("VK_UP", "second"));
    EXPECT_TRUE(map.AddPair("VK_UP ", "trailing blank"));
    EXPECT_TRUE(map.AddPair("vk_up", "lower case"));
    std::string value;
    map.Lookup("VK_UP", value);
    EXPECT_EQ(value, "first");
    // value still holds "first" here, so the empty result shows that a miss clears the caller's
    // string. It also shows that the beginning of a stored name is no match.
    map.Lookup("VK_U", value);
    EXPECT_EQ(value, "");
    EXPECT_EQ(map.Count(), 3u);
    map.Clear();
    EXPECT_EQ(map.Count(), 0u);
    map.Lookup("VK_UP", value);
    EXPECT_EQ(value, "");
}

TEST(KeyboardMapping, ManyEntriesShareTheBuckets) {
    TAdKeyboardMapping map;
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(map.AddPair("key" + std::to_string(i), std::to_string(i)));
    std::string value;
    // Reading starts only after all 2000 pairs are in, so an entry lost or overwritten by a later
    // one is noticed.
    for (int i = 0; i < 2000; ++i) {
        map.Lookup("key" + std::to_string(i), value);
        ASSERT_EQ(value, std::to_string(i));
    }
}

TEST(KeyboardMapping, ValuesReadBackCutTo63Characters) {
    TAdKeyboardMapping map;
    // A value that is too long is accepted here and comes back shortened, whereas a resource
    // holding a string over 63 bytes is refused as a whole.
    map.AddPair("long", std::string(100, 'v'));
    std::string value;
    map.Lookup("long", value);
    EXPECT_EQ(value, std::string(63, 'v'));
}

TEST(CharSetMapping, RangesAreAddedWholeOrNotAtAll) {
    TAdCharSetMapping map;
    using R = std::vector<TRunPair>;
    EXPECT_EQ(Runs(map, "set", "ad"), (R{{"<Default>", "ad"}}));
    // Each character gets its own record, with the glyph counted up from the first one: a, b and c
    // become 0x10, 0x11 and 0x12, hence a count of 3.
    EXPECT_TRUE(map.AddRange("set", 'a', 'c', "Font", 0x10));
    EXPECT_EQ(map.Count(), 3u);
    // Split before, the set is split anew after an addition.
    EXPECT_EQ(Runs(map, "set", "ad"), (R{{"Font", "\x10"}, {"<Default>", "d"}}));
    // Overlaps at 'c' only: nothing of it is added.
    EXPECT_FALSE(map.AddRange("set", 'c', 'e', "Other", 0x20));
    // A count still at 3 shows that d and e, which were free, were not added before or after the
    // clash at c.
    EXPECT_EQ(map.Count(), 3u);
    // The same characters in another set do not overlap, since records belong to their set.
    EXPECT_TRUE(map.AddRange("set2", 'c', 'e', "Other", 0x20));
    EXPECT_TRUE(map.AddRange("set", 0xFE, 0xFF, "High", 0x01));  // the top of the byte range
    // Three records in set, three in set2 and two at the top of the byte range make 8.
    EXPECT_EQ(map.Count(), 8u);
    EXPECT_EQ(Runs(map, "set", "abcd\xFF"),
              (R{{"Font", "\x10\x11\x12"}, {"<Default>", "d"}, {"High", "\x02"}}));
    EXPECT_EQ(Runs(map, "set2", "cde"), (R{{"Other", "\x20\x21\x22"}}));
    map.Clear();
    // The set was split just before Clear, so this also shows that nothing of that earlier split
    // is reused.
    EXPECT_EQ(Runs(map, "set", "a"), (R{{"<Default>", "a"}}));
}

TEST(CharSetMapping, RunsAreHandedOutOnceAndRecycled) {
    TAdCharSetMapping map;
    map.AddRange("set", 'a', 'a', "A", 'a');
    std::string font, text;
    EXPECT_FALSE(map.NextRun(font, text));
    map.SplitIntoRuns("set", "xax");
    map.SplitIntoRuns("set", "ab");  // discards the runs of the first split
    // The first split would have begun with <Default>/x; getting A/a shows that none of its runs
    // survived.
    ASSERT_TRUE(map.NextRun(font, text));
    EXPECT_EQ(font + "/" + text, "A/a");
    ASSERT_TRUE(map.NextRun(font, text));
    EXPECT_EQ(font + "/" + text, "<Default>/b");
    EXPECT_FALSE(map.NextRun(font, text));
    // The result of this split is left unread on purpose, so that Clear has a pending run to
    // discard.
    map.SplitIntoRuns("set", "aa");
    map.Clear();  // discards pending runs with the entries
    EXPECT_FALSE(map.NextRun(font, text));
}

TEST(CharSetMapping, FontNamesAreListedOnceWithoutRegardToCase) {
    TAdCharSetMapping map;
    map.AddRange("one", 0x20, 0x7E, "Terminal", 0x20);
    map.AddRange("two", 0x20, 0x7E, "TERMINAL", 0x20);
    map.AddRange("two", 0x80, 0x80, "Other", 0x20);
    std::vector<std::string> fonts;
    map.ListFontNames(fonts);
    ASSERT_EQ(fonts.size(), 2u);
    // Terminal and TERMINAL count as one font, but the test leaves open which spelling is kept and
    // in which order the names come.
    EXPECT_TRUE(fonts[0] == "Other" || fonts[1] == "Other");
}

TEST(CharSetMapping, RunFontNamesAreCutTo63Characters) {
    TAdCharSetMapping map;
    // The 70-character font name is accepted when added; the cut shows when the run is read.
    map.AddRange("set", 'a', 'a', std::string(70, 'f'), 'a');
    const std::vector<TRunPair> runs = Runs(map, "set", "a");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].font, std::string(63, 'f'));
}

TEST(CharQueue, KeepsItsTerminatorAndGrowsIn32ByteSteps) {
    TCharQueue queue;
    EXPECT_EQ(queue.Capacity(), 32u);
    // The capacity includes the terminating NUL: 31 characters and the NUL fill 32 bytes exactly,
    // so the 32nd character forces the step to 64.
    for (int i = 0; i < 31; ++i) queue.Append('x');
    EXPECT_EQ(queue.Capacity(), 32u);
    EXPECT_EQ(queue.Data()[31], '\0');
    queue.Append('y');
    EXPECT_EQ(queue.Capacity(), 64u);
    EXPECT_EQ(queue.CopyText(), std::string(31, 'x') + "y");
    // CopyText and the raw buffer must agree after growing, which also checks that the terminator
    // moved along with the text.
    EXPECT_STREQ(queue.CopyText().c_str(), queue.Data());
    queue.Clear();
    EXPECT_EQ(queue.Length(), 0u);
    EXPECT_STREQ(queue.Data(), "");
}

// ---------------------------------------------------------------------------------------------
// Damaged resources: each leaves the map empty and reads nothing past the resource's end
// (the blobs are exact-size heap copies, so AddressSanitizer sees any over-read).

std::vector<std::uint8_t> Blob(std::uint32_t count,
                               const std::vector<std::vector<std::uint8_t>>& fields,
                               bool trailer = true) {
    // The layout is a four-byte signature, the record count, the fields back to back without
    // padding, and the same signature again.
    std::vector<std::uint8_t> b = {'A', 'H', 'T', '3'};
    // The count is 32 bits with the low byte first, so 2 becomes 02 00 00 00. It is not compared
    // with the fields, so a caller can make the two disagree.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
    for (const auto& f : fields) b.insert(b.end(), f.begin(), f.end());
    if (trailer) b.insert(b.end(), {'A', 'H', 'T', '3'});
    return b;
}

// A string is stored as a length byte and its characters, with no terminator: "n1" becomes 02 6E
// 31. The length has to fit in one byte, so s may have at most 255 characters.
std::vector<std::uint8_t> Str(const std::string& s) {
    std::vector<std::uint8_t> f(s.size() + 1);
    f[0] = static_cast<std::uint8_t>(s.size());
    std::copy(s.begin(), s.end(), f.begin() + 1);
    return f;
}

class DamagedResource : public ::testing::Test {
  protected:
    // A name of its own keeps the test blobs from replacing the shipped tables, which Load still
    // needs to read.
    static constexpr const char* kName = "VelmoraTestTable";

    void TearDown() override { UnregisterResource(kName); }

    // Loads blob into both maps (after filling them from the shipped tables, so that an
    // unchanged map cannot pass for an emptied one) and returns their counts.
    std::pair<std::size_t, std::size_t> Load(const std::vector<std::uint8_t>& blob) {
        auto exact = std::make_unique<std::uint8_t[]>(blob.size());
        std::copy(blob.begin(), blob.end(), exact.get());
        RegisterResource(kName, {exact.get(), blob.size()});
        keys.ReadFromResource(kVT100KeyMapResource);
        chars.ReadFromResource(kVT100CharSetResource);
        keys.ReadFromResource(kName);
        chars.ReadFromResource(kName);
        // The name is unregistered while exact still owns the bytes, since they are freed when
        // Load returns.
        UnregisterResource(kName);
        return {keys.Count(), chars.Count()};
    }

    TAdKeyboardMapping keys;
    TAdCharSetMapping chars;
};

// Two well-formed records of each kind, with strings of the longest length allowed. Each is
// also fed to the other map, which must refuse it as well.
std::vector<std::uint8_t> GoodKeyBlob() {
    // A key record is two strings, a name and its value. The 63-character value sits right at the
    // limit, so the longest legal string is covered.
    return Blob(2, {Str("n1"), Str("v1"), Str("n2"), Str(std::string(63, 'v'))});
}
std::vector<std::uint8_t> GoodCharBlob() {
    // A character record is two strings, set and font, followed by two single bytes without a
    // length in front.
    return Blob(
        2, {Str("set"), Str("Font"), {'a', 'b'}, Str(std::string(63, 's')), Str("F"), {'c', 'd'}});
}

TEST_F(DamagedResource, WellFormedBlobsLoad) {
    // Asking for an unknown name first must not spoil the loads that follow.
    keys.ReadFromResource("no such resource");
    auto [k, c] = Load(GoodKeyBlob());
    EXPECT_EQ(k, 2u);
    std::tie(k, c) = Load(GoodCharBlob());
    EXPECT_EQ(c, 2u);
    // Duplicates in a resource: the first record wins, the resource still loads.
    std::tie(k, c) = Load(Blob(2, {Str("n"), Str("first"), Str("n"), Str("second")}));
    // Count gives the records kept, not the 2 in the header. A duplicate is dropped without being
    // treated as damage.
    EXPECT_EQ(k, 1u);
    std::string value;
    keys.Lookup("n", value);
    EXPECT_EQ(value, "first");
}

TEST_F(DamagedResource, MissingResourceLeavesEmptyMaps) {
    // The maps are filled first, so the zero counts below prove that a missing resource empties
    // them and does not leave the old entries in place.
    keys.ReadFromResource(kVT100KeyMapResource);
    chars.ReadFromResource(kVT100CharSetResource);
    keys.ReadFromResource("NoSuchTable");
    chars.ReadFromResource("NoSuchTable");
    EXPECT_EQ(keys.Count(), 0u);
    EXPECT_EQ(chars.Count(), 0u);
    // An empty character-set map draws everything as itself in the terminal's font.
    EXPECT_EQ(Runs(chars, "VT100-linedraw", "q"), (std::vector<TRunPair>{{"<Default>", "q"}}));
}

TEST_F(DamagedResource, BadSignaturesLeaveEmptyMaps) {
    for (std::vector<std::uint8_t> blob : {GoodKeyBlob(), GoodCharBlob()}) {
        std::vector<std::uint8_t> head = blob;
        // Index 3 is the last byte of the leading signature. Head and tail are spoiled in separate
        // copies, so each signature has to be checked on its own.
        head[3] = '2';
        EXPECT_EQ(Load(head), std::make_pair(std::size_t{0}, std::size_t{0}));
        std::vector<std::uint8_t> tail = blob;
        tail.back() = '2';
        EXPECT_EQ(Load(tail), std::make_pair(std::size_t{0}, std::size_t{0}));
    }
}

TEST_F(DamagedResource, ResourceCutShortAnywhereLeavesEmptyMaps) {
    for (const std::vector<std::uint8_t>& blob : {GoodKeyBlob(), GoodCharBlob()}) {
        // The sizes run from an empty resource to one byte short of the whole; the full size is
        // left out because that blob loads.
        for (std::size_t size = 0; size < blob.size(); ++size) {
            const std::vector<std::uint8_t> cut(blob.begin(), blob.begin() + size);
            ASSERT_EQ(Load(cut), std::make_pair(std::size_t{0}, std::size_t{0})) << size;
        }
    }
}

TEST_F(DamagedResource, WrongRecordCountsLeaveEmptyMaps) {
    // A count of 1 leaves a record where the closing signature should be. With 3, the reader meets
    // that signature instead of a record, and its A would be a length of 65, over the limit. The
    // largest value asks for far more records than the blob can hold.
    for (std::uint32_t count : {1u, 3u, 0xFFFFFFFFu}) {
        std::vector<std::uint8_t> blob = GoodKeyBlob();
        // The count sits in bytes 4 to 7, right after the signature.
        for (int i = 0; i < 4; ++i) blob[4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
        EXPECT_EQ(Load(blob), std::make_pair(std::size_t{0}, std::size_t{0})) << count;
    }
}

// The well-formed blobs load with 63-character strings, so these cases fix the limit between 63
// and 64.
TEST_F(DamagedResource, StringLongerThan63LeavesEmptyMaps) {
    // Complete and well signed, but with a 64-byte string.
    EXPECT_EQ(Load(Blob(1, {Str("n"), Str(std::string(64, 'v'))})),
              std::make_pair(std::size_t{0}, std::size_t{0}));
    EXPECT_EQ(Load(Blob(1, {Str(std::string(64, 's')), Str("F"), {'a', 'b'}})),
              std::make_pair(std::size_t{0}, std::size_t{0}));
    // A length byte of 255 at the very end.
    EXPECT_EQ(Load(Blob(1, {{0xFF}}, false)), std::make_pair(std::size_t{0}, std::size_t{0}));
}

}  // namespace
}  // namespace velmora
