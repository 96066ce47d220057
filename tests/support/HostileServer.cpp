#include "support/HostileServer.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "platform/SerialRfc2217Protocol.h"
#include "support/RemotePorts.h"

namespace velmora::test {

namespace {

using Clock = std::chrono::steady_clock;
using namespace rfc2217;

// Data queued ahead of the socket at most: answers wait behind this much and
// whatever the socket buffers hold. A stream keeps a mebibyte ahead of every answer.
constexpr std::size_t kAhead = 64 * 1024;
constexpr std::size_t kStreamAhead = 1024 * 1024;

int Listen(int& port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0 || ::listen(s, 4) != 0) {
        throw std::runtime_error(std::string("hostile server: ") + std::strerror(errno));
    }
    port = ntohs(a.sin_port);
    return s;
}

// The client's bytes, Telnet commands only (its data is of no interest here).
class ClientParser {
  public:
    // Calls offer() for IAC WILL COM-PORT and command(code, value) per COM-PORT
    // subnegotiation.
    template <class Offer, class Command>
    void Feed(const char* bytes, std::size_t n, Offer offer, Command command) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = static_cast<std::uint8_t>(bytes[i]);
            switch (state_) {
                case State::Data:
                    if (b == kIac) state_ = State::Iac;
                    break;
                case State::Iac:
                    if (b == kSb) {
                        state_ = State::Sub;
                        sub_.clear();
                    } else if (b >= kWill && b <= kDont) {
                        verb_ = b;
                        state_ = State::Option;
                    } else {
                        state_ = State::Data;
                    }
                    break;
                case State::Option:
                    if (verb_ == kWill && b == kOptionComPort) offer();
                    state_ = State::Data;
                    break;
                case State::Sub:
                    if (b == kIac)
                        state_ = State::SubIac;
                    else
                        sub_.push_back(static_cast<char>(b));
                    break;
                case State::SubIac:
                    if (b == kIac) {
                        sub_.push_back(static_cast<char>(b));
                        state_ = State::Sub;
                    } else {
                        if (sub_.size() >= 2 &&
                            static_cast<std::uint8_t>(sub_[0]) == kOptionComPort)
                            command(static_cast<std::uint8_t>(sub_[1]), sub_.substr(2));
                        state_ = State::Data;
                    }
                    break;
            }
        }
    }

  private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::string sub_;
};

std::string BaudValue(std::uint32_t baud) {
    std::string v(4, '\0');
    for (int i = 0; i < 4; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<char>(baud >> (24 - 8 * i));
    return v;
}

}  // namespace

std::size_t HostileServer::FirstWrong(const std::string& got) {
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != PatternAt(i)) return i;
    return got.size();
}

HostileServer::HostileServer(Options options) : options_(options) {
    listener_ = Listen(port_);
    thread_ = std::thread([this] {
        pollfd p{listener_, POLLIN, 0};
        while (!stop_) {
            if (::poll(&p, 1, 20) <= 0) continue;
            const int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (s < 0) continue;
            Run(s);
            ::close(s);
            break;
        }
    });
}

HostileServer::~HostileServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

std::vector<std::uint32_t> HostileServer::BaudRequests() const {
    std::lock_guard lock(mutex_);
    return bauds_;
}

void HostileServer::HandleCommand(std::uint8_t code, const std::string& value,
                                  std::string& answers) {
    const std::uint8_t first = value.empty() ? 0 : static_cast<std::uint8_t>(value[0]);
    const std::uint8_t answer = static_cast<std::uint8_t>(code + kServerOffset);
    switch (code) {
        case kSetBaudRate: {
            std::uint32_t baud = 0;
            for (char c : value) baud = (baud << 8) | static_cast<std::uint8_t>(c);
            {
                std::lock_guard lock(mutex_);
                bauds_.push_back(baud);
            }
            answers += ComPortMessage(answer, BaudValue(baud == 0 ? 9600 : baud));
            break;
        }
        case kSetDataSize:
            answers += ComPortMessage(answer, first == 0 ? 8 : first);
            break;
        case kSetParity:
        case kSetStopSize:
            answers += ComPortMessage(answer, first == 0 ? 1 : first);
            break;
        case kSetControl: {
            std::uint8_t now = first;
            if (first == kControlAskOutboundFlow) now = kControlNoFlow;
            if (first == kControlAskInboundFlow) now = kControlInboundNoFlow;
            answers += ComPortMessage(answer, now);
            break;
        }
        default:
            answers += ComPortMessage(answer, value);
            break;
    }
}

void HostileServer::Run(int s) {
    ClientParser parser;
    bool agreed = false;
    bool shut = false;
    bool brokeProtocol = false;
    bool openingAnswered = false;  // the last of the opening's questions came
    std::string out;               // on its way to the socket, in order
    // AnswerLate: answers with the time they are due.
    std::deque<std::pair<Clock::time_point, std::string>> late;
    std::size_t dataMade = 0;

    auto makeData = [&](std::size_t n) {
        std::string chunk;
        chunk.reserve(n);
        for (std::size_t i = 0; i < n; ++i) chunk.push_back(PatternAt(dataMade + i));
        AppendEscaped(reinterpret_cast<const std::uint8_t*>(chunk.data()), n, out);
        dataMade += n;
    };
    // What of `out` went is counted as data sent once the whole escaped run left: the
    // count is for the tests' totals, not exact mid-stream.
    auto flush = [&]() -> bool {
        while (!out.empty()) {
            const ssize_t n = ::send(s, out.data(), out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                out.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            return false;
        }
        dataSent_ = dataMade;
        return true;
    };

    while (!stop_) {
        // Generate what this act sends next.
        if (agreed && !shut) {
            switch (options_.act) {
                case Act::SendAndClose:
                    if (dataMade < options_.total && out.size() < kAhead)
                        makeData(std::min<std::size_t>(16384, options_.total - dataMade));
                    break;
                case Act::StreamAndAnswer:
                    while (!endStream_ && out.size() < kStreamAhead) makeData(16384);
                    break;
                case Act::EndlessSubnegotiation:
                    if (brokeProtocol && out.size() < kAhead) out += std::string(16384, 'z');
                    break;
                case Act::AnswerLate:
                    while (!late.empty() && late.front().first <= Clock::now()) {
                        out += late.front().second;
                        late.pop_front();
                    }
                    break;
                case Act::AnswerWhenReleased:
                    break;
            }
        }
        // AnswerWhenReleased keeps everything back until the test releases it.
        const bool holding = options_.act == Act::AnswerWhenReleased && !released_;
        if (!holding && !flush()) return;
        // The opening's questions are answered before the stream ends.
        const bool answered = openingAnswered;
        const bool dataDone =
            (options_.act == Act::SendAndClose && answered && dataMade >= options_.total) ||
            (options_.act == Act::StreamAndAnswer && endStream_);
        if (agreed && dataDone && out.empty() && !shut) {
            dataSent_ = dataMade;
            // SendAndClose closes once the client's system has taken every byte,
            // leaving unread what the client sent after the opening: the system then
            // resets the connection, and the client sees a hang-up with the data
            // still to be read. A stream ends its side in order and reads what the
            // client still sends.
            if (options_.act == Act::SendAndClose) {
                int unacknowledged = 1;
                while (!stop_ && ::ioctl(s, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0)
                    ::poll(nullptr, 0, 5);  // the system says nothing when it is done
                return;
            }
            ::shutdown(s, SHUT_WR);
            shut = true;
        }

        // SendAndClose reads nothing after the opening (see above).
        const bool reading = !(options_.act == Act::SendAndClose && openingAnswered);
        pollfd p{
            s, static_cast<short>((reading ? POLLIN : 0) | (out.empty() || holding ? 0 : POLLOUT)),
            0};
        const bool busy = agreed && !shut && !out.empty();
        if (::poll(&p, 1, busy ? 20 : 5) < 0 && errno != EINTR) return;
        if (!reading || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n == 0) return;  // the client closed
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return;
        }
        std::string answers;
        parser.Feed(
            buffer, static_cast<std::size_t>(n),
            [&] {
                if (agreed) return;
                agreed = true;
                out += AgreeingServerHello();
            },
            [&](std::uint8_t code, const std::string& value) {
                HandleCommand(code, value, answers);
                // The client asks for the inbound flow setting last.
                if (code == kSetControl && value == std::string(1, kControlAskInboundFlow))
                    openingAnswered = true;
            });
        if (answers.empty()) continue;
        switch (options_.act) {
            case Act::AnswerLate:
                late.emplace_back(Clock::now() + std::chrono::milliseconds(options_.answerDelayMs),
                                  std::move(answers));
                break;
            case Act::EndlessSubnegotiation:
                out += answers;
                if (!brokeProtocol && !BaudRequests().empty() && BaudRequests().back() != 0) {
                    // The port is open and its line set: some data, then IAC SB
                    // COM-PORT and no end.
                    brokeProtocol = true;
                    out += "ok";
                    out += std::string("\xff\xfa\x2c\x65", 4);
                }
                break;
            default:
                out += answers;
                break;
        }
    }
}

}  // namespace velmora::test
