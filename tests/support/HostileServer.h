// An RFC 2217 server that misbehaves on purpose, for the faults no real server makes
// on demand: it agrees to the COM-PORT-OPTION as ser2net does and then floods, closes,
// answers late or breaks the protocol as told. Data is a counting pattern (a 32-bit
// little-endian counter, escaped on the wire), so a lost, doubled or reordered byte
// shows at the first place it happens.
//
//   HostileServer server({HostileServer::Act::SendAndClose, 1 << 20});
//   LinkRemote(ports.DosDevices(), 9, server.Address());
//   ... open, read ...
//   EXPECT_EQ(server.DataSent(), 1u << 20);
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

class HostileServer {
  public:
    enum class Act {
        // Sends `total` bytes of data at once after agreeing (before the answers to the
        // opening questions), answers the opening, and once the client's system has
        // taken every byte closes without reading what came after the opening (so the
        // system resets the connection).
        SendAndClose,
        // Streams data without pause and answers every command behind the data it has
        // queued, so every answer waits behind a backlog.
        StreamAndAnswer,
        // Agrees, answers; once a line is set sends "ok", then a subnegotiation that
        // never ends.
        EndlessSubnegotiation,
        // Agrees at once but answers every command only after answerDelayMs.
        AnswerLate,
        // Says nothing at all (the connection is accepted) until Release(); then
        // agrees and answers as ser2net does. Never released: a silent server.
        AnswerWhenReleased,
    };
    struct Options {
        Act act = Act::SendAndClose;
        std::size_t total = 0;  // SendAndClose: data bytes to send
        int answerDelayMs = 0;  // AnswerLate
    };

    explicit HostileServer(Options options);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::string Address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    // Data bytes sent so far (unescaped).
    std::size_t DataSent() const { return dataSent_; }
    // The baud rates the client asked for, in order (0: a question).
    std::vector<std::uint32_t> BaudRequests() const;
    // Ends the stream (StreamAndAnswer) in order; the server then waits for the
    // client to close.
    void EndStream() { endStream_ = true; }
    // AnswerWhenReleased: from now on the server speaks.
    void Release() { released_ = true; }

    // The byte at position i of the data pattern.
    static char PatternAt(std::size_t i) {
        const auto word = static_cast<std::uint32_t>(i / 4);
        return static_cast<char>(word >> (8 * (i % 4)));
    }
    // Position of the first byte of got (which starts at position 0) that differs from
    // the pattern; got.size() when none does.
    static std::size_t FirstWrong(const std::string& got);

  private:
    void Run(int socket);
    void HandleCommand(std::uint8_t code, const std::string& value, std::string& answers);

    Options options_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> endStream_{false};
    std::atomic<bool> released_{false};
    std::atomic<std::size_t> dataSent_{0};
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> bauds_;
    std::thread thread_;
};

}  // namespace velmora::test
