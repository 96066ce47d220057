/*
 * Turns the embedded version text into a TVersionInfo. ParseVersionInfo cuts the text into lines
 * and copies each known NAME=TEXT into its field, and ProgramVersionInfo applies it once to the
 * program's resource and keeps the result.
 */
#include "frontend/VersionInfo.h"

#include "platform/Resources.h"

namespace velmora {

TVersionInfo ParseVersionInfo(std::string_view text) {
    TVersionInfo info;
    // Runs in parallel with names below: entry i of one belongs to entry i of the other, so both
    // must change together.
    std::string* const fields[] = {&info.FileVersion,    &info.ProductVersion,  &info.ProductName,
                                   &info.InternalName,   &info.FileDescription, &info.CompanyName,
                                   &info.LegalCopyright, &info.Comments,        &info.URL};
    constexpr std::string_view names[] = {"FileVersion",    "ProductVersion",  "ProductName",
                                          "InternalName",   "FileDescription", "CompanyName",
                                          "LegalCopyright", "Comments",        "URL"};
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a final line feed end is npos, and substr then takes the whole rest as the last
        // line.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == ';') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, eq);
        // Names must match exactly, case and spaces included. The text starts after the first '=',
        // so "Comments=a=b" gives "a=b"; a repeated name keeps its last text.
        for (std::size_t i = 0; i < std::size(names); ++i)
            if (names[i] == name) *fields[i] = std::string(line.substr(eq + 1));
    }
    return info;
}

const TVersionInfo& ProgramVersionInfo() {
    // A static local, filled on the first call; later calls return a reference to the same object.
    static const TVersionInfo info = [] {
        const auto bytes = FindResource("VERSIONINFO");
        if (!bytes) return TVersionInfo{};
        return ParseVersionInfo(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }();
    return info;
}

}  // namespace velmora
