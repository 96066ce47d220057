/*
 * Converts decimal or hexadecimal text to a 32-bit integer, or raises EConvertError quoting the
 * full input. Outer spaces, a sign and a prefix are consumed in that order, then the digits gather
 * in 64 bits before the range check.
 */
#include "platform/Exceptions.h"

#include <cctype>
#include <limits>

namespace velmora {

std::int32_t StrToInt(std::string_view s) {
    auto fail = [&]() -> std::int32_t {
        throw EConvertError("'" + std::string(s) + "' n'est pas une valeur entière correcte");
    };
    std::size_t i = 0;
    std::size_t end = s.size();
    while (i < end && s[i] == ' ') ++i;
    while (end > i && s[end - 1] == ' ') --end;
    if (i == end) return fail();
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < end && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < end && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Refuses a sign or prefix without digits, such as "-" or "$".
    if (i == end) return fail();
    std::int64_t value = 0;
    for (; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int digit;
        if (std::isdigit(c)) {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(c)) {
            digit = std::tolower(c) - 'a' + 10;
        } else {
            return fail();
        }
        value = value * base + digit;
        // Checked at each digit, so a long input cannot overflow the 64-bit value.
        if (value > (std::int64_t{1} << 32)) return fail();
    }
    if (negative) value = -value;
    // Unsigned hexadecimal is taken as a 32-bit pattern: "$FFFFFFFF" gives -1, while decimal
    // "4294967295" fails the range check below.
    if (base == 16 && !negative && value <= std::numeric_limits<std::uint32_t>::max()) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return fail();
    return static_cast<std::int32_t>(value);
}

}  // namespace velmora
