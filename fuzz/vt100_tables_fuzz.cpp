// Loads arbitrary bytes as a keyboard and as a character-set resource, then uses the maps.
// libFuzzer hands over an exact-size buffer, so AddressSanitizer catches any read past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Resources.h"
#include "vt100/ADTrmMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    RegisterResource("FuzzTable", {data, size});

    TAdKeyboardMapping keys;
    keys.ReadFromResource("FuzzTable");
    std::string value;
    keys.Lookup("\\x25", value);
    if (value.size() > kMaxMapString) std::abort();

    TAdCharSetMapping chars;
    chars.ReadFromResource("FuzzTable");
    const std::string text(reinterpret_cast<const char*>(data), size < 200 ? size : 200);
    chars.SplitIntoRuns("VT100-linedraw", text);
    std::string font, glyphs;
    std::size_t drawn = 0;
    while (chars.NextRun(font, glyphs)) {
        if (font.size() > kMaxMapString || glyphs.empty()) std::abort();
        drawn += glyphs.size();
    }
    if (drawn != text.size()) std::abort();  // every character is drawn exactly once
    std::vector<std::string> fonts;
    chars.ListFontNames(fonts);

    UnregisterResource("FuzzTable");
    return 0;
}
