// System errors on Windows: the system's own error numbers and texts. The last
// error is the thread's Win32 last error, so a number stored by a Windows call and
// one stored by the platform layer are read the same way.
#include <cerrno>

#include "platform/SystemError.h"
#include "platform/win32/Win32Api.h"

namespace velmora {

std::uint32_t SystemErrorFromErrno(int err, ErrnoContext context) {
    // Only the C runtime's file functions report errno here; the devices report
    // system errors themselves.
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
            return ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        case EBUSY:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
            return context == ErrnoContext::OptionalIoctl ? ERROR_NOT_SUPPORTED
                                                          : ERROR_INVALID_PARAMETER;
        default:
            return ERROR_GEN_FAILURE;
    }
}

std::uint32_t GetLastError() {
    return static_cast<std::uint32_t>(::GetLastError());
}

void SetLastError(std::uint32_t error) {
    ::SetLastError(static_cast<::DWORD>(error));
}

std::uint32_t SetLastErrorFromErrno(int err, ErrnoContext context) {
    const std::uint32_t error = SystemErrorFromErrno(err, context);
    SetLastError(error);
    return error;
}

std::string FormatSystemMessage(std::uint32_t error) {
    char* text = nullptr;
    // English where the system has it, else the user's language.
    ::DWORD length = 0;
    for (const ::DWORD language :
         {static_cast<::DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), ::DWORD{0}}) {
        length = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<::DWORD>(error), language,
                                  reinterpret_cast<char*>(&text), 0, nullptr);
        if (length > 0) break;
    }
    std::string result;
    if (length > 0 && text != nullptr) result.assign(text, length);
    if (text != nullptr) ::LocalFree(text);
    return result;
}

}  // namespace velmora
