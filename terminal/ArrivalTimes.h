// Arrival times of received bytes, carried with them from the dispatch thread to the
// screen and the capture. GUI thread once handed over; the intake fills one under
// its lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace velmora {

// When the bytes of a block reached the port's dispatcher: each arrival's first byte
// (its offset in the block) with the time the handler took it from the dispatcher. A
// line's timestamp, on the screen and in the capture, is the time of the arrival
// that brought its first byte, however late the screen took the block.
class TAdArrivalTimes {
  public:
    using TTime = std::chrono::system_clock::time_point;
    struct TArrival {
        std::size_t Offset = 0;
        TTime At{};
    };
    // Adds an arrival starting at offset (the block's byte count at that moment).
    void Add(std::size_t offset, TTime at);
    // The time of the byte at index: that of the last arrival at or before it (the
    // epoch when there is none, which only a block made by hand has).
    TTime TimeAt(std::size_t index) const;
    bool Empty() const { return arrivals_.empty(); }
    void Clear() { arrivals_.clear(); }
    const std::vector<TArrival>& Arrivals() const { return arrivals_; }

  private:
    std::vector<TArrival> arrivals_;
};

}  // namespace velmora
