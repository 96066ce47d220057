// TAdCustomTerminal: reading what arrived. The find's marks and the view moved to its
// current match; a scrolled-back view held on its rows while output arrives; select
// all; the text of a selection and of the whole scrollback, saved to a file.
#include <algorithm>
#include <string_view>

#include "platform/PrivateFile.h"
#include "platform/SystemError.h"
#include "terminal/ADTrmEmu.h"
#include "terminal/TerminalText.h"

namespace velmora {

namespace {

// Saved text ends its lines with LF alone, which every editor on both platforms reads.
constexpr const char* kFileLineEnd = "\n";

}  // namespace

// ---- find -------------------------------------------------------------------------------

void TAdCustomTerminal::MarkFind(bool on) {
    TAdTerminalBuffer* b = ActiveBuffer();
    if (!b) return;
    if (on) {
        findMarks_ = find_ ? find_->Matches() : std::vector<TFindMatch>{};
        findMarkedCurrent_ = find_ ? find_->Current() : -1;
    }
    const int oldest = OldestRow(*b);
    const int cols = b->ColCount();
    for (std::size_t i = 0; i < findMarks_.size(); ++i) {
        const TFindMatch& m = findMarks_[i];
        TAdTerminalCharAttrs bits = tcaFound;
        if (static_cast<int>(i) == findMarkedCurrent_) bits |= tcaSelected;
        for (std::int64_t r = m.StartRow; r <= m.EndRow; ++r) {
            const std::int64_t row = TTerminalFind::ScreenRow(*b, r);
            if (row < oldest || row > b->RowCount()) continue;  // gone from the scrollback
            const int screenRow = static_cast<int>(row);
            // The marks are set in place, as the selection's are: no changed rectangle,
            // the row is invalidated instead.
            auto* attrs = const_cast<TAdTerminalCharAttrs*>(b->RowAttrs(screenRow));
            const int from = r == m.StartRow ? m.StartCol : 1;
            const int to = r == m.EndRow ? m.EndCol : cols;
            for (int c = std::max(from, 1); c <= std::min(to, cols); ++c) {
                if (on)
                    attrs[c - 1] |= bits;
                else
                    attrs[c - 1] &= static_cast<TAdTerminalCharAttrs>(~bits);
            }
            InvalidateRow(screenRow);
        }
    }
    if (!on) {
        findMarks_.clear();
        findMarkedCurrent_ = -1;
    }
}

void TAdCustomTerminal::ScrollToFindMatch() {
    TAdTerminalBuffer* b = ActiveBuffer();
    if (!b || !find_ || find_->Current() < 0) return;
    const TFindMatch& m = find_->Matches()[static_cast<std::size_t>(find_->Current())];
    const auto row = static_cast<int>(TTerminalFind::ScreenRow(*b, m.StartRow));
    if (row >= viewRow_ && row < viewRow_ + std::max(fullRows_, 1)) return;  // in view already
    if (row < 1 && !scrollback_) SetScrollback(true);
    // The match in the middle of the window, with the lines before it for context.
    SetViewRow(row - std::max(fullRows_, 1) / 2);
}

void TAdCustomTerminal::ShowFind(TTerminalFind* find) {
    if (find_ != find) MarkFind(false);
    find_ = find;
    FindChanged();
}

void TAdCustomTerminal::FindChanged() {
    MarkFind(false);
    if (!find_) return;
    if (TAdTerminalBuffer* b = ActiveBuffer()) find_->Update(*b);
    MarkFind(true);
    ScrollToFindMatch();
}

void TAdCustomTerminal::EndFind() {
    MarkFind(false);
    find_ = nullptr;
    ViewToBottom();
}

// ---- the view while output arrives -------------------------------------------------

bool TAdCustomTerminal::ViewAtBottom() const {
    return viewRow_ >= std::max(Rows() - fullRows_ + 1, 1);
}

void TAdCustomTerminal::ViewToBottom() {
    SetViewRow(std::max(Rows() - fullRows_ + 1, 1));
    newOutputBelow_ = false;
}

void TAdCustomTerminal::AfterOutput() {
    TAdTerminalBuffer* b = ActiveBuffer();
    if (!b) return;
    const std::int64_t scrolled = b->RowsScrolledOff();
    const std::int64_t moved = scrollSeenBuffer_ == b ? scrolled - scrollSeen_ : 0;
    scrollSeenBuffer_ = b;
    scrollSeen_ = scrolled;
    if (find_) {
        // New lines are searched; marks set before are set again with the new list.
        const std::size_t before = find_->Matches().size();
        const int current = find_->Current();
        find_->Update(*b);
        if (find_->Matches().size() != before || find_->Current() != current) {
            MarkFind(false);
            MarkFind(true);
        }
    }
    if (ViewAtBottom()) return;
    if (holdScrolledView_ && moved > 0) {
        // The rows in view moved up by `moved`: so does the view, as far as the oldest
        // row. The pixels are those of the same rows, but the window is drawn afresh,
        // as the rows around it changed.
        const int lowest = Rows() - ScrollbackRows() + 1;
        const auto target = static_cast<int>(
            std::max<std::int64_t>(lowest, static_cast<std::int64_t>(viewRow_) - moved));
        if (target != viewRow_) {
            viewRow_ = target;
            RecalcLayout();
            if (host_ && handle_ != 0) {
                host_->SetScrollPos(TScrollBarKind::sbVertical, viewRow_ - 1, true);
                host_->Invalidate(nullptr);
            }
        }
    }
    if (!newOutputBelow_) {
        newOutputBelow_ = true;
        if (OnNewOutputBelow) OnNewOutputBelow(this);
    }
}

// ---- selection and text -------------------------------------------------------------

void TAdCustomTerminal::SelectAll() {
    TAdTerminalBuffer* b = ActiveBuffer();
    if (!b) return;
    ClearSelection();
    const int cols = b->ColCount();
    selection_ = TSelection{1, OldestRow(*b), cols, b->RowCount()};
    for (int r = selection_.StartRow; r <= selection_.EndRow; ++r) SetRowMarks(r, 1, cols, true);
    marked_ = selection_;
    hasSelection_ = true;
    if (host_ && handle_ != 0) host_->Invalidate(nullptr);
}

void TAdCustomTerminal::SelectCells(int startRow, int startCol, int endRow, int endCol) {
    ClearSelection();
    const int cols = Columns();
    selection_ = TSelection{startCol, startRow, endCol, endRow};
    for (int r = startRow; r <= endRow; ++r) {
        int from = r == startRow ? startCol : 1;
        int to = r == endRow ? endCol : cols;
        SetRowMarks(r, from, to, true);
        InvalidateRow(r);
    }
    marked_ = selection_;
    selAnchorCol_ = startCol;
    selAnchorRow_ = startRow;
    hasSelection_ = true;
}

namespace {

bool WordCell(std::uint8_t ch, std::uint8_t blank) {
    if (ch == blank || ch == 0 || ch == ' ') return false;
    static constexpr std::string_view kAroundWords = "\"'`()[]{}<>,;|";
    return kAroundWords.find(static_cast<char>(ch)) == std::string_view::npos;
}

}  // namespace

void TAdCustomTerminal::SelectUnitAt(int x, int y, bool wholeLine) {
    const TAdTerminalBuffer* b = ActiveBuffer();
    if (!b) return;
    const int cols = b->ColCount();
    const int col = std::clamp(x / CellW() + viewCol_, 1, cols);
    const int row = std::clamp(y / CellH() + viewRow_, OldestRow(*b), b->RowCount());
    if (wholeLine) {
        TTextLine line;
        ReadLineAt(*b, row, line, false);
        SelectCells(line.FirstRow, 1, line.LastRow, cols);
        return;
    }
    // A word may go on across a wrapped row's end, as its text does.
    int startRow = row, startCol = col, endRow = row, endCol = col;
    const auto cell = [&](int r, int c) { return b->RowChars(r)[c - 1]; };
    if (!WordCell(cell(row, col), b->DefaultChar())) {
        SelectCells(row, col, row, col);
        return;
    }
    for (;;) {
        if (startCol > 1 && WordCell(cell(startRow, startCol - 1), b->DefaultChar())) {
            --startCol;
        } else if (startCol == 1 && startRow > OldestRow(*b) && b->RowWrapped(startRow - 1) &&
                   WordCell(cell(startRow - 1, cols), b->DefaultChar())) {
            --startRow;
            startCol = cols;
        } else {
            break;
        }
    }
    for (;;) {
        if (endCol < cols && WordCell(cell(endRow, endCol + 1), b->DefaultChar())) {
            ++endCol;
        } else if (endCol == cols && endRow < b->RowCount() && b->RowWrapped(endRow) &&
                   WordCell(cell(endRow + 1, 1), b->DefaultChar())) {
            ++endRow;
            endCol = 1;
        } else {
            break;
        }
    }
    SelectCells(startRow, startCol, endRow, endCol);
}

std::string TAdCustomTerminal::SelectionText() const {
    const TAdTerminalBuffer* b = ActiveBuffer();
    if (!b || selection_.Empty()) return {};
    // Everything selected: the scrollback's rows that nothing reached are left out.
    if (selection_ == TSelection{1, OldestRow(*b), b->ColCount(), b->RowCount()}) {
        std::string all = AllText(*b, "\r\n");
        if (!all.empty()) all.resize(all.size() - 2);  // no line end after the last line
        return all;
    }
    return SpanText(*b, selection_.StartRow, selection_.StartCol, selection_.EndRow,
                    selection_.EndCol, "\r\n");
}

std::string TAdCustomTerminal::SaveText(const std::string& path) const {
    const TAdTerminalBuffer* b = ActiveBuffer();
    if (!b) return "Nothing to save";
    // Opened as the capture file is: 0600 when created, no link followed, never over
    // another user's file or one that others may write (that needs the user's word,
    // which a save does not ask for: the user picks another name).
    ExclusiveFile file;
    if (file.Open(path, false) != 0) return file.OpenFailure();
    const std::string text = AllText(*b, kFileLineEnd);
    const std::uint32_t code = file.Write(text.data(), text.size());
    file.Close();
    if (code != 0) return "Not all was saved: " + FormatSystemMessage(code);
    return {};
}

}  // namespace velmora
