// The keys of a PC keyboard that a VT100 never had, as xterm sends them: the editing keys
// (Insert, Delete, Home, End, Page Up, Page Down), F1..F12, the cursor keys with Shift, Alt
// and Ctrl (ESC [ 1 ; 5 C), Alt with a letter or digit as ESC and the character, and the
// control characters of Ctrl+Space and Ctrl+2..Ctrl+8. Both emulators use it: the TTY
// emulator for every key that sends a sequence, the VT100 emulator (with its extensions
// on) for the keys its own keyboard map leaves out.
//
// Pure functions: any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/WindowHost.h"

namespace velmora {

struct TAdXtermKeyOptions {
    bool ApplicationCursor = false;  // DECCKM: unmodified cursor keys, Home, End as ESC O x
    bool ApplicationKeypad = false;  // DECKPAM: keypad + as ESC O k
    bool HomeEndAsTilde = false;     // Home and End as ESC [ 1 ~ and ESC [ 4 ~
    bool AltSendsEscape = true;      // Alt+key as ESC and the key's character
    // The caller has keys of its own for the unmodified cursor keys, F1..F4 and the
    // keypad's numeric mode (the VT100's keyboard map): those are left to it.
    bool OwnVT100Keys = false;
};

// The virtual-key codes read here.
constexpr std::uint16_t kVkTab = 0x09;
constexpr std::uint16_t kVkBack = 0x08;
constexpr std::uint16_t kVkSpace = 0x20;
constexpr std::uint16_t kVkPrior = 0x21;
constexpr std::uint16_t kVkNext = 0x22;
constexpr std::uint16_t kVkEnd = 0x23;
constexpr std::uint16_t kVkHome = 0x24;
constexpr std::uint16_t kVkLeft = 0x25;
constexpr std::uint16_t kVkUp = 0x26;
constexpr std::uint16_t kVkRight = 0x27;
constexpr std::uint16_t kVkDown = 0x28;
constexpr std::uint16_t kVkInsert = 0x2D;
constexpr std::uint16_t kVkDelete = 0x2E;
constexpr std::uint16_t kVkAdd = 0x6B;
constexpr std::uint16_t kVkF1 = 0x70;
constexpr std::uint16_t kVkF12 = 0x7B;

// The bytes xterm sends for the key-down of `key` (a virtual-key code without the repeat
// bit) with the modifiers `shift`. False, and `out` empty, for a key it leaves alone: one
// that reaches the port as a typed character, or one of the caller's own keys.
bool XtermKeyBytes(std::uint16_t key, TShiftState shift, const TAdXtermKeyOptions& options,
                   std::string& out);

}  // namespace velmora
