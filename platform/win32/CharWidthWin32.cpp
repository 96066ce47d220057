// Character widths from the system's character types (GetStringTypeW, CT_CTYPE3): the
// Windows build has no utf8proc. The system knows marks and fullwidth characters of the
// Basic Multilingual Plane; beyond it, planes 2 and 3 hold only ideographs (wide) and the
// rest counts one cell, emoji included, until the Windows build gets a Unicode library.
#include "platform/CharWidth.h"
#include "platform/win32/Win32Api.h"

namespace velmora {

int CharCellWidth(char32_t ch) {
    if (ch < 0x7F) return 1;
    if (ch >= 0x20000 && ch <= 0x3FFFF) return 2;
    if (ch > 0xFFFF) return 1;
    if (ch == 0x200D || (ch >= 0xFE00 && ch <= 0xFE0F)) return 0;  // ZWJ, variation selectors
    const wchar_t unit = static_cast<wchar_t>(ch);
    WORD type = 0;
    if (!::GetStringTypeW(CT_CTYPE3, &unit, 1, &type)) return 1;
    // Letters with their accent built in may carry the mark flags too: only a mark that is
    // no letter joins the character before it.
    if ((type & C3_NONSPACING) && !(type & C3_ALPHA)) return 0;
    if (type & (C3_IDEOGRAPH | C3_HIRAGANA | C3_KATAKANA)) return 2;
    // Below the CJK blocks the system calls full width what the East Asian code pages
    // draw so (quotes, dashes, Greek): ambiguous characters, narrow in a Western terminal.
    if ((type & C3_FULLWIDTH) && ch >= 0x3000) return 2;
    return 1;
}

const char* CharWidthUnicodeVersion() {
    return "the system's";
}

}  // namespace velmora
