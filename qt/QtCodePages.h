// The two code pages text is drawn and exchanged in: Windows-1252 for ordinary
// fonts, the clipboard and typed characters, and CP437 for the OEM font
// "Terminal". Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace velmora {

enum class TCodePage { cp1252, cp437 };

// The Unicode character a byte stands for. In CP437 the control bytes stand for
// the glyphs the OEM font shows for them (0x01 is a smiling face); Windows-1252's
// five unassigned bytes map to the C1 controls of the same value, as Windows maps
// them.
char16_t DecodeByte(TCodePage codePage, std::uint8_t byte);

// The Windows-1252 byte of a Unicode character, or nothing when it has none.
std::optional<std::uint8_t> EncodeWindows1252(char32_t ch);

}  // namespace velmora
