// The terminal's canvas on Windows: GDI on a device context, with the fonts made
// as the control asks for them (cached per font).
#pragma once

#include <map>
#include <string>

#include "platform/Canvas.h"
#include "platform/win32/Win32Api.h"

namespace velmora {

// Fonts by their description, made once and kept for the program's life.
HFONT FontHandle(const TFont& font);

class TGdiCanvas final : public TCanvas {
  public:
    // dc stays the caller's; clip is where drawing may go (client coordinates).
    TGdiCanvas(HDC dc, const TRect& clip);
    ~TGdiCanvas() override;

    TRect ClipRect() const override { return clip_; }
    void SetClipRect(const TRect& rect) override;
    void IntersectClipRect(const TRect& rect) override;
    void FillRect(const TRect& rect) override;
    void ExtTextOut(int x, int y, UINT options, const TRect* rect, const std::uint8_t* text,
                    int count, const int* advances) override;
    void DrawCellText(const TRect& rect, std::u32string_view text) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    TTextMetric TextMetrics() override;

  private:
    void ApplyClip();

    HDC dc_;
    int saved_;
    TRect clip_;
};

TTextMetric MeasureFont(const TFont& font);

}  // namespace velmora
