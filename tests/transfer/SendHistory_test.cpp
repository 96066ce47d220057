// The send bar's history: folding repeats, the limit, the Up/Down walk that keeps
// the line being typed, and keeping it per port across runs in the settings store.
#include <gtest/gtest.h>

#include "support/VirtualSerialPort.h"
#include "transfer/SendHistory.h"

namespace velmora {
namespace {

TEST(SendHistory, FoldsRepeatsAndKeepsTheNewestHundred) {
    TSendHistory h;
    h.Add("a");
    h.Add("b");
    h.Add("a");
    h.Add("");
    h.Add("two\nlines");
    EXPECT_EQ(h.Entries(), (std::vector<std::string>{"b", "a"}));
    for (int i = 0; i < 150; ++i) h.Add("line " + std::to_string(i));
    ASSERT_EQ(h.Entries().size(), TSendHistory::kMaxEntries);
    EXPECT_EQ(h.Entries().front(), "line 50");
    EXPECT_EQ(h.Entries().back(), "line 149");
}

TEST(SendHistory, WalksBackAndForthAndReturnsTheTypedLine) {
    TSendHistory h;
    h.Add("first");
    h.Add("second");
    EXPECT_EQ(h.Older("half typed"), "second");
    EXPECT_EQ(h.Older("ignored"), "first");
    EXPECT_EQ(h.Older("ignored"), std::nullopt);  // the oldest stays shown
    EXPECT_EQ(h.Newer(), "second");
    EXPECT_EQ(h.Newer(), "half typed");
    EXPECT_EQ(h.Newer(), std::nullopt);
    h.Add("third");  // sending starts the walk again from the end
    EXPECT_EQ(h.Older(""), "third");
}

TEST(SendHistory, IsKeptPerPortAcrossRuns) {
    test::VirtualSerialPorts ports;  // a private settings store
    TSendHistory com3;
    com3.Add("AT");
    com3.Add("say \"hi\"\\r");
    com3.Save(3);
    TSendHistory com4;
    com4.Add("reset");
    com4.Save(4);

    TSendHistory again;
    again.Load(3);
    EXPECT_EQ(again.Entries(), (std::vector<std::string>{"AT", "say \"hi\"\\r"}));
    again.Load(4);
    EXPECT_EQ(again.Entries(), (std::vector<std::string>{"reset"}));
    again.Load(5);
    EXPECT_TRUE(again.Entries().empty());
}

}  // namespace
}  // namespace velmora
