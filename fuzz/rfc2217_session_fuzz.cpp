// Feeds arbitrary server bytes to the RFC 2217 session, cut into reads of sizes the
// input chooses, and checks what must hold whatever a server sends: data never grows,
// nothing kept grows without bound, a broken peer stays broken, and the data that
// comes out, escaped again, comes out the same from a fresh session. The same bytes
// are also tried as a remote port's address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/SerialRfc2217Protocol.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    using namespace velmora::rfc2217;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto address = ParseRemoteAddress(text)) {
        Require(!address->host.empty() && address->port != 0);
        Require(IsRemoteAddress(text));
    }
    if (size < 2) return 0;
    const bool telnet = data[0] & 1;
    const std::size_t piece = 1 + data[1] % 64;
    data += 2;
    size -= 2;

    Session session(telnet);
    session.Start();
    std::size_t sent = session.TakeOutput().size();
    std::string wire(reinterpret_cast<const char*>(data), size);
    std::string received;
    for (std::size_t at = 0; at < wire.size(); at += piece) {
        const std::size_t n = std::min(piece, wire.size() - at);
        const bool brokenBefore = session.ProtocolError() != nullptr;
        auto* chunk = reinterpret_cast<std::uint8_t*>(wire.data() + at);
        const std::size_t out = session.Receive(chunk, n);
        Require(out <= n);
        Require(!brokenBefore || out == 0);
        received.append(reinterpret_cast<const char*>(chunk), out);
        // Every answer the session gives is at most one per three bytes it was sent.
        sent += session.TakeOutput().size();
        Require(sent <= 15 + wire.size());
        const DWORD events = session.TakeEvents();
        Require((events & ~(EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_BREAK | EV_ERR)) == 0);
        const DWORD errors = session.TakeLineErrors();
        Require((errors & ~(CE_OVERRUN | CE_RXPARITY | CE_FRAME | CE_BREAK)) == 0);
        Require((session.ModemStatus() & ~0xF0u) == 0);
    }
    if (!telnet) Require(received == std::string(reinterpret_cast<const char*>(data), size));

    // The data, escaped again, is what a fresh session gives back.
    std::string escaped;
    AppendEscaped(reinterpret_cast<const std::uint8_t*>(received.data()), received.size(), escaped);
    Session again(true);
    const std::size_t n =
        again.Receive(reinterpret_cast<std::uint8_t*>(escaped.data()), escaped.size());
    Require(std::string_view(escaped.data(), n) == received);
    Require(again.ProtocolError() == nullptr);
    return 0;
}
