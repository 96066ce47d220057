// The line a transfer test runs on: the com port under test on a pty, the relay (with
// the faults a test asks for) and a second pty whose slave a far-end program from
// lrzsz uses; a private folder with "send/", "received/" and "far/" in it; and the
// transfer run on a worker thread while the test's thread, the port's, keeps its
// messages flowing.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/AdPort.h"
#include "platform/Application.h"
#include "platform/Messages.h"
#include "support/LineRelay.h"
#include "support/VirtualSerialPort.h"
#include "transfer/PortChannel.h"
#include "transfer/Transfer.h"

namespace velmora::test {

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Compares two files' bytes, saying where they part rather than printing them.
inline void ExpectSameBytes(const std::string& got, const std::string& want) {
    if (got == want) return;
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    ADD_FAILURE() << got.size() << " bytes where " << want.size() << " were due; they part at "
                  << at;
}

// Bytes that look like nothing in particular, the same in every run.
inline std::string RandomBytes(std::size_t count, unsigned seed = 30) {
    std::mt19937 generator(seed);
    std::string out(count, '\0');
    for (char& c : out) c = static_cast<char>(generator() & 0xFF);
    return out;
}

inline std::string EveryByteValue() {
    std::string out;
    for (int i = 0; i < 256; ++i) out += static_cast<char>(i);
    return out;
}

// True when the far-end programs are there (lrzsz is a test-time package).
inline bool HaveLrzsz() {
    return std::filesystem::exists("/usr/bin/sx") && std::filesystem::exists("/usr/bin/rb");
}

#define VELMORA_NEED_LRZSZ() \
    if (!::velmora::test::HaveLrzsz()) GTEST_SKIP() << "lrzsz is missing: run scripts/setup"

class TransferLine {
  public:
    explicit TransferLine(TRelayFaults towardsPort = {}, TRelayFaults towardsFarEnd = {})
        : com_(ports_.Add(4)), relay_(com_.MasterFd(), towardsPort, towardsFarEnd) {
        previousBackend_ = Application().SetBackend(backend_);
        std::string pattern = (std::filesystem::temp_directory_path() / "transfer-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        for (const char* sub : {"send", "received", "far"})
            std::filesystem::create_directory(folder_ / sub);
        port_.SetComNumber(4);
        port_.SetAutoOpen(false);
        port_.SetBaud(115200);
        port_.SetOpen(true);
        channel_ = std::make_unique<TPortChannel>(*port_.RequireDispatcher());
    }
    ~TransferLine() {
        channel_.reset();
        port_.SetOpen(false);
        std::filesystem::remove_all(folder_);
        Application().SetBackend(previousBackend_);
    }
    TransferLine(const TransferLine&) = delete;
    TransferLine& operator=(const TransferLine&) = delete;

    std::filesystem::path Send() const { return folder_ / "send"; }
    std::filesystem::path Received() const { return folder_ / "received"; }
    std::filesystem::path Far() const { return folder_ / "far"; }
    TPortChannel& Channel() { return *channel_; }
    LineRelay& Relay() { return relay_; }
    VirtualSerialPort& Com() { return com_; }
    TApdComPort& Port() { return port_; }

    // A file in send/ with bytes, described for sending.
    TSendFile SendFile(const std::string& name, const std::string& bytes) {
        WriteWholeFile(Send() / name, bytes);
        std::string error;
        auto f = DescribeSendFile((Send() / name).string(), error);
        EXPECT_TRUE(f) << error;
        return f ? *f : TSendFile{};
    }

    // A far-end program working in far/.
    std::unique_ptr<FarEndProgram> StartFarEnd(const std::vector<std::string>& argv) {
        return std::make_unique<FarEndProgram>(relay_.FarEndPath(), Far().string(), argv);
    }

    // Runs the transfer on a worker thread. While it runs, during(line) is called on
    // this thread now and then (to cancel, or hang up once the relay has vanished).
    TTransferOutcome Run(const std::function<TTransferOutcome(TByteChannel&)>& transfer,
                         const std::function<void(TransferLine&)>& during = {}) {
        std::atomic<bool> done{false};
        TTransferOutcome outcome;
        std::thread worker([&] {
            outcome = transfer(*channel_);
            done = true;
        });
        while (!done) {
            PumpMessagesUntil([&] { return done.load(); }, 20);
            if (during) during(*this);
        }
        worker.join();
        return outcome;
    }

  private:
    std::shared_ptr<HeadlessApplicationBackend> backend_ =
        std::make_shared<HeadlessApplicationBackend>();
    std::shared_ptr<ApplicationBackend> previousBackend_;
    VirtualSerialPorts ports_;
    VirtualSerialPort& com_;
    LineRelay relay_;
    std::filesystem::path folder_;
    TApdComPort port_{nullptr};
    std::unique_ptr<TPortChannel> channel_;
};

}  // namespace velmora::test
