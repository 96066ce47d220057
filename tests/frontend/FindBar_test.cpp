// The find bar's behaviour on a terminal control on the headless window host.
#include <gtest/gtest.h>

#include <string>

#include "frontend/FindBar.h"
#include "terminal/TerminalControlSupport.h"

namespace velmora {
namespace {

class FindBarTest : public test::TerminalFixture {
  protected:
    FindBarTest() {
        term_.SetScrollback(true);
        std::string text;
        for (int i = 1; i <= 120; ++i)
            text += (i % 40 == 0 ? "ERROR at " : "ok at ") + std::to_string(i) + "\r\n";
        Show(text);
    }
    TFindBar bar{term_};
};

TEST_F(FindBarTest, TypingStepsAndClosingAsAUserDoes) {
    bar.Open();
    EXPECT_EQ(bar.Status(), "");  // nothing typed yet
    bar.Edited("error", false, false);
    EXPECT_EQ(bar.Status(), "3 of 3");
    bar.Previous();
    EXPECT_EQ(bar.Status(), "2 of 3");
    EXPECT_LT(term_.ViewRow(), 1);  // line 80 is in the scrollback: the view went there
    bar.Next();
    bar.Next();
    EXPECT_EQ(bar.Status(), "1 of 3");
    // A bad expression is an error in the bar and loses nothing typed before.
    bar.Edited("ERROR at (", true, true);
    EXPECT_TRUE(bar.Error());
    EXPECT_EQ(bar.Status(), "Regular expression: unmatched ( or )");
    bar.Edited("ERROR at (8|12)0", true, true);
    EXPECT_FALSE(bar.Error());
    EXPECT_EQ(bar.Status(), "2 of 2");
    // Lines arriving while it is open are searched.
    Show("ERROR at 120 again\r\n");
    EXPECT_EQ(bar.Status(), "2 of 3");
    bar.Close();
    EXPECT_TRUE(term_.ViewAtBottom());
    // Opened again, the pattern is searched in what is there now.
    Show("ERROR at 80 once more\r\n");
    bar.Open();
    EXPECT_EQ(bar.Status(), "4 of 4");
}

}  // namespace
}  // namespace velmora
