// The rows' wrapped marks and the text read from them: lines joined across autowrap,
// trailing blanks trimmed, selections and the whole scrollback as text.
#include <gtest/gtest.h>

#include <string>

#include "terminal/ADTrmBuf.h"
#include "terminal/TerminalFind.h"
#include "terminal/TerminalText.h"

namespace velmora {
namespace {

std::string Repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

// An 80 x 24 buffer with 100 rows in all, the cursor on the bottom row so that every
// line feed scrolls into the scrollback.
struct Buffer {
    Buffer() {
        b.tbSetSVRowCount(100);
        b.MoveCursorTo(24, 1);
    }
    void Line(const std::string& text) {
        b.WriteString(text);
        b.CarriageReturn();
        b.LineFeed();
    }
    TAdTerminalBuffer b;
};

TEST(RowWrapped, SetByAutowrapKeptThroughScrollingEndedByEdits) {
    struct Case {
        const char* name;
        void (*edit)(TAdTerminalBuffer&);  // after 100 characters from column 1 of row 23
        bool wrapped;                      // row 23 afterwards
    };
    const Case cases[] = {
        {"autowrap", [](TAdTerminalBuffer&) {}, true},
        {"erase to end of line",
         [](TAdTerminalBuffer& b) {
             b.MoveCursorTo(23, 70);
             b.EraseToEOL();
         },
         false},
        {"erase from start of line",
         [](TAdTerminalBuffer& b) {
             b.MoveCursorTo(23, 5);
             b.EraseFromBOL();
         },
         true},
        {"erase line",
         [](TAdTerminalBuffer& b) {
             b.MoveCursorTo(23, 5);
             b.EraseLine();
         },
         false},
        {"delete characters",
         [](TAdTerminalBuffer& b) {
             b.MoveCursorTo(23, 5);
             b.DeleteChars(1);
         },
         false},
        {"insert characters",
         [](TAdTerminalBuffer& b) {
             b.MoveCursorTo(23, 5);
             b.InsertChars(1);
         },
         false},
        {"last column written afresh",
         [](TAdTerminalBuffer& b) {
             b.MoveCursorTo(23, 80);
             b.WriteChar('x');
         },
         false},
        {"a cell inside written afresh",
         [](TAdTerminalBuffer& b) {
             b.MoveCursorTo(23, 3);
             b.WriteChar('x');
         },
         true},
        {"erase all", [](TAdTerminalBuffer& b) { b.EraseAll(); }, false},
        {"new width", [](TAdTerminalBuffer& b) { b.tbSetColCount(132); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAdTerminalBuffer b;
        b.MoveCursorTo(23, 1);
        b.WriteString(Repeat('a', 100));
        EXPECT_FALSE(b.RowWrapped(24));
        c.edit(b);
        EXPECT_EQ(b.RowWrapped(23), c.wrapped);
    }
}

TEST(RowWrapped, NoMarkWithoutAutowrapNorForAFullRowEndedByCrLf) {
    TAdTerminalBuffer b;
    b.WriteString(Repeat('a', 80));  // cursor waits on column 80
    b.CarriageReturn();
    b.LineFeed();
    EXPECT_FALSE(b.RowWrapped(1));
    b.SetAutoWrap(false);
    b.WriteString(Repeat('b', 85));
    EXPECT_FALSE(b.RowWrapped(2));
    // Without the deferred wrap the mark is set as the 80th character moves the cursor on.
    b.SetAutoWrap(true);
    b.SetAutoWrapDelay(false);
    b.MoveCursorTo(5, 1);
    b.WriteString(Repeat('c', 80));
    EXPECT_TRUE(b.RowWrapped(5));
    EXPECT_EQ(b.CursorRow(), 6);
}

TEST(RowWrapped, TravelsWithItsRowIntoTheScrollbackAndScrolledRowsCount) {
    Buffer t;
    const std::int64_t before = t.b.RowsScrolledOff();
    t.Line(Repeat('x', 90));  // wraps at the bottom: one scroll for the wrap, one for LF
    t.Line("short");
    EXPECT_EQ(t.b.RowsScrolledOff() - before, 3);
    EXPECT_TRUE(t.b.RowWrapped(21));
    EXPECT_FALSE(t.b.RowWrapped(22));
    for (int i = 0; i < 5; ++i) t.Line("more");
    EXPECT_TRUE(t.b.RowWrapped(16));
    // A taller screen moves the top edge, not the rows: the stable sum holds.
    const std::int64_t stable = 16 + t.b.RowsScrolledOff();
    t.b.tbSetRowCount(30);
    EXPECT_TRUE(t.b.RowWrapped(stable - t.b.RowsScrolledOff()));
}

TEST(TerminalText, LinesJoinWrappedRowsAndTrimBlanks) {
    Buffer t;
    t.Line("first   ");
    t.Line(Repeat('w', 79) + " tail");  // the blank in column 80 is inside the line
    t.Line("");
    t.Line("last");
    EXPECT_EQ(AllText(t.b, "\n"), "first\n" + Repeat('w', 79) + " tail\n\nlast\n");
}

TEST(TerminalText, LineAtAnyOfItsRowsHasTheCellsOfEachCharacter) {
    Buffer t;
    t.Line(Repeat('a', 80) + "bc");
    TTextLine line;
    ReadLineAt(t.b, 23, line, true);  // the second row of the two
    EXPECT_EQ(line.FirstRow, 22);
    EXPECT_EQ(line.LastRow, 23);
    ASSERT_EQ(line.Cells.size(), 82u);
    EXPECT_EQ(line.Cells[80].Row, 23);
    EXPECT_EQ(line.Cells[80].Col, 1);
    EXPECT_EQ(line.Cells[81].Offset, 81u);
}

TEST(TerminalText, SpanTextCopiesAsATerminalDoes) {
    Buffer t;
    t.Line("alpha beta     ");
    t.Line(Repeat('x', 78) + "yyzz");  // rows 21 and 22 after the last line
    t.Line("gamma");
    // Rows now: 20 alpha beta, 21-22 the wrapped line, 23 gamma.
    struct Case {
        int startRow, startCol, endRow, endCol;
        std::string text;
    };
    const Case cases[] = {
        {20, 7, 20, 10, "beta"},  // within one row: no line end
        {20, 7, 20, 40, "beta"},  // trailing blanks not copied
        {20, 1, 23, 80, "alpha beta\n" + Repeat('x', 78) + "yyzz\ngamma"},  // wrapped joined
        {21, 79, 22, 1, "yyz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpanText(t.b, c.startRow, c.startCol, c.endRow, c.endCol, "\n"), c.text);
}

// Unicode cells read as UTF-8: a wide character once, whichever half a range starts or
// ends on, a mark after its base; find matches the characters and marks their cells.
TEST(TerminalText, UnicodeCellsReadAsUtf8ForCopyFindAndSave) {
    Buffer t;
    t.b.SetUnicodeCells(true);
    const auto write = [&](std::u32string_view text) {
        for (char32_t ch : text) t.b.WriteCodePoint(ch);
    };
    // 78 x, then a wide character in columns 79-80 and the next one wrapped to the row
    // below; "cafe" with a combining acute after it.
    write(std::u32string(78, U'x') + U"\u65E5\u672C cafe\u0301 ok");
    t.b.CarriageReturn();
    t.b.LineFeed();
    const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC";
    const std::string cafe = "cafe\xCC\x81";
    // Rows 22 and 23: the line; row 24 the cursor's.
    EXPECT_TRUE(t.b.RowWrapped(22));
    EXPECT_EQ(AllText(t.b, "\n"), Repeat('x', 78) + nihon + " " + cafe + " ok\n");
    // From the right half of the first wide character to the left half of the second.
    EXPECT_EQ(SpanText(t.b, 22, 80, 23, 1, "\n"), nihon);
    EXPECT_EQ(SpanText(t.b, 23, 4, 23, 7, "\n"), cafe);

    struct Case {
        std::string pattern;
        int startRow, startCol, endRow, endCol;
    };
    const Case cases[] = {
        {nihon, 22, 79, 23, 2},  // across the wrap, both halves of each
        {cafe, 23, 4, 23, 7},    // the mark is in the e's cell
        {"\xE6\x9C\xAC cafe", 23, 1, 23, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        TTerminalFind find;
        find.SetPattern(c.pattern, {});
        find.Update(t.b);
        ASSERT_EQ(find.Matches().size(), 1u);
        const TFindMatch& m = find.Matches()[0];
        EXPECT_EQ(TTerminalFind::ScreenRow(t.b, m.StartRow), c.startRow);
        EXPECT_EQ(m.StartCol, c.startCol);
        EXPECT_EQ(TTerminalFind::ScreenRow(t.b, m.EndRow), c.endRow);
        EXPECT_EQ(m.EndCol, c.endCol);
    }
}

}  // namespace
}  // namespace velmora
