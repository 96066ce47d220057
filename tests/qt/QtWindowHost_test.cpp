#include "qt/QtWindowHost.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <stdexcept>

#include "QtHostTestSupport.h"
#include "qt/QtMessageLoop.h"

namespace velmora {
namespace {

using testing::Grab;
using testing::Rgb;
using testing::ShowHost;
using testing::TRecordingClient;
using testing::TScrollRequest;

// A host shown as a 160 x 90 client area whose client paints its clip rectangle
// with the current fill colour.
class QtHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        client_.OnPaint = [this](TCanvas& c) {
            c.Brush.Color = fill_;
            c.FillRect(c.ClipRect());
        };
        host_.SetClient(&client_);
        ShowHost(host_, 160, 90);
        ASSERT_EQ(host_.ClientWidth(), 160);
        ASSERT_EQ(host_.ClientHeight(), 90);
    }
    QScrollBar* Bar(Qt::Orientation o) {
        for (QScrollBar* b : host_.Widget()->findChildren<QScrollBar*>())
            if (b->orientation() == o) return b;
        return nullptr;
    }

    TColor fill_ = clBlue;
    TRecordingClient client_;
    TQtWindowHost host_;
};

TEST_F(QtHostTest,
       PaintingShowsWhatTheControlDrawsAndAnInvalidRectangleIsPaintedAloneWithoutErasing) {
    QImage first = Grab(host_);
    EXPECT_EQ(first.pixel(0, 0), Rgb(clBlue));
    EXPECT_EQ(first.pixel(159, 89), Rgb(clBlue));
    ASSERT_FALSE(client_.PaintClips.empty());
    EXPECT_EQ(client_.PaintClips.back(), (TRect{0, 0, 160, 90}));

    client_.PaintClips.clear();
    fill_ = clRed;
    const TRect band{16, 30, 48, 45};
    host_.Invalidate(&band);
    const QImage second = Grab(host_);
    ASSERT_EQ(client_.PaintClips.size(), 1u);
    EXPECT_EQ(client_.PaintClips[0], band);
    // Only the band was painted again; the rest keeps what was drawn before.
    EXPECT_EQ(second.pixel(16, 30), Rgb(clRed));
    EXPECT_EQ(second.pixel(47, 44), Rgb(clRed));
    EXPECT_EQ(second.pixel(15, 30), Rgb(clBlue));
    EXPECT_EQ(second.pixel(48, 44), Rgb(clBlue));
    EXPECT_EQ(second.pixel(16, 45), Rgb(clBlue));

    // Showing the window again without anything invalid asks the control for nothing.
    client_.PaintClips.clear();
    Grab(host_);
    EXPECT_TRUE(client_.PaintClips.empty());
}

TEST_F(QtHostTest, ScrollingMovesThePixelsAndInvalidatesOnlyTheUncoveredBand) {
    // Rows of 15 pixels in four colours.
    const TColor rows[] = {clRed, clGreen, clBlue, clYellow, clAqua, clWhite};
    client_.OnPaint = [&](TCanvas& c) {
        for (int r = 0; r < 6; ++r) {
            c.Brush.Color = rows[r];
            c.FillRect(TRect{0, r * 15, 160, r * 15 + 15});
        }
    };
    host_.Invalidate(nullptr);
    Grab(host_);
    client_.PaintClips.clear();
    // The view moves down one row: the contents go up 15 pixels, and the band at
    // the bottom is painted (in black: the control's picture moved on too).
    client_.OnPaint = [](TCanvas& c) {
        c.Brush.Color = clBlack;
        c.FillRect(c.ClipRect());
    };
    host_.ScrollContents(0, -15);
    const QImage image = Grab(host_);
    ASSERT_EQ(client_.PaintClips.size(), 1u);
    EXPECT_EQ(client_.PaintClips[0], (TRect{0, 75, 160, 90}));
    for (int r = 0; r < 5; ++r) EXPECT_EQ(image.pixel(80, r * 15 + 7), Rgb(rows[r + 1])) << r;
    EXPECT_EQ(image.pixel(80, 80), Rgb(clBlack));

    // Sideways by one 8-pixel column: the band is on the left.
    client_.PaintClips.clear();
    host_.ScrollContents(8, 0);
    const QImage moved = Grab(host_);
    ASSERT_EQ(client_.PaintClips.size(), 1u);
    EXPECT_EQ(client_.PaintClips[0], (TRect{0, 0, 8, 90}));
    EXPECT_EQ(moved.pixel(7, 7), Rgb(clBlack));
    EXPECT_EQ(moved.pixel(8, 7), Rgb(clGreen));
}

TEST_F(QtHostTest, DrawingOutsideAPaintRequestShowsAtOnceWithTheClientAreaAsClip) {
    Grab(host_);
    client_.PaintClips.clear();
    TCanvas& c = host_.Canvas();
    EXPECT_EQ(c.ClipRect(), (TRect{0, 0, 160, 90}));
    c.IntersectClipRect(TRect{0, 0, 40, 40});
    c.Brush.Color = clLime;
    c.FillRect(TRect{30, 30, 60, 60});
    const QImage image = Grab(host_);
    EXPECT_TRUE(client_.PaintClips.empty());
    EXPECT_EQ(image.pixel(30, 30), Rgb(clLime));
    EXPECT_EQ(image.pixel(39, 39), Rgb(clLime));
    EXPECT_EQ(image.pixel(40, 40), Rgb(clBlue));
    // Once control went back to Qt's loop the next drawing starts afresh.
    QApplication::processEvents();
    EXPECT_EQ(host_.Canvas().ClipRect(), (TRect{0, 0, 160, 90}));
}

TEST_F(QtHostTest, TheCaretInvertsItsCellWhileShownAndHideCallsNest) {
    fill_ = clBlack;
    host_.Invalidate(nullptr);
    host_.CreateCaret(8, 2);
    host_.SetCaretPos(16, 28);
    EXPECT_FALSE(host_.CaretShown());  // a new caret starts hidden
    host_.ShowCaret();
    ASSERT_TRUE(host_.CaretDrawn());
    QImage image = Grab(host_);
    EXPECT_EQ(image.pixel(16, 28), Rgb(clWhite));
    EXPECT_EQ(image.pixel(23, 29), Rgb(clWhite));
    EXPECT_EQ(image.pixel(24, 29), Rgb(clBlack));
    EXPECT_EQ(image.pixel(16, 30), Rgb(clBlack));

    host_.HideCaret();
    host_.HideCaret();
    host_.ShowCaret();
    EXPECT_FALSE(host_.CaretShown());
    EXPECT_EQ(Grab(host_).pixel(16, 28), Rgb(clBlack));
    host_.ShowCaret();
    EXPECT_TRUE(host_.CaretShown());
    host_.SetCaretPos(40, 10);
    image = Grab(host_);
    EXPECT_EQ(image.pixel(16, 28), Rgb(clBlack));
    EXPECT_EQ(image.pixel(40, 10), Rgb(clWhite));

    host_.DestroyCaret();
    EXPECT_FALSE(host_.CaretExists());
    EXPECT_EQ(Grab(host_).pixel(40, 10), Rgb(clBlack));
}

TEST_F(QtHostTest, ScrollBarsTakeTheControlsScrollInformationAndReportRequestsWithoutMoving) {
    QScrollBar* vert = Bar(Qt::Vertical);
    ASSERT_NE(vert, nullptr);
    EXPECT_TRUE(vert->isHidden());
    host_.ShowScrollBar(TScrollBarKind::sbVertical, true);
    // The bar takes its room from the client area, and the control hears of it.
    EXPECT_FALSE(vert->isHidden());
    EXPECT_EQ(host_.ClientWidth(), 160 - vert->width());
    EXPECT_EQ(client_.Width, host_.ClientWidth());

    // A screen of 24 rows under 176 rows of scrollback, 24 rows in view.
    host_.SetScrollRange(TScrollBarKind::sbVertical, -176, 23, true);
    host_.SetScrollPage(TScrollBarKind::sbVertical, 24);
    host_.SetScrollPos(TScrollBarKind::sbVertical, 0, true);
    EXPECT_EQ(vert->minimum(), -176);
    EXPECT_EQ(vert->maximum(), 0);
    EXPECT_EQ(vert->pageStep(), 24);
    EXPECT_EQ(vert->value(), 0);
    // Positions beyond the last full page are pulled back, as a scroll bar does.
    host_.SetScrollPos(TScrollBarKind::sbVertical, 5, true);
    EXPECT_EQ(host_.ScrollBar(TScrollBarKind::sbVertical).Position, 0);

    vert->triggerAction(QAbstractSlider::SliderSingleStepSub);
    vert->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(vert->value(), 0);  // the control did not move it
    host_.SetScrollPos(TScrollBarKind::sbVertical, -24, true);
    EXPECT_EQ(vert->value(), -24);

    // A drag reports every position, then the final one.
    vert->setSliderDown(true);
    vert->setSliderPosition(-100);
    vert->setSliderDown(false);
    const std::vector<TScrollRequest> expected = {
        {TScrollBarKind::sbVertical, SB_LINEUP, 0},
        {TScrollBarKind::sbVertical, SB_PAGEUP, 0},
        {TScrollBarKind::sbVertical, SB_THUMBTRACK, -100},
        {TScrollBarKind::sbVertical, SB_THUMBPOSITION, -100},
        {TScrollBarKind::sbVertical, SB_ENDSCROLL, 0},
    };
    EXPECT_EQ(client_.Scrolls, expected);
    // The control never took the position: the thumb goes back to -24.
    EXPECT_EQ(vert->value(), -24);

    host_.ShowScrollBar(TScrollBarKind::sbHorizontal, true);
    EXPECT_FALSE(Bar(Qt::Horizontal)->isHidden());
    EXPECT_EQ(host_.ClientHeight(), 90 - Bar(Qt::Horizontal)->height());
    host_.ShowScrollBar(TScrollBarKind::sbVertical, false);
    host_.ShowScrollBar(TScrollBarKind::sbHorizontal, false);
    EXPECT_EQ(host_.ClientWidth(), 160);
    EXPECT_EQ(host_.ClientHeight(), 90);
}

TEST_F(QtHostTest, FocusMouseAndRecreateReachTheControl) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(host_.Widget()));
    host_.SetFocus();
    EXPECT_TRUE(host_.Focused());
    EXPECT_TRUE(host_.CanFocus());
    EXPECT_NE(std::find(client_.Events.begin(), client_.Events.end(), "focus"),
              client_.Events.end());

    client_.Events.clear();
    QWidget* area = host_.ClientWidget();
    QTest::mousePress(area, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 20));
    QTest::mouseMove(area, QPoint(30, 40));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(31, 41));
    const std::vector<std::string> mouse = {"down b0 s9 10,20", "move b-1 s8 30,40",
                                            "up b0 s0 31,41"};
    EXPECT_EQ(client_.Events, mouse);

    client_.Events.clear();
    host_.CreateCaret(8, 15);
    host_.Recreate();
    EXPECT_EQ(client_.Events, (std::vector<std::string>{"destroying", "created"}));
    EXPECT_FALSE(host_.CaretExists());
    EXPECT_EQ(host_.Handle(), 0u);
}

TEST_F(QtHostTest, AnExceptionWhilePaintingGoesToTheHandlerAndTheWindowStaysUsable) {
    std::vector<std::string> errors;
    SetGuiExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            errors.push_back(x.what());
        }
    });
    client_.OnPaint = [](TCanvas&) { throw std::runtime_error("paint failed"); };
    host_.Invalidate(nullptr);
    Grab(host_);
    SetGuiExceptionHandler({});
    EXPECT_EQ(errors, std::vector<std::string>{"paint failed"});
    client_.OnPaint = [](TCanvas& c) {
        c.Brush.Color = clGreen;
        c.FillRect(c.ClipRect());
    };
    host_.Invalidate(nullptr);
    EXPECT_EQ(Grab(host_).pixel(5, 5), Rgb(clGreen));
}

}  // namespace
}  // namespace velmora
