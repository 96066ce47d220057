/*
 * Writes the window's own text and line feeds into the terminal by handing bytes straight to its
 * emulator, so they never pass through the port. The public functions that write first call
 * ShowReceivedNow, because bytes still queued would otherwise appear after the note and the cursor
 * position read here would be out of date. Without an emulator or a buffer they stop after that
 * step.
 */
#include "frontend/TerminalNotes.h"

#include <algorithm>
#include <cstdint>

#include "terminal/ADTrmEmu.h"

namespace velmora {

namespace {

void Feed(TAdCustomTerminal& terminal, const std::string& bytes) {
    TAdTerminalEmulator* emulator = terminal.ActiveEmulator();
    if (!emulator || bytes.empty()) return;
    emulator->ProcessBlock(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           static_cast<int>(bytes.size()), csLocalWrite);
    // Without lazy display the change is painted at once; otherwise the terminal's own display
    // timing is left to show it.
    if (!terminal.UseLazyDisplay() && emulator->NeedsUpdate()) terminal.PaintNow();
}

bool RowInUse(const TAdTerminalBuffer& b, int row) {
    const std::uint8_t* chars = b.RowChars(row);
    // A row of blanks counts as empty, whatever its colours.
    return std::any_of(chars, chars + b.ColCount(), [](std::uint8_t c) { return c != ' '; });
}

}  // namespace

void ShowReceivedNow(TAdCustomTerminal& terminal) {
    if (terminal.QueuedBytes() > 0) terminal.WndProc(WM_TERMDATA, csPortData, 0);
}

void ShowTerminalNote(TAdCustomTerminal& terminal, const std::string& note) {
    ShowReceivedNow(terminal);
    const TAdTerminalEmulator* emulator = terminal.ActiveEmulator();
    if (!emulator || !emulator->Buffer()) return;
    // Columns count from 1, so a cursor beyond 1 means the line has begun and needs a line feed
    // first.
    const bool midLine = emulator->Buffer()->CursorCol() > 1;
    Feed(terminal, std::string(midLine ? "\r\n" : "\r") + note + "\r\n");
    ViewToBottom(terminal);
}

void StartFreshLine(TAdCustomTerminal& terminal) {
    ShowReceivedNow(terminal);
    const TAdTerminalEmulator* emulator = terminal.ActiveEmulator();
    if (!emulator || !emulator->Buffer()) return;
    const TAdTerminalBuffer& b = *emulator->Buffer();
    if (b.CursorCol() > 1 || RowInUse(b, b.CursorRow())) Feed(terminal, "\r\n");
}

void ScrollScreenIntoScrollback(TAdCustomTerminal& terminal) {
    ShowReceivedNow(terminal);
    const TAdTerminalEmulator* emulator = terminal.ActiveEmulator();
    if (!emulator || !emulator->Buffer()) return;
    const TAdTerminalBuffer& b = *emulator->Buffer();
    // A cursor past column 1 marks its row as used even if it holds blanks; rows below it are then
    // searched from the bottom up.
    int used = b.CursorCol() > 1 ? b.CursorRow() : 0;
    for (int row = b.RowCount(); row > used; --row) {
        if (RowInUse(b, row)) {
            used = row;
            break;
        }
    }
    if (used == 0) return;  // nothing on the screen
    // Line feeds take the cursor to the bottom row, and each one more scrolls one
    // row off the top into the scrollback.
    const int feeds = b.RowCount() - b.CursorRow() + used;
    // With 24 rows, the cursor on row 5 and row 5 the last used, this is 24 - 5 + 5 = 24 feeds: 19
    // reach the bottom row and 5 scroll rows 1 to 5 away.
    Feed(terminal, "\r" + std::string(static_cast<std::size_t>(std::max(feeds, 0)), '\n'));
    ViewToBottom(terminal);
}

void ViewToBottom(TAdCustomTerminal& terminal) {
    terminal.SetViewRow(std::max(terminal.Rows() - terminal.FullRows() + 1, 1));
}

}  // namespace velmora
