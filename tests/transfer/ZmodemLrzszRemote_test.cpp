// A transfer over a remote port: the com port is RFC 2217 to a real ser2net, which
// serves a pty whose far side (through the relay, for its second pty) is lrzsz.
//
//   COM9 (rfc2217://) <-> ser2net <-> pty <-> [relay] <-> pty <-> sz / rz
#include <gtest/gtest.h>

#include "support/RemotePorts.h"
#include "tests/transfer/TransferTestSupport.h"
#include "transfer/ZModem.h"

namespace velmora {
namespace {

using namespace test;

constexpr int kComNumber = 9;

bool HaveSer2net() {
    return std::filesystem::exists("/usr/sbin/ser2net") ||
           std::filesystem::exists("/usr/bin/ser2net");
}

class RemoteTransferLine {
  public:
    // mkdtemp writes the chosen letters over the X's in pattern itself and returns a pointer into
    // it, so pattern must be a writable string and folder_ takes its own copy before pattern goes
    // away. The backend set before is kept so that the destructor can put it back.
    RemoteTransferLine() {
        previousBackend_ = Application().SetBackend(backend_);
        std::string pattern = (std::filesystem::temp_directory_path() / "remote-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
    }
    // Taken down from the top: the channel was built on the port's dispatcher, so it goes before
    // the port closes, and the relay goes while server_, whose descriptor it was given, still
    // exists.
    ~RemoteTransferLine() {
        channel_.reset();
        port_.SetOpen(false);
        relay_.reset();
        std::filesystem::remove_all(folder_);
        Application().SetBackend(previousBackend_);
    }

    bool Open(std::string& why) {
        if (!server_.Start()) {
            why = server_.Log();
            return false;
        }
        relay_ = std::make_unique<LineRelay>(server_.Far().MasterFd());
        LinkRemote(ports_.DosDevices(), kComNumber, server_.Address());
        port_.SetComNumber(kComNumber);
        port_.SetAutoOpen(false);
        port_.SetBaud(115200);
        port_.SetOpen(true);
        // SetOpen can return while the port is still connecting. Messages are pumped until the
        // state leaves cpsConnecting or the time runs out; the check of Open() below then covers
        // both a failed connection and one still pending.
        PumpMessagesUntil([&] { return port_.State() != cpsConnecting; }, 15000);
        if (!port_.Open()) {
            why = "the remote port did not open";
            return false;
        }
        channel_ = std::make_unique<TPortChannel>(*port_.RequireDispatcher());
        return true;
    }

    // Needs Open to have succeeded, as that makes the relay. The program works in folder_, so
    // plain file names in argv are read and written there.
    std::unique_ptr<FarEndProgram> StartFarEnd(const std::vector<std::string>& argv) {
        return std::make_unique<FarEndProgram>(relay_->FarEndPath(), folder_.string(), argv);
    }

    // The transfer runs on a worker while this thread keeps pumping messages. The worker sets done
    // after storing outcome, and the join comes before outcome is returned and before the locals
    // captured by reference go away.
    TTransferOutcome Run(const std::function<TTransferOutcome(TByteChannel&)>& transfer) {
        std::atomic<bool> done{false};
        TTransferOutcome outcome;
        std::thread worker([&] {
            outcome = transfer(*channel_);
            done = true;
        });
        while (!done) PumpMessagesUntil([&] { return done.load(); }, 20);
        worker.join();
        return outcome;
    }

    const std::filesystem::path& Folder() const { return folder_; }

  private:
    std::shared_ptr<HeadlessApplicationBackend> backend_ =
        std::make_shared<HeadlessApplicationBackend>();
    std::shared_ptr<ApplicationBackend> previousBackend_;
    VirtualSerialPorts ports_;
    Ser2net server_{"115200n81"};
    std::unique_ptr<LineRelay> relay_;
    std::filesystem::path folder_;
    TApdComPort port_{nullptr};
    std::unique_ptr<TPortChannel> channel_;
};

TEST(ZmodemRemote, CarriesAFileEachWayThroughSer2net) {
    VELMORA_NEED_LRZSZ();
    if (!HaveSer2net()) GTEST_SKIP() << "ser2net is missing: run scripts/setup";
    RemoteTransferLine line;
    std::string why;
    ASSERT_TRUE(line.Open(why)) << why;
    const std::filesystem::path far = line.Folder();
    std::filesystem::create_directory(far / "received");

    const std::string up = RandomBytes(100000, 7) + EveryByteValue();
    WriteWholeFile(far / "from-board.bin", up);
    auto sz = line.StartFarEnd({"sz", "-q", "from-board.bin"});
    TTransferOutcome r =
        line.Run([&](TByteChannel& ch) { return ZmodemReceive(ch, (far / "received").string()); });
    EXPECT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(sz->Wait(10000), 0) << sz->ErrorText();
    test::ExpectSameBytes(ReadWholeFile(far / "received" / "from-board.bin"), up);

    const std::string down = RandomBytes(100000, 8) + EveryByteValue();
    // The source lies in the subfolder this time, since rz writes into the folder it runs in and
    // would skip a to-board.bin already there.
    WriteWholeFile(far / "received" / "to-board.bin", down);
    std::string error;
    const auto file = DescribeSendFile((far / "received" / "to-board.bin").string(), error);
    ASSERT_TRUE(file) << error;
    auto rz = line.StartFarEnd({"rz", "-q"});
    r = line.Run([&](TByteChannel& ch) { return ZmodemSend(ch, {*file}); });
    EXPECT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(rz->Wait(10000), 0) << rz->ErrorText();
    test::ExpectSameBytes(ReadWholeFile(far / "to-board.bin"), down);
}

}  // namespace
}  // namespace velmora
