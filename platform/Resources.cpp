/*
 * Looks up named byte blobs, letting entries changed at run time take precedence over those built
 * into the executable. FindResource tries the overrides first, then the removal marks, and last
 * the embedded table. RegisterResource and UnregisterResource keep a name in at most one of the
 * two maps, each clearing the other's entry. The maps hold spans, not copies, so the bytes stay
 * with whoever registered them.
 */
#include "platform/Resources.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

namespace velmora {

namespace {

struct CaselessLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) {
                                                return std::toupper(static_cast<unsigned char>(x)) <
                                                       std::toupper(static_cast<unsigned char>(y));
                                            });
    }
};

// Built on first use, so a registration made during another file's static initialisation still
// finds a constructed map.
std::map<std::string, std::span<const std::uint8_t>, CaselessLess>& Overrides() {
    static std::map<std::string, std::span<const std::uint8_t>, CaselessLess> map;
    return map;
}

std::map<std::string, bool, CaselessLess>& Removed() {
    static std::map<std::string, bool, CaselessLess> map;
    return map;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<std::span<const std::uint8_t>> FindResource(std::string_view name) {
    const std::string key(name);
    if (auto it = Overrides().find(key); it != Overrides().end()) return it->second;
    // A mark hides the embedded entry too, so this test has to come before the table scan.
    if (Removed().count(key)) return std::nullopt;
    for (const EmbeddedResource& r : EmbeddedResources()) {
        if (SameName(r.name, name)) return std::span<const std::uint8_t>(r.data, r.size);
    }
    return std::nullopt;
}

void RegisterResource(std::string_view name, std::span<const std::uint8_t> bytes) {
    Removed().erase(std::string(name));
    Overrides()[std::string(name)] = bytes;
}

void UnregisterResource(std::string_view name) {
    Overrides().erase(std::string(name));
    // Set even for a name that was never registered; only a later RegisterResource of the same
    // name, in any case, lifts it.
    Removed()[std::string(name)] = true;
}

}  // namespace velmora
