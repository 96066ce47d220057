/*
 * Holds the window's Ctrl+Shift keys in one constant table and answers from it both what a pressed
 * key does and what the help lists say. RouteKey searches the table by letter, AcceleratorOf and
 * KeyText by action, and the two list builders walk it in order, so a changed row changes routing,
 * shortcut text and help together. The terminal's own keys and the closing sentence are text for
 * the lists; RouteKey does not read them.
 */
#include "frontend/Accelerators.h"

#include <algorithm>

namespace velmora {

namespace {

using A = TWindowAction;

// Row order is the order in the help lists. Letters must differ, since RouteKey takes the first
// available row with the pressed letter and a second one would never run.
constexpr TAccelerator kTable[] = {
    {A::ToggleConnection, 'O', "Connect or disconnect the port"},
    {A::Settings, 'P', "The port's settings"},
    {A::Find, 'F', "Find in the terminal (Enter next, Shift+Enter previous, Esc close)"},
    {A::SelectAll, 'A', "Select all, the scrollback included"},
    {A::Copy, 'C', "Copy the selection"},
    {A::Paste, 'V', "Paste the clipboard to the port"},
    {A::SaveScrollback, 'S', "Save the scrollback to a file"},
    {A::ClearScreen, 'E', "Clear the screen"},
    {A::ClearScrollback, 'K', "Clear the scrollback"},
    {A::Capture, 'G', "Capture to a file, or stop the capture"},
    {A::Timestamps, 'T', "Timestamps on or off"},
    {A::HexView, 'H', "Hex view on or off"},
    {A::SendBreak, 'B', "Send a break"},
    {A::ToggleDtr, 'D', "DTR on or off"},
    {A::ToggleRts, 'Q', "RTS on or off"},
    {A::PulseDtr, 'U', "Pulse DTR (off for a moment: resets many boards)"},
    {A::FocusSendBar, 'L', "To the send bar"},
    {A::FlightRecording, 'R', "Save the flight recording (the line's last minutes)"},
};

// Keys of the terminal itself, not actions of the window: listed after the table.
constexpr const char* kTerminalKeys[][2] = {
    {"Shift+Insert", "Paste the clipboard to the port"},
    {"Middle button", "Paste the selection to the port"},
    {"Shift+PgUp, Shift+PgDn, wheel", "Page through the scrollback"},
    {"End (scrolled back)", "Back to the bottom (any key sent to the device does too)"},
    {"Double click, triple click", "Select a word, a line"},
};

constexpr const char* kDeviceKeys =
    "Every other key, Ctrl+letter, F-keys and Alt combinations included, goes to the device.";

}  // namespace

std::span<const TAccelerator> Accelerators() {
    return kTable;
}

// The search result is dereferenced without a test for the end, so each TWindowAction needs a row
// in kTable, available or not.
const TAccelerator& AcceleratorOf(TWindowAction action) {
    return *std::find_if(std::begin(kTable), std::end(kTable),
                         [action](const TAccelerator& a) { return a.Action == action; });
}

std::string KeyText(TWindowAction action) {
    return std::string("Ctrl+Shift+") + AcceleratorOf(action).Letter;
}

TKeyRoute RouteKey(const TKeyChord& key, bool viewAtBottom) {
    TKeyRoute route;
    // A modifier pressed alone leaves a scrolled-back view where it is; otherwise holding Shift
    // for Shift+PgUp would already jump to the bottom.
    if (key.Kind == TKeyKind::Modifier) return route;
    // Alt must be up: Ctrl+Shift+Alt+F falls through to the device, and so does Ctrl+Shift+Z,
    // which has no row.
    if (key.Kind == TKeyKind::Letter && key.Ctrl && key.Shift && !key.Alt) {
        for (const TAccelerator& a : kTable) {
            if (a.Available && a.Letter == key.Letter) {
                route.Action = a.Action;
                route.ToDevice = false;
                return route;
            }
        }
    }
    // A user reading the scrollback who presses End wants the bottom, not the far end
    // of the device's command line.
    if (key.Kind == TKeyKind::End && !viewAtBottom && !key.Ctrl && !key.Shift && !key.Alt) {
        route.ToDevice = false;
        route.ToBottom = true;
        return route;
    }
    route.ToBottom = !viewAtBottom;
    return route;
}

// Each row ends in a line feed, so the one added before kDeviceKeys leaves a blank line.
std::string KeysListText() {
    std::string text;
    for (const TAccelerator& a : kTable)
        if (a.Available) text += KeyText(a.Action) + "\t" + a.Name + "\n";
    for (const auto& k : kTerminalKeys) text += std::string(k[0]) + "\t" + k[1] + "\n";
    return text + "\n" + kDeviceKeys;
}

std::string KeysMarkdown() {
    std::string text = "| key | what it does |\n|---|---|\n";
    for (const TAccelerator& a : kTable)
        if (a.Available) text += "| " + KeyText(a.Action) + " | " + a.Name + " |\n";
    for (const auto& k : kTerminalKeys) text += std::string("| ") + k[0] + " | " + k[1] + " |\n";
    return text + "\n" + kDeviceKeys + "\n";
}

std::string NewOutputMarkerText() {
    return "\u25bc New output below (End)";
}

}  // namespace velmora
