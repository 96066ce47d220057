// Fonts as the Qt backend draws them: a TFont (name, pixel height, character set,
// style) resolved to a QFont, its raw glyph face, its code page and its metrics.
//
// "Courier New" is asked for by name; where it is not installed, fontconfig's
// metric-compatible stand-in (Liberation Mono) answers. The OEM font "Terminal"
// (or any font asked for with OEM_CHARSET) is drawn with DejaVu Sans Mono, which
// covers CP437 with fixed advances, and its bytes are decoded as CP437.
//
// GUI thread only (the cache is not locked; Qt fonts belong to the GUI thread).
#pragma once

#include <QFont>
#include <QRawFont>
#include <array>
#include <cstdint>

#include "platform/Canvas.h"
#include "qt/QtCodePages.h"

namespace velmora {

// How a byte of the font's code page is drawn.
enum class TByteDrawing : std::uint8_t {
    Nothing,      // a space, or a control character of the ANSI code page
    CellGraphic,  // a line or block drawn to fill the cell
    Glyph,        // the face's glyph Index
    Fallback,     // not in the face: Qt finds a font that has it
};

struct TByteGlyph {
    char16_t Char = 0;  // the byte decoded
    TByteDrawing Drawing = TByteDrawing::Nothing;
    quint32 Index = 0;
};

struct TQtFont {
    QFont Font;
    QRawFont Raw;
    TCodePage CodePage = TCodePage::cp1252;
    TTextMetric Metrics;
    // Every byte worked out once when the font is resolved: the painter draws each
    // visible cell ten times a second under a stream.
    std::array<TByteGlyph, 256> Bytes;
};

// The resolved font; the reference stays valid until the next call (the cache is
// small and may drop entries).
const TQtFont& ResolveFont(const TFont& font);

// The family the OEM font is drawn with.
extern const char* const kOemFontFamily;

}  // namespace velmora
