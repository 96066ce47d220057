// Drawing surface of a windowed control: brush, pen, font, clipping, rectangles,
// text with per-character advances, lines. The Qt backend draws with a QPainter;
// the headless canvas (HeadlessCanvas.h) records the calls for tests and tools.
//
// Text is bytes, not Unicode: the canvas decodes them through the font's code page
// (Windows-1252 for ordinary fonts, CP437 for the OEM font "Terminal").
//
// GUI thread only, like the control that paints with it.
#pragma once

#include <string_view>

#include <cstdint>
#include <string>

#include "platform/Types.h"

namespace velmora {

// Named colours (0x00BBGGRR) used by the forms and the terminal code.
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
// System colours carry their index in the low byte and the high byte set; they
// are stored unchanged and resolved only when drawing (ColorToRGB).
constexpr TColor clSystemColor = 0x80000000u;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;

// The RGB value a colour draws with: system colours map to a fixed light theme.
TColor ColorToRGB(TColor color);

// Character sets of a font (only the ones this system asks for).
constexpr std::uint8_t ANSI_CHARSET = 0;
constexpr std::uint8_t DEFAULT_CHARSET = 1;
constexpr std::uint8_t OEM_CHARSET = 255;

// Font style bits.
using TFontStyles = std::uint8_t;
constexpr TFontStyles fsBold = 0x01;
constexpr TFontStyles fsItalic = 0x02;
constexpr TFontStyles fsUnderline = 0x04;
constexpr TFontStyles fsStrikeOut = 0x08;

struct TFont {
    std::string Name = "Courier New";
    // Pixels; negative: the character height without internal leading (the form
    // files' convention), positive: the cell height.
    int Height = -13;
    TColor Color = clWindowText;
    std::uint8_t CharSet = DEFAULT_CHARSET;
    TFontStyles Style = 0;
    friend bool operator==(const TFont&, const TFont&) = default;
};

enum class TBrushStyle { bsSolid, bsClear };

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
};

// Metrics of a font as the screen shows it.
struct TTextMetric {
    int Height = 0;  // ascent + descent
    int Ascent = 0;
    int ExternalLeading = 0;  // space the font wants between lines
    int AveCharWidth = 0;
    int MaxCharWidth = 0;
};

// ExtTextOut options.
constexpr UINT ETO_OPAQUE = 0x0002;   // fill the rectangle with the brush first
constexpr UINT ETO_CLIPPED = 0x0004;  // clip the text to the rectangle

class TCanvas {
  public:
    virtual ~TCanvas() = default;

    TBrush Brush;
    TPen Pen;
    TFont Font;

    // Clipping, in client pixels (right and bottom exclusive). Drawing outside the
    // clip rectangle is dropped.
    virtual TRect ClipRect() const = 0;
    virtual void SetClipRect(const TRect& rect) = 0;
    virtual void IntersectClipRect(const TRect& rect) = 0;

    // Fills with the brush colour (right and bottom exclusive).
    virtual void FillRect(const TRect& rect) = 0;
    // Draws count bytes of text in the font and the font's colour with its top-left
    // corner at (x, y); character i advances by advances[i] pixels (the font's own
    // widths when advances is null). With ETO_OPAQUE the rectangle is first filled
    // with the brush colour; with ETO_CLIPPED the text is clipped to it.
    virtual void ExtTextOut(int x, int y, UINT options, const TRect* rect, const std::uint8_t* text,
                            int count, const int* advances) = 0;
    // Draws the characters of one cell (a character and the marks that joined it) in the
    // font and the font's colour, centred in rect: one cell, or two for a wide character.
    // Nothing is filled; a character no font has shows as the font's replacement glyph.
    virtual void DrawCellText(const TRect& rect, std::u32string_view text) = 0;
    // Lines in the pen colour; LineTo draws up to but not including the end point.
    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;

    // Metrics of the current font.
    virtual TTextMetric TextMetrics() = 0;
};

}  // namespace velmora
