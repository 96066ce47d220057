// Notices a ZMODEM sender starting on the far end, for receiving by itself (as
// terminals do when `sz` is run in their shell): the sender's first frame is a
// ZRQINIT hex header, "**" ZDLE "B00" followed by the rest of the header, so the
// bytes ZPAD ZPAD ZDLE 'B' '0' '0' in a row mean a transfer wants to begin. A ZPAD
// run may be longer ("***" from a noisy line) and the header may arrive split over
// any number of reads.
//
// Fed on whichever thread reads the port's data; one detector per reader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

class TZmodemStartDetector {
  public:
    // True once the bytes so far end a ZRQINIT header's start; the state starts
    // again after a match.
    bool Feed(const std::uint8_t* data, std::size_t count);
    void Reset() { matched_ = 0; }

  private:
    std::size_t matched_ = 0;  // how much of the pattern the last bytes matched
};

}  // namespace velmora
