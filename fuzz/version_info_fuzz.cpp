// The version block reader (the program's VERSIONINFO resource, which the About box shows)
// on arbitrary text: it never fails, and every field it fills is the rest of one line of
// the text after "NAME=".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frontend/VersionInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const velmora::TVersionInfo info = velmora::ParseVersionInfo(text);
    const std::pair<std::string_view, const std::string*> fields[] = {
        {"FileVersion", &info.FileVersion},
        {"ProductVersion", &info.ProductVersion},
        {"ProductName", &info.ProductName},
        {"InternalName", &info.InternalName},
        {"FileDescription", &info.FileDescription},
        {"CompanyName", &info.CompanyName},
        {"LegalCopyright", &info.LegalCopyright},
        {"Comments", &info.Comments},
        {"URL", &info.URL},
    };
    for (const auto& [name, value] : fields) {
        if (value->empty()) continue;
        if (value->find('\n') != std::string::npos) std::abort();
        if (text.find(std::string(name) + "=" + *value) == std::string_view::npos) std::abort();
    }
    return 0;
}
