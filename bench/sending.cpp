// What the sending tools cost the terminal's intake: every received byte passes the
// ZMODEM start watch (and, with no display mode on, a copy into what the emulator is
// shown). Against a plain copy of the same bytes, in bytes per second; and composing
// a send-bar line in hex with a CRC-32.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "transfer/SendText.h"
#include "transfer/ZmodemStartDetector.h"

namespace {

std::string Stream(std::size_t size) {
    // Text with the odd '*' and CAN in it, so the watch leaves its idle state now and then.
    std::mt19937 random(32);
    std::string s(size, 'x');
    for (char& c : s) {
        const unsigned r = random() % 64;
        c = r == 0 ? '*' : r == 1 ? '\x18' : static_cast<char>(' ' + r);
    }
    return s;
}

constexpr std::size_t kPiece = 4096;

void CopyOnly(benchmark::State& state) {
    const std::string data = Stream(1 << 20);
    std::string shown;
    for (auto _ : state) {
        for (std::size_t at = 0; at < data.size(); at += kPiece) {
            shown.assign(data, at, kPiece);
            benchmark::DoNotOptimize(shown.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(CopyOnly);

void WatchAndCopy(benchmark::State& state) {
    const std::string data = Stream(1 << 20);
    velmora::TZmodemStartDetector watch;
    std::string shown;
    int starts = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < data.size(); at += kPiece) {
            starts += watch.Feed(reinterpret_cast<const std::uint8_t*>(data.data() + at), kPiece);
            shown.assign(data, at, kPiece);
            benchmark::DoNotOptimize(shown.data());
        }
    }
    benchmark::DoNotOptimize(starts);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(WatchAndCopy);

void ComposeHexLineWithCrc32(benchmark::State& state) {
    velmora::TSendOptions o;
    o.Mode = velmora::TSendMode::Hex;
    o.Checksum = velmora::TChecksumKind::Crc32;
    o.LineEnd = velmora::TLineEnd::CrLf;
    std::string line;
    for (int i = 0; i < 64; ++i) line += "0x5a,";
    for (auto _ : state) benchmark::DoNotOptimize(velmora::ComposeSendLine(line, o));
}
BENCHMARK(ComposeHexLineWithCrc32);

}  // namespace

BENCHMARK_MAIN();
