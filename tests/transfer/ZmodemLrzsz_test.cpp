// ZMODEM between the com port and lrzsz's sz/rz on the far end of a pty pair, both
// ways: a batch of the sizes where subpacket arithmetic goes wrong, every byte value
// (with and without control characters escaped), 1 MiB of random data, a name that
// exists already, and the receive a window starts when its detector sees ZRQINIT.
#include <gtest/gtest.h>

#include "tests/transfer/TransferTestSupport.h"
#include "transfer/PortTransfer.h"
#include "transfer/ZModem.h"
#include "transfer/ZmodemStartDetector.h"

namespace velmora {
namespace {

using test::ReadWholeFile;
using test::TransferLine;

struct TFileCase {
    std::string label;
    std::string bytes;
};

std::vector<TFileCase> EdgeFiles() {
    std::vector<TFileCase> cases;
    for (std::size_t n : {0u, 1u, 127u, 128u, 129u, 1023u, 1024u, 1025u})
        cases.push_back(
            {std::to_string(n) + " bytes", test::RandomBytes(n, static_cast<unsigned>(n))});
    cases.push_back({"every byte value", test::EveryByteValue()});
    return cases;
}

std::string FileName(std::size_t i) {
    return "file" + std::to_string(i);
}

void SendToRz(const std::vector<TFileCase>& files, const std::vector<std::string>& rzOptions = {}) {
    TransferLine line;
    std::vector<TSendFile> batch;
    for (std::size_t i = 0; i < files.size(); ++i)
        batch.push_back(line.SendFile(FileName(i), files[i].bytes));
    std::vector<std::string> argv{"rz", "-q"};
    argv.insert(argv.end(), rzOptions.begin(), rzOptions.end());
    auto rz = line.StartFarEnd(argv);
    std::uint64_t lastDone = 0;
    const TTransferOutcome r = line.Run([&](TByteChannel& ch) {
        return ZmodemSend(ch, batch, [&](const TTransferProgress& p) { lastDone = p.Done; });
    });
    EXPECT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(lastDone, files.back().bytes.size());
    EXPECT_EQ(rz->Wait(10000), 0) << rz->ErrorText();
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].label);
        test::ExpectSameBytes(ReadWholeFile(line.Far() / FileName(i)), files[i].bytes);
    }
}

void ReceiveFromSz(const std::vector<TFileCase>& files,
                   const std::vector<std::string>& szOptions = {}) {
    TransferLine line;
    std::vector<std::string> argv{"sz", "-q"};
    argv.insert(argv.end(), szOptions.begin(), szOptions.end());
    for (std::size_t i = 0; i < files.size(); ++i) {
        test::WriteWholeFile(line.Far() / FileName(i), files[i].bytes);
        argv.push_back(FileName(i));
    }
    auto sz = line.StartFarEnd(argv);
    TZmodemReceiveOptions options;
    options.Existing = TExistingFile::Refuse;
    const TTransferOutcome r = line.Run(
        [&](TByteChannel& ch) { return ZmodemReceive(ch, line.Received().string(), options); });
    EXPECT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(sz->Wait(10000), 0) << sz->ErrorText();
    ASSERT_EQ(r.Written.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].label);
        EXPECT_EQ(r.Written[i], (line.Received() / FileName(i)).string());
        test::ExpectSameBytes(ReadWholeFile(r.Written[i]), files[i].bytes);
        EXPECT_EQ(std::filesystem::status(r.Written[i]).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

TEST(ZmodemLrzsz, SendsABatchOfEdgeSizesToRz) {
    VELMORA_NEED_LRZSZ();
    SendToRz(EdgeFiles());
    // A receiver that wants every control character escaped.
    SendToRz({{"every byte value, escaped", test::EveryByteValue()}}, {"--escape"});
}

TEST(ZmodemLrzsz, ReceivesABatchOfEdgeSizesFromSz) {
    VELMORA_NEED_LRZSZ();
    ReceiveFromSz(EdgeFiles());
    // A sender that escapes every control character, and one with 8 KiB subpackets.
    ReceiveFromSz({{"every byte value, escaped", test::EveryByteValue()}}, {"--escape"});
    ReceiveFromSz({{"64 KiB in 8 KiB subpackets", test::RandomBytes(65536)}}, {"-8"});
}

TEST(ZmodemLrzsz, CarriesAMebibyteEachWay) {
    VELMORA_NEED_LRZSZ();
    SendToRz({{"1 MiB", test::RandomBytes(1 << 20)}});
    ReceiveFromSz({{"1 MiB", test::RandomBytes(1 << 20)}});
}

TEST(ZmodemLrzsz, AnExistingFileIsKeptAndTheNewOneNamedBesideIt) {
    VELMORA_NEED_LRZSZ();
    TransferLine line;
    test::WriteWholeFile(line.Received() / "notes.txt", "mine");
    test::WriteWholeFile(line.Far() / "notes.txt", "theirs");
    auto sz = line.StartFarEnd({"sz", "-q", "notes.txt"});
    const TTransferOutcome r =
        line.Run([&](TByteChannel& ch) { return ZmodemReceive(ch, line.Received().string()); });
    EXPECT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(sz->Wait(10000), 0) << sz->ErrorText();
    EXPECT_EQ(ReadWholeFile(line.Received() / "notes.txt"), "mine");
    EXPECT_EQ(ReadWholeFile(line.Received() / "notes.txt.1"), "theirs");
}

TEST(ZmodemLrzsz, ASkippedFileFailsTheTransferAndTheBatchGoesOn) {
    VELMORA_NEED_LRZSZ();
    TransferLine line;
    // rz never replaces a file it has: it skips the one that exists.
    test::WriteWholeFile(line.Far() / "first", "theirs");
    const std::vector<TSendFile> batch{line.SendFile("first", "ours"),
                                       line.SendFile("second", "also ours")};
    auto rz = line.StartFarEnd({"rz", "-q"});
    const TTransferOutcome r = line.Run([&](TByteChannel& ch) { return ZmodemSend(ch, batch); });
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Reason, "the far end skipped first");
    rz->Wait(10000);
    EXPECT_EQ(ReadWholeFile(line.Far() / "first"), "theirs");
    EXPECT_EQ(ReadWholeFile(line.Far() / "second"), "also ours");
}

// What a window does: its reader sees sz's ZRQINIT in the port's data, and hands the
// bytes from there on to a receive of its own.
TEST(ZmodemLrzsz, AReceiveStartsFromTheBytesTheDetectorSaw) {
    VELMORA_NEED_LRZSZ();
    TransferLine line;
    const std::string data = test::RandomBytes(50000);
    test::WriteWholeFile(line.Far() / "auto.bin", data);
    auto sz = line.StartFarEnd({"sz", "-q", "auto.bin"});
    TZmodemStartDetector detector;
    std::vector<std::uint8_t> seen;
    bool fired = false;
    for (int i = 0; i < 100 && !fired; ++i) {
        PumpMessagesUntil([] { return false; }, 20);
        std::uint8_t buffer[256];
        std::size_t got = 0;
        if (line.Channel().Read(buffer, sizeof buffer, got, 0) != TChannelStatus::Ok) continue;
        // What a terminal shows goes to the screen; from the header's start on it
        // belongs to the transfer.
        for (std::size_t k = 0; k < got; ++k) {
            seen.push_back(buffer[k]);
            if (!fired && detector.Feed(&buffer[k], 1)) fired = true;
        }
    }
    ASSERT_TRUE(fired);
    auto session = TPortTransfer::StartZmodemReceive(*line.Port().RequireDispatcher(),
                                                        line.Received().string(), seen);
    while (!session->Done()) PumpMessagesUntil([&] { return session->Done(); }, 20);
    const TTransferOutcome r = session->Finish();
    EXPECT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(sz->Wait(10000), 0) << sz->ErrorText();
    test::ExpectSameBytes(ReadWholeFile(line.Received() / "auto.bin"), data);
}

}  // namespace
}  // namespace velmora
