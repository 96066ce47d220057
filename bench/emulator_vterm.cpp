// libvterm as the benchmark drives it, and the screens the engines are compared by.
//
// libvterm's screen hands each row that leaves the top to the application, which keeps it
// or not. A terminal keeps it, so this one does, in the form the terminal buffer keeps its
// rows: per cell one character byte, one character-set byte, one attribute byte and two
// four-byte colours, in a ring of the scrollback's rows. The buffer pays for the same
// amount on every scroll (it blanks a row of the same five arrays), no more.
#include <algorithm>
#include <cstring>

extern "C" {
#include <vterm.h>
}

#include "bench/emulator.h"

namespace velmora::bench {

namespace {

constexpr int kKeptRows = kScrollback - kRows;

struct TKeptRows {
    std::vector<std::uint8_t> chars = std::vector<std::uint8_t>(kKeptRows * kCols);
    std::vector<std::uint8_t> sets = std::vector<std::uint8_t>(kKeptRows * kCols);
    std::vector<std::uint8_t> attrs = std::vector<std::uint8_t>(kKeptRows * kCols);
    std::vector<std::uint32_t> fores = std::vector<std::uint32_t>(kKeptRows * kCols);
    std::vector<std::uint32_t> backs = std::vector<std::uint32_t>(kKeptRows * kCols);
    int next = 0;
    int pushed = 0;
};

std::uint8_t AttrBits(const VTermScreenCellAttrs& a) {
    return static_cast<std::uint8_t>((a.bold ? 0x01 : 0) | (a.underline ? 0x02 : 0) |
                                     (a.strike ? 0x04 : 0) | (a.blink ? 0x08 : 0) |
                                     (a.reverse ? 0x10 : 0));
}

std::uint32_t ColourBits(const VTermColor& c) {
    std::uint32_t v;
    static_assert(sizeof c == sizeof v);
    std::memcpy(&v, &c, sizeof v);
    return v;
}

int PushLine(int cols, const VTermScreenCell* cells, void* user) {
    auto* kept = static_cast<TKeptRows*>(user);
    const std::size_t at = static_cast<std::size_t>(kept->next) * kCols;
    const int n = std::min(cols, kCols);
    for (int c = 0; c < n; ++c) {
        const VTermScreenCell& cell = cells[c];
        kept->chars[at + c] = static_cast<std::uint8_t>(cell.chars[0] ? cell.chars[0] : ' ');
        kept->sets[at + c] = 0;
        kept->attrs[at + c] = AttrBits(cell.attrs);
        kept->fores[at + c] = ColourBits(cell.fg);
        kept->backs[at + c] = ColourBits(cell.bg);
    }
    kept->next = (kept->next + 1) % kKeptRows;
    ++kept->pushed;
    return 1;
}

}  // namespace

struct TVtermEngine::TState {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermScreenCallbacks callbacks{};
    TKeptRows kept;
};

TVtermEngine::TVtermEngine(bool utf8) : state_(new TState) {
    state_->vt = vterm_new(kRows, kCols);
    vterm_set_utf8(state_->vt, utf8 ? 1 : 0);
    state_->screen = vterm_obtain_screen(state_->vt);
    state_->callbacks.sb_pushline = PushLine;
    vterm_screen_set_callbacks(state_->screen, &state_->callbacks, &state_->kept);
    vterm_screen_reset(state_->screen, 1);
}

TVtermEngine::~TVtermEngine() {
    vterm_free(state_->vt);
    delete state_;
}

void TVtermEngine::Write(const std::uint8_t* data, std::size_t count) {
    vterm_input_write(state_->vt, reinterpret_cast<const char*>(data), count);
}

TScreen TVtermEngine::Screen() const {
    TScreen s;
    for (int row = 0; row < kRows; ++row) {
        std::string text(kCols, ' ');
        for (int col = 0; col < kCols; ++col) {
            VTermScreenCell cell;
            vterm_screen_get_cell(state_->screen, VTermPos{row, col}, &cell);
            if (cell.chars[0] != 0)
                text[static_cast<std::size_t>(col)] = static_cast<char>(cell.chars[0]);
        }
        s.Rows.push_back(std::move(text));
    }
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(state_->vt), &pos);
    s.CursorRow = pos.row + 1;
    s.CursorCol = std::min(pos.col, kCols - 1) + 1;
    return s;
}

int TVtermEngine::ScrollbackRows() const {
    return std::min(state_->kept.pushed, kKeptRows);
}

std::string TVtermEngine::ScrollbackRow(int back) const {
    const int slot = ((state_->kept.next - 1 - back) % kKeptRows + kKeptRows) % kKeptRows;
    const auto* chars = state_->kept.chars.data() + static_cast<std::size_t>(slot) * kCols;
    return std::string(reinterpret_cast<const char*>(chars), kCols);
}

std::string CompareScreens(const TScreen& ours, const TScreen& theirs) {
    for (std::size_t r = 0; r < ours.Rows.size() && r < theirs.Rows.size(); ++r) {
        if (ours.Rows[r] != theirs.Rows[r]) {
            return "row " + std::to_string(r + 1) + ":\n  ours   |" + ours.Rows[r] +
                   "|\n  theirs |" + theirs.Rows[r] + "|";
        }
    }
    if (ours.Rows.size() != theirs.Rows.size()) return "different row counts";
    if (ours.CursorRow != theirs.CursorRow || ours.CursorCol != theirs.CursorCol) {
        return "cursor: ours " + std::to_string(ours.CursorRow) + "," +
               std::to_string(ours.CursorCol) + ", theirs " + std::to_string(theirs.CursorRow) +
               "," + std::to_string(theirs.CursorCol);
    }
    return "";
}

std::string ScreenText(const TScreen& screen) {
    std::string out;
    for (const std::string& row : screen.Rows) out += row + "\n";
    out += "cursor " + std::to_string(screen.CursorRow) + " " + std::to_string(screen.CursorCol) +
           "\n";
    return out;
}

}  // namespace velmora::bench
