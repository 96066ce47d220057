// A transfer's channel on an open com port: received bytes are taken off the
// dispatcher on its dispatch thread (a method handler, the way the terminal takes
// them, so a remote port serves as well as a local one) into a queue the transfer's
// thread reads; sent bytes go through the dispatcher's output ring, paced by the
// room it has.
//
// Threads: made and freed on the com port's thread while the port is open (the
// dispatcher must outlive it); Write, Read, DiscardInput and DrainOutput on the
// transfer's thread; the handler on the dispatch thread; RequestCancel anywhere.
// The queue and the flags live in a shared intake under its mutex. The handler finds
// the intake through a registry by id, so a notification that races the channel's
// removal finds nothing rather than a freed object.
#pragma once

#include <cstdint>
#include <memory>

#include "transfer/ByteChannel.h"

namespace velmora {

class TApdBaseDispatcher;

class TPortChannel : public TByteChannel {
  public:
    // Without reading, received bytes are left to whoever else takes them (the
    // terminal, during a raw send): Read then only waits, for a time-out or a cancel.
    enum class TReading : std::uint8_t { Reads, WriteOnly };
    explicit TPortChannel(TApdBaseDispatcher& dispatcher, TReading reading = TReading::Reads);
    ~TPortChannel() override;
    TPortChannel(const TPortChannel&) = delete;
    TPortChannel& operator=(const TPortChannel&) = delete;

    TChannelStatus Write(const std::uint8_t* data, std::size_t count) override;
    using TByteChannel::Write;
    TChannelStatus Read(std::uint8_t* buffer, std::size_t max, std::size_t& got,
                        int timeoutMs) override;
    void DiscardInput() override;
    void DrainOutput(int timeoutMs) override;
    void RequestCancel() override;
    bool CancelRequested() const override;

    // The system error of the loss, 0 while the device is there.
    std::uint32_t LostError() const;

    struct TIntake;

  private:
    TApdBaseDispatcher& dispatcher_;
    std::shared_ptr<TIntake> intake_;
    std::uintptr_t id_ = 0;
    bool reads_ = true;
};

}  // namespace velmora
