/*
 * Feeds byte strings to the terminal parser and compares its answers, written out as text by
 * Record, with the expected text. Two tables hold the grammar, one for ANSI mode and one for VT52
 * mode, and each row runs on a fresh parser, so no state passes from row to row. The tests after
 * them cover what a row can't show: the text and arguments kept after a command, the switch
 * between the two modes, and sequences at and past the length bound. Several of these call Record
 * more than once on one parser and rely on its state carrying over.
 */
#include "vt100/ADTrmPsr.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "vt100/ParserRecorder.h"

namespace velmora {
namespace {

using testing::Record;

// In expected, answers are joined by " | ", a dropped character or sequence is "-", and a byte
// that leaves a sequence pending adds nothing: ESC [ 5 z A gives "- | 'A'". A row with a NUL must
// build bytes with an explicit length. Literals are split after \x1b where a hex digit follows,
// because the escape would otherwise take that digit in.
struct Case {
    const char* what;
    std::string bytes;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. It
// shows the label in place of the raw control bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, and wants each
// name once per table. "ED EL default 0" becomes "ED_EL_default_0"; two labels differing only in
// punctuation would clash.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p) {
        // isalnum is undefined for negative values, which a plain char may hold, hence the cast.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

// The ANSI-mode grammar, one row per case: bytes in, the parser's answers out.
const Case kAnsiCases[] = {
    // Characters outside sequences.
    {"printable", "A", "'A'"},
    {"high character", "\xE9", "hi E9"},
    {"DEL is a high character", "\x7F", "hi 7F"},
    {"text after a sequence", "\x1b[2JAB", "ED 2 | 'A' | 'B'"},

    // C0 controls.
    {"ENQ BEL BS HT LF", "\x05\x07\x08\x09\x0A", "ENQ | BEL | BS | HT 1 | LF"},
    {"VT FF CR SO SI", "\x0B\x0C\x0D\x0E\x0F", "VT | FF | CR | SO | SI"},
    {"other controls are dropped", std::string("\x00\x01\x11\x18\x1A\x1F", 6),
     "- | - | - | - | - | -"},

    // ESC finals.
    {"DECSC DECRC",
     "\x1b"
     "7\x1b"
     "8",
     "DECSC | DECRC"},
    {"IND NEL HTS RI",
     "\x1b"
     "D\x1b"
     "E\x1b"
     "H\x1b"
     "M",
     "IND | NEL | HTS | RI"},
    {"DECID", "\x1bZ", "DA 0"},
    {"RIS",
     "\x1b"
     "c",
     "RIS"},
    {"DECKPAM DECKPNM", "\x1b=\x1b>", "SM -2,999 | RM -2,999"},
    {"ESC 1 and ESC 2 report code 0",
     "\x1b"
     "1\x1b"
     "2",
     "NUL | NUL"},
    {"ESC < is ANSI-mode nothing", "\x1b<", "-"},
    {"unknown ESC final", "\x1bxA", "- | 'A'"},
    {"ESC ESC restarts", "\x1b\x1b[A", "CUU 1"},

    // CSI with the counts and defaults of each final.
    {"CUP", "\x1b[10;20H", "CUP 10,20"},
    {"CUP defaults", "\x1b[H", "CUP 1,1"},
    {"CUP omitted row", "\x1b[;5H", "CUP 1,5"},
    {"CUP omitted column", "\x1b[5H", "CUP 5,1"},
    {"CUP zero stays zero", "\x1b[0;0H", "CUP 0,0"},
    {"HVP", "\x1b[5;6f", "CUP 5,6"},
    {"CUP with three arguments", "\x1b[1;2;3H", "-"},
    {"CUU CUD CUF CUB", "\x1b[A\x1b[2B\x1b[3C\x1b[4D", "CUU 1 | CUD 2 | CUF 3 | CUB 4"},
    {"CUU with two arguments", "\x1b[1;2A", "-"},
    {"ICH IL DL DCH ECH", "\x1b[@\x1b[2L\x1b[M\x1b[4P\x1b[X",
     "ICH 1 | IL 2 | DL 1 | DCH 4 | ECH 1"},
    {"ED EL default 0", "\x1b[J\x1b[K\x1b[1K", "ED 0 | EL 0 | EL 1"},
    {"DA TBC default 0", "\x1b[c\x1b[g\x1b[3g", "DA 0 | TBC 0 | TBC 3"},
    {"DSR DECREQTPARM default -1", "\x1b[n\x1b[6n\x1b[x", "DSR -1 | DSR 6 | DECREQTPARM -1"},
    {"SGR 0", "\x1b[0m", "SGR 0"},
    {"SGR without parameters", "\x1b[m", "SGR 0"},
    {"SGR two omitted", "\x1b[;m", "SGR 0,0"},
    {"SGR list", "\x1b[1;4;;7m", "SGR 1,4,0,7"},
    {"DECLL", "\x1b[q\x1b[1;2q", "DECLL 0 | DECLL 1,2"},
    {"SM RM as parsed", "\x1b[4h\x1b[20l", "SM 4 | RM 20"},
    {"private SM", "\x1b[?1h", "SM -2,1"},
    {"private SM with omitted", "\x1b[?h", "SM -2,-1"},
    {"private marker counts as an argument", "\x1b[?5A", "-"},
    {"private marker padded", "\x1b[?H", "CUP -2,1"},
    {"DECSTBM as parsed", "\x1b[3;20r\x1b[r", "DECSTBM 3,20 | DECSTBM -1"},
    {"s u as parsed", "\x1b[s\x1b[u", "DECSC -1 | DECRC -1"},
    {"DECTST", "\x1b[2;1y", "DECTST 2,1"},
    {"unknown CSI final", "\x1b[5zA", "- | 'A'"},
    {"DECSCL 61 is a reset", "\x1b[61\"p", "RIS 61"},
    {"other DECSCL levels are dropped", "\x1b[62\"p", "-"},
    {"intermediate ends the parameters", "\x1b[3 q", "DECLL 3"},

    // Parameter text that does not parse.
    {"colon", "\x1b[1:2m", "-"},
    {"late question mark", "\x1b[1?m", "-"},
    {"greater-than", "\x1b[>c", "-"},
    {"high byte among parameters", "\x1b[1\xE9m", "-"},
    {"largest 32-bit value", "\x1b[2147483647m", "SGR 2147483647"},
    {"value past 32 bits", "\x1b[2147483648m", "-"},
    {"only 255 digits count", "\x1b[" + std::string(254, '0') + "12m", "SGR 1"},
    {"long zero run is fine", "\x1b[" + std::string(1000, '0') + "m", "SGR 0"},

    // Controls inside sequences act at once; the sequence then resumes.
    {"CR inside CSI", "\x1b[5\rA", "CR | CUU 5"},
    {"CR between parameters", "\x1b[1;\r5H", "CR | CUP 1,5"},
    {"CAN inside CSI cancels it", "\x1b[2\x18J", "- | 'J'"},
    {"SUB inside CSI cancels it and is reported", "\x1b[2\x1aJ", "SUB | 'J'"},
    {"SUB inside SCS cancels it",
     "\x1b(\x1a"
     "0",
     "SUB | '0'"},
    {"CAN after ESC cancels it",
     "\x1b\x18"
     "D",
     "- | 'D'"},
    {"CAN inside ESC # cancels it",
     "\x1b#\x18"
     "8",
     "- | '8'"},
    {"SUB outside a sequence is nothing",
     "A\x1a"
     "B",
     "'A' | - | 'B'"},
    {"CAN right after a control inside CSI cancels the sequence", "\x1b[2\r\x18J", "CR | - | 'J'"},
    {"NUL inside CSI is ignored", std::string("\x1b[2\0J", 5), "- | ED 2"},
    {"ESC inside CSI abandons it", "\x1b[2\x1b[J", "ED 0"},
    {"BEL inside ESC #",
     "\x1b#\x07"
     "8",
     "BEL | DECALN"},
    {"LF inside SCS", "\x1b(\n0", "LF | SCS 0,0"},
    {"HT right after ESC", "\x1b\tD", "HT 1 | IND"},

    // Line size and alignment.
    {"DECDHL top bottom", "\x1b#3\x1b#4", "DECDHL 0 | DECDHL 1"},
    {"DECSWL DECDWL DECALN", "\x1b#5\x1b#6\x1b#8", "DECSWL | DECDWL | DECALN"},
    {"unknown ESC #", "\x1b#7", "-"},

    // Character set designations.
    {"G0 line drawing", "\x1b(0", "SCS 0,0"},
    {"G1 ASCII", "\x1b)B", "SCS 1,66"},
    {"ROMs and UK", "\x1b(1\x1b)2\x1b(A", "SCS 0,1 | SCS 1,2 | SCS 0,65"},
    {"unknown designator", "\x1b(C", "-"},
    {"designator after an intermediate", "\x1b( 0", "-"},
    {"G2 designations are dropped", "\x1b*0\x1b+B\x1b-A\x1b.A\x1b/A", "- | - | - | - | -"},
    {"other designation with intermediate", "\x1b* 0A", "- | 'A'"},
};

class AnsiGrammar : public ::testing::TestWithParam<Case> {};

TEST_P(AnsiGrammar, RecordsTheExpectedAnswers) {
    TAdVT100Parser parser;
    EXPECT_EQ(Record(parser, GetParam().bytes), GetParam().expected);
    // No row of the ANSI table may switch the mode, not even those that set or reset modes or send
    // ESC <.
    EXPECT_FALSE(parser.VT52Mode());
}

INSTANTIATE_TEST_SUITE_P(VT100Parser, AnsiGrammar, ::testing::ValuesIn(kAnsiCases), CaseName);

// VT52 mode, entered with ESC [ ? 2 l before each row.
const Case kVT52Cases[] = {
    {"cursor keys",
     "\x1b"
     "A\x1b"
     "B\x1b"
     "C\x1b"
     "D",
     "CUU 1 | CUD 1 | CUF 1 | CUB 1"},
    {"graphics on off",
     "\x1b"
     "F\x1b"
     "G",
     "SO | SI"},
    {"home and reverse line feed", "\x1bH\x1bI", "CUP 1,1 | RI"},
    {"erase", "\x1bJ\x1bK", "ED 0 | EL 0"},
    {"identify", "\x1bZ", "DA 52"},
    {"keypad modes", "\x1b=\x1b>", "SM -2,999 | RM -2,999"},
    {"direct cursor address", "\x1bY%(", "CUP 6,9"},
    {"address corner", "\x1bY  ", "CUP 1,1"},
    {"CR between row and column keeps the row", "\x1bY%\r(", "CR | CUP 6,9"},
    {"CR before the row", "\x1bY\r%(", "CR | CUP 6,9"},
    {"ANSI sequences mean nothing", "\x1b[A", "- | 'A'"},
    {"unknown final", "\x1bx", "-"},
    {"controls as in ANSI mode", "\x07\x0C", "BEL | FF"},
    {"SUB cancels an address", "\x1bY%\x1a(", "SUB | '('"},
    {"ESC < returns to ANSI",
     "\x1b<\x1b[2A\x1b"
     "A",
     "SM -2,2 | CUU 2 | -"},
};

class VT52Grammar : public ::testing::TestWithParam<Case> {};

TEST_P(VT52Grammar, RecordsTheExpectedAnswers) {
    TAdVT100Parser parser;
    // The switch is answered like any private reset, with -2 standing for the question mark.
    // Record returns only the answers to the bytes of its own call, so this one does not show up
    // in the row's result below.
    ASSERT_EQ(Record(parser, "\x1b[?2l"), "RM -2,2");
    ASSERT_TRUE(parser.VT52Mode());
    // The mode is not checked afterwards, since the row with ESC < leaves VT52 mode on purpose.
    EXPECT_EQ(Record(parser, GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(VT100Parser, VT52Grammar, ::testing::ValuesIn(kVT52Cases), CaseName);

TEST(VT100Parser, DecanmResetEntersVT52ModeAloneOrAmongPrivateModes) {
    // Mode 2 reset among other private modes counts as well: the emulator resets DECANM for
    // each mode of the list, and the parser must follow it into VT52 mode.
    for (const char* bytes : {"\x1b[2l", "\x1b[?2h", "\x1b[?3l", "\x1b[?22;12l", "\x1b[4;2l"}) {
        // Each of these misses by one thing: the first and last lack the question mark, the second
        // sets the mode, the third names mode 3, and 22;12 holds the digit 2 but not the value 2.
        TAdVT100Parser parser;
        Record(parser, bytes);
        // The + 1 skips the ESC, so a failure prints readable text such as [?3l.
        EXPECT_FALSE(parser.VT52Mode()) << bytes + 1;
    }
    // Mode 2 alone, first and last in the list: its place must not matter.
    for (const char* bytes : {"\x1b[?2l", "\x1b[?2;3l", "\x1b[?7;2l"}) {
        TAdVT100Parser parser;
        Record(parser, bytes);
        EXPECT_TRUE(parser.VT52Mode()) << bytes + 1;
        Record(parser, "\x1b<");
        EXPECT_FALSE(parser.VT52Mode()) << bytes + 1;
    }
}

TEST(VT100Parser, SequenceTextLeavesOutInterruptingControls) {
    TAdVT100Parser parser;
    std::string text;
    // Fed byte by byte, because the text has to be read between the CR and the final H.
    for (char c : std::string("\x1b[1;2")) parser.ProcessChar(static_cast<std::uint8_t>(c));
    ASSERT_EQ(parser.ProcessChar('\r'), prCommand);
    // While the CR is the current command its text is just "\r"; the unfinished ESC [ 1 ; 2 is
    // held apart from it and completed by the H below.
    parser.GetSequence(text);
    EXPECT_EQ(text, "\r");
    ASSERT_EQ(parser.ProcessChar('H'), prCommand);
    parser.GetSequence(text);
    EXPECT_EQ(text, "\x1b[1;2H");

    // A dropped sequence has no text.
    Record(parser, "\x1b[5z");
    // Empty, and not the text of the CUP before it: dropping a sequence also clears what the last
    // command left.
    parser.GetSequence(text);
    EXPECT_EQ(text, "");
}

TEST(VT100Parser, ClearSequenceForgetsTheCommandButKeepsTheState) {
    TAdVT100Parser parser;
    Record(parser, "\x1b[3;4H");
    ASSERT_EQ(parser.ArgumentCount(), 2);
    parser.ClearSequence();
    EXPECT_EQ(parser.CommandCode(), 0);
    EXPECT_EQ(parser.ArgumentCount(), 0);
    EXPECT_EQ(parser.GetArgument(0), 0);
    // Starts non-empty so that the check proves GetSequence overwrites the string.
    std::string text = "x";
    parser.GetSequence(text);
    EXPECT_EQ(text, "");
    // The parser is still in its Done state: the next character starts afresh.
    EXPECT_EQ(Record(parser, "B"), "'B'");
}

// Arguments count from 0, so this command has 7 at index 0 and 8 at index 1. An index on either
// side of the list must give 0, however far out it lies.
TEST(VT100Parser, ArgumentsOutsideTheListReadAsZero) {
    TAdVT100Parser parser;
    Record(parser, "\x1b[7;8H");
    EXPECT_EQ(parser.GetArgument(-1), 0);
    EXPECT_EQ(parser.GetArgument(1), 8);
    EXPECT_EQ(parser.GetArgument(2), 0);
    EXPECT_EQ(parser.GetArgument(1000000), 0);
}

// The base class ignores a character, has no arguments or text to give, and hands back the
// wide-character flag it was constructed with.
TEST(VT100Parser, BaseParserUnderstandsNothing) {
    TAdTerminalParser base(true);
    EXPECT_EQ(base.ProcessChar('A'), prIgnore);
    EXPECT_EQ(base.GetArgument(0), 0);
    std::string text = "x";
    base.GetSequence(text);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(base.UseWideChars());
}

// The longest sequence kept is kMaxSequence bytes, ESC included.
TEST(VT100Parser, SequenceUpToTheBoundCompletes) {
    TAdVT100Parser parser;
    // The three bytes taken off are ESC, [ and the final m, so the whole string is exactly
    // kMaxSequence long.
    const std::size_t semicolons = TAdVT100Parser::kMaxSequence - 3;  // ESC [ ... m
    const std::string bytes = "\x1b[" + std::string(semicolons, ';') + "m";
    ASSERT_EQ(bytes.size(), TAdVT100Parser::kMaxSequence);
    // Stops one byte short: everything before the final must answer prPending.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        ASSERT_EQ(parser.ProcessChar(static_cast<std::uint8_t>(bytes[i])), prPending) << i;
    }
    ASSERT_EQ(parser.ProcessChar('m'), prCommand);
    EXPECT_EQ(parser.CommandCode(), vtSGR);
    // Semicolons separate arguments, so n of them make n + 1, as ESC [ ; m gives SGR 0,0. The
    // argument list must therefore have room for kMaxSequence - 2 entries.
    ASSERT_EQ(parser.ArgumentCount(), static_cast<std::int32_t>(semicolons) + 1);
    for (std::int32_t i = 0; i < parser.ArgumentCount(); ++i) ASSERT_EQ(parser.GetArgument(i), 0);
}

TEST(VT100Parser, SequencePastTheBoundIsReadToItsFinalAndDropped) {
    TAdVT100Parser parser;
    // ESC, [ and kMaxSequence - 2 digits fill the bound exactly with no final yet, so whatever
    // comes next is already past it.
    const std::string open = "\x1b[" + std::string(TAdVT100Parser::kMaxSequence - 2, '1');
    // ASSERT_EQ returns from the function it stands in, which must return void; here that is the
    // lambda, so a failure ends the feeding but not the test.
    auto openSequence = [&] {
        for (char c : open) ASSERT_EQ(parser.ProcessChar(static_cast<std::uint8_t>(c)), prPending);
    };
    openSequence();
    // The rest of the sequence, however long, is read without being kept; its final ends it
    // and is dropped with it. Nothing of it shows as text; what follows is read afresh.
    const std::string rest = ";2;" + std::string(3 * TAdVT100Parser::kMaxSequence, '3') + " m";
    // The whole tail up to m, including the space before it, yields the single "-". The 1 and 2
    // after it are ordinary text again.
    EXPECT_EQ(Record(parser, rest + "12\x1b[4;5H"), "- | '1' | '2' | CUP 4,5");
    std::string text;
    parser.GetSequence(text);
    EXPECT_EQ(text, "\x1b[4;5H");

    // Controls still act inside the skipped part, and ESC starts a new sequence there.
    openSequence();
    // The 5 and 6 are swallowed without an answer, the CR acts between them, and the ESC abandons
    // the long sequence without a "-" for it.
    EXPECT_EQ(Record(parser, "5\r6\x1b[2J"), "CR | ED 2");

    // Designations are read up to the character that ends them (from 0x30) and dropped.
    const std::string designation = "\x1b(" + std::string(TAdVT100Parser::kMaxSequence - 2, ' ');
    // Spaces lie below 0x30, so none of them ends the designation and it is still pending when the
    // bound is reached.
    for (char c : designation)
        ASSERT_EQ(parser.ProcessChar(static_cast<std::uint8_t>(c)), prPending);
    // More spaces are skipped and the CR acts; then 0, which is 0x30, ends the designation as "-".
    // A and B are text, and the last designation shows that a short one works again.
    EXPECT_EQ(Record(parser, "  \r 0AB\x1b(0"), "CR | - | 'A' | 'B' | SCS 0,0");
}

}  // namespace
}  // namespace velmora
