// Character widths from the system's character types: marks join, fullwidth characters
// and ideographs (those of planes 2 and 3 too) take two cells, letters one.
#include "platform/CharWidth.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace velmora {
namespace {

TEST(CharWidthWin32, MarksJoinAndIdeographsAreWide) {
    struct Case {
        char32_t ch;
        int width;
    };
    const Case cases[] = {{U'A', 1},    {0x00E9, 1}, {0x0416, 1}, {0x0301, 0},
                          {0x200D, 0},  {0xFE0F, 0}, {0x4E2D, 2}, {0xFF21, 2},
                          {0x20000, 2}, {0x2500, 1}, {0xFFFD, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CharCellWidth(c.ch), c.width) << std::hex << static_cast<std::uint32_t>(c.ch);
}

}  // namespace
}  // namespace velmora
