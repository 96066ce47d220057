// The program's resources on Windows: the RCDATA resources of the executable
// itself (cmake/Windows.cmake compiles them in with windres), listed once on first
// use. Resource names come back in capitals; FindResource compares without case.
#include <string>
#include <vector>

#include "platform/Resources.h"
#include "platform/win32/Win32Api.h"

namespace velmora {

namespace {

struct Listed {
    std::vector<std::string> names;
    std::vector<EmbeddedResource> resources;
};

BOOL CALLBACK AddName(HMODULE, LPCSTR, LPSTR name, LONG_PTR list) {
    // Numbered resources have no name to be found by.
    if (!IS_INTRESOURCE(name)) reinterpret_cast<Listed*>(list)->names.emplace_back(name);
    return TRUE;
}

Listed ListResources() {
    Listed listed;
    HMODULE self = ::GetModuleHandleA(nullptr);
    ::EnumResourceNamesA(self, MAKEINTRESOURCEA(10) /* RT_RCDATA */, &AddName,
                         reinterpret_cast<LONG_PTR>(&listed));
    for (const std::string& name : listed.names) {
        HRSRC found = ::FindResourceA(self, name.c_str(), MAKEINTRESOURCEA(10));
        if (found == nullptr) continue;
        HGLOBAL loaded = ::LoadResource(self, found);
        const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
        if (bytes == nullptr) continue;
        listed.resources.push_back(EmbeddedResource{
            name.c_str(), static_cast<const std::uint8_t*>(bytes), ::SizeofResource(self, found)});
    }
    return listed;
}

}  // namespace

std::span<const EmbeddedResource> EmbeddedResources() {
    // The names stay where they are: the vector of names is complete before any
    // resource points into it.
    static const Listed listed = ListResources();
    return listed.resources;
}

}  // namespace velmora
