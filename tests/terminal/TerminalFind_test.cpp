// Find over a buffer with a scrollback of 10,000 rows, fed through the TTY emulator.
#include <gtest/gtest.h>

#include <string>

#include "terminal/ADTrmEmu.h"
#include "terminal/TerminalFind.h"
#include "terminal/TerminalTestSupport.h"

namespace velmora {
namespace {

using test::FakeTerminal;
using test::Feed;

class Find : public ::testing::Test {
  protected:
    Find() {
        buffer().tbSetSVRowCount(10'024);
        // 10,000 numbered lines: most of them in the scrollback.
        std::string text;
        for (int i = 0; i < 10'000; ++i) text += "line " + std::to_string(i) + " ok\r\n";
        Feed(terminal.BuiltIn(), text);
    }
    TAdTerminalBuffer& buffer() { return *terminal.BuiltIn().Buffer(); }
    // The text of a match's cells, read back from the buffer.
    std::string MatchText(const TFindMatch& m) {
        std::string s;
        for (std::int64_t r = m.StartRow; r <= m.EndRow; ++r) {
            const int row = static_cast<int>(TTerminalFind::ScreenRow(buffer(), r));
            const int from = r == m.StartRow ? m.StartCol : 1;
            const int to = r == m.EndRow ? m.EndCol : buffer().ColCount();
            s.append(reinterpret_cast<const char*>(buffer().RowChars(row)) + from - 1,
                     static_cast<std::size_t>(to - from + 1));
        }
        return s;
    }
    FakeTerminal terminal;
    TTerminalFind find;
};

TEST_F(Find, PlainTextAndRegexCases) {
    struct Case {
        const char* pattern;
        TFindOptions options;
        std::size_t count;
        const char* first;  // the text of the oldest match
    };
    const Case cases[] = {
        {"line 9999 ", {}, 1, "line 9999 "},
        {"LINE 42 OK", {}, 1, "line 42 ok"},        // case-insensitive by default
        {"LINE 42 OK", {false, true}, 0, nullptr},  // unless asked
        {"ne 12", {}, 111, "ne 12"},                // 12, 120-129, 1200-1299
        {"line 12[0-9] ok", {true, false}, 10, "line 120 ok"},
        {"^line 5$", {true, false}, 0, nullptr},
        {"L\\w+ 7 ", {true, false}, 1, "line 7 "},
        {"", {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_TRUE(find.SetPattern(c.pattern, c.options));
        find.Search(buffer());
        ASSERT_EQ(find.Matches().size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(MatchText(find.Matches().front()), c.first);
        }
    }
}

TEST_F(Find, CurrentMatchCounterNextAndPreviousWrap) {
    find.SetPattern("line 50 ", {});
    find.Search(buffer());
    EXPECT_EQ(find.Status(), "1 of 1");
    find.SetPattern("line 99", {});
    find.Search(buffer());
    // 99, 990-999, 9900-9999: the newest is current.
    EXPECT_EQ(find.Status(), "111 of 111");
    find.Next();
    EXPECT_EQ(find.Status(), "1 of 111");
    find.Previous();
    find.Previous();
    EXPECT_EQ(find.Status(), "110 of 111");
    find.SetPattern("no such text", {});
    find.Search(buffer());
    EXPECT_EQ(find.Status(), "No matches");
}

TEST_F(Find, AMatchAcrossAWrappedLineAndOverlappingMatches) {
    Feed(terminal.BuiltIn(), std::string(76, '-') + "needle in a haystack\r\naaaa\r\n");
    find.SetPattern("needle in", {});
    find.Search(buffer());
    ASSERT_EQ(find.Matches().size(), 1u);
    const TFindMatch m = find.Matches()[0];
    EXPECT_EQ(m.StartCol, 77);
    EXPECT_EQ(m.EndRow, m.StartRow + 1);
    EXPECT_EQ(m.EndCol, 5);
    EXPECT_EQ(MatchText(m), "needle in");
    // Each cell of the match is lit, the current one as such, and nothing beside it.
    const int row = static_cast<int>(TTerminalFind::ScreenRow(buffer(), m.StartRow));
    EXPECT_EQ(find.CellMatch(buffer(), row, 76), 0);
    EXPECT_EQ(find.CellMatch(buffer(), row, 80), 2);
    EXPECT_EQ(find.CellMatch(buffer(), row + 1, 5), 2);
    EXPECT_EQ(find.CellMatch(buffer(), row + 1, 6), 0);

    find.SetPattern("aa", {});
    find.Search(buffer());
    EXPECT_EQ(find.Matches().size(), 3u);  // at 1, 2 and 3 of "aaaa"
    find.SetPattern("a{2}", {true, false});
    find.Search(buffer());
    EXPECT_EQ(find.Matches().size(), 3u);
}

TEST_F(Find, ABadRegexIsAMessageAndNoMatches) {
    const char* patterns[] = {"line (", "[a-", "a{2,1}", "*x", "(a)\\1"};
    for (const char* p : patterns) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(find.SetPattern(p, {true, false}));
        find.Search(buffer());
        EXPECT_TRUE(find.Matches().empty());
        EXPECT_EQ(find.Status().rfind("Regular expression: ", 0), 0u) << find.Status();
    }
    // A pattern that would backtrack without end on a long line returns at once.
    Feed(terminal.BuiltIn(), std::string(3000, 'a') + "!\r\n");
    ASSERT_TRUE(find.SetPattern("(a+)+$", {true, false}));
    find.Search(buffer());
    EXPECT_TRUE(find.Error().empty());
}

TEST_F(Find, ArrivingLinesAreSearchedAndTheCurrentMatchStays) {
    find.SetPattern("line 500", {});
    find.Search(buffer());
    ASSERT_EQ(find.Matches().size(), 11u);  // 500, 5000-5009
    find.Next();                            // wraps to the oldest: 500
    EXPECT_EQ(MatchText(find.Matches()[static_cast<std::size_t>(find.Current())]), "line 500");
    Feed(terminal.BuiltIn(), "line 500 again\r\nxx line 500\r\n");
    find.Update(buffer());
    EXPECT_EQ(find.Matches().size(), 13u);
    EXPECT_EQ(find.Status(), "1 of 13");
    // Enough output to push the oldest matches out of the scrollback.
    std::string more;
    for (int i = 0; i < 6000; ++i) more += "filler\r\n";
    Feed(terminal.BuiltIn(), more);
    find.Update(buffer());
    // 10,024 rows keep the last 10,023 lines of 16,002: from "line 5979" on, so only
    // the two new matches stay.
    EXPECT_EQ(find.Matches().size(), 2u);
    EXPECT_EQ(find.Status(), "1 of 2");  // the current one went: the next after it
    // What Update keeps is what a search afresh finds.
    const std::vector<TFindMatch> kept = find.Matches();
    find.Search(buffer());
    EXPECT_EQ(find.Matches(), kept);
    // Clearing the scrollback is noticed.
    buffer().EraseAll();
    find.Update(buffer());
    EXPECT_TRUE(find.Matches().empty());
}

}  // namespace
}  // namespace velmora
