// The settings file reader on arbitrary text: it either refuses the text with a
// reason or reads data that formats and reads back to the same data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/SettingsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto parsed = velmora::ParseSettingsText(text, &error);
    if (!parsed) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::string again = velmora::FormatSettingsText(*parsed);
    const auto reparsed = velmora::ParseSettingsText(again);
    if (!reparsed || velmora::FormatSettingsText(*reparsed) != again) std::abort();
    return 0;
}
