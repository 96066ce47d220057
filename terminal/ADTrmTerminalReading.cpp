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
    // The marks are drawn over the cells at paint time (RowFindMarks), never stored in
    // them: only the rows they cover, before and after, are painted again.
    const auto invalidate = [this] {
        TAdTerminalBuffer* b = ActiveBuffer();
        if (!b) return;
        const int oldest = OldestRow(*b);
        for (const TFindMatch& m : findMarks_) {
            const std::int64_t first = std::max<std::int64_t>(
                TTerminalFind::ScreenRow(*b, m.StartRow), std::max(oldest, viewRow_));
            const std::int64_t last =
                std::min<std::int64_t>(TTerminalFind::ScreenRow(*b, m.EndRow),
                                       std::min(b->RowCount(), viewRow_ + fullRows_));
            for (std::int64_t row = first; row <= last; ++row) InvalidateRow(static_cast<int>(row));
        }
    };
    invalidate();
    if (on && find_) {
        findMarks_ = find_->Matches();
        findMarkedCurrent_ = find_->Current();
        invalidate();
    } else {
        findMarks_.clear();
        findMarkedCurrent_ = -1;
    }
}

bool TAdCustomTerminal::RowFindMarks(int row, std::uint8_t* marks, int cols) const {
    const TAdTerminalBuffer* b = ActiveBuffer();
    if (!b || (findMarks_.empty() && ruleMarks_.empty())) return false;
    const std::int64_t stable = TTerminalFind::StableRow(*b, row);
    bool ruled = false;
    // Rules' highlights under the find's marks: a find shows over them.
    for (const TRuleMark& m : ruleMarks_) {
        if (m.Row != stable) continue;
        for (int c = std::max(m.FromCol, 1); c <= std::min(m.ToCol, cols); ++c) marks[c - 1] = m.Mark;
        ruled = true;
    }
    if (findMarks_.empty()) return ruled;
    // Matches come in reading order and do not overlap, so their ends are in order too.
    auto it = std::partition_point(findMarks_.begin(), findMarks_.end(),
                                   [&](const TFindMatch& m) { return m.EndRow < stable; });
    bool any = false;
    for (; it != findMarks_.end() && it->StartRow <= stable; ++it) {
        const bool current = it - findMarks_.begin() == findMarkedCurrent_;
        const int from = std::max(it->StartRow == stable ? it->StartCol : 1, 1);
        const int to = std::min(it->EndRow == stable ? it->EndCol : cols, cols);
        for (int c = from; c <= to; ++c) marks[c - 1] = current ? fmCurrent : fmMatch;
        any = any || from <= to;
    }
    return any || ruled;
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
    SetNewOutputBelow(false);
}

void TAdCustomTerminal::SetNewOutputBelow(bool waiting) {
    if (newOutputBelow_ == waiting) return;
    newOutputBelow_ = waiting;
    if (OnNewOutputBelow) OnNewOutputBelow(this);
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
    SetNewOutputBelow(true);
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

std::string TAdCustomTerminal::SaveText(const std::string& path,
                                        const std::function<void(std::string&)>& edit) const {
    const TAdTerminalBuffer* b = ActiveBuffer();
    if (!b) return "Nothing to save";
    // Opened as the capture file is: 0600 when created, no link followed, never over
    // another user's file or one that others may write (that needs the user's word,
    // which a save does not ask for: the user picks another name).
    ExclusiveFile file;
    if (file.Open(path, false) != 0) return file.OpenFailure();
    std::string text = AllText(*b, kFileLineEnd);
    if (edit) edit(text);
    const std::uint32_t code = file.Write(text.data(), text.size());
    file.Close();
    if (code != 0) return "Not all was saved: " + FormatSystemMessage(code);
    return {};
}

}  // namespace velmora
