// Keys as a windowed control expects them: a virtual-key code, key data (scan
// code in bits 16-23, the extended-key bit 24, the context bit 29 for Alt, the
// previous-state bit 30 for auto-repeat) and the character, a Windows-1252 byte.
//
// Where the key came from is decided from the native scan code when the platform
// gives one (xcb and wayland: the XKB keycode, evdev + 8; the E0-prefixed keys of
// a PC keyboard are evdev 96-111 and 125-127, and NumLock counts as extended), and
// otherwise from Qt's keypad modifier: the navigation block's keys are extended,
// the keypad's are not. With NumLock off the keypad arrives as Home, Up, Clear,
// ...; the control turns those into keypad codes itself.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Application.h"  // the toggle keys' codes
#include "platform/WindowHost.h"

class QKeyEvent;

namespace velmora {

// Virtual-key codes this backend produces and the rest of the system names.
constexpr std::uint16_t VK_BACK = 0x08;
constexpr std::uint16_t VK_TAB = 0x09;
constexpr std::uint16_t VK_CLEAR = 0x0C;
constexpr std::uint16_t VK_RETURN = 0x0D;
constexpr std::uint16_t VK_SHIFT = 0x10;
constexpr std::uint16_t VK_CONTROL = 0x11;
constexpr std::uint16_t VK_MENU = 0x12;
constexpr std::uint16_t VK_PAUSE = 0x13;
constexpr std::uint16_t VK_ESCAPE = 0x1B;
constexpr std::uint16_t VK_SPACE = 0x20;
constexpr std::uint16_t VK_PRIOR = 0x21;
constexpr std::uint16_t VK_NEXT = 0x22;
constexpr std::uint16_t VK_END = 0x23;
constexpr std::uint16_t VK_HOME = 0x24;
constexpr std::uint16_t VK_LEFT = 0x25;
constexpr std::uint16_t VK_UP = 0x26;
constexpr std::uint16_t VK_RIGHT = 0x27;
constexpr std::uint16_t VK_DOWN = 0x28;
constexpr std::uint16_t VK_SNAPSHOT = 0x2C;
constexpr std::uint16_t VK_INSERT = 0x2D;
constexpr std::uint16_t VK_DELETE = 0x2E;
constexpr std::uint16_t VK_LWIN = 0x5B;
constexpr std::uint16_t VK_APPS = 0x5D;
constexpr std::uint16_t VK_NUMPAD0 = 0x60;
constexpr std::uint16_t VK_MULTIPLY = 0x6A;
constexpr std::uint16_t VK_ADD = 0x6B;
constexpr std::uint16_t VK_SUBTRACT = 0x6D;
constexpr std::uint16_t VK_DECIMAL = 0x6E;
constexpr std::uint16_t VK_DIVIDE = 0x6F;
constexpr std::uint16_t VK_F1 = 0x70;

// Key-data bits.
constexpr std::uint32_t kKeyDataExtended = 1u << 24;
constexpr std::uint32_t kKeyDataAltDown = 1u << 29;
constexpr std::uint32_t kKeyDataWasDown = 1u << 30;

struct TKeyStroke {
    std::uint16_t Key = 0;  // 0: a key the control has no code for
    // Repeat count 1, scan code, extended and Alt bits; the previous-state bit is
    // the caller's to add.
    std::uint32_t KeyData = 0;
    TShiftState Shift = 0;
};

TKeyStroke TranslateKey(const QKeyEvent& event);

// The characters a key press produces, as Windows-1252 bytes (empty: none). With
// Alt held (and not AltGr, which arrives as Ctrl+Alt or without modifiers) a key
// gives no character, and the Delete key never does.
std::string KeyCharacters(const QKeyEvent& event, const TKeyStroke& stroke);

}  // namespace velmora
