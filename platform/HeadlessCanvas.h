// A canvas and a window host without a screen, for tests and tools. The canvas
// records every draw call and keeps a picture of the cell grid (character, text and
// background colour, font style, underline and strike lines per cell), so painting
// logic can be checked without Qt. The host records invalidations, scrolls, the
// caret and the scroll bars, and paints through the canvas on request.
#pragma once

#include <string>
#include <vector>

#include "platform/Canvas.h"
#include "platform/WindowHost.h"

namespace velmora {

struct TDrawCall {
    enum class TKind { dcFillRect, dcText, dcLine, dcCellText };
    TKind Kind = TKind::dcFillRect;
    TRect Rect;   // fill: the rectangle; text: the opaque/clip rectangle
    TPoint From;  // text: origin; line: start
    TPoint To;    // line: end (excluded)
    TColor BrushColor = 0;
    TColor PenColor = 0;
    UINT Options = 0;
    TFont Font;        // text only
    std::string Text;  // text only (cell text: as UTF-8)
    std::vector<int> Advances;
    std::u32string CellChars;  // cell text only
    TRect Clip;                // the clip rectangle at the time of the call
};

// One cell of the picture.
struct TCellPicture {
    char Ch = ' ';
    // What DrawCellText put there: its characters in the first cell of its rectangle.
    std::u32string Chars;
    TColor Text = 0;
    TColor Back = 0;
    TFontStyles Style = 0;
    std::uint8_t Lines = 0;  // LineUnderline | LineStrike
    static constexpr std::uint8_t LineUnderline = 0x01;
    static constexpr std::uint8_t LineStrike = 0x02;
};

class THeadlessCanvas : public TCanvas {
  public:
    // A surface of width x height pixels, pictured in cells of cellWidth x cellHeight.
    THeadlessCanvas(int width, int height, int cellWidth, int cellHeight);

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

    const std::vector<TDrawCall>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    int Cols() const { return cols_; }
    int Rows() const { return rows_; }
    // 0-based cell coordinates.
    const TCellPicture& Cell(int col, int row) const;
    std::string RowText(int row) const;
    void ResetClip() { clip_ = TRect{0, 0, width_, height_}; }
    // Moves the picture by whole cells, as a window moves its pixels; the cells
    // uncovered are blank.
    void ScrollCells(int dCols, int dRows);

    // Metrics the headless surface gives a font: fixed, derived from its height, so
    // tests know the cell size (13 px gives 8 x 15 cells).
    static TTextMetric MetricsOf(const TFont& font);

  private:
    bool CellVisible(int col, int row) const;
    TCellPicture* CellAt(int col, int row);

    int width_;
    int height_;
    int cellWidth_;
    int cellHeight_;
    int cols_;
    int rows_;
    TRect clip_;
    TPoint penPos_;
    std::vector<TCellPicture> cells_;
    std::vector<TDrawCall> calls_;
};

class THeadlessWindowHost : public TWindowHost {
  public:
    THeadlessWindowHost(int width, int height, int cellWidth, int cellHeight, HWND handle = 0);

    HWND Handle() const override { return handle_; }
    void SetHandle(HWND handle) { handle_ = handle; }
    void SetClient(TWindowHostClient* client) override { client_ = client; }
    int ClientWidth() const override { return width_; }
    int ClientHeight() const override { return height_; }
    void Invalidate(const TRect* rect) override;
    void ScrollContents(int dx, int dy) override;
    bool Focused() const override { return focused_; }
    void SetFocus() override;
    bool CanFocus() const override { return true; }
    void CreateCaret(int width, int height) override;
    void DestroyCaret() override;
    void ShowCaret() override;
    void HideCaret() override;
    void SetCaretPos(int x, int y) override { caretPos_ = TPoint{x, y}; }
    TScrollBarState ScrollBar(TScrollBarKind bar) const override;
    void ShowScrollBar(TScrollBarKind bar, bool shown) override;
    void SetScrollRange(TScrollBarKind bar, int min, int max, bool redraw) override;
    void SetScrollPage(TScrollBarKind bar, int page) override;
    void SetScrollPos(TScrollBarKind bar, int position, bool redraw) override;
    void Recreate() override;
    TPoint CursorPos() const override { return mouse_; }
    TTextMetric FontMetrics(const TFont& font) const override;
    TCanvas& Canvas() override { return canvas_; }

    // Test side.
    THeadlessCanvas& HeadlessCanvas() { return canvas_; }
    // Paints the rectangle (the whole client area when null) through the client.
    void Paint(const TRect* rect = nullptr);
    void Resize(int width, int height);
    void SetMouse(TPoint p) { mouse_ = p; }
    const std::vector<TRect>& Invalidations() const { return invalidations_; }
    const std::vector<TPoint>& Scrolls() const { return scrolls_; }
    void ClearRecords();
    bool CaretExists() const { return caretExists_; }
    bool CaretVisible() const { return caretExists_ && caretShowCount_ > 0; }
    TPoint CaretPos() const { return caretPos_; }
    TPoint CaretSize() const { return caretSize_; }
    int RecreateCount() const { return recreates_; }

  private:
    TScrollBarState& Bar(TScrollBarKind bar) {
        return bar == TScrollBarKind::sbHorizontal ? horz_ : vert_;
    }

    int width_;
    int height_;
    int cellWidth_;
    int cellHeight_;
    HWND handle_;
    TWindowHostClient* client_ = nullptr;
    THeadlessCanvas canvas_;
    bool focused_ = false;
    bool caretExists_ = false;
    int caretShowCount_ = 0;
    TPoint caretPos_;
    TPoint caretSize_;
    TScrollBarState horz_;
    TScrollBarState vert_;
    TPoint mouse_;
    std::vector<TRect> invalidations_;
    std::vector<TPoint> scrolls_;
    int recreates_ = 0;
};

}  // namespace velmora
