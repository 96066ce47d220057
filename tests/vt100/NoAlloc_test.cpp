// The hot paths must not allocate once their storage has reached its working size: the parser
// sees every received byte, and the character-set map splits every visible cell run on each
// repaint. Its own executable, because it replaces the global allocation functions to count
// their calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "vt100/ADTrmMap.h"
#include "vt100/ADTrmPsr.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// GCC cannot see that these pair with the replacement above and warns of a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace velmora {
namespace {

void Feed(TAdVT100Parser& parser, const std::string& bytes) {
    for (char c : bytes) parser.ProcessChar(static_cast<std::uint8_t>(c));
}

TEST(VT100ParserAllocation, SteadyStreamAllocatesNothing) {
    // Text, controls inside sequences, long argument lists, VT52 mode and back, an abandoned
    // overlong sequence.
    const std::string stream =
        "Hello\r\n\x1b[1;31;42mworld\x1b[0m\x1b[10;20H\x1b[2\rJ\x1b(0lqqk\x1b(B" +
        std::string("\x1b[") + std::string(300, ';') + "m\x1b[?1h\x1b=" +
        "\x1b[?2l\x1bY%(\x1b"
        "A\x1b<\x1b#8\xE9\x7F\x1b[" +
        std::string(TAdVT100Parser::kMaxSequence, '1') + "m";
    TAdVT100Parser parser;
    Feed(parser, stream);  // warm up: the buffers reach their working size

    allocations = 0;
    counting = true;
    for (int round = 0; round < 3; ++round) Feed(parser, stream);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}

TEST(CharSetMappingAllocation, RepeatedSplittingAllocatesNothing) {
    TAdCharSetMapping map;
    map.ReadFromResource(kVT100CharSetResource);
    ASSERT_EQ(map.Count(), 603u);
    std::string font, text;
    auto paint = [&] {
        for (const char* set : {"VT100-linedraw", "VT100-USASCII", "VT100-UK"}) {
            map.SplitIntoRuns(set, "lqqk x\xE9y\xEAz #abc mqqj");
            while (map.NextRun(font, text)) {
            }
        }
    };
    paint();  // warm up: run records and the caller's strings reach their size

    allocations = 0;
    counting = true;
    for (int frame = 0; frame < 3; ++frame) paint();
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
}  // namespace velmora
