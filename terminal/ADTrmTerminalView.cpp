// The terminal control's visible side: cell size from the font, the layout of the
// client area, the view into the buffer's screen and scrollback with its two scroll
// bars, painting (the margins here, the cells by the emulator), the caret, blinking,
// and the display properties.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/Messages.h"
#include "platform/Timer.h"
#include "terminal/ADTrmEmu.h"
#include "terminal/ADTrmTerminalPortLink.h"

namespace velmora {

namespace {

// A canvas that draws nowhere: what the emulator paints on while the control has
// no window.
class TNullCanvas : public TCanvas {
  public:
    TRect ClipRect() const override { return clip_; }
    void SetClipRect(const TRect& r) override { clip_ = r; }
    void IntersectClipRect(const TRect& r) override {
        clip_ = TRect{std::max(clip_.Left, r.Left), std::max(clip_.Top, r.Top),
                      std::min(clip_.Right, r.Right), std::min(clip_.Bottom, r.Bottom)};
    }
    void FillRect(const TRect&) override {}
    void ExtTextOut(int, int, UINT, const TRect*, const std::uint8_t*, int, const int*) override {}
    void DrawCellText(const TRect&, std::u32string_view) override {}
    void MoveTo(int, int) override {}
    void LineTo(int, int) override {}
    TTextMetric TextMetrics() override { return {}; }

  private:
    TRect clip_;
};

}  // namespace

std::unique_ptr<TCanvas> NewNullCanvas() {
    return std::make_unique<TNullCanvas>();
}

namespace {

// Keeps three things in step: the cell size, the first cell in view (viewCol_, viewRow_) and the
// bars. RecalcLayout is the hub: font, size and view changes end there, and it derives the cell
// counts and areas that painting, scrolling and the caret then read. Columns and rows count from
// 1, and rows below 1 lie in the scrollback. Drawing hides the caret first and shows it again
// afterwards, since its position is worked out from the view only when it is shown. A change in
// which bars exist goes through recreating the window.
TAdCharSetFontLister& FontLister() {
    static TAdCharSetFontLister lister = nullptr;
    return lister;
}

// Rectangles that do not overlap give an inverted result, not an empty one at zero: 0..10 and
// 20..30 across give Left 20 and Right 10. Callers must test the result with IsEmpty, which counts
// inverted as empty.
TRect Intersect(const TRect& a, const TRect& b) {
    return TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                 std::min(a.Bottom, b.Bottom)};
}

bool IsEmpty(const TRect& r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

// Rounds up, so a partly visible cell counts: 85 pixels of 8-pixel cells give 92 / 8 = 11. A
// client area of zero or negative size gives 0; b must be positive.
int CeilDiv(int a, int b) {
    return a <= 0 ? 0 : (a + b - 1) / b;
}

// Restores a canvas's clip rectangle when painting ends, also by an exception.
class TClipSaver {
  public:
    explicit TClipSaver(TCanvas& canvas) : canvas_(canvas), saved_(canvas.ClipRect()) {}
    ~TClipSaver() { canvas_.SetClipRect(saved_); }
    // A copy would set the clip rectangle a second time when it went out of scope, perhaps over
    // one set since.
    TClipSaver(const TClipSaver&) = delete;
    TClipSaver& operator=(const TClipSaver&) = delete;

  private:
    TCanvas& canvas_;
    TRect saved_;
};

}  // namespace

// The lister is shared by all terminal controls. Setting it measures nothing again; MeasureFont
// picks it up on its next run, and with a null lister it measures the control's own font alone.
void SetCharSetFontLister(TAdCharSetFontLister lister) {
    FontLister() = lister;
}

// ---- sizes ------------------------------------------------------------------------------

int TAdCustomTerminal::Columns() const {
    const TAdTerminalBuffer* b = ActiveBuffer();
    return b ? b->ColCount() : 0;
}

int TAdCustomTerminal::Rows() const {
    const TAdTerminalBuffer* b = ActiveBuffer();
    return b ? b->RowCount() : 0;
}

int TAdCustomTerminal::ScrollbackRows() const {
    // The count takes in the live screen. The oldest row is Rows() - ScrollbackRows() + 1, so 24
    // rows with a count of 200 are numbered from -175 to 24.
    const TAdTerminalBuffer* b = ActiveBuffer();
    return b ? b->SVRowCount() : 0;
}

void TAdCustomTerminal::SetColumns(int value) {
    TAdTerminalBuffer* b = ActiveBuffer();
    if (!b || value <= 0 || value == b->ColCount()) return;
    b->tbSetColCount(value);
    // The old first column may lie past the new last one, which would leave RecalcLayout with no
    // columns to show, so the view goes back to the top left before the layout is worked out.
    viewCol_ = 1;
    viewRow_ = 1;
    RecalcLayout();
    if (host_ && handle_ != 0) host_->Invalidate(nullptr);
}

void TAdCustomTerminal::SetRows(int value) {
    TAdTerminalBuffer* b = ActiveBuffer();
    if (!b || value <= 0 || value == b->RowCount()) return;
    b->tbSetRowCount(value);
    RecalcLayout();
    if (host_ && handle_ != 0) host_->Invalidate(nullptr);
}

void TAdCustomTerminal::SetScrollbackRows(int value) {
    TAdTerminalBuffer* b = ActiveBuffer();
    if (!b || value <= 0) return;
    b->tbSetSVRowCount(value);
}

int TAdCustomTerminal::ClientWidth() const {
    return host_ ? host_->ClientWidth() : 0;
}

int TAdCustomTerminal::ClientHeight() const {
    return host_ ? host_->ClientHeight() : 0;
}

// ---- display properties ---------------------------------------------------------------

// The vertical bar shown or taken away as the settings want it now.
void TAdCustomTerminal::FitVertBar() {
    if (!host_ || handle_ == 0) return;
    // Both ways can be taken repeatedly: UpdateVertBar sets the same range again, and
    // RemoveVertBar does nothing once the bar is gone.
    if (WantVertBar())
        UpdateVertBar();
    else
        RemoveVertBar();
}

void TAdCustomTerminal::UpdateBars() {
    if (!host_ || handle_ == 0) return;
    FitVertBar();
    if (WantHorzBar())
        UpdateHorzBar();
    else
        RemoveHorzBar();
}

void TAdCustomTerminal::SetScrollback(bool value) {
    scrollback_ = value;
    FitVertBar();
}

void TAdCustomTerminal::SetAutoScrollback(bool value) {
    autoScrollback_ = value;
    FitVertBar();
}

void TAdCustomTerminal::SetHideScrollbars(bool value) {
    if (value != hideScrollbars_) hideScrollbars_ = value;
    UpdateBars();
}

void TAdCustomTerminal::SetFollowCursor(bool value) {
    if (value == followCursor_) return;
    followCursor_ = value;
    MakeCursorVisible();
}

void TAdCustomTerminal::SetCursorType(TAdCursorType value) {
    if (value == cursorType_) return;
    // The old caret must go while its flags still describe it; CreateCursorCaret then reads the
    // new cursorType_ for the shape.
    HideCursor();
    DestroyCursorCaret();
    cursorType_ = value;
    CreateCursorCaret();
    ShowCursor();
}

void TAdCustomTerminal::SetBlinkTime(int value) {
    if (value == blinkTime_) return;
    // Zero or less turns blinking off, and 1 to 250 become 250, so a positive period is never
    // shorter than that.
    if (value <= 0)
        blinkTime_ = 0;
    else if (value <= 250)
        blinkTime_ = 250;
    else
        blinkTime_ = value;
}

void TAdCustomTerminal::SetBorderStyle(TBorderStyle value) {
    if (value == borderStyle_) return;
    borderStyle_ = value;
    RecreateWnd();
}

void TAdCustomTerminal::SetCtl3D(bool value) {
    if (value == ctl3D_) return;
    ctl3D_ = value;
    // The setting matters only together with a single border, so without one the window is kept.
    // While loading, the value is just stored.
    if (!IsLoading() && borderStyle_ == bsSingle) RecreateWnd();
}

void TAdCustomTerminal::SetColor(TColor value) {
    if (value == color_) return;
    color_ = value;
    if (host_ && handle_ != 0) host_->Invalidate(nullptr);
}

void TAdCustomTerminal::SetFont(const TFont& value) {
    if (value == font_) return;
    font_ = value;
    if (!IsLoading() && handle_ != 0) MeasureFont();
}

void TAdCustomTerminal::SetFontColor(TColor value) {
    if (value == font_.Color) return;
    // Going through SetFont gives a colour change the same path as any other font change,
    // including the new measurement and the repaint.
    TFont f = font_;
    f.Color = value;
    SetFont(f);
}

// ---- font and layout --------------------------------------------------------------------

void TAdCustomTerminal::MeasureFont() {
    if (!host_) return;
    // The height is gathered as a maximum, so it has to start from zero or a smaller font could
    // never make the cells lower again.
    cellWidth_ = 0;
    cellHeight_ = 0;
    auto measure = [this](const TFont& font) {
        const TTextMetric m = host_->FontMetrics(font);
        cellHeight_ = std::max(cellHeight_, m.Height + m.ExternalLeading);
        cellWidth_ = m.MaxCharWidth;  // the last font measured gives the width
    };
    std::vector<std::string> names;
    if (activeEmulator_ && activeEmulator_->CharSetMapping() && FontLister())
        FontLister()(activeEmulator_->CharSetMapping(), names);
    if (names.empty()) {
        measure(font_);
    } else {
        // An emulator with a character set mapping may draw with several fonts. Each is measured
        // in the control's size and style, and the tallest sets the row height, so heights of 14,
        // 16 and 15 give 16.
        for (const std::string& name : names) {
            TFont f = font_;
            f.CharSet = DEFAULT_CHARSET;
            f.Name = name == "<Default>" ? font_.Name : name;
            measure(f);
        }
    }
    // Without a window the cell size is still stored, but there is nothing to lay out or repaint.
    if (handle_ == 0) return;
    RecalcLayout();
    host_->Invalidate(nullptr);
}

// Being forced overrides hideScrollbars_ only; it does not bring up a bar that the layout has not
// asked for through horzBarShown_.
bool TAdCustomTerminal::WantHorzBar() const {
    return horzBarShown_ && (!hideScrollbars_ || horzBarForced_);
}

bool TAdCustomTerminal::WantVertBar() const {
    // The second condition ignores hideScrollbars_. It needs more scrollback rows than screen rows
    // because the count includes the screen: 24 of 24 leaves nothing older to scroll to.
    return (vertBarShown_ && (!hideScrollbars_ || vertBarForced_)) ||
           (scrollback_ && ScrollbackRows() > Rows());
}

void TAdCustomTerminal::RecalcLayout() {
    const int w = CellW();
    const int h = CellH();
    const int width = ClientWidth();
    const int height = ClientHeight();
    const int cols = Columns();
    const int rows = Rows();
    // The visible counts include a cell cut off at the edge, the full counts do not: 500 pixels of
    // 8-pixel cells show 63 columns, 62 of them whole. Both stop at the last column from viewCol_
    // on. They are set before the early returns below, so callers can use them whichever way this
    // ends.
    visibleCols_ = std::min(CeilDiv(width, w), cols - viewCol_ + 1);
    fullCols_ = std::min(std::max(width, 0) / w, cols - viewCol_ + 1);
    visibleRows_ = std::min(CeilDiv(height, h), rows - viewRow_ + 1);
    fullRows_ = std::min(std::max(height, 0) / h, rows - viewRow_ + 1);

    if (host_ && handle_ != 0) {
        // A change of the scroll-bar set recreates the window, whose creation lays
        // it out again; working on this one any further would be wasted.
        if (fullCols_ < cols) {
            if (!horzBarShown_ && !hideScrollbars_) {
                // The flag is set before the message is posted, so another layout run before the
                // message is handled does not post it again. Posting also lets callers such as
                // SetViewCol and HostResized finish with the present window.
                horzBarShown_ = true;
                PostMessage(handle_, WM_TERMRECREATE, 0, 0);
                return;
            }
        } else if (WantHorzBar()) {
            horzBarShown_ = false;
            PostMessage(handle_, WM_TERMRECREATE, 0, 0);
            return;
        }
        if (fullRows_ < rows) {
            if (!vertBarShown_ && !hideScrollbars_) {
                vertBarShown_ = true;
                // With more scrollback than screen rows no recreation is asked for, and the bar is
                // set up by UpdateVertBar at the end of this method.
                if (ScrollbackRows() <= rows) {
                    PostMessage(handle_, WM_TERMRECREATE, 0, 0);
                    return;
                }
            }
        } else if (vertBarShown_) {
            vertBarShown_ = false;
            PostMessage(handle_, WM_TERMRECREATE, 0, 0);
            return;
        }
    }

    // The areas split the client area without overlap: cells at the top left, a strip to their
    // right down to the last row, and a strip of full width below. A cut-off last cell ends at the
    // client edge.
    charArea_ = TRect{0, 0, std::min(visibleCols_ * w, width), std::min(visibleRows_ * h, height)};
    rightStrip_ = TRect{charArea_.Right, 0, width, charArea_.Bottom};
    bottomStrip_ = TRect{0, charArea_.Bottom, width, height};
    if (!host_ || handle_ == 0) return;
    if (WantHorzBar()) UpdateHorzBar();
    if (WantVertBar()) UpdateVertBar();
}

// ---- scroll bars -------------------------------------------------------------------------

void TAdCustomTerminal::UpdateHorzBar() {
    if (!host_) return;
    constexpr auto bar = TScrollBarKind::sbHorizontal;
    // Setting a bar's scroll information shows it, as on a window without the style.
    if (!host_->ScrollBar(bar).Shown) host_->ShowScrollBar(bar, true);
    // The bar counts from 0 and the view from 1. With 80 columns and 60 in full view the range is
    // 0 to 79 with a page of 60, so the thumb stops at 20, which is column 21, the same limit as
    // in SetViewCol.
    host_->SetScrollRange(bar, 0, Columns() - 1, false);
    host_->SetScrollPage(bar, fullCols_);
    host_->SetScrollPos(bar, viewCol_ - 1, true);
}

void TAdCustomTerminal::UpdateVertBar() {
    if (!host_) return;
    constexpr auto bar = TScrollBarKind::sbVertical;
    if (!host_->ScrollBar(bar).Shown) host_->ShowScrollBar(bar, true);
    // With the scrollback reachable the range starts below zero: 24 rows and 200 in the scrollback
    // give -176, which stands for row -175, the oldest one. Otherwise it starts at 0, the top of
    // the screen.
    const int low = (!vertBarShown_ || scrollback_) ? Rows() - ScrollbackRows() : 0;
    host_->SetScrollRange(bar, low, Rows() - 1, false);
    host_->SetScrollPage(bar, fullRows_);
    host_->SetScrollPos(bar, viewRow_ - 1, true);
}

void TAdCustomTerminal::RemoveHorzBar() {
    // The test of Shown keeps repeated calls from recreating the window when there is no bar to
    // take away.
    if (!host_ || !host_->ScrollBar(TScrollBarKind::sbHorizontal).Shown) return;
    host_->ShowScrollBar(TScrollBarKind::sbHorizontal, false);
    RecreateWnd();
}

void TAdCustomTerminal::RemoveVertBar() {
    if (!host_ || !host_->ScrollBar(TScrollBarKind::sbVertical).Shown) return;
    host_->ShowScrollBar(TScrollBarKind::sbVertical, false);
    RecreateWnd();
}

void TAdCustomTerminal::SetScrollBarsForced(bool vertical, bool horizontal) {
    if (vertical == vertBarForced_ && horizontal == horzBarForced_) return;
    vertBarForced_ = vertical;
    horzBarForced_ = horizontal;
    UpdateBars();
}

// ---- the view ------------------------------------------------------------------------------

void TAdCustomTerminal::SetViewCol(int col) {
    if (col == viewCol_) return;
    // The inner maximum keeps the upper limit at 1 or more, as std::clamp requires limits in
    // order, even when there is no buffer and Columns() is 0.
    col = std::clamp(col, 1, std::max(Columns() - fullCols_ + 1, 1));
    if (col == viewCol_) return;
    const int old = viewCol_;
    viewCol_ = col;
    if (host_ && handle_ != 0) {
        // ShowCursor does nothing while the caret counts as shown, so it must be hidden here to be
        // placed anew for the new view. The pixels are then shifted, right for a smaller column
        // and left for a larger one, leaving only the uncovered part to be drawn.
        HideCursor();
        host_->ScrollContents((old - col) * CellW(), 0);
    }
    // The visible and full counts depend on viewCol_, so they are worked out again before the bar
    // and the caret use them.
    RecalcLayout();
    if (host_ && handle_ != 0) {
        host_->SetScrollPos(TScrollBarKind::sbHorizontal, viewCol_ - 1, true);
        ShowCursor();
    }
}

void TAdCustomTerminal::SetViewRow(int row) {
    if (row == viewRow_) return;
    const int rows = Rows();
    const int lowest = (vertBarShown_ && !scrollback_) ? 1 : rows - ScrollbackRows() + 1;
    const int highest = std::max(rows - fullRows_ + 1, 1);
    row = std::max(std::min(row, highest), lowest);
    if (row == viewRow_) return;
    const int old = viewRow_;
    viewRow_ = row;
    if (host_ && handle_ != 0) {
        HideCursor();
        host_->ScrollContents(0, (old - row) * CellH());
    }
    RecalcLayout();
    if (host_ && handle_ != 0) {
        host_->SetScrollPos(TScrollBarKind::sbVertical, viewRow_ - 1, true);
        ShowCursor();
    }
    // However the view got to the bottom (End, the wheel, the scroll bar), nothing
    // waits below it any more.
    if (newOutputBelow_ && ViewAtBottom()) SetNewOutputBelow(false);
}

void TAdCustomTerminal::ScrollHorz(int code, int position) {
    int target;
    switch (code) {
        case SB_LINEUP:
            target = viewCol_ - 1;
            break;
        case SB_LINEDOWN:
            target = viewCol_ + 1;
            break;
        case SB_PAGEUP:
            target = viewCol_ - fullCols_;
            break;
        case SB_PAGEDOWN:
            target = viewCol_ + fullCols_;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // The position counts as a signed 16-bit number, and the bar's 0 is column 1.
            target = static_cast<std::int16_t>(position) + 1;
            break;
        default:
            return;
    }
    target = std::max(target, 1);
    target = std::min(target, Columns() - fullCols_ + 1);
    if (target != viewCol_) SetViewCol(target);
}

void TAdCustomTerminal::ScrollVert(int code, int position) {
    if (vertBarShown_) {
        // A line up at the top of the screen opens the scrollback by itself, and scrolling from
        // below row 1 closes it. This has to come before SetViewRow, whose lower limit depends on
        // scrollback_: with it off, a target of row 0 would be pulled back to 1.
        if (!scrollback_ && autoScrollback_ && code == SB_LINEUP && viewRow_ == 1)
            SetScrollback(true);
        else if (scrollback_ && autoScrollback_ && viewRow_ > 1)
            SetScrollback(false);
    }
    int target;
    switch (code) {
        case SB_LINEUP:
            target = viewRow_ - 1;
            break;
        case SB_LINEDOWN:
            target = viewRow_ + 1;
            break;
        case SB_PAGEUP:
            target = viewRow_ - fullRows_;
            break;
        case SB_PAGEDOWN:
            target = viewRow_ + fullRows_;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // Scrollback positions are negative and may arrive as their low 16 bits: 65360 is read
            // as -176 and gives row -175.
            target = static_cast<std::int16_t>(position) + 1;
            break;
        default:
            return;
    }
    if (target != viewRow_) SetViewRow(target);
}

void TAdCustomTerminal::HostScroll(TScrollBarKind bar, int code, int position) {
    if (bar == TScrollBarKind::sbHorizontal)
        ScrollHorz(code, position);
    else
        ScrollVert(code, position);
}

void TAdCustomTerminal::HostResized(int width, int height) {
    width_ = width;
    height_ = height;
    RecalcLayout();
    const int w = CellW();
    const int h = CellH();
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    // A window that grows while scrolled right or down pulls the last column or row
    // back to its edge; a view in the scrollback is left alone.
    if (viewCol_ > 1 && visibleCols_ * w < cw) SetViewCol(Columns() - cw / w + 1);
    if (viewRow_ > 1 && visibleRows_ * h < ch) SetViewRow(Rows() - ch / h + 1);
}

void TAdCustomTerminal::MakeCursorVisible() {
    // With the built-in emulator in use the view does not follow the cursor.
    if (!followCursor_ || !Emulator()) return;
    // A view held in the scrollback stays where the user put it.
    if (holdScrolledView_ && !ViewAtBottom()) return;
    const TAdTerminalBuffer* b = ActiveBuffer();
    if (!b) return;
    const int c = b->CursorCol();
    const int r = b->CursorRow();
    // The cursor's cell must end wholly visible: past the last whole column or row,
    // the view moves so that the cursor lands on it.
    if (c < viewCol_)
        SetViewCol(c);
    else if (c >= viewCol_ + fullCols_)
        SetViewCol(c - fullCols_ + 1);
    if (r < viewRow_)
        SetViewRow(r);
    else if (r >= viewRow_ + fullRows_)
        SetViewRow(r - fullRows_ + 1);
}

void TAdCustomTerminal::DoCursorMoved(TAdTerminalBuffer* sender, int row, int col) {
    if (OnCursorMoved) OnCursorMoved(sender, row, col);
}

// ---- painting ----------------------------------------------------------------------------------

TCanvas& TAdCustomTerminal::Canvas() {
    // During HostPaint all drawing has to go to the canvas being painted. Outside it the window's
    // own canvas serves, and before there is a window the spare one, so callers get a canvas in
    // each case.
    if (paintCanvas_) return *paintCanvas_;
    if (host_ && handle_ != 0) return host_->Canvas();
    return *spareCanvas_;
}

void TAdCustomTerminal::ClipToCells(TCanvas& canvas) {
    canvas.IntersectClipRect(TRect{0, 0, visibleCols_ * CellW(), visibleRows_ * CellH()});
}

void TAdCustomTerminal::PaintChanges() {
    // The buffer reports a scroll as a change of the screen rows only, yet every
    // scrollback row moves with it. Scrollback rows in view are painted again with
    // each change, or they would keep the old text, and scrolling the view would
    // carry those stale pixels along.
    ++paintCount_;
    TAdTerminalBuffer* b = ActiveBuffer();
    if (viewRow_ < 1 && host_ && handle_ != 0 && b && b->HasChanges()) {
        const int last = std::min(0, viewRow_ + visibleRows_ - 1);
        const TRect band{0, 0, ClientWidth(), (last - viewRow_ + 1) * CellH()};
        host_->Invalidate(&band);
    }
    HideCursor();
    struct TShow {
        TAdCustomTerminal* self;
        ~TShow() { self->ShowCursor(); }
    } show{this};
    // After the caret is hidden: a system caret is drawn into the pixels that move.
    MoveScrolledPixels(b);
    TCanvas& canvas = Canvas();
    TClipSaver saver(canvas);
    ClipToCells(canvas);
    activeEmulator_->LazyPaint();
    // The caret is placed where the cursor is now: a move that came with the changes
    // just painted needs no paint of its own.
    if (TAdTerminalBuffer* painted = ActiveBuffer()) painted->TakeCursorMoved();
}

void TAdCustomTerminal::MoveScrolledPixels(TAdTerminalBuffer* b) {
    // Painting at once, the buffer counts whole-screen scrolls instead of marking every
    // row (see TermData): the rows already drawn are moved up, and only the rows that
    // are new or changed are drawn. A view that has moved since the last paint, or
    // that is not at the screen's foot, has its screen rows painted again instead
    // (scrollback rows in view are painted with every change, see PaintChanges).
    const int scrolled = b ? b->TakeScrolledRows() : 0;
    const int viewRow = std::exchange(paintedViewRow_, viewRow_);
    if (scrolled == 0) return;
    if (host_ && handle_ != 0 && scrolled < visibleRows_ && viewRow == viewRow_ && ViewAtBottom())
        host_->ScrollContents(0, -scrolled * CellH());
    else
        b->MarkScreenChanged();
}

void TAdCustomTerminal::PaintNow() {
    if (framePending_) return;  // the frame's end paints these changes too
    const std::uint32_t now = MillisecondClock();
    const auto since = static_cast<std::int32_t>(now - lastPaintAt_);
    if (paintedNow_ && since >= 0 && since < static_cast<std::int32_t>(kPaintFrameMs)) {
        if (!frameTimer_) {
            frameTimer_ = std::make_unique<TTimer>();
            frameTimer_->SetEnabled(false);
            frameTimer_->SetOnTimer([this](TComponent*) { FrameEnd(); });
        }
        framePending_ = true;
        const auto wait = kPaintFrameMs - static_cast<std::uint32_t>(since);
        const std::uint32_t ends = now + wait;
        intake_->FrameEndsAt = ends != 0 ? ends : 1;
        frameTimer_->SetInterval(wait);
        frameTimer_->SetEnabled(true);
        return;
    }
    lastPaintAt_ = now;
    paintedNow_ = true;
    PaintChanges();
}

void TAdCustomTerminal::FrameEnd() {
    frameTimer_->SetEnabled(false);
    intake_->FrameEndsAt = 0;
    if (!framePending_) return;
    // What arrived within the frame was left for its end; it is shown with this
    // paint (framePending_ still set: the intake's own paint request waits for it).
    if (!inTermData_ && QueuedBytes() > 0) TermData(csPortData);
    framePending_ = false;
    lastPaintAt_ = MillisecondClock();
    paintedNow_ = true;
    // Painted even when the display has turned lazy since: the changes are waiting.
    PaintChanges();
}

void TAdCustomTerminal::InvalidateRow(int row) {
    if (!host_ || handle_ == 0) return;
    // Rows out of view need no repaint. For one in view the band is counted from viewRow_: row 0
    // in a view from row -4 with 16-pixel cells covers 64 to 80.
    if (row < viewRow_ || row >= viewRow_ + visibleRows_) return;
    const TRect band{0, (row - viewRow_) * CellH(), ClientWidth(), (row - viewRow_ + 1) * CellH()};
    host_->Invalidate(&band);
}

void TAdCustomTerminal::InvalidateRect(const TRect& rect) {
    if (!host_ || handle_ == 0) return;
    host_->Invalidate(&rect);
}

void TAdCustomTerminal::HostPaint(TCanvas& canvas) {
    paintCanvas_ = &canvas;
    HideCursor();
    struct TEnd {
        TAdCustomTerminal* self;
        // Runs on the early return too, so Canvas() cannot hand out the paint canvas after
        // painting has ended.
        ~TEnd() {
            self->paintCanvas_ = nullptr;
            self->ShowCursor();
        }
    } end{this};
    const TRect clip = canvas.ClipRect();
    canvas.Brush.Color = color_;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    const TRect right = Intersect(clip, rightStrip_);
    if (!IsEmpty(right)) canvas.FillRect(right);
    const TRect bottom = Intersect(clip, bottomStrip_);
    if (!IsEmpty(bottom)) canvas.FillRect(bottom);
    const TRect cells = Intersect(clip, charArea_);
    if (IsEmpty(cells)) return;
    TClipSaver saver(canvas);
    // The emulator draws only where the damaged area meets the cells, which keeps it off the
    // strips just filled.
    canvas.SetClipRect(cells);
    activeEmulator_->Paint();
}

// ---- blinking -----------------------------------------------------------------------------------

void TAdCustomTerminal::BlinkStep() {
    if (blinkTime_ <= 0) return;
    // Each call counts as 100 toward blinkTime_, and the period must be exceeded: at 250 the phase
    // turns on the third step, at 300 on the fourth.
    blinkElapsed_ += 100;
    if (blinkElapsed_ <= blinkTime_) return;
    blinkElapsed_ = 0;
    blinkPhase_ = !blinkPhase_;
    // The phase has turned already, so text that starts to blink later joins the running rhythm.
    if (!activeEmulator_->HasBlinkingText()) return;
    HideCursor();
    struct TShow {
        TAdCustomTerminal* self;
        ~TShow() { self->ShowCursor(); }
    } show{this};
    TCanvas& canvas = Canvas();
    TClipSaver saver(canvas);
    ClipToCells(canvas);
    activeEmulator_->BlinkPaint(blinkPhase_);
}

// ---- the caret ----------------------------------------------------------------------------------

void TAdCustomTerminal::CreateCursorCaret() {
    if (!host_) return;
    caretCreated_ = true;
    switch (cursorType_) {
        case ctUnderline:
            host_->CreateCaret(cellWidth_, 2);
            break;
        case ctBlock:
            host_->CreateCaret(cellWidth_, cellHeight_);
            break;
        case ctBar:
            host_->CreateCaret(std::min(2, cellWidth_), cellHeight_);
            break;
        default:
            caretCreated_ = false;
            break;
    }
}

void TAdCustomTerminal::DestroyCursorCaret() {
    if (caretCreated_ && host_) host_->DestroyCaret();
    caretCreated_ = false;
    caretShown_ = false;
}

void TAdCustomTerminal::HideCursor() {
    // The flag pairs each hide with an earlier show, so calling this repeatedly is harmless.
    if (!caretShown_) return;
    if (host_) host_->HideCaret();
    caretShown_ = false;
}

void TAdCustomTerminal::ShowCursor() {
    if (caretShown_ || !caretCreated_ || IsDesigning() || !host_ || !host_->Focused()) return;
    PlaceCaret();
}

void TAdCustomTerminal::PlaceCaret() {
    const TAdTerminalBuffer* b = ActiveBuffer();
    if (!b || !host_) return;
    const int w = CellW();
    const int h = CellH();
    int x;
    int row;
    if (b->AbsAddressing()) {
        x = (b->CursorCol() - viewCol_) * w;
        row = b->CursorRow();
    } else {
        // Without absolute addressing the cursor counts from the origin, and both count from 1,
        // hence the 1 taken off: origin row 5 and cursor row 3 give row 7.
        x = (b->CursorCol() + b->OriginCol() - viewCol_ - 1) * w;
        row = b->CursorRow() + b->OriginRow() - 1;
    }
    int y = (row - viewRow_) * h;
    // The underline caret is 2 pixels high and sits at the foot of the cell. The test below uses
    // this lowered position, so it is left out where the foot of a cut-off row is out of sight.
    if (cursorType_ == ctUnderline) y += h - 2;
    // caretShown_ stays false here, so the next ShowCursor tries again once the view or the cursor
    // has moved.
    if (x < 0 || x >= ClientWidth() || y < 0 || y >= ClientHeight()) return;
    host_->SetCaretPos(x, y);
    host_->ShowCaret();
    caretShown_ = true;
}

void TAdCustomTerminal::HostFocusChanged(bool focused) {
    if (focused) {
        // A caret made while unfocused (a cursor shape change) is made afresh, so
        // it is hidden and ready to be placed.
        HideCursor();
        DestroyCursorCaret();
        CreateCursorCaret();
        ShowCursor();
        return;
    }
    HideCursor();
    DestroyCursorCaret();
    // The event comes last, when the caret is already gone and its flags are cleared.
    if (OnExit) OnExit(this);
}

}  // namespace velmora
