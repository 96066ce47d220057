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

#include "platform/Canvas.h"
#include "qt/QtCodePages.h"

namespace velmora {

struct TQtFont {
    QFont Font;
    QRawFont Raw;
    TCodePage CodePage = TCodePage::cp1252;
    TTextMetric Metrics;
};

// The resolved font; the reference stays valid until the next call (the cache is
// small and may drop entries).
const TQtFont& ResolveFont(const TFont& font);

// The family the OEM font is drawn with.
extern const char* const kOemFontFamily;

}  // namespace velmora
