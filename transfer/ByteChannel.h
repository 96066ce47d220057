// The line a transfer protocol talks over, as the protocols see it: bytes out, bytes
// in with a time-out, and three ways for it to end early (the device gone, the user
// cancelling, the far end silent). Implemented on an open com port (PortChannel.h)
// and, in tests, on anything else that carries bytes.
//
// A protocol runs on one thread (the transfer's worker) and makes every call of a
// channel from there; only RequestCancel may come from another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

enum class TChannelStatus : std::uint8_t {
    Ok,
    Timeout,    // nothing arrived in time
    Lost,       // the device went away (unplugged, far end hung up, connection lost)
    Cancelled,  // RequestCancel was called
};

class TByteChannel {
  public:
    virtual ~TByteChannel() = default;

    // Queues all of data for sending, waiting while the output is full. Never
    // refused for a cancel: a protocol's own cancel sequence must still go out.
    virtual TChannelStatus Write(const std::uint8_t* data, std::size_t count) = 0;
    TChannelStatus Write(const std::string& bytes) {
        return Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    // Waits at most timeoutMs for at least one byte; got is how many came (up to
    // max). Ok only with got > 0.
    virtual TChannelStatus Read(std::uint8_t* buffer, std::size_t max, std::size_t& got,
                                int timeoutMs) = 0;
    // One byte, or the reason there is none.
    TChannelStatus ReadByte(std::uint8_t& byte, int timeoutMs) {
        std::size_t got = 0;
        return Read(&byte, 1, got, timeoutMs);
    }

    // Drops what has arrived and not been read (line noise before a retry).
    virtual void DiscardInput() = 0;
    // Waits (at most timeoutMs) until what was written has left the program, so that
    // a last acknowledgement is on the line before the port closes.
    virtual void DrainOutput(int timeoutMs) = 0;

    // Any thread: ends the waits in Read with Cancelled from now on.
    virtual void RequestCancel() = 0;
    virtual bool CancelRequested() const = 0;
};

}  // namespace velmora
