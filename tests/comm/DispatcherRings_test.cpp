// The rings and line operations, driven step by step: the dispatcher runs on a real
// pseudo-terminal but without its threads, so each fill and drain is the test's own.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "comm/AwWin32.h"
#include "support/VirtualSerialPort.h"
#include "tests/comm/DispatcherProbe.h"

namespace velmora::test {
namespace {

// Drives the dispatcher's rings and line settings one call at a time. Input goes from the far end
// of a pseudo-terminal through FillDispatchBuffer into the ring and out by ReceiveBytes; output
// goes from SendBytes into its ring and out by DrainOutputRing. With no thread running, indexes,
// flags and totals stand still between calls, so tests can compare exact values. The fixture opens
// the port with a 4096-byte input and a 1024-byte output queue, and the capacity tests count on
// these sizes. The baud and settle-time tests at the end need no port.
constexpr std::uint32_t kOptions = poDtrOn | poRtsOn;

class QuietDispatcher : public testing::Test {
  protected:
    void SetUp() override {
        com_ = &ports_.Add(15);
        ASSERT_EQ(0, d_.StartPort(com_->Name(), 9600, NOPARITY, 8, 1, 4096, 1024, kOptions));
    }
    void TearDown() override { d_.StopPort(); }

    // Sends bytes from the far end and fills the ring until it holds count unread bytes.
    void Arrive(const std::string& bytes, std::uint32_t count) {
        // The count is the ring's whole unread content, not the length of bytes, and the driver
        // may hand the bytes over in pieces, hence the repeated fill. A failed ASSERT leaves only
        // this helper, not the test that called it.
        ASSERT_TRUE(com_->Write(bytes));
        ASSERT_TRUE(WaitFor([&] {
            d_.FillDispatchBuffer();
            return d_.InputCount() >= count;
        }));
        ASSERT_EQ(count, d_.InputCount());
    }
    std::string Take(std::uint32_t n) {
        std::string out(n, '\0');
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(static_cast<int>(n), d_.ReceiveBytes(out.data(), n));
        return out;
    }

    // Declared before d_, so destroyed after it: the far end outlives the dispatcher that opened
    // it.
    VirtualSerialPorts ports_;
    VirtualSerialPort* com_ = nullptr;
    ProbeDispatcher d_{false};
};

TEST_F(QuietDispatcher, ReceiveIsAllOrNothing) {
    Arrive("123456789", 9);
    char buf[10];
    // One byte more than the ring holds: the call is refused as a whole and the nine bytes stay
    // unread.
    EXPECT_EQ(errBufferIsEmpty, d_.ReceiveBytes(buf, 10));
    EXPECT_EQ(9u, d_.InputCount());
    EXPECT_EQ("123456789", Take(9));
}

TEST_F(QuietDispatcher, ReceiveWrapsAtTheRingsEnd) {
    Arrive(std::string(8190, '.'), 8190);
    Take(8190);
    EXPECT_EQ(8190u, d_.DispatchTail);
    Arrive("0123456789", 10);
    // The ring has 8192 places: two bytes go to 8190 and 8191, the other eight to 0 through 7,
    // which leaves the head at 8.
    EXPECT_EQ(8u, d_.DispatchHead);
    EXPECT_EQ("0123456789", Take(10));
    EXPECT_EQ(8u, d_.DispatchTail);

    Arrive(std::string(8184, ','), 8184);  // ends exactly at the ring's end
    Take(8184);
    // 8 + 8184 = 8192, which must come back as 0, never as an index one past the end.
    EXPECT_EQ(0u, d_.DispatchTail);
}

TEST_F(QuietDispatcher, TheTotalsCountEveryByteReadAndQueuedAcrossTheRingsEnd) {
    EXPECT_EQ(0u, d_.BytesReceived());
    EXPECT_EQ(0u, d_.BytesSent());
    Arrive(std::string(8190, '.'), 8190);
    Take(8190);
    Arrive("0123456789", 10);  // two reads: up to the ring's end, then from its start
    EXPECT_EQ(8200u, d_.BytesReceived());
    ASSERT_EQ(0, d_.SendBytes("hello", 5));
    // All or nothing: a block that does not fit counts nothing.
    const std::string big(2000, 'x');
    EXPECT_LT(d_.SendBytes(big.data(), 2000), 0);
    // Nothing has been drained yet, so bytes are counted when they are queued, not when they reach
    // the device.
    EXPECT_EQ(5u, d_.BytesSent());
    const auto errors = d_.LineErrorCounts();
    EXPECT_EQ(0u, errors.Framing + errors.Parity + errors.Overrun + errors.Break);
    // A pseudo-terminal has no modem lines.
    EXPECT_EQ(0, d_.ModemLinesNow());
}

TEST_F(QuietDispatcher, AFullRingReadsNothingMoreUntilAReaderTakesBytes) {
    std::string sent(10000, '\0');
    // 8192 is no multiple of 26, so a block repeated or skipped at the ring's end would shift the
    // letters and show in the comparison.
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(com_->Write(sent));
    ASSERT_TRUE(WaitFor([&] {
        d_.FillDispatchBuffer();
        return d_.DispatchFullNow();
    }));
    EXPECT_EQ(DispatchBufferSize, d_.InputCount());
    EXPECT_TRUE(d_.FillDispatchBuffer());  // full: true, nothing read
    // Equal indexes also mean an empty ring; only the DispatchFull flag tells the two apart.
    EXPECT_EQ(d_.DispatchHead, d_.DispatchTail);

    std::string got = Take(100);
    // The 100 places just freed are filled from the bytes still waiting in the driver, so the ring
    // is full again.
    ASSERT_TRUE(WaitFor([&] {
        d_.FillDispatchBuffer();
        return d_.DispatchFullNow();
    }));
    got += Take(DispatchBufferSize);
    // Writes nothing new: it only fetches the last 1708 bytes, 10000 - 100 - 8192.
    Arrive("", 10000 - 100 - DispatchBufferSize);
    got += Take(10000 - 100 - DispatchBufferSize);
    EXPECT_EQ(sent, got);
}

TEST_F(QuietDispatcher, DiscardInputEmptiesTheRing) {
    Arrive("abc", 3);
    EXPECT_EQ(0, d_.DiscardInput());
    EXPECT_EQ(0u, d_.InputCount());
}

TEST_F(QuietDispatcher, SendIsAllOrNothingAndFillsTheRingExactly) {
    const std::string block(1000, 'q');
    ASSERT_EQ(0, d_.SendBytes(block.data(), 1000));
    // 1000 + 25 is one byte over the 1024 places, while the 24 sent below fit exactly.
    EXPECT_EQ(errOutputBufferTooSmall, d_.SendBytes(block.data(), 25));
    EXPECT_EQ(1000u, d_.OutputCount());
    ASSERT_EQ(0, d_.SendBytes(block.data(), 24));
    EXPECT_TRUE(d_.OutputFullNow());
    EXPECT_EQ(1024u, d_.OutputCount());
    EXPECT_EQ(0u, d_.OutputRoom());
    EXPECT_EQ(errOutputBufferTooSmall, d_.SendByte('x'));
    // An empty block needs no room and no pointer, so it succeeds even on a full ring.
    EXPECT_EQ(0, d_.SendBytes(nullptr, 0));
}

TEST_F(QuietDispatcher, AWrappedFullRingIsWrittenInOneRunFromIndexZero) {
    // 1000 queued, 500 of them written, then 524 more: full, head and tail at 500.
    std::string first(1000, '\0');
    // Byte values rise by one and wrap after 256, so bytes sent out of order would not compare
    // equal.
    std::iota(first.begin(), first.end(), 0);
    ASSERT_EQ(0, d_.SendBytes(first.data(), 1000));
    {
        CriticalSectionGuard g(d_.OutputLock);
        // Stands in for a drain that had written the first 500 bytes.
        d_.OutputTail = 500;
    }
    std::string second(524, '\0');
    std::iota(second.begin(), second.end(), 100);
    ASSERT_EQ(0, d_.SendBytes(second.data(), 524));
    ASSERT_TRUE(d_.OutputFullNow());
    // 1000 + 524 - 1024 = 500: the head has wrapped and caught up with the tail, so the drain must
    // start at 500 and carry on at 0.
    ASSERT_EQ(500u, d_.OutputHead);

    d_.DrainOutputRing();
    EXPECT_EQ(first.substr(500) + second, com_->Read(1024));
    EXPECT_EQ(0u, d_.OutputHead);
    EXPECT_EQ(0u, d_.OutputTail);
    EXPECT_EQ(0u, d_.OutputCount());
    EXPECT_EQ("", com_->ReadAvailable());  // nothing sent twice
}

TEST_F(QuietDispatcher, ConfigureLineWritesOnlyWhatChanges) {
    // Opening the port writes settings too, so the test compares with the count from here on.
    const int writes = d_.StateWrites;
    EXPECT_EQ(0, d_.ConfigureLine(9600, NOPARITY, 8, 1));  // the present values
    EXPECT_EQ(0, d_.ConfigureLine(0, 5, 9, 3));            // keep everything
    EXPECT_EQ(writes, d_.StateWrites.load());

    struct Case {
        std::uint32_t dataBits, stopBits;
        std::uint8_t code;
    } cases[] = {
        {8, 0, ONESTOPBIT}, {8, 2, TWOSTOPBITS},  {8, 4, TWOSTOPBITS},
        {7, 1, ONESTOPBIT}, {5, 1, ONE5STOPBITS}, {5, 2, ONE5STOPBITS},
    };
    // The rows share one port and build on each other: with 0 or 4 stop bits, the code expected is
    // the one already in force. With 5 data bits, both 1 and 2 stop bits give one and a half.
    for (const auto& c : cases) {
        EXPECT_EQ(0, d_.ConfigureLine(19200, NOPARITY, c.dataBits, c.stopBits));
        EXPECT_EQ(c.code, d_.LastWritten.StopBits) << c.dataBits << " " << c.stopBits;
    }
}

TEST_F(QuietDispatcher, ARateOfZeroNeverDividesByZero) {
    d_.SetLastBaud(0);  // what a device reporting 0 leaves behind
    // 19200 differs from the port's 9600, so this is a real change, made while the rate on record
    // is 0.
    EXPECT_EQ(0, d_.ConfigureLine(19200, NOPARITY, 8, 1));
}

TEST_F(QuietDispatcher, FlowControlSettingsReadBack) {
    // The first number is the fill level that stops the sender, the second the level that lets it
    // go on; a stop level below the resume level is refused.
    EXPECT_EQ(errBadArgument, d_.SetHardwareFlow(1000, 3000, hfUseRTS));
    // 5000 is more than the 4096-byte input queue could ever hold.
    EXPECT_EQ(errBadArgument, d_.SetHardwareFlow(5000, 1000, hfUseRTS));
    EXPECT_EQ(0, d_.SetHardwareFlow(3000, 1000, hfUseDTR | hfUseRTS | hfRequireCTS));
    EXPECT_EQ(1, d_.SetDtrState(false));  // under flow control: nothing done
    EXPECT_EQ(1, d_.SetRtsState(false));
    EXPECT_EQ(0, d_.SetSoftwareFlow(3000, 1000, sfReceiveFlow | sfTransmitFlow));
    std::uint32_t hw, sw;
    char xoff, xon;
    EXPECT_EQ(0, d_.QueryFlow(hw, sw, xoff, xon));
    if (RunningUnderWine()) {
        // Wine's driver reads DTR and RTS handshaking back as off: only CTS is kept.
        EXPECT_EQ(hfRequireCTS, hw & hfRequireCTS);
    } else {
        EXPECT_EQ(hfUseDTR | hfUseRTS | hfRequireCTS, hw);
    }
    EXPECT_EQ(sfReceiveFlow | sfTransmitFlow, sw);
    // 19 and 17 are the ASCII control codes DC3 and DC1, the usual XOFF and XON.
    EXPECT_EQ(19, xoff);
    EXPECT_EQ(17, xon);
    EXPECT_EQ(0, d_.StopSoftwareFlow());
    // Takes XON first, whereas QueryFlow gives XOFF first.
    EXPECT_EQ(0, d_.SetFlowChars('a', 'b'));
    EXPECT_EQ(0, d_.QueryFlow(hw, sw, xoff, xon));
    EXPECT_EQ(0u, sw);
    EXPECT_EQ('b', xoff);
    EXPECT_EQ('a', xon);
}

TEST_F(QuietDispatcher, LineErrorsAreTakenInOrderAndBreakStaysUntilAsked) {
    d_.LineErrors = leRxOverrun | leBreak;
    EXPECT_EQ(1u, d_.TakeLineError());
    // Reports the break but leaves its bit set; TakeLineBreak is what clears it, after which no
    // error is left.
    EXPECT_EQ(9u, d_.TakeLineError());
    EXPECT_TRUE(d_.TakeLineBreak());
    EXPECT_FALSE(d_.TakeLineBreak());
    EXPECT_EQ(0u, d_.TakeLineError());
}

TEST(DispatcherLine, BaudTranslation) {
    EXPECT_EQ(9600u, TranslateBaud(0xFF16));
    EXPECT_EQ(115200u, TranslateBaud(0xFEFF));
    EXPECT_EQ(256000u, TranslateBaud(0xFF27));
    // A value that looks like a code but has no rate comes back unchanged, just as a plain rate
    // does.
    EXPECT_EQ(0xFF19u, TranslateBaud(0xFF19));
    EXPECT_EQ(57600u, TranslateBaud(57600));
}

TEST(DispatcherLine, SettleTimeIsEighteenCharacterTimes) {
    DeviceControlBlock b;  // 8 data bits, no parity, one stop bit: 10 bits a character
    // In units of 100 ns a bit lasts 10000000 / 9600 = 1041, so 18 characters of 10 bits take
    // 187380 units, or 18.7 ms, given as 19.
    EXPECT_EQ(19u, TransmitSettleMs(9600, b));
    // 86 * 10 * 18 = 15480 units, 1.5 ms, given as 2.
    EXPECT_EQ(2u, TransmitSettleMs(115200, b));
    EXPECT_EQ(1u, TransmitSettleMs(2000000, b));  // below 10000 units: doubled, never 0
    EXPECT_EQ(0u, TransmitSettleMs(0, b));
    b.Parity = EVENPARITY;
    b.StopBits = TWOSTOPBITS;
    // Start bit, eight data bits, parity and two stop bits make 12 bits; 22.5 ms is given as 23.
    EXPECT_EQ(23u, TransmitSettleMs(9600, b));  // 1041 * 12 * 18 = 224856
}

}  // namespace
}  // namespace velmora::test
