/*
 * Exercises the terminal's screen-and-scrollback buffer without a display: each test drives a
 * fresh TAdTerminalBuffer through its public calls, then reads back cell contents, cursor, changed
 * rectangle and cursor reports. Rows and columns count from 1, row 0 and below are scrollback, and
 * the per-row attribute arrays are indexed from 0. A new buffer already has its whole screen
 * waiting as changed and its cursor-moved flag set, so tests that look at what one operation
 * records first empty both through Drain or Take. The last two tests attach a window and count the
 * posted WM_TERMCHANGED messages, where the order of posting, taking and handling decides whether
 * another one is sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Messages.h"
#include "terminal/ADTrmBuf.h"
#include "terminal/TerminalTestSupport.h"

namespace velmora {
namespace {

using test::RowText;

// Takes the waiting rectangle and checks that one call empties the record. The -99 corners lie
// outside any screen, so a call that left r alone would not match an expected rectangle by chance.
// TRect is column first (left, top, right, bottom), the reverse of MoveCursorTo's row, column.
TRect Take(TAdTerminalBuffer& b) {
    TRect r{-99, -99, -99, -99};
    EXPECT_TRUE(b.TakeChangedRect(r));
    EXPECT_FALSE(b.HasChanges());
    return r;
}

// Forgets what has been recorded so far. Without it the new buffer's {1, 1, 80, 24} would be
// merged into the next rectangle and hide which cells an operation really touched.
void Drain(TAdTerminalBuffer& b) {
    TRect r;
    while (b.TakeChangedRect(r)) {
    }
    b.TakeCursorMoved();
}

std::string Repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

// Fills the screen rows with "row N" so moves are visible.
void NumberRows(TAdTerminalBuffer& b) {
    for (int r = 1; r <= b.RowCount(); ++r) {
        b.MoveCursorTo(r, 1);
        b.WriteString("row " + std::to_string(r));
    }
    // The numbering is itself a change, so it is dropped here. The cursor is left on the last row
    // behind its text; tests that depend on its place move it afterwards.
    Drain(b);
}

TEST(TerminalBuffer, NewBuffer) {
    TAdTerminalBuffer b;
    EXPECT_EQ(b.ColCount(), 80);
    EXPECT_EQ(b.RowCount(), 24);
    // The 200 rows are scrollback and screen together: 200 - 24 = 176 rows lie above the screen,
    // numbered -175 to 0.
    EXPECT_EQ(b.SVRowCount(), 200);
    EXPECT_EQ(b.CursorRow(), 1);
    EXPECT_EQ(b.CursorCol(), 1);
    EXPECT_TRUE(b.HasChanges());
    EXPECT_EQ(Take(b), (TRect{1, 1, 80, 24}));
    // Reading the flag clears it, so the second call reports nothing.
    EXPECT_TRUE(b.TakeCursorMoved());
    EXPECT_FALSE(b.TakeCursorMoved());
    std::vector<int> stops;
    // Stops lie every eight columns from 9 to 73. The next would be 81, past the row, so the tenth
    // tab goes to column 80 and further ones stay there.
    for (int i = 0; i < 12; ++i) {
        b.TabHorz();
        stops.push_back(b.CursorCol());
    }
    EXPECT_EQ(stops, (std::vector<int>{9, 17, 25, 33, 41, 49, 57, 65, 73, 80, 80, 80}));
    EXPECT_EQ(b.ForeColor(), 0xC0C0C0u);
    EXPECT_EQ(b.BackColor(), 0u);
    EXPECT_EQ(RowText(b, 1), "");
}

TEST(TerminalBuffer, WrapCases) {
    struct Case {
        const char* name;
        bool autoWrap, autoWrapDelay;
        int count;     // characters written from column 1 of row 1
        int row, col;  // cursor afterwards
        // With the delay on, writing column 80 leaves the cursor there and only notes that a wrap
        // is due; the next character carries it out. So 80 characters end at 1,80 pending, and the
        // 81st lands in 2,1 with the cursor at 2,2.
        bool wrapPending;
        std::string row1, row2;
    } cases[] = {
        {"full row waits on the last column", true, true, 80, 1, 80, true, Repeat('a', 80), ""},
        {"81st character starts the next row", true, true, 81, 2, 2, false, Repeat('a', 80), "a"},
        {"no wrap: the last column is overwritten", false, true, 85, 1, 80, true, Repeat('a', 80),
         ""},
        {"no delay: wraps at once", true, false, 80, 2, 1, false, Repeat('a', 80), ""},
    };
    for (const Case& c : cases) {
        TAdTerminalBuffer b;
        b.SetAutoWrap(c.autoWrap);
        b.SetAutoWrapDelay(c.autoWrapDelay);
        // Without wrapping, the last character is a 'g' so that the overwriting can be seen:
        // characters 80 to 85 all go to column 80 and the final one must be what remains.
        for (int i = 0; i < c.count; ++i) b.WriteChar(i == c.count - 1 && !c.autoWrap ? 'g' : 'a');
        EXPECT_EQ(b.CursorRow(), c.row) << c.name;
        EXPECT_EQ(b.CursorCol(), c.col) << c.name;
        EXPECT_EQ(b.WrapPending(), c.wrapPending) << c.name;
        if (c.autoWrap) {
            EXPECT_EQ(RowText(b, 1), c.row1) << c.name;
        } else {
            // 1..79 from the first 79 characters, the 85th in column 80.
            EXPECT_EQ(RowText(b, 1), Repeat('a', 79) + "g") << c.name;
        }
        EXPECT_EQ(RowText(b, 2), c.row2) << c.name;
    }
}

// WriteChars writes a stretch as WriteChar one character at a time would: the same cells,
// cursor, changed rectangle and cursor-moved reports, also when a report handler moves the
// rows under it, and when no handler follows the cursor (the stretch is written at once).
TEST(TerminalBuffer, WriteCharsMatchesWriteCharOneByOne) {
    struct Case {
        const char* what;
        std::function<void(TAdTerminalBuffer&)> setUp;
        // When true, the handler feeds a line in the middle of a row, at column 30, so the row
        // being written moves up while the writer is still busy with it.
        bool scrollInHandler;
        // When false, no OnCursorMoved is set, and both lists of moves stay empty and equal; the
        // cells, cursor and rectangle carry the comparison.
        bool followed = true;
    } cases[] = {
        {"nobody follows the cursor", [](TAdTerminalBuffer& b) { b.MoveCursorTo(24, 40); }, false,
         false},
        {"nobody follows, with a pen",
         [](TAdTerminalBuffer& b) {
             // A pen that differs from the defaults in attributes, both colours and character set,
             // so a stretch that failed to carry one of them into its cells shows up in the cell
             // loop below.
             b.tbSetCharAttrs(tcaBold | tcaReverse);
             b.tbSetForeColor(0x123456);
             b.tbSetBackColor(0x654321);
             b.tbSetCharSet(2);
         },
         false, false},
        {"plain", [](TAdTerminalBuffer&) {}, false},
        {"from the middle of the last row", [](TAdTerminalBuffer& b) { b.MoveCursorTo(24, 40); },
         false},
        {"insert mode", [](TAdTerminalBuffer& b) { b.SetInsertMode(true); }, false},
        {"no wrap", [](TAdTerminalBuffer& b) { b.SetAutoWrap(false); }, false},
        {"no wrap delay", [](TAdTerminalBuffer& b) { b.SetAutoWrapDelay(false); }, false},
        {"a handler that scrolls the row away", [](TAdTerminalBuffer& b) { b.MoveCursorTo(24, 5); },
         true},
    };
    std::string text;
    // The pattern repeats after 90 characters, not 80, so neighbouring rows differ and a row
    // written to the wrong place is noticed. 300 characters from column 40 of row 24 fill 41
    // cells, then three whole rows and 19 cells, which scrolls the screen four times.
    for (int i = 0; i < 300; ++i) text += static_cast<char>('!' + i % 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TAdTerminalBuffer one, bulk;
        std::vector<std::pair<int, int>> oneMoves, bulkMoves;
        auto hook = [&c](TAdTerminalBuffer& b, std::vector<std::pair<int, int>>& moves) {
            // Each buffer's handler owns its scrolled flag, so both scroll once, at the same step.
            // The flag is set before LineFeed, so a report raised from inside that call cannot
            // scroll again.
            b.OnCursorMoved = [&c, &moves, scrolled = false](TAdTerminalBuffer* sender, int row,
                                                             int col) mutable {
                moves.push_back({row, col});
                if (c.scrollInHandler && col == 30 && !scrolled) {
                    scrolled = true;
                    sender->LineFeed();
                }
            };
        };
        for (TAdTerminalBuffer* b : {&one, &bulk}) {
            // Old text gives the writes something to overwrite, or to push right in insert mode.
            // Column 5 puts the start inside that text unless the case moves it.
            b->WriteString("previous contents of the row");
            b->MoveCursorTo(1, 5);
            c.setUp(*b);
            Drain(*b);
        }
        // The handlers come after the set-up and Drain, so the lists hold the moves of the writing
        // alone.
        if (c.followed) {
            hook(one, oneMoves);
            hook(bulk, bulkMoves);
        }
        for (char ch : text) one.WriteChar(static_cast<std::uint8_t>(ch));
        bulk.WriteChars(reinterpret_cast<const std::uint8_t*>(text.data()),
                        static_cast<int>(text.size()));
        EXPECT_EQ(bulkMoves, oneMoves);
        EXPECT_EQ(bulk.CursorRow(), one.CursorRow());
        EXPECT_EQ(bulk.CursorCol(), one.CursorCol());
        EXPECT_EQ(bulk.WrapPending(), one.WrapPending());
        EXPECT_EQ(bulk.TakeCursorMoved(), one.TakeCursorMoved());
        // Starts at the oldest scrollback row, 1 - (200 - 24) = -175, because lines scrolled off
        // the screen must match as well.
        for (int r = 1 - (one.SVRowCount() - one.RowCount()); r <= one.RowCount(); ++r) {
            ASSERT_EQ(RowText(bulk, r), RowText(one, r)) << "row " << r;
            for (int col = 0; col < one.ColCount(); ++col) {
                ASSERT_EQ(bulk.RowAttrs(r)[col], one.RowAttrs(r)[col]) << r << "," << col;
                ASSERT_EQ(bulk.RowCharSets(r)[col], one.RowCharSets(r)[col]) << r << "," << col;
                ASSERT_EQ(bulk.RowForeColors(r)[col], one.RowForeColors(r)[col]) << r << "," << col;
                ASSERT_EQ(bulk.RowBackColors(r)[col], one.RowBackColors(r)[col]) << r << "," << col;
            }
        }
        // Compared last: Take also checks that nothing is left waiting in either buffer.
        EXPECT_EQ(Take(bulk), Take(one));
    }
}

// A handler that needs only where each stretch ends is told of its first step and its last:
// the same cells, cursor and changed rectangle as one report per character, far fewer
// reports, each one a report the step-by-step writer makes too, and the last one the same.
TEST(TerminalBuffer, WriteCharsReportsTheEndsOfAStretchWhenStepsAreNotWanted) {
    std::string text;
    // 500 characters cover more than six rows, enough for several stretches that each end at a
    // row's edge.
    for (int i = 0; i < 500; ++i) text += static_cast<char>('!' + i % 90);
    struct Case {
        const char* what;
        std::function<void(TAdTerminalBuffer&)> setUp;
        bool stretches;  // false: every character is written on its own
    } cases[] = {
        {"from the row's start", [](TAdTerminalBuffer& b) { b.MoveCursorTo(3, 1); }, true},
        {"from the middle of the last row", [](TAdTerminalBuffer& b) { b.MoveCursorTo(24, 40); },
         true},
        // Past the first row the characters overwrite the last column one by one.
        {"no wrap", [](TAdTerminalBuffer& b) { b.SetAutoWrap(false); }, false},
        {"insert mode", [](TAdTerminalBuffer& b) { b.SetInsertMode(true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TAdTerminalBuffer steps, ends;
        std::vector<std::pair<int, int>> stepMoves, endMoves;
        for (TAdTerminalBuffer* b : {&steps, &ends}) {
            b->WriteString("previous contents of the row");
            c.setUp(*b);
            Drain(*b);
        }
        steps.OnCursorMoved = [&](TAdTerminalBuffer*, int row, int col) {
            stepMoves.push_back({row, col});
        };
        // The buffer asks this callback whether the handler needs each step. The two buffers
        // differ in this answer alone, so a difference in cells or cursor comes from reporting in
        // stretches.
        steps.EveryCursorStepWanted = [] { return true; };
        ends.OnCursorMoved = [&](TAdTerminalBuffer*, int row, int col) {
            endMoves.push_back({row, col});
        };
        ends.EveryCursorStepWanted = [] { return false; };
        for (TAdTerminalBuffer* b : {&steps, &ends})
            b->WriteChars(reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<int>(text.size()));
        EXPECT_EQ(ends.CursorRow(), steps.CursorRow());
        EXPECT_EQ(ends.CursorCol(), steps.CursorCol());
        EXPECT_EQ(ends.WrapPending(), steps.WrapPending());
        for (int r = 1 - (steps.SVRowCount() - steps.RowCount()); r <= steps.RowCount(); ++r)
            ASSERT_EQ(RowText(ends, r), RowText(steps, r)) << "row " << r;
        EXPECT_EQ(Take(ends), Take(steps));
        // An ASSERT, because back() on an empty vector is undefined.
        ASSERT_FALSE(endMoves.empty());
        EXPECT_EQ(endMoves.back(), stepMoves.back());
        // Every report is one the step-by-step writer made, in the same order.
        auto next = stepMoves.begin();
        // The search goes on from the last match, so the reports must be found in order, and
        // stepping past each match keeps one step from answering for two reports. For steps A, B,
        // C the reports A, C pass, while C, A or A, A fail.
        for (const auto& move : endMoves) {
            next = std::find(next, stepMoves.end(), move);
            ASSERT_NE(next, stepMoves.end()) << move.first << "," << move.second;
            ++next;
        }
        if (c.stretches) {
            // Fewer than a tenth of the reports. Multiplying avoids the rounding of an integer
            // division: against 490 steps, 48 reports pass and 49 do not.
            EXPECT_LT(endMoves.size() * 10, stepMoves.size());
        }
    }
    // Exactly the first step and the last for a stretch inside a row.
    TAdTerminalBuffer b;
    std::vector<std::pair<int, int>> moves;
    b.MoveCursorTo(2, 10);
    b.OnCursorMoved = [&](TAdTerminalBuffer*, int row, int col) { moves.push_back({row, col}); };
    b.EveryCursorStepWanted = [] { return false; };
    b.WriteChars(reinterpret_cast<const std::uint8_t*>("abcdefghij"), 10);
    // 'a' goes into column 10 and moves the cursor to 11; 'j', the tenth letter, goes into column
    // 19 and moves it to 20. The eight steps between are not reported.
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{2, 11}, {2, 20}}));
    EXPECT_EQ(RowText(b, 2), std::string(9, ' ') + "abcdefghij");
}

// After 80 characters the cursor waits on column 80 of row 1 with a wrap due. Carriage return and
// line feed must cancel that wrap; if it were still carried out, 'y' would land a row lower and
// leave a blank row between.
TEST(TerminalBuffer, CrLfAfterAFullRowLeavesNoEmptyRow) {
    TAdTerminalBuffer b;
    b.WriteString(Repeat('x', 80));
    b.CarriageReturn();
    b.LineFeed();
    b.WriteChar('y');
    EXPECT_EQ(RowText(b, 2), "y");
    EXPECT_EQ(b.CursorRow(), 2);
}

// Without the delay the 80th character wraps at once. On row 24 that means a scroll: the full row
// moves to 23 and the cursor stands at the start of a blank row 24.
TEST(TerminalBuffer, WrapWithoutDelayAtTheBottomScrolls) {
    TAdTerminalBuffer b;
    b.SetAutoWrapDelay(false);
    b.MoveCursorTo(24, 1);
    b.WriteString(Repeat('z', 80));
    EXPECT_EQ(b.CursorRow(), 24);
    EXPECT_EQ(b.CursorCol(), 1);
    EXPECT_EQ(RowText(b, 23), Repeat('z', 80));
    EXPECT_EQ(RowText(b, 24), "");
}

TEST(TerminalBuffer, LineFeedsScrollIntoTheScrollback) {
    TAdTerminalBuffer b;
    NumberRows(b);
    b.MoveCursorTo(1, 1);
    // The first 23 line feeds just walk the cursor from row 1 to row 24; the 24th scrolls by one
    // row, which is why the screen has moved up once and not 24 times.
    for (int i = 0; i < 24; ++i) b.LineFeed();
    EXPECT_EQ(b.CursorRow(), 24);
    EXPECT_EQ(RowText(b, 0), "row 1");  // the newest scrollback row
    EXPECT_EQ(RowText(b, 1), "row 2");
    EXPECT_EQ(RowText(b, 23), "row 24");
    EXPECT_EQ(RowText(b, 24), "");
    EXPECT_EQ(Take(b), (TRect{1, 1, 80, 24}));
}

TEST(TerminalBuffer, ScrollRegion) {
    TAdTerminalBuffer b;
    NumberRows(b);
    // Setting a region also homes the cursor to the region's first column and row.
    b.SetScrollRegion(5, 20);
    EXPECT_TRUE(b.ScrollRegionActive());
    EXPECT_EQ(b.CursorRow(), 5);
    EXPECT_EQ(b.CursorCol(), 1);
    EXPECT_EQ(b.OriginRow(), 5);
    // With absolute addressing off, rows count from the region's top, so screen row 5 reads as 1.
    // The cursor itself does not move.
    b.SetAbsAddressing(false);
    EXPECT_EQ(b.CursorRow(), 1);
    b.SetAbsAddressing(true);

    Drain(b);
    b.MoveCursorTo(20, 1);
    // A line feed on the region's last row scrolls rows 5 to 20 alone: the text of row 5 is lost,
    // rows 6 to 20 move up one and row 20 becomes blank.
    b.LineFeed();
    EXPECT_EQ(b.CursorRow(), 20);
    EXPECT_EQ(RowText(b, 4), "row 4");
    EXPECT_EQ(RowText(b, 5), "row 6");
    EXPECT_EQ(RowText(b, 19), "row 20");
    EXPECT_EQ(RowText(b, 20), "");
    EXPECT_EQ(RowText(b, 21), "row 21");
    EXPECT_EQ(RowText(b, 0), "");  // nothing reached the scrollback
    EXPECT_EQ(Take(b), (TRect{1, 5, 80, 20}));

    // Reverse scrolling at the region's top.
    b.MoveCursorTo(5, 1);
    // Moving up from the region's top with scrolling allowed shifts the region down. Row 5 held
    // "row 6" after the line feed above, so that text returns to row 6 below a blank row.
    b.CursorUp(true);
    EXPECT_EQ(RowText(b, 5), "");
    EXPECT_EQ(RowText(b, 6), "row 6");

    TAdTerminalBuffer whole;
    // A region as large as the screen is the same as none, and a region of a single row is
    // refused; both leave scrolling to work on the whole screen.
    whole.SetScrollRegion(1, 24);
    EXPECT_FALSE(whole.ScrollRegionActive());
    whole.SetScrollRegion(7, 7);
    EXPECT_FALSE(whole.ScrollRegionActive());
    whole.SetScrollRegion(20, 5);  // swapped
    EXPECT_TRUE(whole.ScrollRegionActive());
    EXPECT_EQ(whole.OriginRow(), 5);
}

TEST(TerminalBuffer, OnRowsScrolledReportsScreenRows) {
    TAdTerminalBuffer b;
    std::vector<std::vector<int>> calls;
    b.OnRowsScrolled = [&](TAdTerminalBuffer*, int count, int top, int bottom) {
        calls.push_back({count, top, bottom});
    };
    b.MoveCursorTo(24, 1);
    b.LineFeed();
    b.SetScrollRegion(3, 10);
    b.MoveCursorTo(10, 1);
    b.LineFeed();
    b.MoveCursorTo(4, 1);
    b.DeleteLines(0);
    // A scroll of the whole screen moves the scrollback along, so its top is the oldest row, -175.
    // Inside a region the limits are the region's, and a line edit starts at the cursor's row.
    // DeleteLines(0) moves nothing but is still reported, with count 0.
    EXPECT_EQ(calls, (std::vector<std::vector<int>>{{1, -175, 24}, {1, 3, 10}, {0, 4, 10}}));
}

TEST(TerminalBuffer, EraseCases) {
    struct Case {
        const char* name;
        int row, col;
        void (*op)(TAdTerminalBuffer&);
        // RowText drops trailing blanks, so an erased row reads as "" and a row erased from column
        // 3 on as "ro". Erasing towards the start includes the cursor's own cell: from column 3 of
        // "row 2" three cells go, which leaves four blanks before the '2'.
        std::vector<std::string> rows;  // rows 1..4 afterwards
    } cases[] = {
        {"EraseToEOL",
         2,
         3,
         [](TAdTerminalBuffer& b) { b.EraseToEOL(); },
         {"row 1", "ro", "row 3", "row 4"}},
        {"EraseFromBOL",
         2,
         3,
         [](TAdTerminalBuffer& b) { b.EraseFromBOL(); },
         {"row 1", "    2", "row 3", "row 4"}},
        {"EraseLine",
         2,
         3,
         [](TAdTerminalBuffer& b) { b.EraseLine(); },
         {"row 1", "", "row 3", "row 4"}},
        {"EraseToEOW", 2, 3, [](TAdTerminalBuffer& b) { b.EraseToEOW(); }, {"row 1", "ro", "", ""}},
        {"EraseFromBOW",
         3,
         2,
         [](TAdTerminalBuffer& b) { b.EraseFromBOW(); },
         {"", "", "  w 3", "row 4"}},
        {"EraseChars(3)",
         1,
         2,
         [](TAdTerminalBuffer& b) { b.EraseChars(3); },
         {"r   1", "row 2", "row 3", "row 4"}},
        {"EraseChars(0)",
         1,
         2,
         [](TAdTerminalBuffer& b) { b.EraseChars(0); },
         {"row 1", "row 2", "row 3", "row 4"}},
    };
    for (const Case& c : cases) {
        TAdTerminalBuffer b;
        NumberRows(b);
        b.MoveCursorTo(c.row, c.col);
        c.op(b);
        for (int r = 1; r <= 4; ++r)
            EXPECT_EQ(RowText(b, r), c.rows[static_cast<std::size_t>(r - 1)])
                << c.name << " row " << r;
        EXPECT_EQ(b.CursorRow(), c.row) << c.name;
        EXPECT_EQ(b.CursorCol(), c.col) << c.name;
        // NumberRows has emptied the record and moving the cursor adds nothing to it, so a waiting
        // change could come only from the erase.
        if (std::string(c.name) == "EraseChars(0)") {
            EXPECT_FALSE(b.HasChanges());
        }
    }
}

TEST(TerminalBuffer, EraseCharsContinuesOnTheFollowingRows) {
    TAdTerminalBuffer b;
    for (int r = 1; r <= 4; ++r) {
        b.MoveCursorTo(r, 1);
        b.WriteString(Repeat('x', 80));
    }
    b.MoveCursorTo(1, 70);
    Drain(b);
    // From column 70 the count takes 11 cells of row 1, all 80 of row 2 and the remaining 9 of row
    // 3: 11 + 80 + 9 = 100. The recorded rectangle spans whole rows, though row 1 changes only
    // from column 70.
    b.EraseChars(100);
    EXPECT_EQ(RowText(b, 1), Repeat('x', 69));
    EXPECT_EQ(RowText(b, 2), "");
    EXPECT_EQ(RowText(b, 3), Repeat(' ', 9) + Repeat('x', 71));
    EXPECT_EQ(RowText(b, 4), Repeat('x', 80));
    EXPECT_EQ(Take(b), (TRect{1, 1, 80, 3}));
}

TEST(TerminalBuffer, EraseScreenAndEraseAll) {
    TAdTerminalBuffer b;
    NumberRows(b);
    b.MoveCursorTo(7, 9);
    // The old screen is saved by scrolling it away: rows 1 to 24 become rows -23 to 0. The cursor
    // stays where it was.
    b.EraseScreen();
    EXPECT_EQ(b.CursorRow(), 7);
    EXPECT_EQ(b.CursorCol(), 9);
    EXPECT_EQ(RowText(b, -23), "row 1");  // the old screen is the newest 24 scrollback rows
    EXPECT_EQ(RowText(b, 0), "row 24");
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(RowText(b, r), "");
    EXPECT_EQ(Take(b), (TRect{1, 1, 80, 24}));

    b.MoveCursorTo(3, 3);
    b.WriteChar('q');
    // Unlike EraseScreen this also blanks the scrollback, where row -23 still held "row 1", and
    // sends the cursor home.
    b.EraseAll();
    EXPECT_EQ(RowText(b, -23), "");
    EXPECT_EQ(RowText(b, 3), "");
    EXPECT_EQ(b.CursorRow(), 1);
    EXPECT_EQ(b.CursorCol(), 1);
}

TEST(TerminalBuffer, EraseScreenWithoutScrollbackOnlyBlanks) {
    TAdTerminalBuffer b;
    // With 24 rows in total the screen is the whole buffer. There is no row above it to save the
    // text in, so it is lost.
    b.tbSetSVRowCount(24);
    NumberRows(b);
    b.EraseScreen();
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(RowText(b, r), "");
}

TEST(TerminalBuffer, InsertAndDeleteCases) {
    struct Case {
        const char* name;
        int row, col;
        void (*op)(TAdTerminalBuffer&);
        std::vector<std::string> rows;  // rows 1..4
        // Whether the edit leaves a changed rectangle. A character edit of zero records nothing,
        // while DeleteLines(0) records its area although no row moves.
        bool recorded;
    } cases[] = {
        {"DeleteChars(2)",
         1,
         2,
         [](TAdTerminalBuffer& b) { b.DeleteChars(2); },
         {"r 1", "row 2", "row 3", "row 4"},
         true},
        {"InsertChars(2)",
         1,
         2,
         [](TAdTerminalBuffer& b) { b.InsertChars(2); },
         {"r  ow 1", "row 2", "row 3", "row 4"},
         true},
        {"DeleteChars(0)",
         1,
         2,
         [](TAdTerminalBuffer& b) { b.DeleteChars(0); },
         {"row 1", "row 2", "row 3", "row 4"},
         false},
        {"InsertChars(0)",
         1,
         2,
         [](TAdTerminalBuffer& b) { b.InsertChars(0); },
         {"row 1", "row 2", "row 3", "row 4"},
         false},
        {"DeleteLines(1)",
         2,
         4,
         [](TAdTerminalBuffer& b) { b.DeleteLines(1); },
         {"row 1", "row 3", "row 4", "row 5"},
         true},
        {"InsertLines(2)",
         2,
         4,
         [](TAdTerminalBuffer& b) { b.InsertLines(2); },
         {"row 1", "", "", "row 2"},
         true},
        {"DeleteLines(0)",
         2,
         4,
         [](TAdTerminalBuffer& b) { b.DeleteLines(0); },
         {"row 1", "row 2", "row 3", "row 4"},
         true},
    };
    for (const Case& c : cases) {
        TAdTerminalBuffer b;
        NumberRows(b);
        b.MoveCursorTo(c.row, c.col);
        Drain(b);
        c.op(b);
        for (int r = 1; r <= 4; ++r)
            EXPECT_EQ(RowText(b, r), c.rows[static_cast<std::size_t>(r - 1)])
                << c.name << " row " << r;
        EXPECT_EQ(b.CursorRow(), c.row) << c.name;
        EXPECT_EQ(b.CursorCol(), c.col) << c.name;
        EXPECT_EQ(b.HasChanges(), c.recorded) << c.name;
    }
}

TEST(TerminalBuffer, LineEditsRecordToTheAreaBottom) {
    TAdTerminalBuffer b;
    NumberRows(b);
    b.MoveCursorTo(5, 1);
    Drain(b);
    // Even a count of zero marks the rows from the cursor down to the bottom as changed, at full
    // width.
    b.InsertLines(0);
    EXPECT_EQ(Take(b), (TRect{1, 5, 80, 24}));
    b.DeleteLines(1);
    EXPECT_EQ(RowText(b, 24), "");
    EXPECT_EQ(RowText(b, 0), "");  // deleting lines never feeds the scrollback
}

TEST(TerminalBuffer, CharsEditsAtTheRowEnd) {
    for (bool insert : {false, true}) {
        TAdTerminalBuffer b;
        b.WriteString(Repeat('x', 80));
        // Three cells remain from column 78 on, so a count of 5 is cut to 3. Inserting and
        // deleting then come to the same: columns 78 to 80 are blank and 77 x's are left.
        b.MoveCursorTo(1, 78);
        Drain(b);
        if (insert)
            b.InsertChars(5);
        else
            b.DeleteChars(5);
        EXPECT_EQ(RowText(b, 1), Repeat('x', 77));
        EXPECT_EQ(Take(b), (TRect{78, 1, 80, 1}));
    }
}

TEST(TerminalBuffer, InsertModeWritePushesTheRowRight) {
    TAdTerminalBuffer b;
    // Column c holds the digit (c - 1) % 10, so each cell tells where it came from: column 10
    // holds '9', column 79 '8' and column 80 '9'.
    for (int i = 0; i < 80; ++i) b.WriteChar(static_cast<std::uint8_t>('0' + i % 10));
    b.SetInsertMode(true);
    b.MoveCursorTo(1, 10);
    Drain(b);
    b.WriteChar('#');
    const std::string row = RowText(b, 1);
    EXPECT_EQ(row.substr(0, 10), "012345678#");
    EXPECT_EQ(row.substr(10, 3), "901");  // old 10..79 now 11..80
    EXPECT_EQ(row.back(), '8');           // the old column 80 ('9') is lost
    EXPECT_EQ(Take(b), (TRect{10, 1, 80, 1}));
}

TEST(TerminalBuffer, TabCases) {
    struct Case {
        const char* name;
        int col;
        void (*op)(TAdTerminalBuffer&);
        // The nearest stop in the direction of travel, or the edge when there is none. From 20
        // back it is 17, from 5 back column 1, and from 75 on column 80.
        int expectCol;
    } cases[] = {
        {"HT from 1", 1, [](TAdTerminalBuffer& b) { b.TabHorz(); }, 9},
        {"HT from 75 to the last column", 75, [](TAdTerminalBuffer& b) { b.TabHorz(); }, 80},
        {"back tab from 5", 5, [](TAdTerminalBuffer& b) { b.BackTabHorz(); }, 1},
        {"back tab from 20", 20, [](TAdTerminalBuffer& b) { b.BackTabHorz(); }, 17},
        {"cleared stop skipped", 1,
         [](TAdTerminalBuffer& b) {
             // Stops are cleared and set at the cursor's column, so the cursor has to go there
             // first. With 9 cleared, a tab from column 1 runs on to 17.
             b.MoveCursorTo(1, 9);
             b.ClearHorzTabStop();
             b.MoveCursorTo(1, 1);
             b.TabHorz();
         },
         17},
        {"own stop", 1,
         [](TAdTerminalBuffer& b) {
             // The default stops must go first, or the tab from column 2 would halt at 9 before it
             // reached 30.
             b.ClearAllHorzTabStops();
             b.MoveCursorTo(1, 30);
             b.SetHorzTabStop();
             b.MoveCursorTo(1, 2);
             b.TabHorz();
         },
         30},
    };
    for (const Case& c : cases) {
        TAdTerminalBuffer b;
        b.MoveCursorTo(1, c.col);
        c.op(b);
        EXPECT_EQ(b.CursorCol(), c.expectCol) << c.name;
    }
}

TEST(TerminalBuffer, VerticalTabs) {
    TAdTerminalBuffer b;
    b.MoveCursorTo(22, 1);
    b.SetVertTabStop();
    b.MoveCursorTo(3, 1);
    // A new buffer has no vertical stop between rows 3 and 22, so the one just set is the first
    // one met.
    b.TabVert();
    EXPECT_EQ(b.CursorRow(), 22);
    b.TabVert();
    EXPECT_EQ(b.CursorRow(), 24);  // no stop below: the area's bottom
    b.BackTabVert();
    EXPECT_EQ(b.CursorRow(), 22);
    b.ClearAllVertTabStops();
    // With no stop above, the cursor goes to the top row, as TabVert goes to the bottom one.
    b.BackTabVert();
    EXPECT_EQ(b.CursorRow(), 1);
}

TEST(TerminalBuffer, TabsAndCarriageReturnFlagOnlyRealMoves) {
    TAdTerminalBuffer b;
    b.TakeCursorMoved();
    // The cursor is already in column 1. The flag tells of a change of place, not of a call, so it
    // stays clear; the tab on column 80 below is the same case.
    b.CarriageReturn();
    EXPECT_FALSE(b.TakeCursorMoved());
    b.MoveCursorTo(1, 80);
    b.TakeCursorMoved();
    b.TabHorz();
    EXPECT_FALSE(b.TakeCursorMoved());
    b.Backspace();
    EXPECT_TRUE(b.TakeCursorMoved());
}

TEST(TerminalBuffer, CursorMovedEventCarriesPublicCoordinates) {
    TAdTerminalBuffer b;
    std::vector<std::pair<int, int>> moves;
    b.OnCursorMoved = [&](TAdTerminalBuffer*, int row, int col) { moves.push_back({row, col}); };
    b.MoveCursorTo(5, 7);
    b.WriteChar('a');
    b.MoveCursorTo(5, 8);  // already there: nothing
    b.SetScrollRegion(4, 10);
    b.SetAbsAddressing(false);
    b.MoveCursorTo(2, 2);
    // Setting the region homes the cursor and is reported as 4,1 because addressing is still
    // absolute then. After the switch, 2,2 means screen row 5, and the handler gets the 2. The
    // switch itself gives no report.
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{5, 7}, {5, 8}, {4, 1}, {2, 2}}));
}

TEST(TerminalBuffer, CursorPlacementClamps) {
    TAdTerminalBuffer b;
    b.MoveCursorTo(0, 0);
    EXPECT_EQ(b.CursorRow(), 0);  // row 0 reaches into the scrollback
    EXPECT_EQ(b.CursorCol(), 1);
    // Rows are held between the oldest scrollback row, -175, and the last screen row, 24; columns
    // between 1 and 80.
    b.MoveCursorTo(-1000, 1000);
    EXPECT_EQ(b.CursorRow(), -175);
    EXPECT_EQ(b.CursorCol(), 80);
    b.MoveCursorTo(99, 1);
    EXPECT_EQ(b.CursorRow(), 24);
}

TEST(TerminalBuffer, SizeChangeCases) {
    // Each case starts from a numbered 80 x 24 screen with 200 rows and the cursor
    // on screen row 10, column 5.
    struct Case {
        const char* name;
        void (*op)(TAdTerminalBuffer&);
        int cols, rows, sv;
        // The cursor stays with its text when rows change: 30 rows bring six in from above, so row
        // 10 becomes 16, and 20 rows push four out, so it becomes 6. Where its row no longer
        // exists it is held on row 1. A new width sends it home.
        int cursorRow, cursorCol;
        int firstRowShown;  // which old row is now screen row 1 (0 = a blank row)
    } cases[] = {
        {"rows 30", [](TAdTerminalBuffer& b) { b.tbSetRowCount(30); }, 80, 30, 200, 16, 5, 0},
        {"rows 300 ignored", [](TAdTerminalBuffer& b) { b.tbSetRowCount(300); }, 80, 24, 200, 10, 5,
         1},
        {"rows 20", [](TAdTerminalBuffer& b) { b.tbSetRowCount(20); }, 80, 20, 200, 6, 5, 5},
        {"all rows 500", [](TAdTerminalBuffer& b) { b.tbSetSVRowCount(500); }, 80, 24, 500, 10, 5,
         1},
        {"all rows 10", [](TAdTerminalBuffer& b) { b.tbSetSVRowCount(10); }, 80, 10, 10, 1, 5, 15},
        {"columns 132", [](TAdTerminalBuffer& b) { b.tbSetColCount(132); }, 132, 24, 200, 1, 1, 1},
    };
    for (const Case& c : cases) {
        TAdTerminalBuffer b;
        NumberRows(b);
        b.MoveCursorTo(10, 5);
        // Screens keep their bottom rows. With 10 rows in total the screen shrinks as well and
        // shows old rows 15 to 24, while a screen of 300 rows would not fit in 200 and changes
        // nothing.
        c.op(b);
        EXPECT_EQ(b.ColCount(), c.cols) << c.name;
        EXPECT_EQ(b.RowCount(), c.rows) << c.name;
        EXPECT_EQ(b.SVRowCount(), c.sv) << c.name;
        EXPECT_EQ(b.CursorRow(), c.cursorRow) << c.name;
        EXPECT_EQ(b.CursorCol(), c.cursorCol) << c.name;
        EXPECT_EQ(RowText(b, 1), c.firstRowShown ? "row " + std::to_string(c.firstRowShown) : "")
            << c.name;
    }
}

TEST(TerminalBuffer, SizeChangesKeepContentsAndStops) {
    TAdTerminalBuffer b;
    b.WriteString(Repeat('x', 80));
    b.tbSetColCount(132);
    EXPECT_EQ(RowText(b, 1), Repeat('x', 80));
    b.MoveCursorTo(1, 74);
    // The last default stop is at 73, and widening adds none, so a tab from 74 runs to the new
    // last column.
    b.TabHorz();
    EXPECT_EQ(b.CursorCol(), 132);  // columns 81..132 have no stops
    b.tbSetSVRowCount(500);
    EXPECT_EQ(RowText(b, 1), Repeat('x', 80));
    // The oldest row of the enlarged buffer: 1 - (500 - 24) = -475. The rows added above are
    // blank.
    EXPECT_EQ(RowText(b, -475), "");
}

TEST(TerminalBuffer, SizeChangeEndsTheScrollRegion) {
    TAdTerminalBuffer b;
    b.SetScrollRegion(5, 10);
    // Changing the width ends the region and homes the cursor to screen row 1, not to the former
    // top at row 5.
    b.tbSetColCount(100);
    EXPECT_FALSE(b.ScrollRegionActive());
    EXPECT_EQ(b.CursorRow(), 1);
    b.SetScrollRegion(5, 10);
    b.tbSetRowCount(20);
    EXPECT_FALSE(b.ScrollRegionActive());
}

TEST(TerminalBuffer, TooSmallSizesRaiseAndChangeNothing) {
    struct Case {
        void (*op)(TAdTerminalBuffer&);
        const char* message;
    } cases[] = {
        {[](TAdTerminalBuffer& b) { b.tbSetColCount(1); },
         "TAdTerminalBuffer.tbSetColCount: new count too small"},
        {[](TAdTerminalBuffer& b) { b.tbSetRowCount(1); },
         "TAdTerminalBuffer.tbSetRowCount: new count too small"},
        {[](TAdTerminalBuffer& b) { b.tbSetSVRowCount(0); },
         "TAdTerminalBuffer.tbSetSVRowCount: new count too small"},
    };
    for (const Case& c : cases) {
        TAdTerminalBuffer b;
        b.WriteString("keep");
        try {
            c.op(b);
            // Without this a call that raised nothing would pass, since the sizes and text checked
            // below would be unchanged then too.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(b.ColCount(), 80);
        EXPECT_EQ(b.RowCount(), 24);
        EXPECT_EQ(b.SVRowCount(), 200);
        EXPECT_EQ(RowText(b, 1), "keep");
    }
}

TEST(TerminalBuffer, DefaultColourCases) {
    TAdTerminalBuffer b;
    b.tbSetForeColor(0x0000FF);  // a red cell
    b.WriteChar('r');
    // The same value as the default foreground, set explicitly. Cells are matched by colour value,
    // so this 's' follows the new default while the red 'r' does not.
    b.tbSetForeColor(0xC0C0C0);
    b.WriteChar('s');
    b.MoveCursorTo(24, 1);
    b.LineFeed();  // a row into the scrollback
    // Changing a default recolours the cells that carry the old one, through the scrollback as
    // well. The pen keeps its own colours, so what is written or erased later still uses the old
    // ones.
    b.tbSetDefaultForeColor(0x000000);
    b.tbSetDefaultBackColor(0xFFFFFF);
    EXPECT_EQ(b.RowForeColors(0)[0], 0x0000FFu);  // not the old default: kept
    EXPECT_EQ(b.RowForeColors(0)[1], 0x000000u);  // the old default, scrollback included
    EXPECT_EQ(b.RowBackColors(-10)[5], 0xFFFFFFu);
    EXPECT_EQ(b.BackColor(), 0u);  // the pen is not touched
    b.MoveCursorTo(3, 1);
    b.EraseLine();
    EXPECT_EQ(b.RowBackColors(3)[0], 0u);  // erased cells take the pen
}

TEST(TerminalBuffer, PenAndDefaultsThroughReset) {
    TAdTerminalBuffer b;
    b.tbSetCharAttrs(tcaBold | tcaUnderline);
    b.tbSetCharSet(2);
    b.WriteChar('a');
    EXPECT_EQ(b.RowAttrs(1)[0], tcaBold | tcaUnderline);
    EXPECT_EQ(b.RowCharSets(1)[0], 2);
    // The cursor stands in column 2 after the 'a', so the erase covers index 5, which is column 6.
    b.EraseToEOL();  // erased cells take the pen, too
    EXPECT_EQ(b.RowAttrs(1)[5], tcaBold | tcaUnderline);
    b.SetInsertMode(true);
    b.SetScrollRegion(2, 5);
    b.SetDefaultAttrs(tcaReverse);
    // The default attributes replace the pen's, and the blanked cells take them too: index 5
    // changes from bold and underline to reverse. Insert mode and the region end, and the whole
    // screen counts as changed.
    b.Reset();
    EXPECT_EQ(b.CharAttrs(), tcaReverse);
    EXPECT_EQ(b.RowAttrs(1)[5], tcaReverse);
    EXPECT_EQ(b.CharSet(), 0);
    EXPECT_FALSE(b.InsertMode());
    EXPECT_FALSE(b.ScrollRegionActive());
    EXPECT_EQ(b.CursorRow(), 1);
    EXPECT_EQ(b.CursorCol(), 1);
    EXPECT_EQ(Take(b), (TRect{1, 1, 80, 24}));
}

TEST(TerminalBuffer, NewLineModeAndCursorSteps) {
    TAdTerminalBuffer b;
    b.MoveCursorTo(2, 10);
    b.SetNewLineMode(true);
    // In new-line mode a line feed also returns to column 1, so 2,10 becomes 3,1.
    b.LineFeed();
    EXPECT_EQ(b.CursorRow(), 3);
    EXPECT_EQ(b.CursorCol(), 1);
    b.CursorLeft(true, false);  // wraps to the row above
    EXPECT_EQ(b.CursorRow(), 2);
    EXPECT_EQ(b.CursorCol(), 80);
    b.CursorRight(false, false);  // no wrap: stays
    EXPECT_EQ(b.CursorCol(), 80);
    b.CursorRight(true, false);
    EXPECT_EQ(b.CursorRow(), 3);
    EXPECT_EQ(b.CursorCol(), 1);
    b.MoveCursorTo(1, 1);
    b.WriteChar('t');
    b.MoveCursorTo(1, 1);
    // There is no row above to wrap to, so the screen scrolls down by one: the 't' moves to row 2
    // and the cursor takes the last column.
    b.CursorLeft(true, true);  // top-left, scrolling: the screen moves down
    EXPECT_EQ(RowText(b, 2), "t");
    EXPECT_EQ(b.CursorCol(), 80);
}

TEST(TerminalBuffer, ChangesMergeIntoOneBoundingRectangle) {
    TAdTerminalBuffer b;
    Drain(b);
    b.MoveCursorTo(3, 10);
    b.WriteChar('a');
    b.MoveCursorTo(7, 2);
    b.WriteChar('b');
    // The two cells are column 10 of row 3 and column 2 of row 7. One rectangle is kept around
    // both, though the cells between them are untouched.
    EXPECT_EQ(Take(b), (TRect{2, 3, 10, 7}));
    TRect r;
    EXPECT_FALSE(b.TakeChangedRect(r));
}

TEST(TerminalBuffer, DeepScrollbackScrollsTheSame) {
    // A line feed at the bottom of a full, deep scrollback keeps every row.
    TAdTerminalBuffer b;
    b.tbSetSVRowCount(10000);
    b.MoveCursorTo(24, 1);
    // Each pass writes on row 24 and then scrolls, so the newest number ends on row 23. 12000
    // lines are more than the 10000 rows hold, so the oldest must drop out while the rest stay in
    // order.
    for (int i = 0; i < 12000; ++i) {
        b.WriteString(std::to_string(i));
        b.CarriageReturn();
        b.LineFeed();
    }
    EXPECT_EQ(RowText(b, 23), "11999");
    EXPECT_EQ(RowText(b, 0), "11976");
    // Row -9975 is the oldest of the 10000 rows. It lies 9998 rows above row 23, so it holds 11999
    // - 9998 = 2001.
    EXPECT_EQ(RowText(b, 1 - 9976), std::to_string(11999 - 23 - 9975));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Empties the message queue and counts the change messages for w; other messages are dropped. The
// caller gets the lParam of the last match, or its own value back when there was none.
int CountTermChanged(HWND w, LPARAM* lParam = nullptr) {
    int n = 0;
    MSG m;
    while (PeekMessage(m)) {
        if (m.hwnd == w && m.message == WM_TERMCHANGED) {
            ++n;
            EXPECT_EQ(m.wParam, 0u);
            if (lParam) *lParam = m.lParam;
        }
    }
    return n;
}

TEST(TerminalBufferWindow, OneMessageWaitsForAnyNumberOfChanges) {
    RegisterWindowClass("TerminalBufferTest");
    const HWND w =
        CreateWindow("TerminalBufferTest", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ASSERT_NE(w, 0u);
    TAdTerminalBuffer b;
    b.AttachWindow(w);
    EXPECT_EQ(CountTermChanged(w), 0);  // what waited before attaching posts nothing

    b.WriteString("abc");
    b.LineFeed();
    b.EraseLine();
    LPARAM lp = -1;
    // Three changes, one message: while one is outstanding the buffer posts no other.
    EXPECT_EQ(CountTermChanged(w, &lp), 1);
    EXPECT_EQ(lp, 0);

    // Emptying the queue does not tell the buffer anything. It regards its message as outstanding
    // until TermChangedHandled or TakeChangedRect, so this write posts nothing.
    b.WriteChar('d');  // the message was taken off the queue but not handled yet
    EXPECT_EQ(CountTermChanged(w), 0);
    b.TermChangedHandled();
    b.WriteChar('e');
    EXPECT_EQ(CountTermChanged(w), 1);

    TRect r;
    EXPECT_TRUE(b.TakeChangedRect(r));    // taking the changes counts as handling
    EXPECT_EQ(r, (TRect{1, 1, 80, 24}));  // the new buffer's whole screen was waiting
    b.WriteChar('f');
    EXPECT_EQ(CountTermChanged(w), 1);

    b.DetachWindow();
    b.WriteChar('g');
    EXPECT_EQ(CountTermChanged(w), 0);
    DestroyWindow(w);
}

TEST(TerminalBufferWindow, CursorMovesPostWhenTheDisplayIsNotLazy) {
    RegisterWindowClass("TerminalBufferTest");
    const HWND w =
        CreateWindow("TerminalBufferTest", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    test::FakeTerminal t;
    t.handle = w;
    // With a display that is not lazy, a mere cursor move has to be posted, although no cell
    // changes.
    t.lazy = false;
    // A block of text moves the cursor once per character: one message waits for all.
    t.BuiltIn().Buffer()->MoveCursorTo(4, 4);
    t.BuiltIn().Buffer()->MoveCursorTo(4, 5);
    LPARAM lp = -1;
    EXPECT_EQ(CountTermChanged(w, &lp), 1);
    // An lParam of 1 comes with the message a cursor move caused; the one for changed text in the
    // test above carried 0.
    EXPECT_EQ(lp, 1);
    // Needed for the last check: with a message still outstanding, the next move would post
    // nothing in any case, and the count of 0 would not show that lazy is what prevents it.
    t.BuiltIn().Buffer()->TermChangedHandled();
    t.lazy = true;
    t.BuiltIn().Buffer()->MoveCursorTo(5, 5);
    EXPECT_EQ(CountTermChanged(w), 0);
    DestroyWindow(w);
}

}  // namespace
}  // namespace velmora
