// The command line's text (ProgramOutput.h).
#include "win32/ProgramOutput.h"

#include "platform/Application.h"
#include "win32/WideText.h"

// After every project header (see Win32Api.h).
#include "platform/win32/Win32Api.h"
// clang-format off: after windows.h, which it needs.
#include <shellapi.h>
// clang-format on

namespace velmora {

namespace {

bool WriteTo(::HANDLE handle, const std::string& text) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    const ::DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN) return false;
    ::DWORD mode = 0;
    if (type == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode)) {
        // A console shows wide characters whatever its code page.
        const std::wstring wide = Widen(text);
        ::DWORD written = 0;
        return ::WriteConsoleW(handle, wide.data(), static_cast<::DWORD>(wide.size()), &written,
                               nullptr) != FALSE;
    }
    // A pipe or a file gets the bytes as they are, UTF-8.
    ::DWORD written = 0;
    return ::WriteFile(handle, text.data(), static_cast<::DWORD>(text.size()), &written, nullptr) !=
           FALSE;
}

}  // namespace

void ShowProgramText(const std::string& text, bool error) {
    if (WriteTo(::GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text)) return;
    // Started from a console window without redirection: the program is not given
    // that console's handles, but may write to it.
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        const ::HANDLE console =
            ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        const bool written = WriteTo(console, text);
        if (console != INVALID_HANDLE_VALUE) ::CloseHandle(console);
        ::FreeConsole();
        if (written) return;
    }
    ::MessageBoxW(nullptr, Widen(text).c_str(), Widen(Application().Title()).c_str(),
                  MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

std::vector<std::string> ProgramArguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (argv == nullptr) return args;
    for (int i = 1; i < count; ++i) args.push_back(Narrow(argv[i]));
    ::LocalFree(argv);
    return args;
}

}  // namespace velmora
