#include "comm/AdStrMap.h"

#include "platform/SystemError.h"

namespace velmora {

namespace {

std::int32_t AbsCode(std::int32_t code) {
    return code < 0 ? -code : code;
}

// The midpoint of lo..hi rounded to the nearest index, halves to the even one.
int Midpoint(int lo, int hi) {
    int sum = lo + hi;
    if (sum % 2 == 0) return sum / 2;
    int down = (sum - 1) / 2;
    return down % 2 == 0 ? down : down + 1;
}

std::string_view LookUp(std::int32_t wanted) {
    int lo = 0;
    int hi = static_cast<int>(MessageNumberCount) - 1;
    while (lo <= hi) {
        int mid = Midpoint(lo, hi);
        std::int32_t have = AbsCode(MessageNumberTable[mid].code);
        if (have == wanted) return MessageNumberTable[mid].text;
        if (have > wanted)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return {};
}

}  // namespace

std::string CleanSystemMessage(std::string_view text) {
    std::string out(text.substr(0, MaxMessageLength));
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    // Deleting the first space of every adjacent pair until none is left leaves
    // each run of spaces as one space.
    std::string collapsed;
    collapsed.reserve(out.size());
    for (char c : out) {
        if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
        collapsed.push_back(c);
    }
    return collapsed;
}

std::string MessageForCode(std::int16_t code) {
    std::int32_t wanted = AbsCode(code);
    std::string_view row = LookUp(wanted);
    if (!row.empty()) return std::string(row.substr(0, MaxMessageLength));
    std::string system = FormatSystemMessage(static_cast<std::uint32_t>(wanted));
    if (system.empty()) return {};
    return CleanSystemMessage(system);
}

}  // namespace velmora
