// The About box on Windows: the texts come from the program's own version resource
// (GetFileVersionInfo), the picture is the program's icon.
#include <string>
#include <vector>

#include "platform/Application.h"
#include "win32/FormMain.h"

namespace velmora {

namespace {

// Builds the About text from the running executable's version resource and shows it in a message
// box. The whole resource is read into one buffer, and each lookup returns a pointer into that
// buffer, so a string is copied out before it is used. A string that is missing or empty becomes
// an empty one and leaves its place in the text blank.
std::string VersionString(const std::vector<char>& block, const char* name) {
    char* value = nullptr;
    ::UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904E4\\") + name;
    if (::VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) &&
        value != nullptr && length > 0)
        return std::string(value);
    return {};
}

}  // namespace

void ShowAboutBox(::HWND owner) {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    ::DWORD ignored = 0;
    // The size is 0 when the executable has no version resource; the empty block then leads to the
    // text with the title alone.
    std::vector<char> block(::GetFileVersionInfoSizeA(path, &ignored));
    std::string name = Application().Title();
    std::string text;
    if (!block.empty() &&
        ::GetFileVersionInfoA(path, 0, static_cast<::DWORD>(block.size()), block.data())) {
        VS_FIXEDFILEINFO* fixed = nullptr;
        ::UINT length = 0;
        std::string version;
        if (::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) &&
            fixed != nullptr)
            version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                      std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                      std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                      std::to_string(LOWORD(fixed->dwFileVersionLS));
        const std::string product = VersionString(block, "ProductName");
        if (!product.empty()) name = product;
        text = name + " " + version + "\n\n" + VersionString(block, "LegalCopyright") + "\n" +
               VersionString(block, "CompanyName") + "\n\n" + VersionString(block, "Comments") +
               "\n\n" + VersionString(block, "URL");
    } else {
        text = name;
    }
    MSGBOXPARAMSA box{};
    box.cbSize = sizeof box;
    box.hwndOwner = owner;
    box.hInstance = ::GetModuleHandleA(nullptr);
    box.lpszText = text.c_str();
    // The box structure holds only pointers, so the caption needs a named string that lives until
    // the call returns.
    const std::string caption = "About " + name;
    box.lpszCaption = caption.c_str();
    box.dwStyle = MB_OK | MB_USERICON;
    box.lpszIcon = MAKEINTRESOURCEA(1);
    ::MessageBoxIndirectA(&box);
}

}  // namespace velmora
