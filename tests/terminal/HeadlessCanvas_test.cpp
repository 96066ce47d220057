#include <gtest/gtest.h>

#include "platform/HeadlessCanvas.h"

namespace velmora {
namespace {

TEST(HeadlessCanvas, PictureFollowsClippedDrawing) {
    THeadlessCanvas c(10 * 8, 3 * 16, 8, 16);
    c.Brush.Color = clNavy;
    c.Font.Color = clYellow;
    c.SetClipRect(TRect{0, 0, 4 * 8, 48});
    const std::uint8_t text[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    const int adv[] = {8, 8, 8, 8, 8, 8};
    const TRect rect{8, 16, 7 * 8, 32};
    c.ExtTextOut(8, 16, ETO_OPAQUE, &rect, text, 6, adv);
    // The text starts at pixel 8, column 1, and the clip ends at pixel 32, so columns 1 to 3
    // receive "abc"; the opaque fill stops there too.
    EXPECT_EQ(c.RowText(1), " abc      ");  // clipped at column 4
    EXPECT_EQ(c.Cell(1, 1).Text, clYellow);
    EXPECT_EQ(c.Cell(1, 1).Back, clNavy);
    EXPECT_EQ(c.Cell(5, 1).Back, 0u);
    c.ResetClip();
    c.Pen.Color = clRed;
    c.MoveTo(0, 16 + 14);
    c.LineTo(16, 16 + 14);
    c.MoveTo(0, 16 + 8);
    c.LineTo(8, 16 + 8);
    // The height within the row decides the kind of line: offset 14 is an underline, offset 8 a
    // strike. The end pixel is excluded, so a line to 16 covers columns 0 and 1.
    EXPECT_EQ(c.Cell(0, 1).Lines, TCellPicture::LineUnderline | TCellPicture::LineStrike);
    EXPECT_EQ(c.Cell(1, 1).Lines, TCellPicture::LineUnderline);
    EXPECT_EQ(c.Cell(2, 1).Lines, 0);
    ASSERT_EQ(c.Calls().size(), 3u);
    EXPECT_EQ(c.Calls()[0].Clip, (TRect{0, 0, 32, 48}));
}

TEST(HeadlessWindowHost, RecordsWhatTheControlAsks) {
    THeadlessWindowHost h(100, 50, 8, 16, 7);
    EXPECT_EQ(h.Handle(), 7u);
    h.ScrollContents(0, -16);
    ASSERT_EQ(h.Invalidations().size(), 1u);
    // Moving up by 16 uncovers the bottom strip, from 50 - 16 = 34.
    EXPECT_EQ(h.Invalidations()[0], (TRect{0, 34, 100, 50}));
    h.CreateCaret(8, 2);
    EXPECT_FALSE(h.CaretVisible());
    h.ShowCaret();
    EXPECT_TRUE(h.CaretVisible());
    h.HideCaret();
    EXPECT_FALSE(h.CaretVisible());
    h.SetScrollRange(TScrollBarKind::sbVertical, -176, 23, true);
    h.SetScrollPos(TScrollBarKind::sbVertical, -500, true);
    EXPECT_EQ(h.ScrollBar(TScrollBarKind::sbVertical).Position, -176);
    TFont f;
    const TTextMetric m = h.FontMetrics(f);
    EXPECT_EQ(m.MaxCharWidth, 8);
    EXPECT_EQ(m.Height, 15);
}

}  // namespace
}  // namespace velmora
