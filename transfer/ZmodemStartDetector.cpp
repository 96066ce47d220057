#include "transfer/ZmodemStartDetector.h"

namespace velmora {

namespace {

constexpr std::uint8_t ZPAD = '*';
constexpr std::uint8_t ZDLE = 0x18;
// ZPAD ZPAD ZDLE, 'B' for a hex header, "00" for the frame type ZRQINIT.
constexpr std::uint8_t kPattern[] = {ZPAD, ZPAD, ZDLE, 'B', '0', '0'};
constexpr std::size_t kPatternLength = sizeof kPattern;

}  // namespace

bool TZmodemStartDetector::Feed(const std::uint8_t* data, std::size_t count) {
    bool found = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t c = data[i];
        if (c == kPattern[matched_]) {
            if (++matched_ == kPatternLength) {
                found = true;
                matched_ = 0;
            }
        } else if (c == ZPAD && matched_ >= 1 && matched_ <= 2) {
            matched_ = 2;  // a longer run of ZPADs: the last two start the header
        } else {
            matched_ = c == ZPAD ? 1 : 0;
        }
    }
    return found;
}

}  // namespace velmora
