// The window's keys: one table, no plain Ctrl key, F-key or Alt combination taken from
// the device, End and typed keys bringing a scrolled-back view to the bottom, and the
// README listing exactly what the table holds.
#include "frontend/Accelerators.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace velmora {
namespace {

// Both sets rely on insert reporting false for a value already present, so a duplicate is reported
// at the table entry that repeats it, with its name from the trace.
TEST(Accelerators, EveryActionHasItsOwnCtrlShiftLetter) {
    std::set<char> letters;
    std::set<TWindowAction> actions;
    for (const TAccelerator& a : Accelerators()) {
        SCOPED_TRACE(a.Name);
        EXPECT_GE(a.Letter, 'A');
        EXPECT_LE(a.Letter, 'Z');
        EXPECT_TRUE(letters.insert(a.Letter).second) << "letter used twice";
        EXPECT_TRUE(actions.insert(a.Action).second) << "action listed twice";
        // Compares addresses, not contents: the lookup has to return the table's own entry, and
        // Accelerators() the same storage on each call.
        EXPECT_EQ(&AcceleratorOf(a.Action), &a);
    }
    // Duplicates are ruled out above, so the count shows that no action is left out. This holds
    // while FlightRecording is the last enumerator and the values run from 0 without gaps.
    EXPECT_EQ(static_cast<int>(actions.size()),
              static_cast<int>(TWindowAction::FlightRecording) + 1);
    // The keys users of other terminals look for first.
    EXPECT_EQ(KeyText(TWindowAction::Find), "Ctrl+Shift+F");
    EXPECT_EQ(KeyText(TWindowAction::Copy), "Ctrl+Shift+C");
    EXPECT_EQ(KeyText(TWindowAction::Paste), "Ctrl+Shift+V");
    EXPECT_EQ(KeyText(TWindowAction::FocusSendBar), "Ctrl+Shift+L");
    EXPECT_EQ(KeyText(TWindowAction::FlightRecording), "Ctrl+Shift+R");
}

// Field order is kind, letter, Ctrl, Shift, Alt. The chords written out by hand further down rely
// on it too: {TKeyKind::End, 0, true} is Ctrl+End.
TKeyChord Letter(char letter, bool ctrl, bool shift, bool alt) {
    return TKeyChord{TKeyKind::Letter, letter, ctrl, shift, alt};
}

TEST(Accelerators, OnlyCtrlShiftLettersOfTheTableAreTaken) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        SCOPED_TRACE(std::string(1, letter));
        // Ctrl, Alt, Ctrl+Alt, Alt+Shift and Ctrl+Alt+Shift with a letter: the device's.
        for (auto [ctrl, shift, alt] : {std::tuple{true, false, false},
                                        {false, false, true},
                                        {true, false, true},
                                        {false, true, true},
                                        {true, true, true},
                                        {false, true, false}}) {
            // The view is passed as being at the bottom, so scrolling back plays no part in these
            // routes.
            const TKeyRoute route = RouteKey(Letter(letter, ctrl, shift, alt), true);
            EXPECT_FALSE(route.Action);
            EXPECT_TRUE(route.ToDevice);
        }
        const TKeyRoute both = RouteKey(Letter(letter, true, true, false), true);
        bool listed = false;
        // An entry that is not Available counts as unlisted, so its Ctrl+Shift letter must still
        // reach the device.
        for (const TAccelerator& a : Accelerators()) listed |= a.Letter == letter && a.Available;
        EXPECT_EQ(both.Action.has_value(), listed);
        EXPECT_EQ(both.ToDevice, !listed);
    }
    // The loop would also pass with every entry unavailable; this pins one key that must work.
    EXPECT_EQ(RouteKey(Letter('R', true, true, false), true).Action,
              TWindowAction::FlightRecording);
    // A window key is found in a scrolled-back view as well.
    EXPECT_EQ(RouteKey(Letter('F', true, true, false), false).Action, TWindowAction::Find);
}

TEST(Accelerators, EndAndTypedKeysReturnAScrolledBackViewToTheBottom) {
    struct Case {
        const char* what;
        TKeyChord key;
        bool atBottom;
        bool toDevice;
        bool toBottom;
    } cases[] = {
        {"End, scrolled back", {TKeyKind::End}, false, false, true},
        {"End at the bottom", {TKeyKind::End}, true, true, false},
        {"Ctrl+End, scrolled back", {TKeyKind::End, 0, true}, false, true, true},
        {"a letter, scrolled back", Letter('X', false, false, false), false, true, true},
        {"Ctrl+C, scrolled back", Letter('C', true, false, false), false, true, true},
        {"an F-key, scrolled back", {TKeyKind::Other}, false, true, true},
        {"a key at the bottom", Letter('X', false, false, false), true, true, false},
        {"Shift alone, scrolled back", {TKeyKind::Modifier, 0, false, true}, false, true, false},
        {"a window key, scrolled back", Letter('F', true, true, false), false, false, false},
    };
    // End is the one key here whose destination depends on the view: scrolled back it only moves
    // the view, at the bottom the device gets it. Shift alone must not move the view, since it is
    // pressed on the way to a window key such as Copy.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TKeyRoute route = RouteKey(c.key, c.atBottom);
        EXPECT_EQ(route.ToDevice, c.toDevice);
        EXPECT_EQ(route.ToBottom, c.toBottom);
    }
}

TEST(Accelerators, TheKeysListHoldsEveryAvailableKeyAndSaysTheRestGoToTheDevice) {
    const std::string list = KeysListText();
    for (const TAccelerator& a : Accelerators()) {
        const std::string line = KeyText(a.Action) + "\t" + a.Name + "\n";
        // Checked both ways: an unavailable key's line must be absent.
        EXPECT_EQ(list.find(line) != std::string::npos, a.Available) << a.Name;
    }
    EXPECT_NE(list.find("Ctrl+letter, F-keys and Alt combinations"), std::string::npos);
}

#ifdef VELMORA_README
TEST(Accelerators, TheReadmeListsTheTableAsItIs) {
    std::ifstream in(VELMORA_README);
    ASSERT_TRUE(in) << VELMORA_README;
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const std::string open = "<!-- keys: made from frontend/Accelerators.cpp -->\n";
    const std::string close = "<!-- /keys -->";
    const auto from = readme.find(open);
    const auto to = readme.find(close);
    // Without these stops a missing marker would go unnoticed in the arithmetic: npos plus the
    // opening marker's 51 characters wraps round to 50.
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // With the markers at 100 and 400 this takes 249 characters from 151. The match is exact, line
    // ends included.
    EXPECT_EQ(readme.substr(from + open.size(), to - from - open.size()), KeysMarkdown());
}
#endif

}  // namespace
}  // namespace velmora
