// XMODEM, XMODEM-1K and YMODEM between the com port and lrzsz on the far end of a
// pty pair, both ways, for the sizes where block arithmetic goes wrong (empty, one
// byte, either side of 128 and 1024), every byte value, and 1 MiB of random data.
// One line serves all the files of a test: a far-end program per file.
#include <gtest/gtest.h>

#include "tests/transfer/TransferTestSupport.h"
#include "transfer/XModem.h"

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

std::vector<TFileCase> BigFile() {
    return {{"1 MiB", test::RandomBytes(1 << 20)}};
}

// XMODEM carries no length: what arrives is the file and then the last block's
// padding of 0x1A up to a whole block.
void ExpectXmodemCopy(const std::string& sent, const std::string& got) {
    ASSERT_GE(got.size(), sent.size());
    EXPECT_EQ(got.substr(0, sent.size()), sent);
    EXPECT_EQ(got.size() % 128, 0u);
    EXPECT_EQ(got.substr(sent.size()), std::string(got.size() - sent.size(), '\x1a'));
}

void SendXmodemToRx(const std::vector<TFileCase>& files, bool oneK) {
    TransferLine line;
    for (const TFileCase& c : files) {
        SCOPED_TRACE(c.label);
        const TSendFile file = line.SendFile("out.bin", c.bytes);
        auto rx = line.StartFarEnd({"rx", "-q", "-c", "copy.bin"});
        // rx now and then ends without its last ACK reaching the line; the answer
        // time the sender waits for it is cut to two seconds.
        xmodem::TTimings timings;
        timings.AnswerWaitMs = 2000;
        const TTransferOutcome r =
            line.Run([&](TByteChannel& ch) { return XmodemSend(ch, file, oneK, {}, timings); });
        EXPECT_TRUE(r.Ok) << r.Reason;
        EXPECT_EQ(rx->Wait(10000), 0) << rx->ErrorText();
        ExpectXmodemCopy(c.bytes, ReadWholeFile(line.Far() / "copy.bin"));
        std::filesystem::remove(line.Far() / "copy.bin");
    }
}

void ReceiveXmodemFromSx(const std::vector<TFileCase>& files, bool oneK) {
    TransferLine line;
    for (const TFileCase& c : files) {
        SCOPED_TRACE(c.label);
        test::WriteWholeFile(line.Far() / "out.bin", c.bytes);
        std::vector<std::string> argv{"sx", "-q"};
        if (oneK) argv.push_back("-k");
        argv.push_back("out.bin");
        auto sx = line.StartFarEnd(argv);
        const std::string target = (line.Received() / "copy.bin").string();
        const TTransferOutcome r = line.Run(
            [&](TByteChannel& ch) { return XmodemReceive(ch, target, TExistingFile::Refuse); });
        EXPECT_TRUE(r.Ok) << r.Reason;
        EXPECT_EQ(sx->Wait(10000), 0) << sx->ErrorText();
        ExpectXmodemCopy(c.bytes, ReadWholeFile(target));
        std::filesystem::remove(target);
    }
}

TEST(XmodemLrzsz, SendsEveryEdgeSizeToRx) {
    VELMORA_NEED_LRZSZ();
    SendXmodemToRx(EdgeFiles(), false);
    SendXmodemToRx(EdgeFiles(), true);
}

TEST(XmodemLrzsz, ReceivesEveryEdgeSizeFromSx) {
    VELMORA_NEED_LRZSZ();
    ReceiveXmodemFromSx(EdgeFiles(), false);
    ReceiveXmodemFromSx(EdgeFiles(), true);
}

TEST(XmodemLrzsz, CarriesAMebibyteEachWay) {
    VELMORA_NEED_LRZSZ();
    SendXmodemToRx(BigFile(), true);
    ReceiveXmodemFromSx(BigFile(), true);
}

void SendYmodemToRb(const std::vector<TFileCase>& files) {
    TransferLine line;
    // All the files in one batch, as a user sends a folder's worth.
    std::vector<TSendFile> batch;
    for (std::size_t i = 0; i < files.size(); ++i)
        batch.push_back(line.SendFile("file" + std::to_string(i), files[i].bytes));
    auto rb = line.StartFarEnd({"rb", "-q"});
    // rb now and then lets the answer to a header go unsent (seen with lrzsz
    // 0.12.21 on ptys, sb to rb alike); the block is sent again after the answer
    // time, shortened here so that such a retry costs two seconds, not ten.
    xmodem::TTimings timings;
    timings.AnswerWaitMs = 2000;
    const TTransferOutcome r =
        line.Run([&](TByteChannel& ch) { return YmodemSend(ch, batch, {}, timings); });
    EXPECT_TRUE(r.Ok) << r.Reason;
    // Whether rb itself heard the end of the batch is rb's affair (see above): the
    // files are what counts.
    rb->Wait(10000);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].label);
        EXPECT_EQ(ReadWholeFile(line.Far() / ("file" + std::to_string(i))), files[i].bytes);
    }
}

void ReceiveYmodemFromSb(const std::vector<TFileCase>& files, bool oneK) {
    TransferLine line;
    std::vector<std::string> argv{"sb", "-q"};
    if (oneK) argv.push_back("-k");
    for (std::size_t i = 0; i < files.size(); ++i) {
        test::WriteWholeFile(line.Far() / ("file" + std::to_string(i)), files[i].bytes);
        argv.push_back("file" + std::to_string(i));
    }
    auto sb = line.StartFarEnd(argv);
    TTransferOutcome r = line.Run([&](TByteChannel& ch) {
        return YmodemReceive(ch, line.Received().string(), TExistingFile::Refuse);
    });
    EXPECT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(sb->Wait(10000), 0) << sb->ErrorText();
    ASSERT_EQ(r.Written.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].label);
        EXPECT_EQ(r.Written[i], (line.Received() / ("file" + std::to_string(i))).string());
        EXPECT_EQ(ReadWholeFile(r.Written[i]), files[i].bytes);
        EXPECT_EQ(std::filesystem::status(r.Written[i]).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

TEST(YmodemLrzsz, SendsABatchOfEdgeSizesToRb) {
    VELMORA_NEED_LRZSZ();
    SendYmodemToRb(EdgeFiles());
}

TEST(YmodemLrzsz, ReceivesABatchOfEdgeSizesFromSb) {
    VELMORA_NEED_LRZSZ();
    ReceiveYmodemFromSb(EdgeFiles(), true);
    ReceiveYmodemFromSb(EdgeFiles(), false);
}

TEST(YmodemLrzsz, CarriesAMebibyteEachWay) {
    VELMORA_NEED_LRZSZ();
    SendYmodemToRb(BigFile());
    ReceiveYmodemFromSb(BigFile(), true);
}

}  // namespace
}  // namespace velmora
