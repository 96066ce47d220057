// Basic value types shared by every layer: window handles, message parameters,
// colours and rectangles, with the widths the rest of the system relies on.
#pragma once

#include <cstdint>

namespace velmora {

using HWND = std::uint32_t;  // 0 = no window; never reused within a process
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using DWORD = std::uint32_t;
using BOOL32 = std::int32_t;  // -1 true, 0 false where a routine says so

// 0x00BBGGRR, or a system colour constant (high byte set); stored unchanged.
using TColor = std::uint32_t;

constexpr DWORD INFINITE = 0xFFFFFFFFu;

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Inclusive or exclusive is up to each user; the terminal's changed rectangles
// are inclusive on all four sides, window client rectangles exclusive on the right/bottom.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr std::uint16_t LoWord(std::uintptr_t v) {
    return static_cast<std::uint16_t>(v & 0xFFFF);
}
constexpr std::uint16_t HiWord(std::uintptr_t v) {
    return static_cast<std::uint16_t>((v >> 16) & 0xFFFF);
}
constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

}  // namespace velmora
