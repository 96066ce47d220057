// ZMODEM on a bad line against lrzsz: bytes lost or damaged either way (the file
// still arrives whole, by ZRPOS), a line too damaged to carry anything (a clear
// reason after the retry limit), cancelling from either end, and the far end
// vanishing mid-file.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/transfer/TransferTestSupport.h"
#include "transfer/ZModem.h"

namespace velmora {
namespace {

using test::ReadWholeFile;
using test::TransferLine;
using test::TRelayFaults;

// Waits cut so that each fault costs a fraction of the protocol's ten seconds.
zmodem::TTimings Quick() {
    zmodem::TTimings t;
    t.AnswerWaitMs = 2000;
    t.GapMs = 500;
    return t;
}

TEST(ZmodemFaults, LostAndDamagedBytesAreAskedForAgain) {
    VELMORA_NEED_LRZSZ();
    const std::string data = test::RandomBytes(200000);
    struct TCase {
        const char* label;
        bool sending;
        TRelayFaults towardsPort;
        TRelayFaults towardsFarEnd;
    };
    TRelayFaults drops;
    drops.DropEvery = 25001;
    TRelayFaults flips;
    flips.FlipEvery = 30001;
    TRelayFaults answersLost;
    answersLost.DropEvery = 211;  // about one in ten of the receiver's headers
    const TCase cases[] = {
        {"receiving, bytes lost", false, drops, {}},
        {"receiving, bytes damaged", false, flips, {}},
        {"sending, bytes lost", true, {}, drops},
        {"sending, bytes damaged", true, {}, flips},
        {"sending, bytes damaged and answers lost", true, answersLost, flips},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        TransferLine line(c.towardsPort, c.towardsFarEnd);
        TTransferOutcome r;
        std::unique_ptr<test::FarEndProgram> far;
        if (c.sending) {
            const TSendFile file = line.SendFile("fw.bin", data);
            far = line.StartFarEnd({"rz", "-q"});
            r = line.Run([&](TByteChannel& ch) { return ZmodemSend(ch, {file}, {}, Quick()); });
            far->Wait(20000);
            test::ExpectSameBytes(ReadWholeFile(line.Far() / "fw.bin"), data);
        } else {
            test::WriteWholeFile(line.Far() / "fw.bin", data);
            far = line.StartFarEnd({"sz", "-q", "fw.bin"});
            r = line.Run([&](TByteChannel& ch) {
                return ZmodemReceive(ch, line.Received().string(), {}, {}, Quick());
            });
            far->Wait(20000);
            test::ExpectSameBytes(ReadWholeFile(line.Received() / "fw.bin"), data);
        }
        EXPECT_TRUE(r.Ok) << r.Reason;
        EXPECT_GT(line.Relay().Dropped() + line.Relay().Flipped(), 3u);
    }
}

TEST(ZmodemFaults, ALineThatDamagesEverySubpacketEndsWithAReason) {
    VELMORA_NEED_LRZSZ();
    TRelayFaults flips;
    flips.FlipEvery = 200;  // every subpacket, every time; most headers get through
    TransferLine line({}, flips);
    const TSendFile file = line.SendFile("fw.bin", test::RandomBytes(50000));
    auto rz = line.StartFarEnd({"rz", "-q"});
    const TTransferOutcome r =
        line.Run([&](TByteChannel& ch) { return ZmodemSend(ch, {file}, {}, Quick()); });
    EXPECT_FALSE(r.Ok);
    // Our retry limit, or rz's: whichever end gives up first says so.
    EXPECT_TRUE(r.Reason == "the far end asked for byte 0 10 times" ||
                r.Reason == "the far end cancelled the transfer")
        << r.Reason;
    EXPECT_NE(rz->Wait(30000), 0);
}

TEST(ZmodemFaults, CancellingHereStopsBothEndsAndKeepsThePartialFile) {
    VELMORA_NEED_LRZSZ();
    TRelayFaults slow;
    slow.DelayMs = 20;  // the transfer is still running when the cancel comes
    TransferLine line(slow, {});
    test::WriteWholeFile(line.Far() / "big.bin", test::RandomBytes(1 << 20));
    auto sz = line.StartFarEnd({"sz", "-q", "big.bin"});
    std::atomic<std::uint64_t> received{0};
    const TTransferOutcome r = line.Run(
        [&](TByteChannel& ch) {
            return ZmodemReceive(ch, line.Received().string(), {},
                                 [&](const TTransferProgress& p) { received = p.Done; });
        },
        [&](TransferLine& l) {
            if (received > 20000) l.Channel().RequestCancel();
        });
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Reason, "cancelled");
    ASSERT_EQ(r.Written.size(), 1u);
    EXPECT_EQ(r.Written[0], (line.Received() / "big.bin.partial").string());
    EXPECT_FALSE(std::filesystem::exists(line.Received() / "big.bin"));
    EXPECT_NE(sz->Wait(10000), 0);  // sz heard our cancel and gave up
}

TEST(ZmodemFaults, TheFarEndsCancelIsHeardWhileSending) {
    TransferLine line;
    const TSendFile file = line.SendFile("big.bin", test::RandomBytes(1 << 20));
    // A receiver that offers CRC-32, asks for the file from its start, takes data for
    // a while and then cancels (lrzsz's rz leaves without a word when interrupted,
    // so the cancel is written out here).
    const char* zrinit = "\\052\\052\\030B0100000023be50\\015\\212\\021";
    const char* zrpos = "\\052\\052\\030B0900000000a87c\\015\\212\\021";
    auto far = line.StartFarEnd(
        {"sh", "-c",
         std::string("stty raw -echo; exec 3<&0; cat <&3 > /dev/null & printf '") + zrinit +
             "'; sleep 0.3; printf '" + zrpos +
             "'; sleep 0.5; printf '\\030\\030\\030\\030\\030\\030\\030\\030'; sleep 2; kill $!"});
    std::atomic<std::uint64_t> sent{0};
    const TTransferOutcome r = line.Run([&](TByteChannel& ch) {
        return ZmodemSend(
            ch, {file}, [&](const TTransferProgress& p) { sent = p.Done; }, Quick());
    });
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Reason, "the far end cancelled the transfer");
    EXPECT_GT(sent, 0u);
}

TEST(ZmodemFaults, TheDeviceGoingAwayEndsTheTransferAtOnce) {
    VELMORA_NEED_LRZSZ();
    TRelayFaults vanish;
    vanish.VanishAfter = 60000;
    TransferLine line(vanish, {});
    test::WriteWholeFile(line.Far() / "big.bin", test::RandomBytes(200000));
    auto sz = line.StartFarEnd({"sz", "-q", "big.bin"});
    const auto started = std::chrono::steady_clock::now();
    const TTransferOutcome r =
        line.Run([&](TByteChannel& ch) { return ZmodemReceive(ch, line.Received().string()); },
                 [](TransferLine& l) {
                     if (l.Relay().Vanished() && !l.Com().HungUp()) l.Com().HangUp();
                 });
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Reason, "the device went away");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_EQ(r.Written.size(), 1u);
    EXPECT_EQ(r.Written[0], (line.Received() / "big.bin.partial").string());
    EXPECT_GT(std::filesystem::file_size(r.Written[0]), 20000u);
}

TEST(ZmodemFaults, AReceiverThatNeverAnswersEndsTheSend) {
    TransferLine line;
    const TSendFile file = line.SendFile("fw.bin", "data");
    auto far = line.StartFarEnd({"sh", "-c", "stty raw -echo; sleep 5"});
    zmodem::TTimings t = Quick();
    t.AnswerWaitMs = 300;
    t.Retries = 3;
    const TTransferOutcome r =
        line.Run([&](TByteChannel& ch) { return ZmodemSend(ch, {file}, {}, t); });
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Reason, "the receiver did not start");
}

}  // namespace
}  // namespace velmora
