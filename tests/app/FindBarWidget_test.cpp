// The find bar's Qt view on the offscreen platform, over a terminal control.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/FindBarWidget.h"
#include "terminal/TerminalControlSupport.h"

namespace velmora {
namespace {

class FindBarWidgetTest : public test::TerminalFixture {
  protected:
    FindBarWidgetTest() {
        term_.SetScrollback(true);
        std::string text;
        for (int i = 1; i <= 120; ++i)
            text += (i % 40 == 0 ? "ERROR at " : "ok at ") + std::to_string(i) + "\r\n";
        Show(text);
        window_.resize(800, 60);
        window_.show();
    }
    QString Status() { return bar_->findChild<QLabel*>("FindStatus")->text(); }
    QLineEdit* Text() { return bar_->findChild<QLineEdit*>("FindText"); }
    QWidget window_;
    TFindBarWidget* bar_ = new TFindBarWidget(term_, &window_);
};

TEST_F(FindBarWidgetTest, KeysDriveTheBarAndAnErrorShowsInIt) {
    bar_->OpenBar();
    EXPECT_TRUE(bar_->isVisible());
    // Lower case finds the upper-case lines, and the search starts from the newest match: 3 of 3.
    QTest::keyClicks(Text(), "error");
    EXPECT_EQ(Status(), "3 of 3");
    QTest::keyClick(Text(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(Status(), "2 of 3");
    QTest::keyClick(Text(), Qt::Key_Return);
    EXPECT_EQ(Status(), "3 of 3");

    bar_->findChild<QCheckBox*>("FindRegex")->setChecked(true);
    QTest::keyClicks(Text(), " at (");
    EXPECT_EQ(Status(), "Regular expression: unmatched ( or )");
    EXPECT_EQ(Text()->text(), "error at (");  // what was typed stays to be mended
    // Completes the pattern to "error at (4|8)0", which fits 40 and 80 but not 120, hence two
    // matches.
    QTest::keyClicks(Text(), "4|8)0");
    EXPECT_EQ(Status(), "2 of 2");

    QTest::keyClick(Text(), Qt::Key_Escape);
    EXPECT_FALSE(bar_->isVisible());
    EXPECT_TRUE(term_.ViewAtBottom());
    EXPECT_FALSE(bar_->Bar().IsOpen());
}

}  // namespace
}  // namespace velmora
