// The com port's trigger events through its hidden window, closing from inside one of
// them, changing the port number while open, and destruction while a close is pending.
// The dispatch thread reaches the hidden window with a blocking send, so every wait
// here keeps this thread's messages flowing.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "comm/AdExcept.h"
#include "platform/SerialDevice.h"
#include "tests/comm/ComPortFixture.h"

namespace velmora {
namespace {

using test::ComPortFixture;
using test::InstrumentedComPort;
using test::RecordingWindow;
using test::RunningUnderWine;

constexpr DWORD kWaitMs = 5000;

using TriggerRecord = std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>;

class ComPortEventsTest : public ComPortFixture {
  protected:
    ComPortEventsTest() {
        port_->SetComNumber(3);
        port_->SetAutoOpen(false);
        port_->SetOnTrigger([this, self = port_.get()](TComponent* cp, std::uint16_t msg,
                                                       std::uint16_t handle, std::uint16_t data) {
            EXPECT_EQ(cp, self);
            triggers_.emplace_back(msg, handle, data);
        });
    }
    bool SawTrigger(const TriggerRecord& r) const {
        return std::find(triggers_.begin(), triggers_.end(), r) != triggers_.end();
    }
    // The port's events capture a test's locals, and closing fires events: a test
    // that leaves its port open declares this after those locals, so the port goes first.
    struct ClosePortFirst {
        std::unique_ptr<InstrumentedComPort>& port;
        ~ClosePortFirst() { port.reset(); }
    };
    ClosePortFirst PortGoesFirst() { return {port_}; }

    std::vector<TriggerRecord> triggers_;
    std::unique_ptr<InstrumentedComPort> port_ = std::make_unique<InstrumentedComPort>(nullptr);
};

TEST_F(ComPortEventsTest, ArrivingDataFiresOnTriggerThenOnTriggerAvail) {
    std::uint32_t total = 0;
    port_->SetOnTriggerAvail([&](TComponent*, std::uint16_t count) {
        // OnTrigger came first, with the count as its data.
        ASSERT_FALSE(triggers_.empty());
        EXPECT_EQ(triggers_.back(), TriggerRecord(WM_TRIGGERAVAIL, count, count));
        total += count;
    });
    const auto portGoesFirst = PortGoesFirst();
    port_->SetOpen(true);
    ASSERT_TRUE(com3_.Write("hello"));
    EXPECT_TRUE(PumpMessagesUntil([&] { return total >= 5; }, kWaitMs));
    EXPECT_EQ(total, 5u);
}

TEST_F(ComPortEventsTest, AssigningATriggerEventWhileOpenStartsDelivery) {
    port_->SetOnTrigger(nullptr);
    bool seen = false;
    const auto portGoesFirst = PortGoesFirst();
    port_->SetOpen(true);
    // Assigned only now, while open: the dispatcher starts delivering at once.
    port_->SetOnTriggerAvail([&](TComponent*, std::uint16_t) { seen = true; });
    ASSERT_TRUE(com3_.Write("x"));
    EXPECT_TRUE(PumpMessagesUntil([&] { return seen; }, kWaitMs));
}

TEST_F(ComPortEventsTest, ALineStatusAfterABreakAloneReportsErrorZeroAndLineBreak) {
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine's device event wait never ends for received bytes on a pty; "
                        "the simulated line covers a break everywhere";
    std::vector<std::uint16_t> statusHandles;
    std::vector<std::pair<std::uint16_t, bool>> lineErrors;
    port_->SetOnTriggerStatus(
        [&](TComponent*, std::uint16_t handle) { statusHandles.push_back(handle); });
    port_->SetOnTriggerLineError([&](TComponent*, std::uint16_t error, bool lineBreak) {
        lineErrors.emplace_back(error, lineBreak);
    });
    const auto portGoesFirst = PortGoesFirst();
    port_->SetOpen(true);
    TStatusTrigger trigger;
    trigger.Handle = (1 << 3) | StatusKindLine;
    trigger.Kind = StatusKindLine;
    trigger.Value = leBreak;
    trigger.Armed = true;
    port_->ActiveDispatcher()->AddStatusTrigger(trigger);

    port_->Layer()->InjectBreak();
    ASSERT_TRUE(com3_.Write("b"));  // wakes the device event wait, which reports the break
    EXPECT_TRUE(PumpMessagesUntil([&] { return !lineErrors.empty(); }, kWaitMs));
    ASSERT_EQ(lineErrors.size(), 1u);
    EXPECT_EQ(lineErrors[0], std::make_pair(std::uint16_t{0}, true));
    EXPECT_EQ(statusHandles,
              (std::vector<std::uint16_t>{static_cast<std::uint16_t>(trigger.Handle)}));
    EXPECT_TRUE(SawTrigger({WM_TRIGGERSTATUS, static_cast<std::uint16_t>(trigger.Handle), 0}));
}

TEST_F(ComPortEventsTest, ClosingFromInsideATriggerEventIsFinishedLater) {
    RecordingWindow user;
    port_->RegisterUser(user.Handle());
    bool closed = false;
    port_->SetOnPortClose([&](TComponent*) { closed = true; });

    bool asked = false;
    TComPortState stateInside = cpsOpen;
    bool openInside = false;
    std::vector<UINT> toldInside;
    bool closedInside = false;
    port_->SetOnTriggerAvail([&](TComponent*, std::uint16_t) {
        if (asked) return;
        asked = true;
        port_->SetOpen(false);
        stateInside = port_->State();
        openInside = port_->Open();
        toldInside = user.messages;
        closedInside = closed;
    });
    const auto portGoesFirst = PortGoesFirst();
    port_->SetOpen(true);
    const HWND window = port_->ComWindow();
    ASSERT_TRUE(com3_.Write("x"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return asked; }, kWaitMs));

    // Users were told at once; the port stays closing until the threads end.
    EXPECT_EQ(stateInside, cpsClosing);
    EXPECT_TRUE(openInside);
    EXPECT_EQ(toldInside, (std::vector<UINT>{WM_PORTOPEN, WM_PORTCLOSING, WM_PORTCLOSE}));
    EXPECT_TRUE(closedInside);

    EXPECT_TRUE(PumpMessagesUntil([&] { return port_->State() == cpsClosed; }, kWaitMs));
    ExpectNothingLeft(*port_, window);
    EXPECT_TRUE(SawTrigger({WM_PORTCLOSING, 0, 0}));
    EXPECT_EQ(user.messages.size(), 3u);  // nothing more once the close completed

    // The port opens again.
    port_->SetOpen(true);
    EXPECT_EQ(port_->State(), cpsOpen);
    SerialDevice device;
    EXPECT_FALSE(device.Open(3));
}

TEST_F(ComPortEventsTest, DestroyingWhileACloseIsPendingLeavesNothingBehind) {
    bool asked = false;
    port_->SetOnTriggerAvail([&](TComponent*, std::uint16_t) {
        if (asked) return;
        asked = true;
        port_->SetOpen(false);
        // A purge while closing does nothing; a write says that it cannot be sent.
        port_->PurgeInput();
        EXPECT_THROW(port_->SendString("refused"), ECommNotOpen);
    });
    port_->SetOpen(true);
    port_->Layer()->HoldThreadsAtEnd();
    const HWND window = port_->ComWindow();
    ASSERT_TRUE(com3_.Write("x"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return asked; }, kWaitMs));
    // The dispatch thread is held on its way out, so the close cannot complete yet.
    for (int i = 0; i < 20; ++i) ProcessOneMessage();
    ASSERT_EQ(port_->State(), cpsClosing);
    EXPECT_TRUE(IsWindow(window));

    port_.reset();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(LiveDispatchers(), 0u);
    while (ProcessOneMessage()) {
    }
    SerialDevice device;
    EXPECT_TRUE(device.Open(3)) << "the device was left open";
    EXPECT_TRUE(com3_.ReadAvailable().empty());
}

TEST_F(ComPortEventsTest, ChangingThePortWhileOpenKeepsTriggersAndTracing) {
    test::VirtualSerialPort& com4 = ports_.Add(4);
    std::uint32_t total = 0;
    port_->SetOnTriggerAvail([&](TComponent*, std::uint16_t count) { total += count; });
    port_->SetTracing(tlOn);
    port_->SetLogging(tlOn);
    const auto portGoesFirst = PortGoesFirst();
    port_->SetOpen(true);
    port_->SetLogging(tlOff);
    TDataTrigger trigger;
    trigger.Handle = 0x200;
    trigger.Length = 1;
    trigger.Pattern[0] = '!';
    port_->ActiveDispatcher()->AddDataTrigger(trigger);
    port_->SetTriggerLength(2);
    port_->SendString("a");

    port_->SetComNumber(4);
    EXPECT_EQ(port_->State(), cpsOpen);
    TApdBaseDispatcher* second = port_->ActiveDispatcher();
    EXPECT_EQ(second->DeviceName, "COM4");
    EXPECT_EQ(LiveDispatchers(), 1u);
    EXPECT_EQ(port_->Tracing(), tlOn);
    EXPECT_TRUE(second->TraceOn());
    EXPECT_EQ(port_->Logging(), tlOff);
    EXPECT_FALSE(second->LogOn());
    TTriggerSnapshot snapshot;
    second->SaveTriggerLists(snapshot);
    EXPECT_EQ(snapshot.AvailThreshold, 2u);
    ASSERT_TRUE(snapshot.DataTriggers.has_value());
    ASSERT_EQ(snapshot.DataTriggers->size(), 1u);
    EXPECT_EQ(snapshot.DataTriggers->front().Handle, 0x200u);
    // The first port's trace was written when it closed, and the port is free.
    EXPECT_EQ(FileText("ZOVA.TRC"), "Transmit: \na");
    SerialDevice device;
    EXPECT_TRUE(device.Open(3));

    ASSERT_TRUE(com4.Write("hello"));
    EXPECT_TRUE(PumpMessagesUntil([&] { return total >= 5; }, kWaitMs));
    port_->SendString("z");
    EXPECT_EQ(com4.Read(1), "z");
}

TEST_F(ComPortEventsTest, ChangingThePortFromInsideATriggerEventEndsClosed) {
    ports_.Add(5);
    bool asked = false;
    port_->SetOnTriggerAvail([&](TComponent*, std::uint16_t) {
        if (asked) return;
        asked = true;
        port_->SetComNumber(5);
    });
    const auto portGoesFirst = PortGoesFirst();
    port_->SetOpen(true);
    ASSERT_TRUE(com3_.Write("x"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return asked; }, kWaitMs));
    EXPECT_TRUE(PumpMessagesUntil([&] { return port_->State() == cpsClosed; }, kWaitMs));
    EXPECT_EQ(port_->ComNumber(), 5);
    ExpectNothingLeft(*port_);
}

TEST_F(ComPortEventsTest, AFailureInsideATriggerEventIsShownNotPassedOn) {
    bool raised = false;
    port_->SetOnTriggerAvail([&](TComponent*, std::uint16_t) {
        if (raised) return;
        raised = true;
        throw EBadArgument::CreateWithCode(errBadArgument);
    });
    const auto portGoesFirst = PortGoesFirst();
    port_->SetOpen(true);
    ASSERT_TRUE(com3_.Write("x"));
    EXPECT_TRUE(PumpMessagesUntil([&] { return !backend_->Messages.empty(); }, kWaitMs));
    ASSERT_EQ(backend_->Messages.size(), 1u);
    EXPECT_TRUE(raised);
    // The port carries on.
    EXPECT_EQ(port_->State(), cpsOpen);
    port_->SendString("ok");
    EXPECT_EQ(com3_.Read(2), "ok");
}

}  // namespace
}  // namespace velmora
