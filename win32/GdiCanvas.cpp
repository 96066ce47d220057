// GDI canvas (GdiCanvas.h).
#include "win32/GdiCanvas.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// Draws the terminal through GDI on a device context that the caller supplies. The constructor
// saves the context's state and the destructor restores it, so the context must outlive the
// canvas. In between, each drawing call first applies the current Brush, Pen or Font, so changes
// to these take effect at the next call. Fonts come from a cache shared by all canvases, which
// MeasureFont uses too.
COLORREF Colour(TColor c) {
    return static_cast<COLORREF>(ColorToRGB(c) & 0x00FFFFFF);
}

RECT ToRect(const TRect& r) {
    return RECT{r.Left, r.Top, r.Right, r.Bottom};
}

// Faces a character the terminal's font lacks is drawn in, first that has it: the
// CJK and symbol faces every Windows has. GDI's own font linking covers only the faces
// the system lists for it, which a terminal's fixed-pitch font often is not.
constexpr const char* kFallbackFaces[] = {"MS Gothic", "SimSun", "Malgun Gothic",
                                          "Segoe UI Symbol"};

bool HasGlyphs(HDC dc, HFONT font, const std::wstring& units) {
    ::SelectObject(dc, font);
    std::vector<WORD> indices(units.size());
    if (::GetGlyphIndicesW(dc, units.data(), static_cast<int>(units.size()), indices.data(),
                           GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
        return true;  // nothing known: the font is left to draw what it can
    return std::none_of(indices.begin(), indices.end(), [](WORD i) { return i == 0xFFFF; });
}

// The font that draws units: the terminal's own when it has every glyph (or when the
// units hold a surrogate pair, which the glyph check cannot judge), else the first
// fallback face that has them. Asked once per font and first character.
HFONT FontDrawing(HDC dc, const TFont& font, const std::wstring& units) {
    HFONT own = FontHandle(font);
    const bool surrogates = std::any_of(units.begin(), units.end(),
                                        [](wchar_t u) { return u >= 0xD800 && u <= 0xDFFF; });
    if (surrogates) return own;
    static std::map<std::pair<HFONT, wchar_t>, HFONT> chosen;
    const auto key = std::make_pair(own, units[0]);
    if (auto it = chosen.find(key); it != chosen.end()) return it->second;
    HFONT use = own;
    if (!HasGlyphs(dc, own, units)) {
        for (const char* face : kFallbackFaces) {
            TFont other = font;
            other.Name = face;
            other.CharSet = DEFAULT_CHARSET;
            if (HFONT candidate = FontHandle(other); HasGlyphs(dc, candidate, units)) {
                use = candidate;
                break;
            }
        }
    }
    chosen.emplace(key, use);
    return use;
}

}  // namespace

HFONT FontHandle(const TFont& font) {
    // The cache owns the handles, so callers select them but must not delete them. Colour is not
    // part of the key, because it is set on the device context: "Courier New|-13|0|0" serves every
    // colour.
    static std::map<std::string, HFONT> fonts;
    const std::string key = font.Name + "|" + std::to_string(font.Height) + "|" +
                            std::to_string(font.CharSet) + "|" + std::to_string(font.Style);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second;
    // The fixed-pitch family steers the system to a monospaced substitute when the named face is
    // not installed.
    HFONT made = ::CreateFontA(font.Height, 0, 0, 0, (font.Style & fsBold) ? FW_BOLD : FW_NORMAL,
                               (font.Style & fsItalic) != 0, (font.Style & fsUnderline) != 0,
                               (font.Style & fsStrikeOut) != 0, font.CharSet, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                               font.Name.c_str());
    fonts.emplace(key, made);
    return made;
}

TTextMetric MeasureFont(const TFont& font) {
    // The screen's context is enough for measuring, so no window or canvas is needed.
    HDC dc = ::GetDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, FontHandle(font));
    TEXTMETRICA tm{};
    ::GetTextMetricsA(dc, &tm);
    // The terminal's cell is the widest character. In a fixed-pitch font every
    // character advances by the same amount, but the font's maximum width also counts
    // glyphs reaching past their cell (some substitutes for "Courier New" report one
    // and a half cells), which would set the characters apart: the advance of a
    // representative character is the cell. (The flag is set for variable pitch.)
    int maxWidth = static_cast<int>(tm.tmMaxCharWidth);
    SIZE advance{};
    // With a reported maximum of 12 and an "M" that advances 8, the cell is 8. If the measuring
    // fails, the maximum stays.
    if ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0 &&
        ::GetTextExtentPoint32A(dc, "M", 1, &advance) && advance.cx > 0)
        maxWidth = static_cast<int>(advance.cx);
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    return TTextMetric{static_cast<int>(tm.tmHeight), static_cast<int>(tm.tmAscent),
                       static_cast<int>(tm.tmExternalLeading), static_cast<int>(tm.tmAveCharWidth),
                       maxWidth};
}

// SaveDC runs in the initialiser list, before anything is selected. The stock DC brush and pen
// take their colour by a plain call, so no GDI object is made or freed per drawing.
TGdiCanvas::TGdiCanvas(HDC dc, const TRect& clip) : dc_(dc), saved_(::SaveDC(dc)), clip_(clip) {
    ::SelectObject(dc_, ::GetStockObject(DC_BRUSH));
    ::SelectObject(dc_, ::GetStockObject(DC_PEN));
    ::SetTextAlign(dc_, TA_TOP | TA_LEFT | TA_NOUPDATECP);
    ApplyClip();
}

TGdiCanvas::~TGdiCanvas() {
    ::RestoreDC(dc_, saved_);
}

void TGdiCanvas::ApplyClip() {
    // SelectClipRgn works on a copy, so the region can be deleted at once.
    HRGN region = ::CreateRectRgn(clip_.Left, clip_.Top, clip_.Right, clip_.Bottom);
    ::SelectClipRgn(dc_, region);
    ::DeleteObject(region);
}

// Replaces the clip and so can widen it, unlike IntersectClipRect, which can only narrow it.
void TGdiCanvas::SetClipRect(const TRect& rect) {
    clip_ = rect;
    ApplyClip();
}

void TGdiCanvas::IntersectClipRect(const TRect& rect) {
    clip_.Left = std::max(clip_.Left, rect.Left);
    clip_.Top = std::max(clip_.Top, rect.Top);
    // Uses the new left edge: clip 0 to 10 with rect 20 to 30 gives 20 to 20, an empty area and
    // not an inverted one.
    clip_.Right = std::max(clip_.Left, std::min(clip_.Right, rect.Right));
    clip_.Bottom = std::max(clip_.Top, std::min(clip_.Bottom, rect.Bottom));
    ApplyClip();
}

void TGdiCanvas::FillRect(const TRect& rect) {
    ::SetDCBrushColor(dc_, Colour(Brush.Color));
    const RECT r = ToRect(rect);
    ::FillRect(dc_, &r, static_cast<HBRUSH>(::GetStockObject(DC_BRUSH)));
}

void TGdiCanvas::ExtTextOut(int x, int y, UINT options, const TRect* rect, const std::uint8_t* text,
                            int count, const int* advances) {
    ::SelectObject(dc_, FontHandle(Font));
    ::SetTextColor(dc_, Colour(Font.Color));
    ::SetBkColor(dc_, Colour(Brush.Color));
    ::SetBkMode(dc_, Brush.Style == TBrushStyle::bsClear ? TRANSPARENT : OPAQUE);
    RECT r{};
    if (rect != nullptr) r = ToRect(*rect);
    std::vector<INT> dx;
    // When advances is given it must hold count entries, one for each byte of text; otherwise the
    // font's own widths apply.
    if (advances != nullptr) dx.assign(advances, advances + count);
    ::ExtTextOutA(dc_, x, y, options & (ETO_OPAQUE | ETO_CLIPPED), rect != nullptr ? &r : nullptr,
                  reinterpret_cast<const char*>(text), static_cast<UINT>(count),
                  advances != nullptr ? dx.data() : nullptr);
}

void TGdiCanvas::DrawCellText(const TRect& rect, std::u32string_view text) {
    // UTF-16 for the wide-character API, which links to the system's fallback fonts for
    // characters the chosen font lacks.
    std::wstring units;
    for (char32_t ch : text) {
        if (ch >= 0x10000 && ch <= 0x10FFFF) {
            ch -= 0x10000;
            units += static_cast<wchar_t>(0xD800 + (ch >> 10));
            units += static_cast<wchar_t>(0xDC00 + (ch & 0x3FF));
        } else {
            units += static_cast<wchar_t>(ch);
        }
    }
    if (units.empty()) return;
    ::SelectObject(dc_, FontDrawing(dc_, Font, units));
    ::SetTextColor(dc_, Colour(Font.Color));
    ::SetBkMode(dc_, TRANSPARENT);
    SIZE extent{};
    ::GetTextExtentPoint32W(dc_, units.data(), static_cast<int>(units.size()), &extent);
    const int x = rect.Left + (rect.Right - rect.Left - extent.cx) / 2;
    RECT r = ToRect(rect);
    ::ExtTextOutW(dc_, x, rect.Top, ETO_CLIPPED, &r, units.data(), static_cast<UINT>(units.size()),
                  nullptr);
    ::SetBkMode(dc_, Brush.Style == TBrushStyle::bsClear ? TRANSPARENT : OPAQUE);
}

void TGdiCanvas::MoveTo(int x, int y) {
    ::MoveToEx(dc_, x, y, nullptr);
}

// Starts where MoveTo or the last LineTo ended; GDI leaves the end point itself undrawn.
void TGdiCanvas::LineTo(int x, int y) {
    ::SetDCPenColor(dc_, Colour(Pen.Color));
    ::LineTo(dc_, x, y);
}

TTextMetric TGdiCanvas::TextMetrics() {
    return MeasureFont(Font);
}

}  // namespace velmora
