// Transfers on a bad line: bytes lost or damaged on the way (the file still arrives
// whole, or the transfer gives up with a reason once the retry limit is reached),
// cancelling from either end, and the far end vanishing mid-file.
#include <gtest/gtest.h>

#include "tests/transfer/TransferTestSupport.h"
#include "transfer/XModem.h"

namespace velmora {
namespace {

using test::ReadWholeFile;
using test::TransferLine;
using test::TRelayFaults;

// Our receiver's silence-within-a-block limit, cut from a second so that each lost
// byte costs a fifth of one.
xmodem::TTimings QuickGaps() {
    xmodem::TTimings t;
    t.CharGapMs = 200;
    t.AnswerWaitMs = 2000;
    return t;
}

TEST(TransferFaults, LostAndDamagedBytesAreSentAgain) {
    VELMORA_NEED_LRZSZ();
    const std::string data = test::RandomBytes(20000);
    {
        TRelayFaults drops;
        drops.DropEvery = 2501;
        TransferLine line(drops, {});
        test::WriteWholeFile(line.Far() / "fw.bin", data);
        auto sb = line.StartFarEnd({"sb", "-q", "-k", "fw.bin"});
        const TTransferOutcome r = line.Run([&](TByteChannel& ch) {
            return YmodemReceive(ch, line.Received().string(), TExistingFile::Refuse, {},
                                 QuickGaps());
        });
        EXPECT_TRUE(r.Ok) << r.Reason;
        EXPECT_GT(line.Relay().Dropped(), 3u);
        EXPECT_EQ(ReadWholeFile(line.Received() / "fw.bin"), data);
        sb->Wait(10000);
    }
    {
        TRelayFaults flips;
        flips.FlipEvery = 3001;
        TransferLine line({}, flips);
        const TSendFile file = line.SendFile("fw.bin", data);
        auto rb = line.StartFarEnd({"rb", "-q"});
        const TTransferOutcome r =
            line.Run([&](TByteChannel& ch) { return YmodemSend(ch, {file}, {}, QuickGaps()); });
        EXPECT_TRUE(r.Ok) << r.Reason;
        EXPECT_GT(line.Relay().Flipped(), 3u);
        // rb may miss the end of the batch (its answers are lost as it closes the
        // line now and then); the file is what counts.
        rb->Wait(10000);
        EXPECT_EQ(ReadWholeFile(line.Far() / "fw.bin"), data);
    }
}

TEST(TransferFaults, ALineThatDamagesEveryBlockEndsWithAReason) {
    VELMORA_NEED_LRZSZ();
    TRelayFaults flips;
    flips.FlipEvery = 97;  // every block, every time
    TransferLine line({}, flips);
    const TSendFile file = line.SendFile("fw.bin", test::RandomBytes(5000));
    auto rx = line.StartFarEnd({"rx", "-q", "-c", "fw.bin"});
    const TTransferOutcome r =
        line.Run([&](TByteChannel& ch) { return XmodemSend(ch, file, true, {}, QuickGaps()); });
    EXPECT_FALSE(r.Ok);
    // Whichever end reaches its retry limit first says so.
    EXPECT_TRUE(r.Reason == "block 1 was refused 10 times" ||
                r.Reason == "the far end cancelled the transfer")
        << r.Reason;
    EXPECT_NE(rx->Wait(20000), 0);
}

TEST(TransferFaults, CancellingHereStopsBothEndsAndKeepsThePartialFile) {
    VELMORA_NEED_LRZSZ();
    TRelayFaults slow;
    slow.DelayMs = 20;  // about 50 pieces a second: the transfer is still running
    TransferLine line(slow, {});
    test::WriteWholeFile(line.Far() / "big.bin", test::RandomBytes(1 << 20));
    auto sb = line.StartFarEnd({"sb", "-q", "-k", "big.bin"});
    std::atomic<std::uint64_t> received{0};
    const TTransferOutcome r = line.Run(
        [&](TByteChannel& ch) {
            return YmodemReceive(ch, line.Received().string(), TExistingFile::Refuse,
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
    EXPECT_NE(sb->Wait(10000), 0);  // sb saw our cancel and gave up
}

TEST(TransferFaults, TheFarEndsCancelIsHeard) {
    TransferLine line;
    const TSendFile file = line.SendFile("fw.bin", "data");
    // A receiver that asks for CRC blocks and then cancels.
    auto far = line.StartFarEnd({"sh", "-c",
                                 "stty raw -echo; printf 'C'; sleep 0.2; "
                                 "printf '\\030\\030\\030\\030\\030'; sleep 1"});
    const TTransferOutcome r = line.Run([&](TByteChannel& ch) { return YmodemSend(ch, {file}); });
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Reason, "the far end cancelled the transfer");
}

TEST(TransferFaults, TheDeviceGoingAwayEndsTheTransferAtOnce) {
    VELMORA_NEED_LRZSZ();
    TRelayFaults vanish;
    vanish.VanishAfter = 30000;
    TransferLine line(vanish, {});
    test::WriteWholeFile(line.Far() / "big.bin", test::RandomBytes(100000));
    auto sb = line.StartFarEnd({"sb", "-q", "-k", "big.bin"});
    const auto started = std::chrono::steady_clock::now();
    const TTransferOutcome r = line.Run(
        [&](TByteChannel& ch) {
            return YmodemReceive(ch, line.Received().string(), TExistingFile::Refuse);
        },
        [](TransferLine& l) {
            if (l.Relay().Vanished() && !l.Com().HungUp()) l.Com().HangUp();
        });
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Reason, "the device went away");
    // Not after the protocol's time-outs: the loss is told at once.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_EQ(r.Written.size(), 1u);
    EXPECT_EQ(r.Written[0], (line.Received() / "big.bin.partial").string());
    EXPECT_GT(std::filesystem::file_size(r.Written[0]), 10000u);
}

}  // namespace
}  // namespace velmora
