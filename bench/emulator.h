// What the emulator benchmark's files share: the screen size, the streams, and the
// screens the engines end with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::bench {

constexpr int kCols = 80;
constexpr int kRows = 24;
constexpr int kScrollback = 200;      // rows in all, screen included, as the buffer counts them
constexpr std::size_t kBlock = 4096;  // what one serial read hands over

// The streams every engine is compared on: "text", "sgr", "cursor", "region" and "mix"
// (built only from sequences the VT100 emulator and libvterm carry out alike, so their
// screens must agree), "colour" (xterm's 256-colour and true-colour SGR, which the VT100
// emulator reads with its xterm extensions on), and "lines" (short lines: line feeds dominate, for
// the cost of scrolling with a deep scrollback). "utf8" is text lines in UTF-8: mostly ASCII with
// Latin-1, Greek and Cyrillic words, CJK, emoji and combining sequences, never reaching
// the last column.
constexpr int kComparedStreamCount = 6;
extern const char* const kComparedStreams[kComparedStreamCount];
bool IsStream(std::string_view kind);
// The same bytes for the same kind and size on every run.
std::string GenerateStream(std::string_view kind, std::size_t size);

// A screen: its rows as text and the cursor, 1-based, counted from the screen's top.
struct TScreen {
    std::vector<std::string> Rows;
    int CursorRow = 0;
    int CursorCol = 0;
};
// "" when equal, otherwise the first difference in words.
std::string CompareScreens(const TScreen& ours, const TScreen& theirs);
// The rows, then "cursor ROW COL" (the form the peer scripts write).
std::string ScreenText(const TScreen& screen);

// libvterm at the benchmark's size, keeping its scrollback as the terminal buffer does.
class TVtermEngine {
  public:
    // utf8: libvterm decodes UTF-8 (the "utf8" stream); otherwise one byte a character.
    explicit TVtermEngine(bool utf8 = false);
    ~TVtermEngine();
    TVtermEngine(const TVtermEngine&) = delete;
    TVtermEngine& operator=(const TVtermEngine&) = delete;
    void Write(const std::uint8_t* data, std::size_t count);
    TScreen Screen() const;
    // The rows kept from the scrollback so far (at most kScrollback - kRows), and the
    // text of one, 0 the newest.
    int ScrollbackRows() const;
    std::string ScrollbackRow(int back) const;

  private:
    struct TState;
    TState* state_;
};

}  // namespace velmora::bench
