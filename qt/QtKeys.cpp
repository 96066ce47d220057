#include "qt/QtKeys.h"

#include <QKeyEvent>

#include "qt/QtCodePages.h"

namespace velmora {

namespace {

struct TKeyCode {
    std::uint16_t Key = 0;
    std::uint8_t Scan = 0;  // PC scan code (set 1), for key data without a native code
};

struct TKeyRow {
    int QtKey;
    TKeyCode Code;
};

// Looks a key up in one of the tables below; no code when the table does not have it.
template <std::size_t N>
TKeyCode Lookup(const TKeyRow (&table)[N], int key) {
    for (const TKeyRow& row : table)
        if (row.QtKey == key) return row.Code;
    return {};
}

// Keys whose meaning does not depend on the keypad flag, besides the letters and the
// function keys (ranges, below). Shifted punctuation shares its key's codes.
constexpr TKeyRow kPlainKeys[] = {
    // The digit row, shifted or not (US positions).
    {Qt::Key_1, {'1', 0x02}},
    {Qt::Key_Exclam, {'1', 0x02}},
    {Qt::Key_2, {'2', 0x03}},
    {Qt::Key_At, {'2', 0x03}},
    {Qt::Key_3, {'3', 0x04}},
    {Qt::Key_NumberSign, {'3', 0x04}},
    {Qt::Key_4, {'4', 0x05}},
    {Qt::Key_Dollar, {'4', 0x05}},
    {Qt::Key_5, {'5', 0x06}},
    {Qt::Key_Percent, {'5', 0x06}},
    {Qt::Key_6, {'6', 0x07}},
    {Qt::Key_AsciiCircum, {'6', 0x07}},
    {Qt::Key_7, {'7', 0x08}},
    {Qt::Key_Ampersand, {'7', 0x08}},
    {Qt::Key_8, {'8', 0x09}},
    {Qt::Key_9, {'9', 0x0A}},
    {Qt::Key_ParenLeft, {'9', 0x0A}},
    {Qt::Key_0, {'0', 0x0B}},
    {Qt::Key_ParenRight, {'0', 0x0B}},
    // Punctuation: the US layout's OEM codes.
    {Qt::Key_Semicolon, {0xBA, 0x27}},
    {Qt::Key_Colon, {0xBA, 0x27}},
    {Qt::Key_Equal, {0xBB, 0x0D}},
    {Qt::Key_Comma, {0xBC, 0x33}},
    {Qt::Key_Less, {0xBC, 0x33}},
    {Qt::Key_Underscore, {0xBD, 0x0C}},
    {Qt::Key_Greater, {0xBE, 0x34}},
    {Qt::Key_Question, {0xBF, 0x35}},
    {Qt::Key_QuoteLeft, {0xC0, 0x29}},
    {Qt::Key_AsciiTilde, {0xC0, 0x29}},
    {Qt::Key_BracketLeft, {0xDB, 0x1A}},
    {Qt::Key_BraceLeft, {0xDB, 0x1A}},
    {Qt::Key_Backslash, {0xDC, 0x2B}},
    {Qt::Key_Bar, {0xDC, 0x2B}},
    {Qt::Key_BracketRight, {0xDD, 0x1B}},
    {Qt::Key_BraceRight, {0xDD, 0x1B}},
    {Qt::Key_Apostrophe, {0xDE, 0x28}},
    {Qt::Key_QuoteDbl, {0xDE, 0x28}},
    // Editing and control keys.
    {Qt::Key_Backspace, {VK_BACK, 0x0E}},
    {Qt::Key_Tab, {VK_TAB, 0x0F}},
    {Qt::Key_Backtab, {VK_TAB, 0x0F}},
    {Qt::Key_Return, {VK_RETURN, 0x1C}},
    {Qt::Key_Escape, {VK_ESCAPE, 0x01}},
    {Qt::Key_Space, {VK_SPACE, 0x39}},
    {Qt::Key_Shift, {VK_SHIFT, 0x2A}},
    {Qt::Key_Control, {VK_CONTROL, 0x1D}},
    {Qt::Key_Alt, {VK_MENU, 0x38}},
    {Qt::Key_AltGr, {VK_MENU, 0x38}},
    {Qt::Key_Pause, {VK_PAUSE, 0x45}},
    {Qt::Key_CapsLock, {VK_CAPITAL, 0x3A}},
    {Qt::Key_NumLock, {VK_NUMLOCK, 0x45}},
    {Qt::Key_ScrollLock, {VK_SCROLL, 0x46}},
    {Qt::Key_Print, {VK_SNAPSHOT, 0x37}},
    {Qt::Key_SysReq, {VK_SNAPSHOT, 0x37}},
    {Qt::Key_Meta, {VK_LWIN, 0x5B}},
    {Qt::Key_Super_L, {VK_LWIN, 0x5B}},
    {Qt::Key_Super_R, {VK_LWIN + 1, 0x5C}},
    {Qt::Key_Menu, {VK_APPS, 0x5D}},
};

// The navigation block and the keypad with NumLock off share these codes; the
// scan code is the keypad key's (the navigation keys add the extended bit).
constexpr TKeyRow kNavigationKeys[] = {
    {Qt::Key_Home, {VK_HOME, 0x47}},     {Qt::Key_Up, {VK_UP, 0x48}},
    {Qt::Key_PageUp, {VK_PRIOR, 0x49}},  {Qt::Key_Left, {VK_LEFT, 0x4B}},
    {Qt::Key_Clear, {VK_CLEAR, 0x4C}},   {Qt::Key_Right, {VK_RIGHT, 0x4D}},
    {Qt::Key_End, {VK_END, 0x4F}},       {Qt::Key_Down, {VK_DOWN, 0x50}},
    {Qt::Key_PageDown, {VK_NEXT, 0x51}}, {Qt::Key_Insert, {VK_INSERT, 0x52}},
    {Qt::Key_Delete, {VK_DELETE, 0x53}},
};

// Keys Qt marks as coming from the keypad besides its digits: operators, decimal
// point and Enter.
constexpr TKeyRow kKeypadKeys[] = {
    {Qt::Key_Asterisk, {VK_MULTIPLY, 0x37}}, {Qt::Key_Plus, {VK_ADD, 0x4E}},
    {Qt::Key_Minus, {VK_SUBTRACT, 0x4A}},    {Qt::Key_Period, {VK_DECIMAL, 0x53}},
    {Qt::Key_Comma, {VK_DECIMAL, 0x53}},     {Qt::Key_Slash, {VK_DIVIDE, 0x35}},
    {Qt::Key_Enter, {VK_RETURN, 0x1C}},
};

// The same characters typed off the keypad: the main keys' codes. Some platforms
// also send keypad Enter without the keypad flag.
constexpr TKeyRow kMainKeysAlsoOnTheKeypad[] = {
    {Qt::Key_Asterisk, {'8', 0x09}}, {Qt::Key_Plus, {0xBB, 0x0D}},
    {Qt::Key_Minus, {0xBD, 0x0C}},   {Qt::Key_Period, {0xBE, 0x34}},
    {Qt::Key_Slash, {0xBF, 0x35}},   {Qt::Key_Enter, {VK_RETURN, 0x1C}},
};

// Codes of keys whose meaning does not depend on the keypad flag.
TKeyCode PlainKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Scan codes of the letters in their US positions.
        static constexpr std::uint8_t kLetterScan[26] = {
            0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
            0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return {static_cast<std::uint16_t>(key), kLetterScan[key - Qt::Key_A]};
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        const int n = key - Qt::Key_F1;
        const std::uint8_t scan = n < 10 ? 0x3B + n : n == 10 ? 0x57 : n == 11 ? 0x58 : 0;
        return {static_cast<std::uint16_t>(VK_F1 + n), scan};
    }
    return Lookup(kPlainKeys, key);
}

// Keys Qt marks as coming from the keypad, NumLock on (digits, decimal point) or
// not (operators, Enter, and the navigation codes).
TKeyCode KeypadKey(int key) {
    static constexpr std::uint8_t kDigitScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                    0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return {static_cast<std::uint16_t>(VK_NUMPAD0 + (key - Qt::Key_0)),
                kDigitScan[key - Qt::Key_0]};
    const TKeyCode keypad = Lookup(kKeypadKeys, key);
    return keypad.Key ? keypad : Lookup(kNavigationKeys, key);
}

// Keys that only exist off the keypad, or whose meaning there is the main one.
TKeyCode MainKey(int key) {
    if (const TKeyCode main = Lookup(kMainKeysAlsoOnTheKeypad, key); main.Key) return main;
    if (const TKeyCode nav = Lookup(kNavigationKeys, key); nav.Key) return nav;
    return PlainKey(key);
}

// The PC scan code (set 1) of an evdev key code, without the E0 prefix.
std::uint8_t ScanOfEvdev(int evdev) {
    if (evdev > 0 && evdev <= 88) return static_cast<std::uint8_t>(evdev);
    switch (evdev) {
        case 96:
            return 0x1C;  // keypad Enter
        case 97:
            return 0x1D;  // right Ctrl
        case 98:
            return 0x35;  // keypad /
        case 99:
            return 0x37;  // SysRq / Print
        case 100:
            return 0x38;  // right Alt
        case 102:
            return 0x47;  // Home
        case 103:
            return 0x48;  // Up
        case 104:
            return 0x49;  // Page Up
        case 105:
            return 0x4B;  // Left
        case 106:
            return 0x4D;  // Right
        case 107:
            return 0x4F;  // End
        case 108:
            return 0x50;  // Down
        case 109:
            return 0x51;  // Page Down
        case 110:
            return 0x52;  // Insert
        case 111:
            return 0x53;  // Delete
        case 125:
            return 0x5B;  // left Windows key
        case 126:
            return 0x5C;  // right Windows key
        case 127:
            return 0x5D;  // menu key
        default:
            return 0;
    }
}

bool EvdevIsExtended(int evdev) {
    return (evdev >= 96 && evdev <= 111) || (evdev >= 125 && evdev <= 127) || evdev == 69;
}

// Without a native code: the navigation block, keypad Enter and /, NumLock and
// the Windows keys are the extended ones.
bool QtKeyIsExtended(int key, bool keypad) {
    switch (key) {
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Insert:
        case Qt::Key_Delete:
            return !keypad;
        case Qt::Key_Enter:
            return true;
        case Qt::Key_Slash:
            return keypad;
        case Qt::Key_NumLock:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Menu:
        case Qt::Key_Print:
        case Qt::Key_AltGr:
            return true;
        default:
            return false;
    }
}

}  // namespace

TKeyStroke TranslateKey(const QKeyEvent& event) {
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool keypad = mods & Qt::KeypadModifier;
    const TKeyCode code = keypad ? KeypadKey(key) : MainKey(key);

    TKeyStroke s;
    s.Key = code.Key;
    if (mods & Qt::ShiftModifier) s.Shift |= ssShift;
    if (mods & Qt::AltModifier) s.Shift |= ssAlt;
    if (mods & Qt::ControlModifier) s.Shift |= ssCtrl;

    const quint32 native = event.nativeScanCode();
    bool extended;
    std::uint8_t scan;
    if (native > 8) {
        const int evdev = static_cast<int>(native) - 8;
        extended = EvdevIsExtended(evdev);
        scan = ScanOfEvdev(evdev);
    } else {
        extended = QtKeyIsExtended(key, keypad);
        scan = code.Scan;
    }
    s.KeyData = 1u | (static_cast<std::uint32_t>(scan) << 16);
    if (extended) s.KeyData |= kKeyDataExtended;
    if (mods & Qt::AltModifier) s.KeyData |= kKeyDataAltDown;
    return s;
}

std::string KeyCharacters(const QKeyEvent& event, const TKeyStroke& stroke) {
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    // Alt combinations are menu keys, not characters; Ctrl+Alt is AltGr.
    if (alt && !ctrl) return {};
    // Delete has no character, though some platforms report DEL as its text.
    if (stroke.Key == VK_DELETE) return {};
    const int key = event.key();
    if (ctrl && !alt) {
        // Ctrl with Enter gives a line feed, with Backspace a DEL.
        if (stroke.Key == VK_RETURN) return std::string(1, '\x0A');
        if (stroke.Key == VK_BACK) return std::string(1, '\x7F');
    }
    const QString text = event.text();
    if (!text.isEmpty()) {
        std::string out;
        for (const QChar ch : text)
            if (auto byte = EncodeWindows1252(ch.unicode()))
                out.push_back(static_cast<char>(*byte));
        return out;
    }
    // Platforms that leave the text empty for control keys.
    if (ctrl && !alt) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, char(key - Qt::Key_A + 1));
        switch (key) {
            case Qt::Key_BracketLeft:
                return std::string(1, '\x1B');
            case Qt::Key_Backslash:
                return std::string(1, '\x1C');
            case Qt::Key_BracketRight:
                return std::string(1, '\x1D');
            case Qt::Key_AsciiCircum:
                return std::string(1, '\x1E');
            case Qt::Key_Underscore:
                return std::string(1, '\x1F');
            default:
                break;
        }
    }
    switch (stroke.Key) {
        case VK_RETURN:
            return std::string(1, '\r');
        case VK_BACK:
            return std::string(1, '\b');
        case VK_TAB:
            return std::string(1, '\t');
        case VK_ESCAPE:
            return std::string(1, '\x1B');
        case VK_SPACE:
            return std::string(1, ' ');
        default:
            return {};
    }
}

}  // namespace velmora
