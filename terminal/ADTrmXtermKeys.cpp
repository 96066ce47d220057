#include "terminal/ADTrmXtermKeys.h"

namespace velmora {

namespace {

constexpr char kEsc = '\x1B';

// xterm's modifier parameter: 1 plus 1 for Shift, 2 for Alt, 4 for Ctrl; 1 is never sent.
int ModifierParameter(TShiftState shift) {
    int m = 1;
    if (shift & ssShift) m += 1;
    if (shift & ssAlt) m += 2;
    if (shift & ssCtrl) m += 4;
    return m;
}

// A key of the CSI 1 ; m x form: ESC [ x, ESC O x in application mode, ESC [ 1 ; m x with
// modifiers.
void LetterKey(char letter, int modifier, bool application, std::string& out) {
    out += kEsc;
    if (modifier > 1) {
        out += "[1;";
        out += std::to_string(modifier);
    } else {
        out += application ? 'O' : '[';
    }
    out += letter;
}

// A key of the CSI n ~ form: ESC [ n ~, ESC [ n ; m ~ with modifiers.
void TildeKey(int number, int modifier, std::string& out) {
    out += kEsc;
    out += '[';
    out += std::to_string(number);
    if (modifier > 1) {
        out += ';';
        out += std::to_string(modifier);
    }
    out += '~';
}

// F5..F12 in xterm's numbering (F6 follows F5 after a gap, as on the VT220).
constexpr int kFunctionNumbers[] = {15, 17, 18, 19, 20, 21, 23, 24};

// Ctrl with a digit: xterm's control characters for 2..8 (Ctrl+2 is Ctrl+@).
bool CtrlDigit(std::uint16_t key, std::string& out) {
    static constexpr char kBytes[] = {'\0', '\x1B', '\x1C', '\x1D', '\x1E', '\x1F', '\x7F'};
    if (key < '2' || key > '8') return false;
    out += kBytes[key - '2'];
    return true;
}

}  // namespace

bool XtermKeyBytes(std::uint16_t key, TShiftState shift, const TAdXtermKeyOptions& options,
                   std::string& out) {
    out.clear();
    const int modifier = ModifierParameter(shift);
    const bool alt = shift & ssAlt;
    const bool ctrl = shift & ssCtrl;
    switch (key) {
        case kVkUp:
        case kVkDown:
        case kVkRight:
        case kVkLeft:
            if (modifier == 1 && options.OwnVT100Keys) return false;
            LetterKey("ACDB"[key == kVkUp      ? 0
                             : key == kVkRight ? 1
                             : key == kVkLeft  ? 2
                                               : 3],
                      modifier, options.ApplicationCursor, out);
            return true;
        case kVkHome:
        case kVkEnd:
            if (options.HomeEndAsTilde) {
                TildeKey(key == kVkHome ? 1 : 4, modifier, out);
            } else {
                LetterKey(key == kVkHome ? 'H' : 'F', modifier, options.ApplicationCursor, out);
            }
            return true;
        case kVkInsert:
            TildeKey(2, modifier, out);
            return true;
        case kVkDelete:
            TildeKey(3, modifier, out);
            return true;
        case kVkPrior:
            TildeKey(5, modifier, out);
            return true;
        case kVkNext:
            TildeKey(6, modifier, out);
            return true;
        case kVkTab:
            if ((shift & (ssShift | ssAlt | ssCtrl)) != ssShift) return false;
            out = "\x1B[Z";  // back tab
            return true;
        case kVkAdd:
            // Keypad + (a VT100 has none: its map puts the keypad minus there).
            if (!options.OwnVT100Keys || modifier != 1) return false;
            out = options.ApplicationKeypad ? "\x1BOk" : "+";
            return true;
        case kVkSpace:
            if (!ctrl || alt) return false;
            out += '\0';
            return true;
        case kVkBack:
            if (!alt || ctrl || !options.AltSendsEscape) return false;
            out = "\x1B\x7F";
            return true;
        default:
            break;
    }
    if (key >= kVkF1 && key <= kVkF12) {
        const int n = key - kVkF1;
        if (n < 4) {
            if (modifier == 1 && options.OwnVT100Keys) return false;
            LetterKey(static_cast<char>('P' + n), modifier, true, out);
        } else {
            TildeKey(kFunctionNumbers[n - 4], modifier, out);
        }
        return true;
    }
    if (ctrl && !alt) return CtrlDigit(key, out);
    // Alt with a letter or a digit (Ctrl+Alt is AltGr, which types characters of its own).
    if (alt && !ctrl && options.AltSendsEscape) {
        const bool letter = key >= 'A' && key <= 'Z';
        const bool digit = key >= '0' && key <= '9' && !(shift & ssShift);
        if (!letter && !digit) return false;
        out += kEsc;
        out += static_cast<char>(letter && !(shift & ssShift) ? key - 'A' + 'a' : key);
        return true;
    }
    return false;
}

}  // namespace velmora
