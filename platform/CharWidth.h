// How many cells a character takes on a character-cell screen, from the Unicode data
// (East Asian Width, UAX #11, and default emoji presentation): 2 for wide and fullwidth
// characters and emoji shown as emoji, 0 for characters that join the one before them
// (combining marks, zero width joiner, variation selectors), 1 for the rest.
//
// Each backend answers from a library of its system: Linux from utf8proc
// (CharWidthLinux.cpp), Windows from the system's character types (win32/).
#pragma once

namespace velmora {

int CharCellWidth(char32_t ch);
// The version of the Unicode data the widths follow, for the about text and the notes.
const char* CharWidthUnicodeVersion();

}  // namespace velmora
