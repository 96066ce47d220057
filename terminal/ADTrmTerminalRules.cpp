// TAdCustomTerminal: the highlights the window's rules put over lines already shown.
#include <algorithm>
#include <string_view>

#include "terminal/ADTrmEmu.h"
#include "terminal/TerminalFind.h"

namespace velmora {

namespace {

// How far up from the cursor a match is looked for: the rows one read can have
// written since the rule saw it.
constexpr int kRowsLookedAt = 48;
constexpr std::size_t kMaxRuleMarks = 4096;

}  // namespace

void TAdCustomTerminal::AddRuleHighlight(const std::string& text, bool wholeLine, int colour) {
    TAdTerminalBuffer* b = ActiveBuffer();
    if (!b) return;
    const auto mark =
        static_cast<std::uint8_t>(fmRuleFirst + std::clamp(colour, 0, kRuleMarkColourCount - 1));
    const int cols = b->ColCount();
    int row = b->CursorRow();
    int from = 1;
    int to = cols;
    if (!text.empty()) {
        // The newest row that holds the text (the cursor's row may be the next, empty one).
        for (int r = b->CursorRow(); r >= std::max(1, b->CursorRow() - kRowsLookedAt); --r) {
            const std::string_view cells(reinterpret_cast<const char*>(b->RowChars(r)),
                                         static_cast<std::size_t>(cols));
            const std::size_t at = cells.rfind(text);
            if (at == std::string_view::npos) continue;
            row = r;
            if (!wholeLine) {
                from = static_cast<int>(at) + 1;
                to = static_cast<int>(at + text.size());
            }
            break;
        }
    }
    if (ruleMarks_.size() >= kMaxRuleMarks)
        ruleMarks_.erase(ruleMarks_.begin(), ruleMarks_.begin() + kMaxRuleMarks / 4);
    ruleMarks_.push_back({TTerminalFind::StableRow(*b, row), from, to, mark});
    InvalidateRow(row);
}

}  // namespace velmora
