// Notifications: the shared read among handlers, data triggers (also across reads),
// status and timer triggers, window handlers, and the pattern matcher itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/AwWin32.h"
#include "support/VirtualSerialPort.h"
#include "tests/comm/DispatcherProbe.h"

namespace velmora::test {
namespace {

// Checks how arriving bytes, line status and elapsed time turn into notifications. Except in the
// matcher test, the dispatcher runs its real threads: the test writes from the far end of a
// pseudo-terminal, the dispatch thread calls the RecordingHandlers, and the test waits for their
// notes before comparing them. Open registers the main handler and starts the port; each test sets
// up Take, After and any second handler before that, because the dispatch thread uses them without
// a lock. TearDown ends the threads before any handler is destroyed.
constexpr std::uint32_t kOptions = poDtrOn | poRtsOn;

// The pattern must fit the trigger's fixed array. It is stored as given, so a pattern that ignores
// case has to be in upper case already, as received bytes are folded to upper case before they are
// compared.
TDataTrigger Pattern(std::uint32_t handle, const std::string& bytes, bool ignoreCase = false) {
    TDataTrigger t;
    t.Handle = handle;
    t.Length = static_cast<std::uint32_t>(bytes.size());
    t.IgnoreCase = ignoreCase ? -1 : 0;
    std::memcpy(t.Pattern.data(), bytes.data(), bytes.size());
    return t;
}

// Which input bytes (1-based) complete a match.
std::vector<int> MatchesOf(TDataTrigger t, const std::string& input) {
    std::vector<int> at;
    for (std::size_t i = 0; i < input.size(); ++i)
        if (MatchDataTrigger(t, static_cast<std::uint8_t>(input[i]))) at.push_back(int(i) + 1);
    return at;
}

// In "aaa" the first two bytes match at 2, and byte 2 also opens the candidate that byte 3
// completes. In "abababab" the match at 4 drops the candidate begun at byte 3, so there is none at
// 6 and the next comes at 8.
TEST(DataTriggerMatch, FollowsEveryCandidateAlignment) {
    struct Case {
        std::string pattern;
        bool ignoreCase;
        std::string input;
        std::vector<int> matches;
    } cases[] = {
        {"OK", false, "xxOK", {4}},
        {"aa", false, "aaa", {2, 3}},  // a match's last byte begins the next
        {"OK", true, "ok", {2}},       // received bytes upper-cased
        {"OK", false, "ok", {}},
        {"abab", false, "abababab", {4, 8}},    // a match clears the candidates under way
        {"aab", false, "aaab", {4}},            // a failed candidate restarts inside itself
        {"\xC9T\xC9", true, "\xE9t\xE9", {3}},  // Windows-1252 letters fold too
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.matches, MatchesOf(Pattern(1, c.pattern, c.ignoreCase), c.input))
            << c.pattern << " in " << c.input;
}

class DispatcherTriggers : public testing::Test {
  protected:
    void Open(std::uint32_t threshold = 1) {
        com_ = &ports_.Add(14);
        // Registered before the port starts, so no early notification can be missed.
        d_.AddMethodHandler(handler_.Event());
        ASSERT_EQ(0, d_.StartPort(com_->Name(), 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
        d_.SetAvailThreshold(threshold);
    }
    // Members are destroyed in reverse order, the handlers before the dispatcher, so no thread may
    // still be calling them by then.
    void TearDown() override { StopAndWait(d_); }

    VirtualSerialPorts ports_;
    VirtualSerialPort* com_ = nullptr;
    ProbeDispatcher d_;
    RecordingHandler handler_{d_};
    RecordingHandler other_{d_};  // outlives the port, as every registered handler must
};

TEST_F(DispatcherTriggers, TwoHandlersShareOneAnnouncement) {
    RecordingHandler& other = other_;
    handler_.Take = [](UINT msg, WPARAM) { return msg == WM_TRIGGERAVAIL ? 3u : 0u; };
    d_.AddMethodHandler(other.Event());
    // A threshold of five holds the announcement back until all five bytes are in, so both
    // handlers see the same count.
    Open(5);
    ASSERT_TRUE(com_->Write("abcde"));
    ASSERT_TRUE(other.WaitData(5));
    ASSERT_TRUE(handler_.WaitData(3));
    // The bytes leave the buffer only when the whole notification round is over, so the count
    // below has to wait for that.
    ASSERT_TRUE(WaitFor([&] { return !d_.InDispatch; }));
    EXPECT_EQ("abc", handler_.Data());  // both read from the same first byte
    EXPECT_EQ("abcde", other.Data());
    EXPECT_EQ(5u, handler_.Notes().front().WParam);
    EXPECT_EQ(0u, d_.InputCount());  // the buffer gave up the most either took
}

TEST_F(DispatcherTriggers, BytesLeftUnreadAreAnnouncedAgainWithTheNextArrival) {
    handler_.Take = [](UINT msg, WPARAM n) {
        return msg == WM_TRIGGERAVAIL && n == 5 ? 3u : static_cast<std::uint32_t>(n);
    };
    Open(1);
    ASSERT_TRUE(com_->Write("abcde"));
    ASSERT_TRUE(handler_.WaitNotes(1));
    EXPECT_EQ(2u, d_.InputCount());
    ASSERT_TRUE(com_->Write("f"));
    ASSERT_TRUE(handler_.WaitNotes(2));
    const auto notes = handler_.Notes();
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ(5u, notes[0].WParam);
    // Two bytes left over plus the new one. Exactly two notes also means that the leftovers caused
    // no announcement by themselves.
    EXPECT_EQ(3u, notes[1].WParam);
    EXPECT_EQ("abcdef", handler_.Data());
}

TEST_F(DispatcherTriggers, DataTriggerFiresAfterTheBytesBeforeItAreAnnounced) {
    Open(1);
    d_.AddDataTrigger(Pattern(0x21, "OK"));
    ASSERT_TRUE(com_->Write("xxOK"));
    ASSERT_TRUE(handler_.WaitNotes(2));
    const auto notes = handler_.Notes();
    EXPECT_EQ(WM_TRIGGERAVAIL, notes[0].Msg);
    // Four bytes arrived, but only the two ahead of the match are announced first.
    EXPECT_EQ(2u, notes[0].WParam);
    EXPECT_EQ(WM_TRIGGERDATA, notes[1].Msg);
    EXPECT_EQ(0x21u, notes[1].WParam);
    EXPECT_EQ(2u, LoWord(static_cast<std::uintptr_t>(notes[1].LParam)));
}

TEST_F(DispatcherTriggers, DataTriggerMatchesAcrossReads) {
    Open(1);
    d_.AddDataTrigger(Pattern(0x29, "OK"));
    ASSERT_TRUE(com_->Write("xxO"));
    // Waiting here makes sure that the K comes in a read of its own.
    ASSERT_TRUE(handler_.WaitNotes(1));
    EXPECT_EQ(3u, handler_.Notes()[0].WParam);  // all taken, including the O
    ASSERT_TRUE(com_->Write("K"));
    ASSERT_TRUE(handler_.WaitNotes(2));
    const auto notes = handler_.Notes();
    // No announcement of "the bytes before the pattern": they were taken already.
    EXPECT_EQ(WM_TRIGGERDATA, notes[1].Msg);
    EXPECT_EQ(0x29u, notes[1].WParam);
    ASSERT_TRUE(handler_.WaitNotes(3));
    EXPECT_EQ(WM_TRIGGERAVAIL, handler_.Notes()[2].Msg);  // then the K itself
    EXPECT_EQ(1u, handler_.Notes()[2].WParam);
}

TEST_F(DispatcherTriggers, NoThresholdMeansNoAnnouncement) {
    Open(0);
    d_.AddDataTrigger(Pattern(0x31, "!"));
    ASSERT_TRUE(com_->Write("ab!"));
    ASSERT_TRUE(handler_.WaitNotes(1));
    EXPECT_EQ(WM_TRIGGERDATA, handler_.Notes()[0].Msg);
    // The handler takes bytes only on WM_TRIGGERAVAIL, so the data trigger leaves all three in the
    // ring.
    EXPECT_EQ(3u, d_.InputCount());
}

TEST_F(DispatcherTriggers, StatusTriggersFireOnceThenStayDisarmed) {
    Open(1);
    // The empty output ring already has more than 100 bytes free, so this fires without anything
    // being sent.
    d_.AddStatusTrigger({0x0B, StatusKindOutputFree, 100, true, false});  // 0x0B & 7 = 3
    ASSERT_TRUE(handler_.WaitNotes(1));
    auto notes = handler_.Notes();
    EXPECT_EQ(WM_TRIGGERSTATUS, notes[0].Msg);
    EXPECT_EQ(0x0Bu, notes[0].WParam);
    // The low word carries the free room, here the whole 1024-byte queue.
    EXPECT_EQ(1024u, LoWord(static_cast<std::uintptr_t>(notes[0].LParam)));

    d_.AddStatusTrigger({0x0D, StatusKindOutputSent, 0, true, false});
    // The output-free condition still holds during and after this send, but its trigger is
    // disarmed, so only the output-sent one reports.
    ASSERT_EQ(0, d_.SendBytes("s", 1));
    ASSERT_TRUE(handler_.WaitNotes(2));
    EXPECT_EQ(0x0Du, handler_.Notes()[1].WParam);

    // Re-armed, the output-free trigger fires again; nothing else did meanwhile.
    EXPECT_EQ(2u, handler_.Notes().size());
    d_.ArmStatusTrigger(0x0B);
    ASSERT_TRUE(handler_.WaitNotes(3));
    EXPECT_EQ(0x0Bu, handler_.Notes()[2].WParam);
}

TEST_F(DispatcherTriggers, TimerTriggerFiresWhenItsTicksHavePassed) {
    Open(1);
    TTimerTrigger timer;
    timer.Handle = 0x44;
    SetTickTimer(timer.Timer, 1);
    timer.Active = -1;
    d_.AddTimerTrigger(timer);
    // No byte is ever sent in this test, so passing time alone must bring the notification.
    ASSERT_TRUE(handler_.WaitNotes(1));
    EXPECT_EQ(WM_TRIGGERTIMER, handler_.Notes()[0].Msg);
    EXPECT_EQ(0x44u, handler_.Notes()[0].WParam);
}

TEST_F(DispatcherTriggers, TriggerListsSurviveASnapshot) {
    // Two bytes stay below the threshold of seven, so the first note can only come from the
    // restored data trigger.
    Open(7);
    d_.AddDataTrigger(Pattern(0x51, "AB"));
    TTriggerSnapshot saved;
    d_.SaveTriggerLists(saved);
    d_.ClearTriggers();
    // The threshold is cleared along with the triggers, and the snapshot brings back both.
    EXPECT_EQ(0u, d_.AvailThreshold.load());
    d_.LoadTriggerLists(saved);
    EXPECT_EQ(7u, d_.AvailThreshold.load());
    ASSERT_TRUE(com_->Write("AB"));
    ASSERT_TRUE(handler_.WaitNotes(1));
    EXPECT_EQ(WM_TRIGGERDATA, handler_.Notes()[0].Msg);
    // Loading does not use up the snapshot; it keeps its copies until they are freed here.
    TApdBaseDispatcher::FreeTriggerSnapshot(saved);
    EXPECT_FALSE(saved.DataTriggers.has_value());
}

TEST_F(DispatcherTriggers, AHandlerRemovedDuringItsNotificationIsNotCalledAgain) {
    // Event() builds a new value on each call; removal works because events for the same object
    // and method count as equal.
    handler_.After = [&](UINT, WPARAM) { d_.RemoveMethodHandler(handler_.Event()); };
    RecordingHandler& other = other_;
    d_.AddMethodHandler(other.Event());
    Open(1);
    ASSERT_TRUE(com_->Write("1"));
    ASSERT_TRUE(other.WaitNotes(1));
    ASSERT_TRUE(com_->Write("2"));
    // The second note here shows that delivery to the others goes on after the removal.
    ASSERT_TRUE(other.WaitNotes(2));
    EXPECT_EQ(1u, handler_.Notes().size());
}

TEST_F(DispatcherTriggers, WindowHandlersAreSentTheNotification) {
    // The class stays registered for the whole process, so a failed registration is fine if it
    // already exists.
    ASSERT_TRUE(RegisterWindowClass("DispatcherTestWindow") ||
                IsWindowClassRegistered("DispatcherTestWindow"));
    std::vector<std::pair<UINT, WPARAM>> seen;
    const HWND window =
        CreateWindow("DispatcherTestWindow", [&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
            // Runs on the test's own thread while WaitFor handles messages, so seen needs no lock.
            // The range leaves out messages such as those from creating the window.
            if (msg >= WM_TRIGGERAVAIL && msg <= WM_TRIGGERSTATUS) seen.emplace_back(msg, w);
            return 0;
        });
    ASSERT_NE(0u, window);
    d_.AddWindowHandler(window);
    d_.UpdateHandlerFlags(1);  // the owner's window wants notifications
    handler_.Take = [](UINT, WPARAM) { return 0u; };
    Open(1);
    ASSERT_TRUE(com_->Write("wxyz"));
    // Waiting on handler_ instead would block this thread without handling messages, and the
    // notification sent to the window could not get through.
    ASSERT_TRUE(WaitFor([&] { return !seen.empty(); }));
    EXPECT_EQ(WM_TRIGGERAVAIL, seen[0].first);
    EXPECT_EQ(4u, seen[0].second);
    // The port stops before the window goes away, so no notification is sent to a destroyed
    // window.
    ASSERT_TRUE(StopAndWait(d_));
    DestroyWindow(window);
}

}  // namespace
}  // namespace velmora::test
