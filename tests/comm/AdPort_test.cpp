// The com port component on real pseudo-terminals: opening and closing, settings that
// reach the open device, flow-control thresholds, RS-485, refusals, tracing and
// logging, and every way an open can fail.
#include <gtest/gtest.h>

#include <stdexcept>

#include "comm/AdExcept.h"
#include "comm/AdSelCom.h"
#include "platform/Exceptions.h"
#include "platform/SerialDevice.h"
#include "platform/SystemError.h"
#include "tests/comm/ComPortFixture.h"

namespace velmora {
namespace {

using test::ComPortFixture;
using test::RecordingWindow;

// Runs the component against pseudo-terminals and compares its properties with what the
// dispatcher, the registered windows, the written files and the far end show. The fixture's port_
// starts closed on COM3 with automatic opening off, so a test decides when the device is taken.
// Settings made before SetOpen(true) are stored, while those made afterwards act on the live
// dispatcher, and several tests walk the same setter through both phases. Closes and failed opens
// end in ExpectNothingLeft, which is how leaked state would show. Dialogs and messages go to the
// headless backend, whose AnswerDialog handler plays the user.
class ComPortTest : public ComPortFixture {
  protected:
    ComPortTest() {
        port_.SetComNumber(3);
        // Reading ActiveDispatcher must never open the port behind a test's back.
        port_.SetAutoOpen(false);
    }
    test::InstrumentedComPort port_{nullptr};
};

TEST_F(ComPortTest, OpeningTwiceOpensOnceAndClosingTwiceClosesOnce) {
    RecordingWindow first, second;
    port_.RegisterUser(first.Handle());
    port_.RegisterUser(second.Handle());
    std::vector<std::string> events;
    port_.SetOnPortOpen([&](TComponent* sender) {
        EXPECT_EQ(sender, &port_);
        // Users are told before the event, the last registered first.
        EXPECT_EQ(second.messages.size(), 1u);
        events.push_back("open");
    });
    port_.SetOnPortClose([&](TComponent*) { events.push_back("close"); });

    port_.SetOpen(true);
    ASSERT_EQ(port_.State(), cpsOpen);
    TApdBaseDispatcher* dispatcher = port_.ActiveDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    EXPECT_EQ(dispatcher->DeviceName, "COM3");
    // Taken while the port is open, because the check after closing needs the handle of a window
    // the component no longer reports.
    const HWND window = port_.ComWindow();
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(LiveDispatchers(), 1u);

    port_.SetOpen(true);
    EXPECT_EQ(port_.ActiveDispatcher(), dispatcher);
    EXPECT_EQ(LiveDispatchers(), 1u);

    port_.SetOpen(false);
    ExpectNothingLeft(port_, window);
    port_.SetOpen(false);
    EXPECT_EQ(events, (std::vector<std::string>{"open", "close"}));
    // Two opens and two closes yield one set of three messages per window, so the repeated calls
    // notified nobody. WM_PORTCLOSING comes before WM_PORTCLOSE.
    const std::vector<UINT> told{WM_PORTOPEN, WM_PORTCLOSING, WM_PORTCLOSE};
    EXPECT_EQ(first.messages, told);
    EXPECT_EQ(second.messages, told);

    // Deregistering removes every record of a window.
    port_.RegisterUser(first.Handle());
    // The first window is now recorded twice, from the start of the test and from the line above;
    // one call must drop both records and leave the second window's alone.
    port_.DeregisterUser(first.Handle());
    EXPECT_EQ(port_.PortUsers(), (std::vector<HWND>{second.Handle()}));
    // The device is free again.
    SerialDevice device;
    EXPECT_TRUE(device.Open(3));
}

TEST_F(ComPortTest, FlowControlThresholds) {
    struct Row {
        std::uint16_t inSize;
        bool hardware;
        std::uint16_t full;
        std::uint16_t resume;
    };
    // Hardware flow control puts the thresholds at 90% and 10% of the input size, software flow
    // control at 75% and 25%, with fractions cut off. For 1024 bytes, 921.6 becomes 921 and 102.4
    // becomes 102; in software mode the results are exactly 768 and 256.
    const Row rows[] = {
        {1024, true, 921, 102},
        {1024, false, 768, 256},
        {4096, true, 3686, 409},
        {4096, false, 3072, 1024},
    };
    for (const Row& row : rows) {
        // A new port for each row keeps thresholds set by one row from carrying over into the
        // next.
        TApdComPort port(nullptr);
        port.SetInSize(row.inSize);
        if (row.hardware)
            port.SetHWFlowOptions({hwfUseDTR});
        else
            port.SetSWFlowOptions(swfTransmit);
        EXPECT_EQ(port.BufferFull(), row.full) << row.inSize << " hw " << row.hardware;
        EXPECT_EQ(port.BufferResume(), row.resume) << row.inSize << " hw " << row.hardware;
    }

    // Values out of range are replaced; switching flow off keeps them.
    TApdComPort port(nullptr);
    port.SetInSize(1024);
    // 5000 exceeds the 1024-byte input size, so the 90% value, 921, takes its place.
    port.SetBufferFull(5000);
    EXPECT_EQ(port.BufferFull(), 921);
    // 2000 lies above the full mark of 921. The replacement is 10% of that mark, 92.1 cut to 92,
    // and not 10% of the input size, which would be 102.
    port.SetBufferResume(2000);
    EXPECT_EQ(port.BufferResume(), 92);
    port.SetBufferResume(50);
    EXPECT_EQ(port.BufferResume(), 50);
    // Enabling hardware flow control must not recompute thresholds already set: resume stays at 50
    // instead of becoming 102 as in the first table row.
    port.SetHWFlowOptions({hwfUseRTS});
    EXPECT_EQ(port.BufferFull(), 921);
    EXPECT_EQ(port.BufferResume(), 50);
}

TEST_F(ComPortTest, ShadowAndDeviceLayerCannotBeChanged) {
    // The closed round comes first and the open round second, on the same port. In both, the
    // setters return without raising and the old value stands.
    for (bool open : {false, true}) {
        port_.SetOpen(open);
        port_.SetUseMSRShadow(false);
        EXPECT_TRUE(port_.UseMSRShadow());
        port_.SetDeviceLayer(dlWinsock);
        EXPECT_EQ(port_.DeviceLayer(), dlWin32);
    }
}

TEST_F(ComPortTest, TracingAndLoggingWhileClosedStoreOnlyOnOrOff) {
    // A tlOn row precedes the pause, dump, append and clear requests, so the tlOff they store is a
    // real change and not a leftover. The last row repeats tlOff on a port that is already off.
    const std::pair<TTraceLogState, TTraceLogState> rows[] = {
        {tlOn, tlOn},      {tlPause, tlOff}, {tlOn, tlOn},     {tlDump, tlOff}, {tlOn, tlOn},
        {tlAppend, tlOff}, {tlOn, tlOn},     {tlClear, tlOff}, {tlOff, tlOff},
    };
    for (const auto& [set, stored] : rows) {
        port_.SetTracing(set);
        port_.SetLogging(set);
        EXPECT_EQ(port_.Tracing(), stored) << int(set);
        EXPECT_EQ(port_.Logging(), stored) << int(set);
    }
    // One above the limit is cut back to the limit, here and for the log size below.
    port_.SetTraceSize(4000001);
    EXPECT_EQ(port_.TraceSize(), 4000000u);
    port_.SetLogSize(16000001);
    EXPECT_EQ(port_.LogSize(), 16000000u);
    // The dump and append requests above created no file either, since there was no open
    // dispatcher to write from.
    EXPECT_FALSE(FileThere("ZOVA.TRC"));
    EXPECT_FALSE(FileThere("ZOVA.LOG"));
}

TEST_F(ComPortTest, TracingWhileOpenFollowsItsStatesAndIsWrittenOnClose) {
    port_.SetTracing(tlOn);
    port_.SetOpen(true);
    TApdBaseDispatcher& d = *port_.ActiveDispatcher();
    EXPECT_EQ(port_.Tracing(), tlOn);
    EXPECT_TRUE(d.TraceOn());

    port_.SendString("Q");
    port_.SetTracing(tlPause);
    EXPECT_EQ(port_.Tracing(), tlPause);
    EXPECT_FALSE(d.TraceOn());
    // Resizing a paused trace ends the pause as well: the state goes from tlPause to tlOff, and
    // recording needs a new tlOn.
    port_.SetTraceSize(500);  // paused: stays off
    EXPECT_EQ(port_.Tracing(), tlOff);
    EXPECT_FALSE(d.TraceOn());

    port_.SetTracing(tlOn);
    port_.SendString("R");
    port_.SetTraceSize(600);  // running: starts again, empty
    EXPECT_EQ(port_.Tracing(), tlOn);
    EXPECT_TRUE(d.TraceOn());
    port_.SendString("S");
    port_.SetTracing(tlDump);
    EXPECT_EQ(port_.Tracing(), tlOff);
    // Of the three characters sent, S alone is left. Q was recorded before the paused resize and
    // the restart, and R was discarded when the running trace was resized. The dump also switched
    // tracing off.
    EXPECT_EQ(FileText("ZOVA.TRC"), "Transmit: \nS");

    port_.SetTracing(tlOn);
    port_.SendString("T");
    port_.SetTracing(tlClear);  // keeps recording into the emptied ring
    EXPECT_EQ(port_.Tracing(), tlOn);
    port_.SendString("UV");
    port_.SetTracing(tlPause);
    // The name is changed while the trace is paused, and the file written at closing uses the name
    // in force then. T was lost to the clear, so UV is the whole content.
    port_.SetTraceName("second.trc");
    port_.SetOpen(false);  // a paused trace is written too
    EXPECT_EQ(FileText("second.trc"), "Transmit: \nUV");
    EXPECT_EQ(port_.Tracing(), tlOff);
}

TEST_F(ComPortTest, LoggingWhileOpenFollowsItsStatesAndIsWrittenOnClose) {
    port_.SetLogging(tlOn);
    port_.SetOpen(true);
    TApdBaseDispatcher& d = *port_.ActiveDispatcher();
    EXPECT_EQ(port_.Logging(), tlOn);
    EXPECT_TRUE(d.LogOn());
    port_.SetLogging(tlPause);
    EXPECT_EQ(port_.Logging(), tlPause);
    EXPECT_FALSE(d.LogOn());
    // As with the trace, a resize turns a paused log off, so it has to be switched on again before
    // ABC can be recorded.
    port_.SetLogSize(20000);  // paused: stays off
    EXPECT_EQ(port_.Logging(), tlOff);
    port_.SetLogging(tlOn);
    EXPECT_TRUE(d.LogOn());
    port_.SendString("ABC");
    port_.SetLogging(tlPause);
    port_.SetOpen(false);
    EXPECT_EQ(port_.Logging(), tlOff);
    const std::string log = FileText("ZOVA.LOG");
    // rfind with position 0 can match at the start alone, so this checks that the log begins with
    // the heading.
    EXPECT_EQ(log.rfind("ZOVA v4.06\n", 0), 0u) << log;
    EXPECT_NE(log.find("Device: COM3\n"), std::string::npos) << log;
    EXPECT_NE(log.find("WriteCom      00000003  ABC"), std::string::npos) << log;
}

TEST_F(ComPortTest, AnUnwritableTraceDoesNotKeepThePortOpen) {
    port_.SetTracing(tlOn);
    port_.SetTraceName("no/such/folder/x.trc");
    port_.SetOpen(true);
    const HWND window = port_.ComWindow();
    port_.SendString("x");
    // SetOpen(false) may raise, yet the port is fully released when the exception arrives. A
    // caller that catches it must not treat the port as still open.
    EXPECT_THROW(port_.SetOpen(false), EInOutError);
    ExpectNothingLeft(port_, window);
}

// ---- Failed opens ---------------------------------------------------------------------

TEST_F(ComPortTest, OpenFailuresLeaveNothingBehind) {
    const std::string noPort = "The ComNumber property of the TApdComPort has not been set";

    port_.SetComNumber(7);  // nothing there
    try {
        port_.SetOpen(true);
        ADD_FAILURE();
    } catch (const EBadId& e) {
        EXPECT_EQ(e.Message(), "ie_BadId - Specified comport doesn't exist");
        EXPECT_EQ(e.ErrorCode, errBadId);
    }
    ExpectNothingLeft(port_);

    port_.SetComNumber(3);
    {
        // The inner block limits how long COM3 is held. The handler test further down opens COM3
        // again and must fail through the handler's exception, not because the device is taken.
        SerialDevice holder;
        ASSERT_TRUE(holder.Open(3));
        try {
            port_.SetOpen(true);
            ADD_FAILURE();
        } catch (const EAlreadyOpen& e) {
            EXPECT_EQ(e.Message(), "ie_Open - device already open");
        }
        ExpectNothingLeft(port_);
    }

    port_.SetComNumber(0);
    port_.SetPromptForPort(false);
    try {
        port_.SetOpen(true);
        ADD_FAILURE();
    } catch (const ENoPortSelected& e) {
        EXPECT_EQ(e.Message(), noPort);
    }
    ExpectNothingLeft(port_);
    EXPECT_TRUE(backend_->Dialogs.empty());

    // The dialog closed without OK: by Cancel (Abort) or by its window (Cancel).
    port_.SetPromptForPort(true);
    for (TModalResult answer : {mrAbort, mrCancel}) {
        // The handler leaves the form untouched and returns just the result, so the refusal
        // depends on the answer and ComNumber must still be 0 afterwards.
        backend_->AnswerDialog = [answer](ModalDialog&) { return answer; };
        try {
            port_.SetOpen(true);
            ADD_FAILURE();
        } catch (const ENoPortSelected& e) {
            EXPECT_EQ(e.Message(), noPort);
        }
        ExpectNothingLeft(port_);
        EXPECT_EQ(port_.ComNumber(), 0);
    }

    // A user's OnPortOpen that raises: the port does not stay half open.
    port_.SetComNumber(3);
    port_.SetOnPortOpen([](TComponent*) { throw std::runtime_error("refused"); });
    EXPECT_THROW(port_.SetOpen(true), std::runtime_error);
    ExpectNothingLeft(port_);
    port_.SetOnPortOpen(nullptr);

    // Telephony mode never prompts, and with no device handed over always fails.
    port_.SetComNumber(0);
    port_.SetTapiMode(tmOn);
    // The two rounds above left their dialogs on record. Clearing them makes the later check speak
    // for telephony mode alone, with the number at 0 and prompting still on, the same state that
    // brought up the dialog before.
    backend_->Dialogs.clear();
    EXPECT_THROW(port_.SetOpen(true), ENotOpenedByTapi);
    ExpectNothingLeft(port_);
    EXPECT_TRUE(backend_->Dialogs.empty());

    // Commands on a port that is not open, without AutoOpen.
    port_.SetTapiMode(tmAuto);
    try {
        port_.SendChar('x');
        ADD_FAILURE();
    } catch (const ECommNotOpen& e) {
        EXPECT_EQ(e.Message(), "ie_NOpen - device not open");
    }
    EXPECT_THROW(port_.PurgeInput(), ECommNotOpen);
}

TEST_F(ComPortTest, ThePortChosenInTheDialogIsOpened) {
    test::VirtualSerialPort& com12 = ports_.Add(12);
    port_.SetComNumber(0);
    std::vector<std::string> listed;
    backend_->AnswerDialog = [&](ModalDialog& dialog) {
        auto& form = dynamic_cast<TComSelectForm&>(dialog);
        listed = form.PortsComboBox.Items;
        // Index 1 of COM3 and COM12 selects COM12, so a component that ignored the choice and took
        // the first entry would be caught.
        form.PortsComboBox.ItemIndex = 1;
        return mrOk;
    };
    port_.SetOpen(true);
    EXPECT_EQ(listed, (std::vector<std::string>{"COM3", "COM12"}));
    EXPECT_EQ(port_.ComNumber(), 12);
    EXPECT_EQ(port_.State(), cpsOpen);
    // Reading the text at COM12's far end proves that the chosen device was opened, not merely
    // that the property changed.
    port_.SendString("z");
    EXPECT_EQ(com12.Read(1), "z");
}

TEST_F(ComPortTest, AutoOpenOpensOnFirstUse) {
    port_.SetAutoOpen(true);
    port_.SendString("a");
    EXPECT_EQ(port_.State(), cpsOpen);
    EXPECT_EQ(com3_.Read(1), "a");
}

TEST_F(ComPortTest, OpenSetWhileLoadingWaitsForLoaded) {
    port_.BeginLoading();
    port_.SetOpen(true);
    // While loading, Open() reports the requested value although State() is still closed. Code
    // that needs a usable device during loading has to look at State().
    EXPECT_TRUE(port_.Open());
    EXPECT_TRUE(port_.OpenAfterLoad());
    EXPECT_EQ(port_.State(), cpsClosed);
    port_.Loaded();
    EXPECT_EQ(port_.State(), cpsOpen);
    EXPECT_FALSE(port_.OpenAfterLoad());
    port_.SetOpen(false);

    // A failure while loading is shown, and loading goes on.
    TApdComPort missing(nullptr);
    missing.SetComNumber(8);
    missing.BeginLoading();
    missing.SetOpen(true);
    // Loaded() must not let the open error escape. It ends up as one message in the backend, and
    // Open() falls back to false.
    missing.Loaded();
    EXPECT_FALSE(missing.Open());
    ASSERT_EQ(backend_->Messages.size(), 1u);
    EXPECT_EQ(backend_->Messages[0].text, "ie_BadId - Specified comport doesn't exist");
    ExpectNothingLeft(missing);
}

TEST_F(ComPortTest, AssignCopiesSettingsAndTheOpenSourcesTriggers) {
    RecordingWindow user;
    port_.RegisterUser(user.Handle());
    port_.SetBaud(9600);
    port_.SetParity(pOdd);
    port_.SetTraceName("copy.trc");
    port_.SetUseEventWord(false);
    port_.SetCommNotificationLevel(3);
    int fired = 0;
    port_.SetOnPortOpen([&](TComponent*) { ++fired; });
    port_.SetOpen(true);
    TDataTrigger trigger;
    trigger.Handle = 0x100;
    trigger.Length = 2;
    trigger.Pattern[0] = 'o';
    trigger.Pattern[1] = 'k';
    // The trigger has to be in place before Assign, which takes over the triggers of a source that
    // is open at that moment.
    port_.ActiveDispatcher()->AddDataTrigger(trigger);

    TApdComPort copy(nullptr);
    copy.Assign(&port_);
    EXPECT_EQ(copy.ComNumber(), 3);
    EXPECT_EQ(copy.Baud(), 9600);
    EXPECT_EQ(copy.Parity(), pOdd);
    EXPECT_EQ(copy.TraceName(), "copy.trc");
    EXPECT_EQ(copy.PortUsers(), port_.PortUsers());
    EXPECT_FALSE(copy.Open());
    EXPECT_TRUE(copy.RestoreTriggers());
    // Not copied.
    EXPECT_TRUE(copy.UseEventWord());
    // The source was set to false and 3, so true and 10 are the copy's own defaults.
    EXPECT_EQ(copy.CommNotificationLevel(), 10);

    // Both ports name COM3, so the source has to let go of the device first. It also means the
    // trigger found at the end comes from what the copy kept, not from a live source.
    port_.SetOpen(false);
    copy.SetAutoOpen(false);
    copy.SetOpen(true);
    // One call came from the source's open and one from the copy's, so Assign carried the event
    // handler over too.
    EXPECT_EQ(fired, 2);
    TTriggerSnapshot snapshot;
    copy.ActiveDispatcher()->SaveTriggerLists(snapshot);
    ASSERT_TRUE(snapshot.DataTriggers.has_value());
    ASSERT_EQ(snapshot.DataTriggers->size(), 1u);
    EXPECT_EQ(snapshot.DataTriggers->front().Handle, 0x100u);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// No serial port at all: the dialog's list is empty, and OK there cannot be read.
TEST(ComPortWithoutPorts, OkOnAnEmptyListRaisesTheConversionError) {
    test::VirtualSerialPorts none;
    auto backend = std::make_shared<HeadlessApplicationBackend>();
    auto previous = Application().SetBackend(backend);
    // 99 is a marker the dialog handler must overwrite; finding 0 later shows that the dialog ran
    // and had an empty list.
    std::size_t listed = 99;
    backend->AnswerDialog = [&](ModalDialog& dialog) {
        listed = dynamic_cast<TComSelectForm&>(dialog).PortsComboBox.Items.size();
        return mrOk;
    };
    {
        // The block destroys the port while the test's own backend is still installed. The checks
        // inside are EXPECT and not ASSERT, so a failed one does not skip putting the previous
        // backend back.
        TApdComPort port(nullptr);
        port.SetAutoOpen(false);
        EXPECT_THROW(port.SetOpen(true), EConvertError);
        EXPECT_EQ(listed, 0u);
        EXPECT_EQ(port.ComNumber(), 0);
        ComPortFixture::ExpectNothingLeft(port);
    }
    Application().SetBackend(previous);
}

}  // namespace
}  // namespace velmora
