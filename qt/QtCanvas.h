// TCanvas on a QPainter: what a windowed control draws with under Qt.
//
// The canvas paints into an image (the window host keeps one per window as its
// backing store, so drawing outside a paint request behaves as drawing on a
// window's device context does: it shows at the next blit). Text is bytes,
// decoded through the font's code page; each character is placed at its own
// advance, and box-drawing and block characters are drawn per cell (see
// QtCellGraphics.h). Unicode cells (DrawCellText) are drawn with Qt's text layout,
// which falls back to another installed font for a character the chosen one lacks.
//
// GUI thread only. Between Begin and End the canvas holds a QPainter on the
// image; nothing else may paint on that image meanwhile.
#pragma once

#include <QImage>
#include <QList>
#include <QPainter>
#include <functional>
#include <vector>

#include "platform/Canvas.h"

namespace velmora {

class TQtCanvas : public TCanvas {
  public:
    TQtCanvas() = default;
    ~TQtCanvas() override { End(); }
    TQtCanvas(const TQtCanvas&) = delete;
    TQtCanvas& operator=(const TQtCanvas&) = delete;

    // Starts drawing on image with the given clip rectangle (limited to the
    // image). Ends a session that is still open.
    void Begin(QImage* image, const TRect& clip);
    void End();
    bool Active() const { return image_ != nullptr; }
    // Called with each area drawn to (already clipped), so the owner can show it.
    void SetDrawnHandler(std::function<void(const QRect&)> handler) {
        onDrawn_ = std::move(handler);
    }

    TRect ClipRect() const override { return clip_; }
    void SetClipRect(const TRect& rect) override;
    void IntersectClipRect(const TRect& rect) override;
    void FillRect(const TRect& rect) override;
    void ExtTextOut(int x, int y, UINT options, const TRect* rect, const std::uint8_t* text,
                    int count, const int* advances) override;
    void DrawCellText(const TRect& rect, std::u32string_view text) override;
    void MoveTo(int x, int y) override { penPos_ = TPoint{x, y}; }
    void LineTo(int x, int y) override;
    TTextMetric TextMetrics() override;

  private:
    QRect Bounds() const;
    void Drawn(const QRect& r);

    QImage* image_ = nullptr;
    QPainter painter_;
    TRect clip_;
    TPoint penPos_;
    std::function<void(const QRect&)> onDrawn_;
    // Scratch space of ExtTextOut, kept to avoid allocating per call.
    QList<quint32> glyphs_;
    QList<QPointF> positions_;
};

// A TColor as Qt draws it (system colours resolved).
QColor ToQColor(TColor color);

}  // namespace velmora
