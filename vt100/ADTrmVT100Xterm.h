// What the VT100 emulator adds, while its xterm extensions are on, for programs written
// for xterm: the 16 system colours and the 256-colour palette, true colour, and the state
// of the modes a VT100 never had (cursor visibility and shape, bracketed paste, the
// alternate screen, the window title).
//
// Threading: GUI thread only, as the emulator.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Canvas.h"
#include "terminal/ADTrmBuf.h"

namespace velmora {

// The 16 system colours: 0..7 for SGR 30..37 and 40..47, 8..15 for 90..97 and 100..107.
using TAdColorPalette = std::array<TColor, 16>;

// A colour from its red, green and blue, in the 0x00BBGGRR form the cells store.
constexpr TColor RgbColor(int red, int green, int blue) {
    return static_cast<TColor>((blue & 0xFF) << 16 | (green & 0xFF) << 8 | (red & 0xFF));
}

// The colours a VT100 emulator has always given SGR 30..37: full-strength primaries at
// half intensity, whose blue and red are hard to read on black.
extern const TAdColorPalette kClassicPalette;
// The default while the extensions are on: the dark colours light enough to read on the
// black background, the bright ones clearly brighter.
extern const TAdColorPalette kReadablePalette;

// Entry n of the 256-colour palette: the 16 system colours of `system`, then the
// 6 x 6 x 6 colour cube (16..231) and 24 greys (232..255).
TColor Palette256(const TAdColorPalette& system, int n);

// A colour at about two thirds of its brightness: faint text.
TColor FaintColor(TColor color);

// The cursor shapes DECSCUSR selects (1..6: blinking or steady block, underline, bar).
enum class TAdCursorShape : std::uint8_t { Block, Underline, Bar };

// The normal screen while the alternate one is shown: every cell of the screen's rows
// and their line attributes.
struct TAdSavedScreen {
    int Rows = 0;
    int Cols = 0;
    std::vector<std::uint8_t> Chars;
    std::vector<std::uint8_t> CharSets;
    std::vector<TAdTerminalCharAttrs> Attrs;
    std::vector<TColor> Fores;
    std::vector<TColor> Backs;
    std::vector<std::uint8_t> LineAttrs;
};

// The modes and state of the extensions, reset with the terminal.
struct TAdXtermState {
    bool CursorVisible = true;     // DECTCEM (CSI ? 25 h/l)
    bool BracketedPaste = false;   // CSI ? 2004 h/l
    bool AlternateScreen = false;  // CSI ? 1049, 1047, 47
    TAdCursorShape CursorShape = TAdCursorShape::Block;
    // Faint (SGR 2) dims the pen's text colour; the colour as chosen is kept to come back to.
    bool Faint = false;
    TColor ForeBeforeFaint = 0;
    // The last graphic character written, for REP; 0 before any.
    std::uint8_t LastChar = 0;
    TAdSavedScreen Saved;
};

// A window title as received, made fit to show: control characters removed (C0, DEL, and
// the C1 controls in their UTF-8 form C2 80..C2 9F) and at most kMaxTitle bytes kept, cut
// before a UTF-8 sequence rather than inside one.
constexpr std::size_t kMaxTitle = 256;
std::string CleanTitle(std::string_view raw);

}  // namespace velmora
