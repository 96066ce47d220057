// What the parser's two files share: the characters and limits of its rules, and the way
// its sequence text grows. Internal to the parser (ADTrmPsr.cpp, ADTrmPsrBlock.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vt100/ADTrmVT100CommandTable.h"

namespace velmora::parser_rules {

inline constexpr std::uint8_t kESC = 0x1B;

// The sequence buffer grows in steps of this many bytes: one step holds every ordinary
// sequence, so only long SGR lists or junk ever grow it.
inline constexpr std::size_t kSequenceStep = 64;
// Only the first 255 digits of a parameter count and the rest are dropped unread: beyond ten
// significant digits a value no longer fits 32 bits anyway, only leading zeros can be longer.
inline constexpr int kMaxDigits = 255;

// The private marker: -2 as the first argument for CSI ?, and for the keypad and VT52 modes.
inline constexpr std::int32_t kPrivate = -2;
// An omitted parameter, until its default is applied.
inline constexpr std::int32_t kOmitted = kVT100Omitted;

// Appends one byte, growing the storage in fixed steps so that a long sequence does not
// reallocate per byte; the storage is kept when the text is cleared.
inline void AppendStepped(std::string& text, char ch) {
    if (text.size() == text.capacity()) {
        text.reserve((text.size() / kSequenceStep + 1) * kSequenceStep);
    }
    text.push_back(ch);
}

}  // namespace velmora::parser_rules
