#include "qt/QtFonts.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <list>
#include <string>

#include "qt/QtCellGraphics.h"

namespace velmora {

const char* const kOemFontFamily = "DejaVu Sans Mono";

namespace {

bool IsOemFont(const TFont& f) {
    if (f.CharSet == OEM_CHARSET) return true;
    std::string name = f.Name;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name == "terminal";
}

struct TCacheEntry {
    std::string Name;
    int Height;
    std::uint8_t CharSet;
    TFontStyles Style;
    TQtFont Resolved;
};

// Painting asks for the same two or three fonts over and over; a handful of
// entries, most recent first, is plenty.
constexpr std::size_t kCacheSize = 16;

QFont MakeFont(const QString& family, int pixelSize, TFontStyles style) {
    QFont q(family);
    q.setPixelSize(std::max(1, pixelSize));
    q.setStyleHint(QFont::TypeWriter);
    // Full hinting keeps stems on whole pixels, as a screen font of the original
    // platform draws them; kerning would move characters off their cells.
    q.setHintingPreference(QFont::PreferFullHinting);
    q.setKerning(false);
    q.setBold(style & fsBold);
    q.setItalic(style & fsItalic);
    q.setUnderline(style & fsUnderline);
    q.setStrikeOut(style & fsStrikeOut);
    return q;
}

// Characters that have no picture: the C0 and C1 controls of an ordinary font.
bool IsControl(char16_t ch) {
    return ch < 0x20 || (ch >= 0x7F && ch < 0xA0);
}

void WorkOutBytes(TQtFont& r) {
    for (int b = 0; b < 256; ++b) {
        TByteGlyph& g = r.Bytes[static_cast<std::size_t>(b)];
        g.Char = DecodeByte(r.CodePage, static_cast<std::uint8_t>(b));
        if (IsCellGraphic(g.Char)) {
            g.Drawing = TByteDrawing::CellGraphic;
        } else if ((r.CodePage == TCodePage::cp1252 && IsControl(g.Char)) || g.Char == u' ') {
            g.Drawing = TByteDrawing::Nothing;
        } else {
            const QChar qc(g.Char);
            int n = 1;
            g.Drawing = TByteDrawing::Fallback;
            if (r.Raw.isValid() && r.Raw.glyphIndexesForChars(&qc, 1, &g.Index, &n) && g.Index)
                g.Drawing = TByteDrawing::Glyph;
        }
    }
}

// Some fonts' ascent (Liberation Mono's among them, the "Courier New" of Linux) ends
// below the accents of their capitals: drawn in a cell that tall, É loses the top of
// its accent and reads as Ė. The baseline goes down as far as the accents need while
// the deepest descender still fits below it; only past that does the cell grow.
void FitAccentsInTheCell(const QFontMetrics& fm, TTextMetric& m) {
    int accentTop = m.Ascent;
    for (const char16_t ch : u"\u00C9\u00C5\u00CA\u00D6\u00C0\u00C1\u00D1\u00C7")
        if (ch) accentTop = std::max(accentTop, -fm.boundingRect(QChar(ch)).top());
    int descender = 0;
    for (const char16_t ch : u"gjpqy\u00C7")
        if (ch) descender = std::max(descender, fm.boundingRect(QChar(ch)).bottom() + 1);
    m.Ascent = accentTop;
    m.Height = std::max(m.Height, accentTop + descender);
}

TQtFont Resolve(const TFont& f) {
    TQtFont r;
    const bool oem = IsOemFont(f);
    r.CodePage = oem ? TCodePage::cp437 : TCodePage::cp1252;
    const QString family =
        oem ? QString::fromLatin1(kOemFontFamily) : QString::fromStdString(f.Name);
    int pixelSize;
    if (f.Height < 0) {
        // The character height without internal leading: the em size.
        pixelSize = -f.Height;
    } else {
        // The cell height (ascent + descent): scale from a probe size.
        constexpr int kProbe = 100;
        QFontMetrics probe(MakeFont(family, kProbe, f.Style));
        const int cell = std::max(1, probe.ascent() + probe.descent());
        pixelSize = static_cast<int>(std::lround(double(std::max(1, f.Height)) * kProbe / cell));
    }
    r.Font = MakeFont(family, pixelSize, f.Style);
    r.Raw = QRawFont::fromFont(r.Font);
    QFontMetrics fm(r.Font);
    r.Metrics.Ascent = fm.ascent();
    r.Metrics.Height = fm.ascent() + fm.descent();
    FitAccentsInTheCell(fm, r.Metrics);
    r.Metrics.ExternalLeading = std::max(0, fm.leading());
    r.Metrics.AveCharWidth = fm.averageCharWidth();
    r.Metrics.MaxCharWidth = fm.maxWidth();
    WorkOutBytes(r);
    return r;
}

}  // namespace

const TQtFont& ResolveFont(const TFont& font) {
    static std::list<TCacheEntry> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->Height == font.Height && it->CharSet == font.CharSet && it->Style == font.Style &&
            it->Name == font.Name) {
            if (it != cache.begin()) cache.splice(cache.begin(), cache, it);
            return cache.front().Resolved;
        }
    }
    cache.push_front(TCacheEntry{font.Name, font.Height, font.CharSet, font.Style, Resolve(font)});
    if (cache.size() > kCacheSize) cache.pop_back();
    return cache.front().Resolved;
}

}  // namespace velmora
