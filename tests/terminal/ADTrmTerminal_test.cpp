#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <utility>

#include "platform/Exceptions.h"
#include "terminal/TerminalControlSupport.h"

namespace velmora {
namespace {

using test::Drain;
using test::RecordingEmulator;
using test::TerminalFixture;

// ---- byte queue -------------------------------------------------------------------

TEST(ByteQueue, GrowsByDoublingInMultiplesOf64AndKeepsItsBytes) {
    TaaByteQueue q;
    EXPECT_EQ(q.Capacity(), 64u);
    EXPECT_EQ(q.ByteCount(), 0u);
    std::string all;
    // Ten parts of 30 bytes cross a limit three times: 90 bytes need 128, 150 need 256 and 270
    // need 512. A different letter in each part makes a lost or swapped block visible in the
    // comparison after the growth.
    for (int i = 0; i < 10; ++i) {
        const std::string part(30, static_cast<char>('a' + i));
        q.PutBytes(part.data(), part.size());
        all += part;
    }
    EXPECT_EQ(q.ByteCount(), 300u);
    EXPECT_EQ(q.Capacity(), 512u);  // 64, 128, 256, 512
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.PeekBytes(300)), 300), all);

    q.RemoveBytes(100);  // the rest moves to the start
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.PeekBytes(200)), 200), all.substr(100));

    std::uint8_t* room = q.ReserveBytes(400);  // 200 + 400 > 512: doubles once
    // 600 bytes do not fit in 512, so the capacity doubles. The pointer from ReserveBytes is
    // filled before CommitBytes counts the bytes as held, and index 599 is the last of them.
    EXPECT_EQ(q.Capacity(), 1024u);
    std::memset(room, 'z', 400);
    q.CommitBytes(400);
    EXPECT_EQ(q.ByteCount(), 600u);
    EXPECT_EQ(q.PeekBytes(600)[599], 'z');

    q.SetCapacity(10);  // never below what is held, always a multiple of 64
    // 600 bytes are held, and the next multiple of 64 is 640, so the request for 10 ends there.
    EXPECT_EQ(q.Capacity(), 640u);
    q.EmptyQueue();
    EXPECT_EQ(q.ByteCount(), 0u);
    EXPECT_EQ(q.Capacity(), 640u);  // it never shrinks by itself
}

TEST(ByteQueue, ReadingMoreThanHeldRaisesWithBothCounts) {
    TaaByteQueue q;
    q.PutBytes("abc", 3);
    // The unary plus turns both lambdas into plain function pointers; without it they would have
    // two different types and could not share one braced list.
    for (auto read :
         {+[](TaaByteQueue& q) { q.PeekBytes(5); }, +[](TaaByteQueue& q) { q.RemoveBytes(5); }}) {
        try {
            read(q);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(),
                      "Not enough data in queue (3 bytes) to satisfy read request (5 bytes)");
        }
    }
    // Neither failed read took anything: the three bytes are still held.
    EXPECT_EQ(q.ByteCount(), 3u);
    q.ReserveBytes(4);
    EXPECT_THROW(q.CommitBytes(q.Capacity()), Exception);  // more than the reserved room
}

// ---- properties -----------------------------------------------------------------------

TEST(TerminalProperties, ConstructorValues) {
    TAdTerminal t;
    EXPECT_TRUE(t.Active());
    EXPECT_TRUE(t.AttachPending());  // Active without a port only marks the attach
    EXPECT_EQ(t.Capture(), cmOff);
    EXPECT_EQ(t.CaptureFile(), "ZIDADADO.CAP");
    EXPECT_EQ(t.Columns(), 80);
    EXPECT_EQ(t.Rows(), 24);
    EXPECT_EQ(t.ScrollbackRows(), 200);
    EXPECT_FALSE(t.Scrollback());
    EXPECT_EQ(t.CursorType(), ctBlock);
    EXPECT_EQ(t.BlinkTime(), 500);
    EXPECT_EQ(t.LazyByteDelay(), 200);
    EXPECT_EQ(t.LazyTimeDelay(), 100);
    EXPECT_TRUE(t.MouseSelect());
    EXPECT_TRUE(t.WantAllKeys());
    EXPECT_EQ(t.Color(), clBlack);
    EXPECT_EQ(t.Font().Name, "Terminal");
    EXPECT_EQ(t.Font().Color, clSilver);
    // Emulator reports only an emulator assigned from outside, so it is null here, while
    // ActiveEmulator names the one that does the work.
    EXPECT_EQ(t.Emulator(), nullptr);
    EXPECT_EQ(t.ActiveEmulator(), t.BuiltInEmulator());
    EXPECT_TRUE(t.BuiltInEmulator()->IsBuiltIn());
    EXPECT_EQ(t.Version(), "v4.06");
}

TEST(TerminalProperties, RangesOfTheDelaysAndTheBlinkTime) {
    struct Case {
        int value;
        int byteDelay;
        int timeDelay;
        int blink;
    };
    // The columns are the value set, then the byte delay, time delay and blink time read back. The
    // delays replace a value outside their range by the default: 1001 is kept as a byte delay but
    // turns the time delay into 100, and 2000 turns the byte delay into 200. The blink time is
    // raised instead: 1 and 100 become 250, while zero and negative values become 0.
    const Case cases[] = {
        {0, 200, 100, 0},         {-5, 200, 100, 0},       {1, 1, 1, 250},
        {100, 100, 100, 250},     {250, 250, 250, 250},    {251, 251, 251, 251},
        {1000, 1000, 1000, 1000}, {1001, 1001, 100, 1001}, {1024, 1024, 100, 1024},
        {2000, 200, 100, 2000},
    };
    for (const Case& c : cases) {
        TAdTerminal t;
        t.SetLazyByteDelay(c.value);
        t.SetLazyTimeDelay(c.value);
        t.SetBlinkTime(c.value);
        EXPECT_EQ(t.LazyByteDelay(), c.byteDelay) << c.value;
        EXPECT_EQ(t.LazyTimeDelay(), c.timeDelay) << c.value;
        EXPECT_EQ(t.BlinkTime(), c.blink) << c.value;
    }
}

TEST(TerminalProperties, EmulatorAssignmentCarriesTheGeometryBothWays) {
    TAdTerminal t;
    t.SetScrollbackRows(500);
    t.SetRows(30);
    t.SetColumns(100);
    {
        // The inner scope ends the emulator's life while the control still uses it, so its
        // destructor has to detach it from the control.
        RecordingEmulator e;
        t.SetEmulator(&e);
        EXPECT_EQ(t.Emulator(), &e);
        EXPECT_EQ(e.Terminal(), &t);
        EXPECT_EQ(e.Buffer()->SVRowCount(), 500);
        EXPECT_EQ(e.Buffer()->RowCount(), 30);
        EXPECT_EQ(e.Buffer()->ColCount(), 100);
        // Set on the emulator's buffer and not through the control, so the 90 columns read at the
        // end must have been carried back from that buffer at the release; the control itself was
        // given 100.
        e.Buffer()->tbSetColCount(90);
    }
    // The assigned emulator went: the built-in one is back, with its sizes.
    EXPECT_EQ(t.Emulator(), nullptr);
    EXPECT_EQ(t.ActiveEmulator(), t.BuiltInEmulator());
    EXPECT_EQ(t.Columns(), 90);
}

// ---- intake and lazy display ------------------------------------------------------------

class TerminalIntake : public TerminalFixture {};

TEST_F(TerminalIntake, LocalWritesGoThroughTheQueueWithTheirSource) {
    std::vector<TAdCharSource> sources;
    term_.BuiltInEmulator()->OnProcessChar = [&](TAdTerminalEmulator*, std::uint8_t, std::string&,
                                                 TAdEmuCommandList&, TAdCharSource source) {
        sources.push_back(source);
    };
    term_.DisplayChar('A');
    term_.DisplayString("bc");
    EXPECT_EQ(term_.QueuedBytes(), 3u);
    EXPECT_EQ(ScreenRow(1), "");  // nothing before the GUI thread takes the message
    Drain();
    EXPECT_EQ(term_.QueuedBytes(), 0u);
    EXPECT_EQ(ScreenRow(1), "Abc");
    // Both messages' bytes were taken by the first, with its source.
    EXPECT_EQ(sources, std::vector<TAdCharSource>(3, csLocalWrite));
    // The three bytes are counted as waiting for a paint, since no tick has run yet.
    EXPECT_EQ(term_.LazyBytes(), 3);
}

TEST(TerminalWithoutWindow, TextWrittenBeforeTheWindowShowsOnceItExists) {
    TAdTerminal t;
    t.DisplayString("early");
    EXPECT_EQ(t.QueuedBytes(), 5u);
    t.SetWindowHost(std::make_unique<test::CellHost>(640, 384));
    t.RefreshTimer()->SetEnabled(false);
    Drain();
    EXPECT_EQ(t.QueuedBytes(), 0u);
    // The text is read from the buffer and not from the canvas, because with lazy display and the
    // timer stopped nothing has asked for a paint.
    const std::uint8_t* row = t.ActiveEmulator()->Buffer()->RowChars(1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(row), 5), "early");
}

TEST_F(TerminalIntake, LazyPaintAtTheNextTickAfterAQuietSpell) {
    for (int i = 0; i < 10; ++i) term_.RefreshTimerTick();  // a long pause
    Show("x");
    // The emulator already has the character, but the message alone does not paint while lazy
    // display is on.
    EXPECT_EQ(host_->HeadlessCanvas().RowText(0)[0], ' ');
    term_.RefreshTimerTick();
    EXPECT_EQ(host_->HeadlessCanvas().RowText(0)[0], 'x');
    // A paint resets both counters, so the next delay is measured from here.
    EXPECT_EQ(term_.LazyTime(), 0);
    EXPECT_EQ(term_.LazyBytes(), 0);
}

TEST_F(TerminalIntake, StreamIsPaintedAtMostOncePerTick) {
    term_.RefreshTimerTick();
    Show("start");
    term_.RefreshTimerTick();  // paints after the pause
    // A steady stream of 50 bytes between ticks: with the defaults every second
    // tick paints (more than 100 ms since the last paint).
    std::vector<bool> painted;
    // Two ticks bring 100 bytes, below the default byte delay of 200, so the time delay alone
    // decides when to paint. The records are cleared after the text arrives, which leaves just the
    // drawing of the tick itself to be seen.
    for (int tick = 0; tick < 6; ++tick) {
        for (int i = 0; i < 5; ++i) Show(std::string(10, static_cast<char>('a' + tick)));
        host_->ClearRecords();
        term_.RefreshTimerTick();
        painted.push_back(!host_->HeadlessCanvas().Calls().empty());
    }
    EXPECT_EQ(painted, (std::vector<bool>{false, true, false, true, false, true}));

    // More than LazyByteDelay bytes between two ticks paint at the first one.
    term_.SetLazyByteDelay(100);
    // The last tick of the loop painted, so the time delay would let the next one pass, as the
    // pattern above shows. The 101 bytes exceed the limit of 100 and force the paint.
    Show(std::string(101, 'q'));
    host_->ClearRecords();
    term_.RefreshTimerTick();
    EXPECT_FALSE(host_->HeadlessCanvas().Calls().empty());
}

TEST_F(TerminalIntake, PaintingAtOnceShowsEachMessageWithoutATickAndCoalescesAFlood) {
    term_.SetUseLazyDisplay(false);
    // Messages waiting for the window now, by kind; handles them all.
    auto waiting = [] {
        std::map<UINT, int> kinds;
        MSG m;
        while (PeekMessage(m)) {
            ++kinds[m.message];
            DispatchMessage(m);
        }
        return kinds;
    };

    // A single byte is painted when its message is handled, no tick needed.
    std::uint64_t paints = term_.PaintCount();
    term_.DisplayChar('x');
    waiting();
    EXPECT_EQ(term_.PaintCount(), paints + 1);
    EXPECT_EQ(host_->HeadlessCanvas().RowText(0).substr(0, 1), "x");

    // A flood arriving while the window is busy, right after that paint: one
    // WM_TERMDATA takes it all, the cursor's thousands of moves wait as one
    // WM_TERMCHANGED, and one paint at the end of the frame shows it.
    paints = term_.PaintCount();
    for (int i = 0; i < 2000; ++i) term_.DisplayString("flood ");
    const auto kinds = waiting();
    EXPECT_EQ(kinds.count(WM_TERMDATA) ? kinds.at(WM_TERMDATA) : 0, 1);
    EXPECT_LE(kinds.count(WM_TERMCHANGED) ? kinds.at(WM_TERMCHANGED) : 0, 1);
    EXPECT_LE(term_.PaintCount(), paints + 1);
    EXPECT_TRUE(PumpMessagesUntil([&] { return term_.PaintCount() == paints + 1; }, 5000));
    waiting();
    EXPECT_EQ(term_.PaintCount(), paints + 1);
    for (int row = 23; row <= 24; ++row) {
        const std::string text = ScreenRow(row);
        EXPECT_FALSE(ScreenRow(23).empty());
        EXPECT_EQ(host_->HeadlessCanvas().RowText(row - 1).substr(0, text.size()), text);
    }

    // A typed character echoed locally is painted at once too.
    term_.SetHalfDuplex(true);
    paints = term_.PaintCount();
    char key = 'k';
    term_.HostKeyPress(key);
    EXPECT_TRUE(PumpMessagesUntil([&] { return term_.PaintCount() == paints + 1; }, 5000));

    // The timer paints nothing while the display paints at once.
    term_.DisplayChar('y');
    EXPECT_TRUE(PumpMessagesUntil([&] { return term_.PaintCount() == paints + 2; }, 5000));
    host_->ClearRecords();
    paints = term_.PaintCount();
    term_.RefreshTimerTick();
    EXPECT_EQ(term_.PaintCount(), paints);
    EXPECT_TRUE(host_->HeadlessCanvas().Calls().empty());
}

TEST_F(TerminalIntake, LazilyASingleByteWaitsForTheTick) {
    term_.RefreshTimerTick();
    const std::uint64_t paints = term_.PaintCount();
    Show("x");
    EXPECT_EQ(term_.PaintCount(), paints);
    term_.RefreshTimerTick();
    EXPECT_EQ(term_.PaintCount(), paints + 1);
}

TEST_F(TerminalIntake, TheRealTimerPaintsLazily) {
    // The fixture stopped the timer, so it is started again here; the pump gives up after its time
    // limit if no paint comes.
    term_.RefreshTimer()->SetEnabled(true);
    term_.DisplayString("tick");
    EXPECT_TRUE(PumpMessagesUntil(
        [&] { return host_->HeadlessCanvas().RowText(0).substr(0, 4) == "tick"; }, 5000));
}

// ---- intake ------------------------------------------------------------------------------

// A TTY emulator that runs a hook (once) before it takes its first block, as a user's
// event handler that shows a dialog would: a message loop inside ProcessBlock.
class HookingEmulator : public TAdTTYEmulator {
  public:
    void ProcessBlock(const std::uint8_t* data, int count, TAdCharSource source) override {
        // The hook is emptied before it is called, because it may run a message loop: if that loop
        // came back into ProcessBlock, a hook still in place would run again.
        if (hook) std::exchange(hook, nullptr)();
        TAdTTYEmulator::ProcessBlock(data, count, source);
    }
    std::function<void()> hook;
};

TEST_F(TerminalFixture, AMessageLoopInsideTheEmulatorKeepsTheBytesInOrder) {
    HookingEmulator emu;
    term_.SetEmulator(&emu);
    emu.hook = [&] {
        term_.DisplayString("second");
        Drain();  // the nested loop handles the data message of "second"
    };
    // The hook runs before the emulator has shown any of this block. If the nested loop passed
    // "second" straight on, it would appear in front of "first-block "; the control has to hold it
    // back until the outer call is done.
    Show("first-block ");
    Drain();
    EXPECT_EQ(ScreenRow(1), "first-block second");
    EXPECT_EQ(term_.QueuedBytes(), 0u);
    term_.SetEmulator(nullptr);
}

// ---- capture ---------------------------------------------------------------------------------

class TerminalCapture : public test::CaptureFixture {};

TEST_F(TerminalCapture, OnCreatesTheFileEmptyAndTakesQueuedBytesRaw) {
    WriteFile("ZIDADADO.CAP", "old contents");
    term_.SetCapture(cmOn);
    EXPECT_EQ(FileText("ZIDADADO.CAP"), "");
    Show("line one\r\n\x01\x7f");
    // The file is read while capture is still on, so the bytes must have reached it by the time
    // Show returns. Control bytes are written as they came, not as the screen shows them.
    EXPECT_EQ(FileText("ZIDADADO.CAP"), "line one\r\n\x01\x7f");
    term_.SetCapture(cmOff);
    Show("after");
    EXPECT_EQ(FileText("ZIDADADO.CAP"), "line one\r\n\x01\x7f");
}

TEST_F(TerminalCapture, AppendAddsToTheFileAndReadsAsOn) {
    WriteFile("log.cap", "0123456789");
    term_.SetCaptureFile("log.cap");
    term_.SetCapture(cmAppend);
    EXPECT_EQ(term_.Capture(), cmOn);
    Show("abcde");
    EXPECT_EQ(FileText("log.cap").size(), 15u);
    // cmAppend while on changes nothing: the file is not opened again.
    std::error_code removed;
    std::filesystem::remove(dir_ / "log.cap", removed);
    if (removed) GTEST_SKIP() << "this system keeps a file open for writing from being removed";
    // The mode reads cmOn by now, so cmAppend looks like a change although it is none. With the
    // name removed, opening again would either raise or bring the file back; "f" goes to the file
    // already open, and the name stays absent.
    term_.SetCapture(cmAppend);
    Show("f");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "log.cap"));
}

TEST_F(TerminalCapture, ChangingTheFileWhileCapturingStartsANewEmptyOne) {
    term_.SetCaptureFile("first.cap");
    term_.SetCapture(cmOn);
    Show("one");
    WriteFile("second.cap", "stale");
    // The change of name closes the first file and opens the second as cmOn does, emptying it:
    // "stale" is gone and "one" is not carried over.
    term_.SetCaptureFile("second.cap");
    Show("two");
    EXPECT_EQ(FileText("first.cap"), "one");
    EXPECT_EQ(FileText("second.cap"), "two");
    EXPECT_EQ(term_.Capture(), cmOn);
}

TEST_F(TerminalCapture, FailedOpenKeepsTheModeAndCapturesNothing) {
    term_.SetCaptureFile("missing.cap");
    // Appending needs an existing file. After the failure the mode stays cmAppend, where a
    // successful open would read as cmOn.
    EXPECT_THROW(term_.SetCapture(cmAppend), EInOutError);
    EXPECT_EQ(term_.Capture(), cmAppend);
    term_.SetCapture(cmAppend);  // the same mode again: nothing
    Show("lost");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.cap"));
    // With the mode at cmAppend after a failed open, a new name opens nothing, so this impossible
    // path raises only when cmOn is set below.
    term_.SetCaptureFile("no-such-dir/x.cap");
    term_.SetCapture(cmOff);
    EXPECT_THROW(term_.SetCapture(cmOn), EInOutError);
    EXPECT_EQ(term_.Capture(), cmOn);
    // Once switched off and on again with a usable name, capture works.
    term_.SetCapture(cmOff);
    term_.SetCaptureFile("ok.cap");
    term_.SetCapture(cmOn);
    Show("kept");
    EXPECT_EQ(FileText("ok.cap"), "kept");
}

TEST_F(TerminalCapture, AnEmptyNameBecomesTheDefaultAndTheFileIsExclusive) {
    term_.SetCaptureFile("");
    term_.SetCapture(cmOn);
    EXPECT_EQ(term_.CaptureFile(), "ZIDADADO.CAP");
    Show("mine");
    // A new control starts with the default capture name, which is the file the first control
    // holds open.
    TAdTerminal other;
    EXPECT_THROW(other.SetCapture(cmOn), EInOutError);  // the same file, in use
    // The file must be claimed before it is emptied; emptying it on opening would lose "mine" even
    // though the second open fails.
    EXPECT_EQ(FileText("ZIDADADO.CAP"), "mine");        // and not emptied by the attempt
}

}  // namespace
}  // namespace velmora
