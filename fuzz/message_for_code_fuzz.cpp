// Any 16-bit code, either sign, must give a text of at most 255 characters, the
// same for both signs, with no control characters left in a system text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comm/AdStrMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto code = static_cast<std::int16_t>(data[0] | (data[1] << 8));
    const std::string text = velmora::MessageForCode(code);
    if (text.size() > 255) std::abort();
    if (code != INT16_MIN && velmora::MessageForCode(static_cast<std::int16_t>(-code)) != text)
        std::abort();
    if (size > 2) {
        // The cleaning on arbitrary system-like text.
        const std::string raw(reinterpret_cast<const char*>(data + 2), size - 2);
        const std::string clean = velmora::CleanSystemMessage(raw);
        for (char c : clean)
            if (static_cast<unsigned char>(c) < 32) std::abort();
        if (clean.find("  ") != std::string::npos) std::abort();
    }
    return 0;
}
