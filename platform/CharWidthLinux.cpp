// Character widths from utf8proc, whose tables follow one Unicode version throughout.
#include <utf8proc.h>

#include "platform/CharWidth.h"

namespace velmora {

int CharCellWidth(char32_t ch) {
    if (ch < 0x7F) return 1;  // the bulk of every stream, answered without a lookup
    const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(ch));
    if (width != 0) return width;
    // utf8proc gives 0 to controls and unassigned surrogates as well as to marks; only
    // characters that really join the one before them take no cell of their own.
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(ch))) {
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_CF:
            return 0;
        default:
            return 1;
    }
}

const char* CharWidthUnicodeVersion() {
    return utf8proc_unicode_version();
}

}  // namespace velmora
