// The transfer without a window: what the command line asks for, and the runner's
// exit status on a virtual port with lrzsz on the far end.
#include <gtest/gtest.h>

#include "comm/AdPort.h"
#include "tests/transfer/TransferTestSupport.h"
#include "transfer/TransferRunner.h"

namespace velmora {
namespace {

using Args = std::vector<std::string>;

// Each row goes through TakeTransferArguments, which edits the list it is given: transfer options
// and their values are taken out, and what remains must still be in its old order for the port and
// line settings to be read from it.
TEST(TransferCommandLine, TakesItsOptionsAndLeavesThePortAndLine) {
    // rest and files are compared only when result is not Mistake, so the rows that expect a
    // mistake leave both empty.
    struct TCase {
        Args args;
        TTransferArguments result;
        Args rest;
        std::vector<std::string> files;
    };
    // A file list may run straight into the port: from "--send a b COM3" the files are a and b,
    // and COM3 stays in rest. The Mistake rows cover two files over XMODEM, no protocol, an
    // unknown protocol, a folder as the raw target, a folder that does not exist, sending and
    // receiving at once, and a protocol with nothing to transfer.
    const TCase cases[] = {
        {{"COM3", "--baud", "115200"}, TTransferArguments::None, {"COM3", "--baud", "115200"}, {}},
        {{"--send", "a", "b", "--protocol", "ymodem", "COM3"},
         TTransferArguments::Transfer,
         {"COM3"},
         {"a", "b"}},
        // The port written right after the files.
        {{"--protocol", "ymodem", "--send", "a", "b", "COM3"},
         TTransferArguments::Transfer,
         {"COM3"},
         {"a", "b"}},
        {{"--baud", "9600", "--send", "a", "--protocol", "raw", "/dev/ttyUSB0"},
         TTransferArguments::Transfer,
         {"--baud", "9600", "/dev/ttyUSB0"},
         {"a"}},
        {{"--send", "a", "b", "--protocol", "xmodem", "COM3"}, TTransferArguments::Mistake, {}, {}},
        {{"--send", "a", "COM3"}, TTransferArguments::Mistake, {}, {}},
        {{"--send", "a", "--protocol", "kermit", "COM3"}, TTransferArguments::Mistake, {}, {}},
        {{"--receive", "/", "--protocol", "raw", "COM3"}, TTransferArguments::Mistake, {}, {}},
        {{"--receive", "/no/such/folder", "--protocol", "ymodem", "COM3"},
         TTransferArguments::Mistake,
         {},
         {}},
        {{"--send", "a", "--receive", "/", "--protocol", "ymodem"},
         TTransferArguments::Mistake,
         {},
         {}},
        {{"--protocol", "ymodem", "COM3"}, TTransferArguments::Mistake, {}, {}},
    };
    for (const TCase& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // A fresh copy, because the call changes its list and the table is const.
        Args args = c.args;
        TTransferRequest request;
        std::string error;
        EXPECT_EQ(TakeTransferArguments(args, request, error), c.result);
        // After a mistake only the error text counts; what is left in args and request is not
        // looked at.
        if (c.result == TTransferArguments::Mistake) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(args, c.rest);
        EXPECT_EQ(request.Files, c.files);
    }
}

// The runner opens the port itself: the line without a port opened on it.
class RunnerLine : public testing::Test {
  protected:
    // The 6 must match the port number in Run. mkdtemp writes the final name over the X's in
    // place, so it needs the string's own writable buffer.
    RunnerLine() : com_(ports_.Add(6)), relay_(com_.MasterFd()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "runner-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
    }
    ~RunnerLine() override { std::filesystem::remove_all(folder_); }
    std::unique_ptr<test::FarEndProgram> FarEnd(const Args& argv) {
        return std::make_unique<test::FarEndProgram>(relay_.FarEndPath(), folder_.string(), argv);
    }
    // Returns only when the transfer is over, so the far-end program has to be started before this
    // is called.
    int Run(const TTransferRequest& r) {
        return RunTransfer(r, 6, [](TApdCustomComPort& port) { port.SetBaud(115200); });
    }

    // Declaration order matters: com_ refers to a port made by ports_, and relay_ is built from
    // com_'s descriptor.
    test::VirtualSerialPorts ports_;
    test::VirtualSerialPort& com_;
    test::LineRelay relay_;
    std::filesystem::path folder_;
};

TEST_F(RunnerLine, ExitsZeroOnlyWhenEveryFileCameThroughWhole) {
    VELMORA_NEED_LRZSZ();
    // A folder of its own for what arrives, since the source fw.bin already lies in folder_ under
    // the same name.
    std::filesystem::create_directory(folder_ / "in");
    test::WriteWholeFile(folder_ / "fw.bin", test::RandomBytes(3000));
    auto sb = FarEnd({"sb", "-q", "-k", "fw.bin"});
    TTransferRequest receive;
    receive.Protocol = TProtocol::Ymodem;
    receive.Target = (folder_ / "in").string();
    EXPECT_EQ(Run(receive), 0);
    // Both ends must report success: the runner's status alone would not show that sb was
    // satisfied too.
    EXPECT_EQ(sb->Wait(10000), 0);
    EXPECT_EQ(test::ReadWholeFile(folder_ / "in" / "fw.bin"),
              test::ReadWholeFile(folder_ / "fw.bin"));

    // The same file again: a new name, the first copy left as it was.
    sb = FarEnd({"sb", "-q", "-k", "fw.bin"});
    EXPECT_EQ(Run(receive), 0);
    EXPECT_EQ(sb->Wait(10000), 0);
    EXPECT_EQ(test::ReadWholeFile(folder_ / "in" / "fw.bin.1"),
              test::ReadWholeFile(folder_ / "fw.bin"));

    // The far end gives up at once: a failure, and no file claims to be whole.
    TTransferRequest send;
    send.Sending = true;
    send.Protocol = TProtocol::Xmodem;
    // missing.bin is never written, and no far-end program is started for this run.
    send.Files = {(folder_ / "missing.bin").string()};
    EXPECT_EQ(Run(send), 1);
}

TEST_F(RunnerLine, RunsZmodemBothWays) {
    VELMORA_NEED_LRZSZ();
    std::filesystem::create_directory(folder_ / "in");
    std::filesystem::create_directory(folder_ / "out");
    // Different sizes and seeds, so that swapped or mixed contents would fail the comparison.
    test::WriteWholeFile(folder_ / "a.bin", test::RandomBytes(5000, 1));
    test::WriteWholeFile(folder_ / "b.bin", test::RandomBytes(7000, 2));
    auto sz = FarEnd({"sz", "-q", "a.bin", "b.bin"});
    TTransferRequest receive;
    receive.Protocol = TProtocol::Zmodem;
    receive.Target = (folder_ / "in").string();
    EXPECT_EQ(Run(receive), 0);
    EXPECT_EQ(sz->Wait(10000), 0);
    for (const char* name : {"a.bin", "b.bin"})
        EXPECT_EQ(test::ReadWholeFile(folder_ / "in" / name), test::ReadWholeFile(folder_ / name));

    // Not started through FarEnd, which works in folder_: there rz would meet the source files
    // under the same names.
    auto rz = std::make_unique<test::FarEndProgram>(relay_.FarEndPath(), (folder_ / "out").string(),
                                                    Args{"rz", "-q"});
    TTransferRequest send;
    send.Sending = true;
    send.Protocol = TProtocol::Zmodem;
    send.Files = {(folder_ / "a.bin").string(), (folder_ / "b.bin").string()};
    EXPECT_EQ(Run(send), 0);
    EXPECT_EQ(rz->Wait(10000), 0);
    for (const char* name : {"a.bin", "b.bin"})
        EXPECT_EQ(test::ReadWholeFile(folder_ / "out" / name), test::ReadWholeFile(folder_ / name));
}

TEST_F(RunnerLine, SendsRawBytesAsTheyAre) {
    // 256 + 20000 = 20256 bytes. The first 256 include XON, XOFF, CR, LF and zero, which a line
    // that is not fully raw would swallow or change.
    const std::string bytes = test::EveryByteValue() + test::RandomBytes(20000);
    test::WriteWholeFile(folder_ / "raw.bin", bytes);
    // The far end's pty only collects: cat writes what it reads to a file.
    auto cat =
        FarEnd({"sh", "-c",
                "stty raw -echo; exec head -c " + std::to_string(bytes.size()) + " > got.bin"});
    TTransferRequest send;
    send.Sending = true;
    send.Protocol = TProtocol::Raw;
    send.Files = {(folder_ / "raw.bin").string()};
    EXPECT_EQ(Run(send), 0);
    // Raw data carries no end mark, so head is told the count and exits once 20256 bytes have
    // come; a lost byte would leave it waiting.
    EXPECT_EQ(cat->Wait(10000), 0);
    EXPECT_EQ(test::ReadWholeFile(folder_ / "got.bin"), bytes);
}

}  // namespace
}  // namespace velmora
