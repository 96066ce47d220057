// The window's own keys, one table for both programs: every action a user reaches from
// the keyboard is Ctrl+Shift and a letter. A plain Ctrl key is the device's (Ctrl+C is
// its interrupt, Ctrl+A a prefix of many a boot loader), and so are the F-keys and the
// Alt combinations: none of them is in this table. Both programs build their menus'
// shortcuts and the Help → Keys list from it, and send a key to the table before the
// terminal sees it.
//
// What a key in the terminal does is decided here too (RouteKey): a window key runs
// its action; End while the view is scrolled back returns to the bottom; any other
// key goes to the device and brings the view back to the bottom.
//
// No state: a table and pure functions, usable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmora {

enum class TWindowAction : std::uint8_t {
    ToggleConnection,
    Settings,
    ClearScreen,
    ClearScrollback,
    Find,
    SelectAll,
    Copy,
    Paste,
    SaveScrollback,
    Capture,
    Timestamps,
    HexView,
    SendBreak,
    ToggleDtr,
    ToggleRts,
    PulseDtr,
    FocusSendBar,
    FlightRecording,
};

struct TAccelerator {
    TWindowAction Action;
    char Letter;       // 'A'..'Z', with Ctrl+Shift
    const char* Name;  // what the Keys list says it does
    // false: the letter is kept for an action to come, and until then the device's
    // (kept out of the lists), so no other action is given it.
    bool Available = true;
};

// Every accelerator, in the order the Keys list shows them.
std::span<const TAccelerator> Accelerators();
// The entry for an action (every action has one).
const TAccelerator& AcceleratorOf(TWindowAction action);
// "Ctrl+Shift+F": as menus show it and QKeySequence reads it.
std::string KeyText(TWindowAction action);

// A key as the views report it: the modifiers held and which key.
enum class TKeyKind : std::uint8_t { Letter, End, Modifier, Other };
struct TKeyChord {
    TKeyKind Kind = TKeyKind::Other;
    char Letter = 0;  // for Letter: 'A'..'Z' whatever the shift state
    bool Ctrl = false;
    bool Shift = false;
    bool Alt = false;
};

struct TKeyRoute {
    std::optional<TWindowAction> Action;  // the window takes the key for this action
    bool ToDevice = true;                 // the terminal gets the key (to send it)
    bool ToBottom = false;                // the view returns to the bottom
};

// What a key pressed in the terminal does; viewAtBottom: the view shows the screen.
TKeyRoute RouteKey(const TKeyChord& key, bool viewAtBottom);

// Help → Keys: one line a key, "key<TAB>what it does", the window's accelerators and
// then the keys of the terminal itself (paging, mouse).
std::string KeysListText();
// The same as a Markdown table, as the README lists it.
std::string KeysMarkdown();

// What the marker over a scrolled-back view says while new output waits below it.
std::string NewOutputMarkerText();

}  // namespace velmora
