// A line with faults between the port under test and a far-end program, for the
// file-transfer tests:
//
//   port under test (pty A slave, COMn) <-> [relay] <-> pty B slave: the far end
//
// The relay copies between the two masters on a thread of its own and, per
// direction, drops or flips chosen bytes, delays each piece, or stops dead after a
// number of bytes (the far end vanishing). FarEndProgram
// runs a program (lrzsz's sx, rb, ...) with pty B's slave as its standard input and
// output.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

struct TRelayFaults {
    // Every dropEvery-th byte (counted from 1) is lost; 0: none.
    std::uint64_t DropEvery = 0;
    // Every flipEvery-th byte has a bit inverted; 0: none.
    std::uint64_t FlipEvery = 0;
    // Milliseconds each piece is held before it goes on.
    int DelayMs = 0;
    // After this many bytes neither direction carries anything more (the test then
    // hangs the port up); 0: never.
    std::uint64_t VanishAfter = 0;
};

class LineRelay {
  public:
    // portMaster: the master of the port under test (VirtualSerialPort::MasterFd);
    // the relay works on a duplicate of it. Once Vanished(), the test hangs the port
    // up (VirtualSerialPort::HangUp) to make the device go away.
    LineRelay(int portMaster, TRelayFaults towardsPort = {}, TRelayFaults towardsFarEnd = {});
    ~LineRelay();
    LineRelay(const LineRelay&) = delete;
    LineRelay& operator=(const LineRelay&) = delete;

    // The far end's device, for FarEndProgram.
    const std::string& FarEndPath() const { return farSlavePath_; }
    std::uint64_t Dropped() const { return dropped_; }
    std::uint64_t Flipped() const { return flipped_; }
    // A direction has reached its VanishAfter: nothing is carried any more.
    bool Vanished() const { return vanished_; }

  private:
    void Run();
    bool Carry(int from, int to, TRelayFaults& faults, std::uint64_t& count);

    int portMaster_;
    int farMaster_ = -1;
    int farSlaveHold_ = -1;  // keeps pty B open between far-end programs
    int stopPipe_[2] = {-1, -1};
    std::string farSlavePath_;
    TRelayFaults towardsPort_;
    TRelayFaults towardsFarEnd_;
    std::uint64_t toPortCount_ = 0;
    std::uint64_t toFarCount_ = 0;
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> flipped_{0};
    std::atomic<bool> vanished_{false};
    std::thread thread_;
};

// A program on the far end's device, started in folder; its standard error is kept.
class FarEndProgram {
  public:
    FarEndProgram(const std::string& device, const std::string& folder,
                  const std::vector<std::string>& argv);
    ~FarEndProgram();  // kills it if it still runs
    FarEndProgram(const FarEndProgram&) = delete;
    FarEndProgram& operator=(const FarEndProgram&) = delete;

    // Its exit status, or -1 when it had not ended within timeoutMs (then killed).
    int Wait(int timeoutMs);
    void Kill();
    // SIGINT, as its user pressing Ctrl+C; it goes on running until it ends itself.
    void Interrupt();
    // What it wrote on standard error.
    std::string ErrorText() const;

  private:
    int pid_ = -1;
    int status_ = -1;
    std::string errorFile_;
};

}  // namespace velmora::test
