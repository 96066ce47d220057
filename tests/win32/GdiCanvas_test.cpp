// The GDI canvas's cells against the real system's fonts (under Wine): an accented
// capital drawn at the top of its cell fits in it, so nothing of the accent is cut
// (É must not read as Ė or E).
#include "win32/GdiCanvas.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(GdiCanvas, AccentedCapitalsFitTheCellTheirFontGives) {
    TFont font;
    font.Name = "Courier New";
    font.Height = -13;
    font.CharSet = DEFAULT_CHARSET;
    const TTextMetric m = MeasureFont(font);
    const int h = m.Height + m.ExternalLeading;
    const int w = m.MaxCharWidth;
    ASSERT_GT(h, 0);
    ::HDC screen = ::GetDC(nullptr);
    ::HDC dc = ::CreateCompatibleDC(screen);
    ::HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 2 * w, 3 * h);
    ::ReleaseDC(nullptr, screen);
    ::HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    ::HGDIOBJ oldFont = ::SelectObject(dc, FontHandle(font));
    ::SetTextColor(dc, 0xFFFFFF);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextAlign(dc, TA_TOP | TA_LEFT | TA_NOUPDATECP);
    for (const wchar_t ch : {L'\u00C9', L'\u00C5', L'\u00CA', L'\u00D6', L'g'}) {
        RECT all{0, 0, 2 * w, 3 * h};
        ::FillRect(dc, &all, static_cast<::HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        // Unclipped, the top of the cell in the middle band: all of the glyph's ink
        // must be in that band.
        ::TextOutW(dc, w / 2, h, &ch, 1);
        int inCell = 0;
        int outside = 0;
        for (int y = 0; y < 3 * h; ++y)
            for (int x = 0; x < 2 * w; ++x)
                if ((::GetPixel(dc, x, y) & 0xFFFFFF) != 0)
                    (y >= h && y < 2 * h ? inCell : outside)++;
        EXPECT_GT(inCell, 0) << "U+" << std::hex << static_cast<unsigned>(ch);
        EXPECT_EQ(outside, 0) << "U+" << std::hex << static_cast<unsigned>(ch)
                              << " reaches past its cell of " << std::dec << h << " rows";
    }
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
}

}  // namespace
}  // namespace velmora
