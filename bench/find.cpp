// Find over 10,000 rows of 80 columns: the whole search a find bar runs when its pattern
// changes, and the update it runs as lines arrive. The baseline is the bare scan: the
// same text, already in one string, searched with std::string::find.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "terminal/ADTrmBuf.h"
#include "terminal/TerminalFind.h"
#include "terminal/TerminalText.h"

namespace velmora {
namespace {

constexpr int kRows = 10'000;
constexpr int kCols = 80;

// A boot log's worth of full rows: words of letters and digits, some lines long enough
// to wrap, and the word looked for in one line of 500.
std::unique_ptr<TAdTerminalBuffer> FullBuffer() {
    auto buffer = std::make_unique<TAdTerminalBuffer>();
    {
        buffer->tbSetSVRowCount(kRows + 24);
        buffer->MoveCursorTo(24, 1);
        std::mt19937 random(29);
        std::uniform_int_distribution<int> letter('a', 'z');
        for (int line = 0; line < kRows; ++line) {
            std::string text = "[" + std::to_string(line) + "] ";
            const std::size_t length = (line % 7 == 0) ? 150 : 79;
            while (text.size() < length) {
                text += static_cast<char>(letter(random));
                if (random() % 6 == 0) text += ' ';
            }
            if (line % 500 == 250) text.replace(20, 8, "ERROR 42");
            buffer->WriteString(text.substr(0, length));
            buffer->CarriageReturn();
            buffer->LineFeed();
        }
    }
    return buffer;
}

void SearchAll(benchmark::State& state, const char* pattern, TFindOptions options) {
    const auto buffer = FullBuffer();
    TAdTerminalBuffer& b = *buffer;
    TTerminalFind find;
    find.SetPattern(pattern, options);
    for (auto _ : state) {
        find.Search(b);
        benchmark::DoNotOptimize(find.Matches().data());
    }
    state.counters["matches"] = static_cast<double>(find.Matches().size());
    state.counters["rows"] = kRows;
}

void BM_FindPlain(benchmark::State& state) {
    SearchAll(state, "error 42", {});
}
void BM_FindPlainMatchCase(benchmark::State& state) {
    SearchAll(state, "ERROR 42", {false, true});
}
void BM_FindRegex(benchmark::State& state) {
    SearchAll(state, "ERROR [0-9]+", {true, false});
}
void BM_FindRegexMatchCase(benchmark::State& state) {
    SearchAll(state, "ERROR [0-9]+", {true, true});
}

// New lines arriving while the bar is open: what one refresh costs.
void BM_FindUpdateAfterLines(benchmark::State& state) {
    const auto buffer = FullBuffer();
    TAdTerminalBuffer& b = *buffer;
    TTerminalFind find;
    find.SetPattern("error 42", {});
    find.Search(b);
    for (auto _ : state) {
        b.WriteString("a new line with error 42 in it");
        b.CarriageReturn();
        b.LineFeed();
        find.Update(b);
        benchmark::DoNotOptimize(find.Matches().data());
    }
}

// The baseline: the text already joined, lower-cased letters, one std::string::find pass.
void BM_BaselineStringFind(benchmark::State& state) {
    const std::string text = AllText(*FullBuffer(), "\n");
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (std::size_t at = text.find("ERROR 42"); at != std::string::npos;
             at = text.find("ERROR 42", at + 1))
            ++found;
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = static_cast<double>(found);
}

BENCHMARK(BM_FindPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPlainMatchCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRegex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRegexMatchCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindUpdateAfterLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineStringFind)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
