// What the window writes into its terminal by itself, apart from the port's data:
// a one-line note (the device went away, came back), and the clean screen a newly
// chosen port starts on. Neither goes to the port nor into the capture file; both
// come after every byte received so far, which is shown first.
//
// GUI thread only.
#pragma once

#include <string>

namespace velmora {

class TAdCustomTerminal;

// Hands every byte the terminal has queued to its emulator now (and to the capture
// file when capture is on), as the terminal's own data message would.
void ShowReceivedNow(TAdCustomTerminal& terminal);

// Shows `note` on a line of its own below what is on the screen.
void ShowTerminalNote(TAdCustomTerminal& terminal, const std::string& note);

// Shows what is queued, then moves the cursor to the start of a line of its own
// unless it is at the start of an empty one: what comes next writes over nothing
// (a display mode changed, say: a hex row not full yet has the cursor at its start).
void StartFreshLine(TAdCustomTerminal& terminal);

// Scrolls every screen row up to the last one in use into the scrollback, so the
// screen is empty and nothing that was on it is overwritten by what comes next.
void ScrollScreenIntoScrollback(TAdCustomTerminal& terminal);

// Puts the view at the bottom of the screen (out of the scrollback).
void ViewToBottom(TAdCustomTerminal& terminal);

}  // namespace velmora
