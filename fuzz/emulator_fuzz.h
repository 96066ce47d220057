// Shared driver of the emulator fuzz targets: the input is a stream of received
// bytes with commands mixed in. A 0xFF byte introduces a command: the next byte
// picks it, the one after says how many named parameters follow, each a name
// index and a value byte. A small screen keeps the emulator near its edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "terminal/ADTrmEmu.h"

namespace velmora::fuzz {

inline void DriveEmulator(TAdTerminalEmulator& emulator, const std::uint8_t* data,
                          std::size_t size) {
    if (size < 2) return;
    TAdTerminalBuffer& buffer = *emulator.Buffer();
    const int cols = 2 + data[0] % 100;  // the buffer refuses fewer than 2
    const int rows = 2 + data[1] % 30;
    buffer.tbSetSVRowCount(std::max(buffer.SVRowCount(), rows));
    buffer.tbSetRowCount(rows);
    buffer.tbSetColCount(cols);
    static const char* const kNames[] = {
        "Row",     "Col",        "Count",    "Top",       "Bottom",    "Fore",         "Back",
        "Color",   "Bold",       "Blink",    "Scroll",    "Wrap",      "Type",         "String",
        "Reverse", "Persistent", "Selected", "Invisible", "Underline", "Strikethrough"};
    constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];
    std::vector<std::uint8_t> text;
    std::size_t i = 2;
    auto flush = [&] {
        if (!text.empty())
            emulator.ProcessBlock(text.data(), static_cast<int>(text.size()), csPortData);
        text.clear();
    };
    while (i < size) {
        const std::uint8_t b = data[i++];
        if (b != 0xFF || i + 1 >= size) {
            text.push_back(b);
            continue;
        }
        flush();
        const auto command = static_cast<TAdEmuCommand>(data[i++] % kEmuCommandCount);
        const int count = data[i++] % 4;
        TAdEmuCommandParams params;
        for (int p = 0; p < count && i + 1 < size; ++p, i += 2) {
            const int value = static_cast<std::int8_t>(data[i + 1]);
            params.Add(kNames[data[i] % kNameCount], std::to_string(value));
        }
        // A command may be refused with the buffer's own exception (a size it cannot
        // take); anything else escaping is a fault. Received bytes never raise.
        try {
            emulator.ExecuteCommand(command, &params);
        } catch (const Exception&) {
        }
    }
    flush();
    // The screen must still be readable everywhere (ASan checks every cell).
    volatile std::uint32_t sum = 0;
    for (int row = 1; row <= buffer.RowCount(); ++row) {
        const std::uint8_t* chars = buffer.RowChars(row);
        const TAdTerminalCharAttrs* attrs = buffer.RowAttrs(row);
        for (int col = 0; col < buffer.ColCount(); ++col) sum = sum + chars[col] + attrs[col];
    }
}

}  // namespace velmora::fuzz
