// Character widths from utf8proc: wide, joining and narrow characters as the Unicode data
// has them, emoji with emoji presentation wide.
#include "platform/CharWidth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace velmora {
namespace {

TEST(CharWidth, WidthsFollowTheUnicodeData) {
    struct Case {
        char32_t ch;
        int width;
    };
    const Case cases[] = {
        {U'A', 1},    {0x00E9, 1}, {0x0301, 0}, {0x200D, 0}, {0xFE0F, 0},  {0x4E2D, 2},
        {0xFF21, 2},  {0x3000, 2}, {0x2500, 1}, {0x25CF, 1}, {0x1F600, 2}, {0x231A, 2},
        {0x20000, 2}, {0xFFFD, 1}, {0x0378, 1}, {0xE000, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharCellWidth(c.ch), c.width) << std::hex << static_cast<std::uint32_t>(c.ch);
    EXPECT_EQ(std::string(CharWidthUnicodeVersion()), "15.0.0");
}

}  // namespace
}  // namespace velmora
