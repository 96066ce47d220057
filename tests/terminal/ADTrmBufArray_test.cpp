/*
 * Tests the terminal's cell array: when its block exists, how rows are padded, what survives a
 * resize, and how shifts and edits within a row fill the cells they vacate. Most tests build an
 * array with a known fill, write numbered cells into it, apply one operation and compare cells
 * with the values their old positions had. The helpers go through GetItemPtr and copy ItemSize
 * bytes, so the same checks serve items of 1, 2 and 4 bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/Exceptions.h"
#include "terminal/ADTrmBuf.h"

namespace velmora {
namespace {

// Reads an item as a 32-bit value whatever its size.
std::uint32_t Item(TadTerminalArray& a, int row, int col) {
    // Starts at zero because a small item overwrites only its own bytes of v. The array must
    // already have its block, since GetItemPtr gives null before that.
    std::uint32_t v = 0;
    std::memcpy(&v, a.GetItemPtr(row, col), static_cast<std::size_t>(a.ItemSize()));
    return v;
}

void Put(TadTerminalArray& a, int row, int col, std::uint32_t v) {
    std::memcpy(a.GetItemPtr(row, col), &v, static_cast<std::size_t>(a.ItemSize()));
}

// Gives every cell of the first cols columns a value that names its row and column.
void Number(TadTerminalArray& a, int cols) {
    for (int r = 0; r < a.RowCount(); ++r)
        for (int c = 0; c < cols; ++c) Put(a, r, c, static_cast<std::uint32_t>((r * 100 + c) & 0xFFFF) % (a.ItemSize() == 1 ? 251 : 60000));
}

// Must stay the same formula as in Number, which writes what this predicts. The modulus keeps a
// value within the item: with one-byte items, row 2 column 79 gives 279 % 251 = 28.
std::uint32_t Named(const TadTerminalArray& a, int r, int c) {
    return static_cast<std::uint32_t>((r * 100 + c) & 0xFFFF) % (a.ItemSize() == 1 ? 251 : 60000);
}

TadTerminalArray Make(int itemSize, int cols, int rows, std::uint32_t fill) {
    TadTerminalArray a(itemSize);
    // The fill is set before the counts, so the block is already filled with it when the second
    // count creates it.
    a.SetFillItem(&fill);
    a.SetColCount(cols);
    a.SetRowCount(rows);
    return a;
}

TEST(TerminalArray, NoBlockUntilBothCountsAreSet) {
    TadTerminalArray a(1);
    a.SetColCount(80);
    EXPECT_EQ(a.GetItemPtr(0, 0), nullptr);
    a.Clear();  // nothing to clear, nothing happens
    a.ShiftRows(1, 0, 0);
    // With only the columns set there is no row width yet, and -1 says so.
    EXPECT_EQ(a.RowWidth(), -1);
    const std::uint32_t fill = 'x';
    a.SetFillItem(&fill);
    a.SetRowCount(200);
    ASSERT_NE(a.GetItemPtr(0, 0), nullptr);
    EXPECT_EQ(a.RowWidth(), 80);
    for (int r : {0, 100, 199})
        for (int c : {0, 79}) EXPECT_EQ(Item(a, r, c), 'x');
}

// Rows are padded to a multiple of four bytes, and the width is counted in items: 81 two-byte
// items take 162 bytes, padded to 164, which is 82 items. Sizes 3 and 0 are expected to give the
// widths of one-byte items, so 81 becomes 84 and 5 becomes 8.
TEST(TerminalArray, RowWidthFollowsItemSize) {
    struct Case {
        int itemSize, cols, width;
    } cases[] = {{1, 81, 84}, {2, 81, 82}, {4, 81, 81}, {1, 80, 80}, {3, 81, 84}, {0, 5, 8}};
    for (const Case& c : cases) {
        TadTerminalArray a(c.itemSize);
        a.SetRowCount(3);  // before the columns: the width is still derived
        a.SetColCount(c.cols);
        EXPECT_EQ(a.RowWidth(), c.width) << "item size " << c.itemSize;
    }
}

// The expected values are the low bytes of the fill, which come first in memory on a little-endian
// machine.
TEST(TerminalArray, FillItemUsesOnlyTheItemsBytes) {
    const std::uint32_t fill = 0xAABBCCDD;
    TadTerminalArray a1 = Make(1, 4, 2, fill);
    TadTerminalArray a2 = Make(2, 4, 2, fill);
    TadTerminalArray a4 = Make(4, 4, 2, fill);
    EXPECT_EQ(a1.FillItem(), 0xDDu);
    EXPECT_EQ(Item(a1, 1, 3), 0xDDu);
    EXPECT_EQ(Item(a2, 1, 3), 0xCCDDu);
    EXPECT_EQ(Item(a4, 1, 3), 0xAABBCCDDu);
}

TEST(TerminalArray, RowCountChangesKeepTheBottomRows) {
    struct Case {
        int from, to;
    } cases[] = {{200, 250}, {200, 150}};
    for (const Case& c : cases) {
        TadTerminalArray a = Make(1, 80, c.from, ' ');
        Number(a, 80);
        a.SetRowCount(c.to);
        // Going from 200 to 250 rows gives 50, so old row 0 is looked for at row 50. Going to 150
        // gives -50, so row 0 must hold old row 50.
        const int added = c.to - c.from;  // > 0: blank rows on top; < 0: top rows dropped
        for (int r = 0; r < c.to; ++r) {
            const int old = r - added;
            for (int col : {0, 41, 79}) {
                if (old < 0)
                    EXPECT_EQ(Item(a, r, col), ' ') << r;
                else
                    EXPECT_EQ(Item(a, r, col), Named(a, old, col)) << r;
            }
        }
    }
}

TEST(TerminalArray, ColumnCountWithinTheRowWidthKeepsTheCells) {
    TadTerminalArray a = Make(1, 80, 4, ' ');
    Number(a, 80);
    void* block = a.GetItemPtr(0, 0);
    // 79 one-byte cells still pad to 80, so the row width does not change and the block can stay.
    a.SetColCount(79);
    EXPECT_EQ(a.GetItemPtr(0, 0), block);  // no reallocation
    a.SetColCount(80);
    EXPECT_EQ(Item(a, 2, 79), Named(a, 2, 79));  // column 79 shows again as it was
}

TEST(TerminalArray, ColumnCountChangeKeepsEachRowsFirstCells) {
    for (int itemSize : {1, 2, 4}) {
        TadTerminalArray a = Make(itemSize, 80, 3, 7);
        Number(a, 80);
        // 132 columns exceed the old row width, so cells must be carried over row by row, and
        // columns 80 to 131 take the fill, 7.
        a.SetColCount(132);
        EXPECT_EQ(Item(a, 1, 79), Named(a, 1, 79));
        EXPECT_EQ(Item(a, 1, 80), 7u);
        EXPECT_EQ(Item(a, 2, 131), 7u);
        a.SetColCount(40);
        EXPECT_EQ(Item(a, 2, 39), Named(a, 2, 39));
    }
}

// A positive count moves rows up and a negative one down, within start to end inclusive. With
// count 2 on rows 3 to 6, the values 4 5 6 7 become 6 7 0 0 and the rows outside stay.
TEST(TerminalArray, ShiftRows) {
    // Rows are numbered by their first cell; the fill item is 0.
    struct Case {
        int count, start, end;
        std::vector<int> expect;  // rows 0..9 afterwards, 0 = blank
    } cases[] = {
        {1, 0, 9, {2, 3, 4, 5, 6, 7, 8, 9, 10, 0}},
        {-1, 0, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {3, 0, 9, {4, 5, 6, 7, 8, 9, 10, 0, 0, 0}},
        {2, 3, 6, {1, 2, 3, 6, 7, 0, 0, 8, 9, 10}},
        {-2, 3, 6, {1, 2, 3, 0, 0, 4, 5, 8, 9, 10}},
        {-3, 4, 6, {1, 2, 3, 4, 0, 0, 0, 8, 9, 10}},  // n beyond the range: all blank
        {5, 6, 4, {1, 2, 3, 4, 0, 0, 0, 8, 9, 10}},   // bounds swapped
        {10, 0, 9, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0, 0, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        TadTerminalArray a = Make(4, 8, 10, 0);
        for (int r = 0; r < 10; ++r) Put(a, r, 0, static_cast<std::uint32_t>(r + 1));
        a.ShiftRows(c.count, c.start, c.end);
        for (int r = 0; r < 10; ++r)
            EXPECT_EQ(Item(a, r, 0), static_cast<std::uint32_t>(c.expect[static_cast<std::size_t>(r)]))
                << "ShiftRows(" << c.count << ", " << c.start << ", " << c.end << ") row " << r;
    }
}

TEST(TerminalArray, ShiftRowsAfterTheWholeBlockTurnedStillMovesTheRightRows) {
    // A partial shift after whole-block shifts works on row indices, wherever the
    // rows are stored.
    TadTerminalArray a = Make(1, 4, 6, 0);
    for (int r = 0; r < 6; ++r) Put(a, r, 0, static_cast<std::uint32_t>(r + 1));
    a.ShiftRows(4, 0, 5);  // rows: 5 6 0 0 0 0
    for (int r = 2; r < 6; ++r) Put(a, r, 0, static_cast<std::uint32_t>(r + 1));  // 5 6 3 4 5 6
    // Rows 1 to 4 hold 6 3 4 5 and move down one, so the 5 drops out and row 1 goes blank. Row 5
    // lies outside the range and keeps its 6.
    a.ShiftRows(-1, 1, 4);  // 5 0 6 3 4 6
    const std::uint32_t expect[] = {5, 0, 6, 3, 4, 6};
    for (int r = 0; r < 6; ++r) EXPECT_EQ(Item(a, r, 0), expect[r]) << r;
    // Every row is whole: filling a blank row covers all of it.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Item(a, 1, c), 0u);
    // A resize afterwards keeps the order.
    a.SetRowCount(3);
    // Dropping to three rows keeps the bottom ones, 3 4 6.
    EXPECT_EQ(Item(a, 0, 0), 3u);
    EXPECT_EQ(Item(a, 2, 0), 6u);
}

TEST(TerminalArray, RemoveOpenAndPutItemsStayInsideTheRow) {
    for (int itemSize : {1, 4}) {
        TadTerminalArray a = Make(itemSize, 80, 3, 0);
        Number(a, 80);
        a.RemoveItems(100, 1, 70);  // clipped: blanks 70..79
        EXPECT_EQ(Item(a, 1, 69), Named(a, 1, 69));
        for (int c = 70; c < 80; ++c) EXPECT_EQ(Item(a, 1, c), 0u);
        EXPECT_EQ(Item(a, 2, 0), Named(a, 2, 0));  // the next row untouched

        // Numbered afresh before each operation, so that blanks left by the previous one cannot
        // affect the next check.
        Number(a, 80);
        a.OpenItems(1, 1, 79);  // only blanks column 79
        EXPECT_EQ(Item(a, 1, 78), Named(a, 1, 78));
        EXPECT_EQ(Item(a, 1, 79), 0u);

        Number(a, 80);
        a.OpenItems(2, 1, 10);  // 10..77 move to 12..79, the fill at 10 and 11
        EXPECT_EQ(Item(a, 1, 10), 0u);
        EXPECT_EQ(Item(a, 1, 11), 0u);
        EXPECT_EQ(Item(a, 1, 12), Named(a, 1, 10));
        EXPECT_EQ(Item(a, 1, 79), Named(a, 1, 77));

        Number(a, 80);
        a.RemoveItems(3, 1, 5);  // 8..79 move to 5..76, fill at 77..79
        EXPECT_EQ(Item(a, 1, 5), Named(a, 1, 8));
        EXPECT_EQ(Item(a, 1, 76), Named(a, 1, 79));
        EXPECT_EQ(Item(a, 1, 77), 0u);

        Number(a, 80);
        std::vector<std::uint32_t> src(10, 9);
        std::vector<std::uint8_t> bytes(10, 9);
        // The source is read in steps of the item size, so one-byte items need a byte array. Ten
        // items are offered at column 75, but only columns 75 to 79 exist.
        a.PutItems(itemSize == 1 ? static_cast<const void*>(bytes.data()) : src.data(), 10, 1, 75);
        for (int c = 75; c < 80; ++c) EXPECT_EQ(Item(a, 1, c), 9u);  // 5 written
        EXPECT_EQ(Item(a, 2, 0), Named(a, 2, 0));
    }
}

TEST(TerminalArray, FillItemsAndReplaceValue) {
    TadTerminalArray a = Make(4, 10, 3, 0xC0C0C0);
    Put(a, 1, 3, 0x123456);
    a.FillItems(1, 5, 4);  // ToCol < FromCol: nothing
    EXPECT_EQ(Item(a, 1, 4), 0xC0C0C0u);
    const std::uint32_t from = 0xC0C0C0, to = 0x000000;
    a.ReplaceValue(&from, &to);
    EXPECT_EQ(Item(a, 0, 0), 0u);
    EXPECT_EQ(Item(a, 2, 9), 0u);
    EXPECT_EQ(Item(a, 1, 3), 0x123456u);  // other values stay
    const std::uint32_t fill = 5;
    // Changing the fill item leaves existing cells alone: columns 1 and 5 still read 0 below,
    // while FillItems writes 5 to columns 2 to 4, both ends included.
    a.SetFillItem(&fill);
    a.FillItems(1, 2, 4);
    EXPECT_EQ(Item(a, 1, 1), 0u);
    EXPECT_EQ(Item(a, 1, 2), 5u);
    EXPECT_EQ(Item(a, 1, 4), 5u);
    EXPECT_EQ(Item(a, 1, 5), 0u);
}

}  // namespace
}  // namespace velmora
