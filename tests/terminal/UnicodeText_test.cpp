// Unicode text in the TTY emulator and the buffer: decoding at the intake (whole, split
// across blocks, through the character hook), the cells it leaves, and what 8-bit keeps.
#include <gtest/gtest.h>

#include <string>

#include "terminal/ADTrmEmu.h"
#include "terminal/TerminalTestSupport.h"

namespace velmora {
namespace {

using test::Feed;

std::string Utf8Row(const TAdTerminalBuffer& b, int row) {
    std::string s = b.RowTextUtf8(row, 1, b.ColCount());
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

TEST(UnicodeText, TtyDecodesAsTheBytesArriveInAnySplit) {
    // Quotes, a wide CJK character of each plane, a mark.
    const std::string text = "\xE2\x80\x9CSSID\xE2\x80\x9D \xE6\x97\xA5\xF0\xA0\x80\x80 e\xCC\x81";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        TAdTTYEmulator tty;
        tty.SetEncoding(TAdCharEncoding::ceUtf8);
        Feed(tty, text.substr(0, cut));
        Feed(tty, text.substr(cut));
        const TAdTerminalBuffer& b = *tty.Buffer();
        EXPECT_EQ(Utf8Row(b, 1), text) << "cut at " << cut;
        EXPECT_EQ(b.CursorCol(), 14) << "cut at " << cut;  // 6 + 1 + 2 + 2 + 1 + 1, then one on
    }
}

TEST(UnicodeText, TtyControlsActAndMalformedBytesAreReplaced) {
    TAdTTYEmulator tty;
    tty.SetEncoding(TAdCharEncoding::ceUtf8);
    Feed(tty, "ab\xE2\x82\r\nx\x80\x9By\tz");
    const TAdTerminalBuffer& b = *tty.Buffer();
    EXPECT_EQ(Utf8Row(b, 1), "ab\xEF\xBF\xBD");
    EXPECT_EQ(Utf8Row(b, 2), "x\xEF\xBF\xBD\xEF\xBF\xBDy    z");  // the tab stop at column 9
}

TEST(UnicodeText, TtyAutoShowsStrayBytesAsIn8Bit) {
    TAdTTYEmulator autoTty;
    autoTty.SetEncoding(TAdCharEncoding::ceAuto);
    TAdTTYEmulator eightBit;
    Feed(autoTty,
         "caf\xE9\r\n\xB0"
         "C");
    Feed(eightBit,
         "caf\xE9\r\n\xB0"
         "C");
    for (int row = 1; row <= 2; ++row)
        EXPECT_EQ(test::RowText(*autoTty.Buffer(), row), test::RowText(*eightBit.Buffer(), row));
    // Each such cell is an 8-bit one: code 0, its byte as it came.
    EXPECT_EQ(autoTty.Buffer()->RowCodes(1)[3], 0u);
    EXPECT_EQ(autoTty.Buffer()->RowChars(1)[3], 0xE9);
}

TEST(UnicodeText, TheHookSeesBytesAndWhatItGivesBackIsDecoded) {
    TAdTTYEmulator tty;
    tty.SetEncoding(TAdCharEncoding::ceUtf8);
    std::string seen;
    tty.OnProcessChar = [&](TAdTerminalEmulator*, std::uint8_t ch, std::string& replaceWith,
                            TAdEmuCommandList&, TAdCharSource) {
        seen += static_cast<char>(ch);
        if (ch == '!') replaceWith = "\xE2\x82\xAC";  // the hook turns ! into a euro sign
    };
    Feed(tty, "\xC3\xA9!");
    EXPECT_EQ(seen, "\xC3\xA9!");
    EXPECT_EQ(Utf8Row(*tty.Buffer(), 1), "\xC3\xA9\xE2\x82\xAC");
}

TEST(UnicodeText, WideCharactersAreOneAcrossScrollingAndColumnWrites) {
    TAdTTYEmulator tty;
    tty.SetEncoding(TAdCharEncoding::ceUtf8);
    TAdTerminalBuffer& b = *tty.Buffer();
    Feed(tty, "\xE6\x97\xA5\xE6\x9C\xAC");
    const std::uint32_t* codes = b.RowCodes(1);
    EXPECT_EQ(codes[0], 0x65E5u | kCellWideLead);
    EXPECT_EQ(codes[1], kCellContinuation);
    EXPECT_EQ(codes[2], 0x672Cu | kCellWideLead);
    // A line feed at the bottom takes the row into the scrollback whole.
    for (int i = 0; i < b.RowCount(); ++i) Feed(tty, "\n");
    EXPECT_EQ(Utf8Row(b, 1), "");
    EXPECT_EQ(Utf8Row(b, 0), "\xE6\x97\xA5\xE6\x9C\xAC");
    // ASCII written over the right half of a wide character blanks its left half.
    b.MoveCursorTo(1, 2);
    b.WriteChars(reinterpret_cast<const std::uint8_t*>("xy"), 2);
    EXPECT_EQ(Utf8Row(b, 1), " xy");
}

TEST(UnicodeText, EightBitCellsCostWhatTheyDidAndUnicodeCellsAddOneCodeEach) {
    TAdTerminalBuffer b;
    EXPECT_FALSE(b.UnicodeCells());
    EXPECT_EQ(b.RowCodes(1), nullptr);
    b.SetUnicodeCells(true);
    ASSERT_NE(b.RowCodes(1), nullptr);
    b.WriteCodePoint(0x20AC);
    EXPECT_EQ(b.RowCodes(1)[0], 0x20ACu);
    b.SetUnicodeCells(false);
    EXPECT_EQ(b.RowCodes(1), nullptr);
    // In 8-bit cells a character past 0xFF has no byte: '?' stands for it.
    b.MoveCursorTo(1, 1);
    b.WriteCodePoint(0x20AC);
    EXPECT_EQ(b.RowChars(1)[0], '?');
}

TEST(UnicodeText, AStreamOfEverNewMarkCombinationsIsBoundedAndDropsItsMarks) {
    TAdTerminalBuffer b;
    b.SetUnicodeCells(true);
    // Over 65,536 combinations of a letter and one or two marks.
    for (char32_t base = U'a'; base <= U'z'; ++base) {
        for (char32_t first = 0x300; first < 0x370; ++first) {
            for (char32_t second = 0x300; second < 0x300 + 24; ++second) {
                b.MoveCursorTo(1, 1);
                b.WriteCodePoint(base);
                b.WriteCodePoint(first);
                b.WriteCodePoint(second);
            }
        }
    }
    // The store is full: a combination it has kept still shows, a new one loses its mark.
    b.MoveCursorTo(1, 1);
    for (char32_t ch : std::u32string(U"a\u0300Z\u0301")) b.WriteCodePoint(ch);
    EXPECT_EQ(Utf8Row(b, 1), "a\xCC\x80Z");
}

}  // namespace
}  // namespace velmora
