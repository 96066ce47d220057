// Text between the program's two encodings and the system's wide-character API:
// the program's own texts (messages, titles, notes) are UTF-8; the terminal's
// cells hold Windows-1252 bytes. GUI thread or any.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// UTF-8 to UTF-16; a byte that is not UTF-8 becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
// UTF-16 to UTF-8.
std::string Narrow(std::wstring_view wide);

// The terminal's bytes (Windows-1252) to UTF-16 and back; a character the code page
// lacks becomes '?'. Line ends are the clipboard's CR LF both ways.
std::wstring WidenCells(std::string_view cells);
std::string NarrowToCells(std::wstring_view wide);

}  // namespace velmora
