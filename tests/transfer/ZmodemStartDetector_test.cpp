// Noticing a ZMODEM sender's first header in what the port receives: whole, split
// over reads, after a longer ZPAD run, and nothing for look-alikes.
#include <gtest/gtest.h>

#include <string>

#include "transfer/ZmodemStartDetector.h"

namespace velmora {
namespace {

bool FeedPieces(TZmodemStartDetector& d, const std::string& bytes, std::size_t piece) {
    bool found = false;
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
        const std::string part = bytes.substr(i, piece);
        found |= d.Feed(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
    }
    return found;
}

TEST(ZmodemStartDetector, FindsTheSendersFirstHeaderHoweverItArrives) {
    // What sz sends first: "rz\r" for a shell, then the ZRQINIT hex header.
    const std::string start =
        "rz\r**\x18"
        "B00000000000000\r\x8a\x11";
    struct TCase {
        std::string bytes;
        bool found;
    };
    const TCase cases[] = {
        {start, true},
        {"prompt$ " + start, true},
        {"***\x18"
         "B00",
         true},  // a longer ZPAD run
        {"**\x18"
         "B01",
         false},  // ZRINIT: a receiver, not a sender
        {"**\x18"
         "A00",
         false},  // a binary header: not how a sender starts
        {"*\x18"
         "B00",
         false},  // one ZPAD only
        {"** \x18"
         "B00",
         false},
        {"**\x18"
         "B0**\x18"
         "B00",
         true},  // a broken start, then a whole one
    };
    for (const TCase& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
            SCOPED_TRACE(testing::Message() << "piece " << piece << " case " << c.bytes.size());
            TZmodemStartDetector d;
            EXPECT_EQ(FeedPieces(d, c.bytes, piece), c.found);
        }
    }
}

}  // namespace
}  // namespace velmora
