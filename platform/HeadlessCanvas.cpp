/*
 * Simulates drawing on a grid of character cells and a window around it, all in memory. A fill,
 * text or line call is first logged as it was asked for, together with the clip in force, and only
 * then applied to the cells, so a call that is clipped away still shows in the log. A cell stands
 * or falls by single sample points, mostly its top-left corner, not by how much of it is covered.
 * The host keeps window state in plain members and passes events to its client synchronously;
 * nothing is painted until Paint is called, which lends the canvas to the client under a temporary
 * clip.
 */
#include "platform/HeadlessCanvas.h"

#include <algorithm>
#include <utility>

namespace velmora {

namespace {
// Rectangles that do not overlap give an inverted result (Left >= Right or Top >= Bottom). That
// needs no special case, because Contains is then false for every point.
TRect Intersect(const TRect& a, const TRect& b) {
    return TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                 std::min(a.Bottom, b.Bottom)};
}
bool Contains(const TRect& r, int x, int y) {
    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}
}  // namespace

// ---- canvas ------------------------------------------------------------------

THeadlessCanvas::THeadlessCanvas(int width, int height, int cellWidth, int cellHeight)
    : width_(width),
      height_(height),
      cellWidth_(std::max(1, cellWidth)),
      cellHeight_(std::max(1, cellHeight)),
      cols_((width + cellWidth_ - 1) / cellWidth_),
      rows_((height + cellHeight_ - 1) / cellHeight_),
      clip_{0, 0, width, height},
      cells_(static_cast<std::size_t>(cols_) * rows_) {}

// The rectangle replaces the clip and is not cut to the surface; cells beyond the grid are caught
// later by the bounds check in CellAt.
void THeadlessCanvas::SetClipRect(const TRect& rect) {
    clip_ = rect;
}

void THeadlessCanvas::IntersectClipRect(const TRect& rect) {
    clip_ = Intersect(clip_, rect);
}

TCellPicture* THeadlessCanvas::CellAt(int col, int row) {
    if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return nullptr;
    return &cells_[static_cast<std::size_t>(row) * cols_ + col];
}

// Outside the grid the answer is one shared blank cell, so RowText on a row that does not exist
// gives Cols() spaces.
const TCellPicture& THeadlessCanvas::Cell(int col, int row) const {
    static const TCellPicture none;
    if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return none;
    return cells_[static_cast<std::size_t>(row) * cols_ + col];
}

void THeadlessCanvas::ScrollCells(int dCols, int dRows) {
    // Built in a second vector because source and target overlap: moving in place could read cells
    // already overwritten. With dRows = -1, row 0 takes row 1, and the last row finds no source
    // and keeps the default cell.
    std::vector<TCellPicture> moved(cells_.size());
    for (int row = 0; row < rows_; ++row)
        for (int col = 0; col < cols_; ++col)
            if (const TCellPicture* from = CellAt(col - dCols, row - dRows))
                moved[static_cast<std::size_t>(row) * cols_ + col] = *from;
    cells_ = std::move(moved);
}

std::string THeadlessCanvas::RowText(int row) const {
    std::string s;
    for (int c = 0; c < cols_; ++c) s += Cell(c, row).Ch;
    return s;
}

bool THeadlessCanvas::CellVisible(int col, int row) const {
    return Contains(clip_, col * cellWidth_, row * cellHeight_);
}

void THeadlessCanvas::FillRect(const TRect& rect) {
    TDrawCall call;
    call.Kind = TDrawCall::TKind::dcFillRect;
    call.Rect = rect;
    call.BrushColor = Brush.Color;
    call.Clip = clip_;
    calls_.push_back(call);
    const TRect r = Intersect(rect, clip_);
    for (int row = 0; row < rows_; ++row) {
        for (int col = 0; col < cols_; ++col) {
            // Only the cell's top-left corner counts. With cells 8 wide, a fill from x = 1 to 16
            // changes column 1 (corner at 8) but neither column 0 nor column 2.
            if (!Contains(r, col * cellWidth_, row * cellHeight_)) continue;
            TCellPicture* cell = CellAt(col, row);
            cell->Back = Brush.Color;
            cell->Ch = ' ';
            cell->Chars.clear();
            cell->Lines = 0;
        }
    }
}

void THeadlessCanvas::DrawCellText(const TRect& rect, std::u32string_view text) {
    TDrawCall call;
    call.Kind = TDrawCall::TKind::dcCellText;
    call.Rect = rect;
    call.From = TPoint{rect.Left, rect.Top};
    call.Font = Font;
    call.CellChars.assign(text);
    call.Clip = clip_;
    calls_.push_back(call);
    // Text that starts off a cell corner or outside the clip stays in the log only. For a wide
    // character just the first cell is written; the second keeps what it had.
    if (!Contains(clip_, rect.Left, rect.Top) || rect.Left % cellWidth_ != 0 ||
        rect.Top % cellHeight_ != 0)
        return;
    if (TCellPicture* cell = CellAt(rect.Left / cellWidth_, rect.Top / cellHeight_)) {
        cell->Chars.assign(text);
        // Ch can hold a single ASCII character only; anything else, such as a letter with a joined
        // mark, reads as '?' in RowText, while Chars has the full text.
        cell->Ch = text.size() == 1 && text[0] < 0x80 ? static_cast<char>(text[0]) : '?';
        cell->Text = Font.Color;
        cell->Style = Font.Style;
    }
}

// count must not be negative, and advances, when given, must hold count entries.
void THeadlessCanvas::ExtTextOut(int x, int y, UINT options, const TRect* rect,
                                 const std::uint8_t* text, int count, const int* advances) {
    TDrawCall call;
    call.Kind = TDrawCall::TKind::dcText;
    if (rect) call.Rect = *rect;
    call.From = TPoint{x, y};
    call.BrushColor = Brush.Color;
    call.PenColor = Pen.Color;
    call.Options = options;
    call.Font = Font;
    call.Text.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(count));
    if (advances) call.Advances.assign(advances, advances + count);
    call.Clip = clip_;
    calls_.push_back(call);

    TRect area = clip_;
    // The background goes in before the characters, since filling blanks the cells it touches.
    if (rect && (options & ETO_OPAQUE)) {
        const TRect r = Intersect(*rect, clip_);
        for (int row = 0; row < rows_; ++row) {
            for (int col = 0; col < cols_; ++col) {
                if (!Contains(r, col * cellWidth_, row * cellHeight_)) continue;
                TCellPicture* cell = CellAt(col, row);
                cell->Back = Brush.Color;
                cell->Ch = ' ';
                cell->Chars.clear();
                cell->Lines = 0;
            }
        }
    }
    // Without ETO_CLIPPED the text may run past the rectangle, as far as the canvas clip.
    if (rect && (options & ETO_CLIPPED)) area = Intersect(area, *rect);
    const int fallback = MetricsOf(Font).AveCharWidth;
    int px = x;
    for (int i = 0; i < count; ++i) {
        // A character that does not start exactly on a cell corner is skipped in the picture but
        // still advances. With 8-pixel cells and advances of 6, the origins are 0, 6, 12, 18, 24,
        // so only the first and fifth characters appear.
        if (Contains(area, px, y) && px % cellWidth_ == 0 && y % cellHeight_ == 0) {
            if (TCellPicture* cell = CellAt(px / cellWidth_, y / cellHeight_)) {
                cell->Ch = static_cast<char>(text[i]);
                cell->Text = Font.Color;
                cell->Style = Font.Style;
            }
        }
        px += advances ? advances[i] : fallback;
    }
}

void THeadlessCanvas::LineTo(int x, int y) {
    TDrawCall call;
    call.Kind = TDrawCall::TKind::dcLine;
    call.From = penPos_;
    call.To = TPoint{x, y};
    call.PenColor = Pen.Color;
    call.Clip = clip_;
    calls_.push_back(call);
    // The picture keeps horizontal lines only: underline near a cell's bottom,
    // strike line anywhere above it.
    if (penPos_.Y == y) {
        const int row = y / cellHeight_;
        const int offset = y % cellHeight_;
        // With cells 15 high, offsets 13 and 14 count as underline and 0 to 12 as strike.
        const std::uint8_t bit =
            offset >= cellHeight_ - 2 ? TCellPicture::LineUnderline : TCellPicture::LineStrike;
        // Starting from the smaller x makes the direction irrelevant: 0 to 16 and 16 to 0 both
        // mark columns 0 and 1 when cells are 8 wide.
        for (int px = std::min(penPos_.X, x); px < std::max(penPos_.X, x); px += cellWidth_) {
            if (!Contains(clip_, px, y)) continue;
            if (TCellPicture* cell = CellAt(px / cellWidth_, row)) cell->Lines |= bit;
        }
    }
    // The pen moves even if the line was slanted or clipped, so the next LineTo continues from
    // here.
    penPos_ = TPoint{x, y};
}

TTextMetric THeadlessCanvas::MetricsOf(const TFont& font) {
    // Both height conventions meet here: -13 and 15 each give size 13, hence a height of 15 and a
    // width of (78 + 9) / 10 = 8. The width is six tenths of the size, rounded up; the lower limit
    // of 1 covers small positive heights and zero.
    const int size = font.Height < 0 ? -font.Height : std::max(1, font.Height - 2);
    TTextMetric m;
    m.Height = size + 2;
    m.Ascent = size;
    m.ExternalLeading = 0;
    m.AveCharWidth = (size * 6 + 9) / 10;
    m.MaxCharWidth = m.AveCharWidth;
    return m;
}

TTextMetric THeadlessCanvas::TextMetrics() {
    return MetricsOf(Font);
}

// ---- window host -------------------------------------------------------------

THeadlessWindowHost::THeadlessWindowHost(int width, int height, int cellWidth, int cellHeight,
                                         HWND handle)
    : width_(width),
      height_(height),
      cellWidth_(cellWidth),
      cellHeight_(cellHeight),
      handle_(handle),
      canvas_(width, height, cellWidth, cellHeight) {}

void THeadlessWindowHost::Invalidate(const TRect* rect) {
    invalidations_.push_back(rect ? *rect : TRect{0, 0, width_, height_});
}

// Only the request and the area to repaint are recorded; the canvas picture stays put unless
// ScrollCells is called on it. In a window 300 high, dy = -15 uncovers 285 to 300. A move by zero
// is logged without an invalidation.
void THeadlessWindowHost::ScrollContents(int dx, int dy) {
    scrolls_.push_back(TPoint{dx, dy});
    // The uncovered band needs painting.
    TRect band{0, 0, width_, height_};
    if (dy > 0) band = TRect{0, 0, width_, dy};
    if (dy < 0) band = TRect{0, height_ + dy, width_, height_};
    if (dx > 0) band = TRect{0, 0, dx, height_};
    if (dx < 0) band = TRect{width_ + dx, 0, width_, height_};
    if (dx != 0 || dy != 0) invalidations_.push_back(band);
}

void THeadlessWindowHost::SetFocus() {
    if (focused_) return;
    // Set before the client is told, so it already sees Focused() as true and a nested SetFocus
    // returns at once.
    focused_ = true;
    if (client_) client_->HostFocusChanged(true);
}

void THeadlessWindowHost::CreateCaret(int width, int height) {
    caretExists_ = true;
    // A new caret starts hidden and needs one ShowCaret to become visible.
    caretShowCount_ = 0;
    caretSize_ = TPoint{width, height};
}

void THeadlessWindowHost::DestroyCaret() {
    caretExists_ = false;
    caretShowCount_ = 0;
}

void THeadlessWindowHost::ShowCaret() {
    if (caretExists_) ++caretShowCount_;
}

void THeadlessWindowHost::HideCaret() {
    // The count may drop below zero: after two hides of a caret shown once it is -1, and two shows
    // are needed to bring it back.
    if (caretExists_) --caretShowCount_;
}

TScrollBarState THeadlessWindowHost::ScrollBar(TScrollBarKind bar) const {
    return bar == TScrollBarKind::sbHorizontal ? horz_ : vert_;
}

void THeadlessWindowHost::ShowScrollBar(TScrollBarKind bar, bool shown) {
    Bar(bar).Shown = shown;
}

void THeadlessWindowHost::SetScrollRange(TScrollBarKind bar, int min, int max, bool) {
    Bar(bar).Min = min;
    Bar(bar).Max = max;
    // std::clamp requires its lower bound not to exceed the upper, hence the inner max: an
    // inverted range of 5 to 3 puts the position at 5.
    Bar(bar).Position = std::clamp(Bar(bar).Position, min, std::max(min, max));
}

void THeadlessWindowHost::SetScrollPage(TScrollBarKind bar, int page) {
    Bar(bar).Page = page;
}

void THeadlessWindowHost::SetScrollPos(TScrollBarKind bar, int position, bool) {
    Bar(bar).Position = std::clamp(position, Bar(bar).Min, std::max(Bar(bar).Min, Bar(bar).Max));
}

// The client hears of the destruction before the creation, as with a real window, but the handle,
// caret and scroll bars kept here do not change.
void THeadlessWindowHost::Recreate() {
    ++recreates_;
    if (!client_) return;
    client_->HostDestroying();
    client_->HostCreated();
}

TTextMetric THeadlessWindowHost::FontMetrics(const TFont& font) const {
    return THeadlessCanvas::MetricsOf(font);
}

void THeadlessWindowHost::Paint(const TRect* rect) {
    canvas_.SetClipRect(rect ? *rect : TRect{0, 0, width_, height_});
    if (client_) client_->HostPaint(canvas_);
    // Lifts the paint clip again, so that later drawing straight on the canvas reaches the whole
    // surface.
    canvas_.ResetClip();
}

void THeadlessWindowHost::Resize(int width, int height) {
    width_ = width;
    height_ = height;
    // Replaced before the client is told, so that it finds the new size. The old picture, call
    // log, brush, pen and font are lost, while the host's own invalidation and scroll records
    // remain.
    canvas_ = THeadlessCanvas(width, height, cellWidth_, cellHeight_);
    if (client_) client_->HostResized(width, height);
}

// Empties the logs only; the cell picture, caret, scroll bars and recreate count carry on.
void THeadlessWindowHost::ClearRecords() {
    invalidations_.clear();
    scrolls_.clear();
    canvas_.ClearCalls();
}

}  // namespace velmora
