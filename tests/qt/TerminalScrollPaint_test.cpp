// The terminal control in a real Qt widget: what the lazy display and the view's
// scrolling paint, step by step, must always equal what one full repaint of the
// same buffer paints, also when the view is moved into the scrollback and back
// while text keeps arriving.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>

#include "QtHostTestSupport.h"
#include "platform/Timer.h"
#include "qt/QtApplication.h"
#include "qt/QtCanvas.h"
#include "qt/QtWindowHost.h"
#include "terminal/ADTrmEmu.h"

namespace velmora {
namespace {

class QtScrollPaint : public ::testing::Test {
  protected:
    QtScrollPaint() {
        term_ = new TAdTerminal(&form_);
        term_->SetBorderStyle(bsNone);
        term_->SetCursorType(ctNone);  // no caret over the pixels compared
        term_->SetScrollback(true);
        term_->SetColor(clWhite);
        TFont font;
        font.Name = "Courier New";
        font.Height = -13;
        font.Color = clBlack;
        term_->SetFont(font);
        auto host = std::make_unique<TQtWindowHost>();
        host_ = host.get();
        term_->SetWindowHost(std::move(host));
        // Ticks are driven by the test.
        term_->RefreshTimer()->SetEnabled(false);
        // Fewer rows than the screen has: the view has somewhere to go.
        testing::ShowHost(*host_, 660, 18 * 15 + 7);
        Settle();
    }
    ~QtScrollPaint() override {
        delete term_;
        QApplication::processEvents();
    }

    // Received text, handed on and painted as the lazy display would, or, painting at
    // once, when its message comes and at the end of the frame.
    void Receive(const std::string& text) {
        term_->DisplayString(text);
        Settle();
        if (atOnce_) {
            QTest::qWait(2 * static_cast<int>(TAdCustomTerminal::kPaintFrameMs));
        } else {
            for (int i = 0; i < 3; ++i) term_->RefreshTimerTick();
        }
        Settle();
    }
    void PaintAtOnce() {
        atOnce_ = true;
        term_->SetUseLazyDisplay(false);
    }
    void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    void ScrollTo(int viewRow) {
        term_->HostScroll(TScrollBarKind::sbVertical, SB_THUMBTRACK, viewRow - 1);
        term_->HostScroll(TScrollBarKind::sbVertical, SB_THUMBPOSITION, viewRow - 1);
        Settle();
    }
    void Wheel(int notches) {
        for (int i = 0; i < std::abs(notches); ++i)
            term_->HostScroll(TScrollBarKind::sbVertical, notches < 0 ? SB_LINEUP : SB_LINEDOWN, 0);
        Settle();
    }
    // A repaint of everything, drawn apart from the widget's own picture, which is
    // left as the incremental paints made it.
    QImage FullPaint() {
        const QSize size = host_->ClientWidget()->size();
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        TQtCanvas canvas;
        canvas.Begin(&image, TRect{0, 0, size.width(), size.height()});
        term_->HostPaint(canvas);
        canvas.End();
        return image;
    }
    // What is on the screen now equals what a repaint of everything puts there.
    void ExpectPaintedEqualsFullPaint(const char* where) {
        const QImage painted = testing::Grab(*host_);
        const QImage full = FullPaint();
        ASSERT_EQ(painted.size(), full.size());
        int wrongRows = 0;
        const int h = term_->CellHeight();
        for (int y = 0; y + h <= full.height(); y += h)
            wrongRows += painted.copy(0, y, full.width(), h) != full.copy(0, y, full.width(), h);
        EXPECT_EQ(wrongRows, 0) << where << " (view row " << term_->ViewRow() << ")";
    }
    void ScrollBackAndForthWhileTextArrives();
    static std::string Lines(int from, int to) {
        std::string s;
        for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + " of the stream\r\n";
        return s;
    }

    bool atOnce_ = false;
    TQtGuiSession session_;
    TComponent form_;
    TAdTerminal* term_ = nullptr;
    TQtWindowHost* host_ = nullptr;
};

TEST_F(QtScrollPaint, ScrollingBackAndForthWhileTextArrivesLeavesNoStaleRows) {
    ScrollBackAndForthWhileTextArrives();
}

// Painting at once, a scroll of the screen moves the pixels already drawn and only the
// new rows are drawn: the picture must still be what a full repaint gives, a few lines
// at a time, a line cut by a piece's end, and more lines than the window shows.
TEST_F(QtScrollPaint, PaintingAtOnceMovesThePixelsAndLeavesNoStaleRows) {
    PaintAtOnce();
    ScrollBackAndForthWhileTextArrives();
    Receive("half a li");
    Receive("ne\r\nand the rest\r\n");
    ExpectPaintedEqualsFullPaint("a line in two pieces");
    Receive(Lines(200, 240));
    ExpectPaintedEqualsFullPaint("more lines than the window shows");
}

void QtScrollPaint::ScrollBackAndForthWhileTextArrives() {
    Receive(Lines(1, 30));
    ExpectPaintedEqualsFullPaint("after the first lines");
    int next = 31;
    // The thumb moves up into the scrollback, lines arrive, the thumb goes back.
    for (int round = 0; round < 4; ++round) {
        ScrollTo(-5 - 3 * round);
        Receive(Lines(next, next + 3));
        next += 4;
        ExpectPaintedEqualsFullPaint("scrolled back");
        ScrollTo(-12);
        Receive(Lines(next, next + 2));
        next += 3;
        ExpectPaintedEqualsFullPaint("further back");
        ScrollTo(100);  // to the bottom
        ExpectPaintedEqualsFullPaint("back at the bottom");
        Receive(Lines(next, next + 1));
        next += 2;
        ExpectPaintedEqualsFullPaint("new lines at the bottom");
    }
    // The wheel, a line at a time, up and down while lines arrive.
    Wheel(-4);
    Receive(Lines(next, next + 2));
    next += 3;
    ExpectPaintedEqualsFullPaint("wheel up");
    Wheel(2);
    Receive(Lines(next, next + 1));
    next += 2;
    Wheel(10);
    Receive(Lines(next, next));
    ExpectPaintedEqualsFullPaint("wheel back down");
}

}  // namespace
}  // namespace velmora
