// The Windows side of PrivateFile.h: CreateFile on the name itself (a reparse point
// is opened, not followed, and then refused), only regular files on disk accepted,
// no write sharing. The handle becomes a C runtime descriptor for the callers.
#include <fcntl.h>
#include <io.h>

#include "platform/PrivateFile.h"
#include "platform/SystemError.h"
#include "platform/win32/PrivateFileWin32.h"

namespace velmora {

namespace win32 {

HANDLE OpenPrivateHandle(const std::string& path, bool create, bool& notRegular,
                         std::uint32_t& error) {
    notRegular = false;
    error = 0;
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                create ? OPEN_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = static_cast<std::uint32_t>(::GetLastError());
        // A folder fails with access denied: say what is there.
        const ::DWORD attributes = ::GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            notRegular = true;
            error = ERROR_ACCESS_DENIED;
        }
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular =
        ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (!regular) {
        ::CloseHandle(file);
        notRegular = true;
        error = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

}  // namespace win32

// Windows has no file-size signal: a write past a quota fails by itself.
void IgnoreFileSizeSignal() {}

// Files on Windows are guarded by their folder's access list (a user's profile is
// theirs alone), not by an owner and mode bits: nothing further is checked here.
PrivateFileOpen CheckExistingPrivateFile(const std::string& /*path*/) {
    return {};
}

PrivateFileOpen OpenPrivateFile(const std::string& path, bool create, bool append,
                                bool /*sharedConfirmed*/) {
    PrivateFileOpen result;
    HANDLE file = win32::OpenPrivateHandle(path, create, result.notRegular, result.error);
    if (file == INVALID_HANDLE_VALUE) return result;
    int flags = _O_WRONLY | _O_BINARY;
    if (append) flags |= _O_APPEND;
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), flags);
    if (fd < 0) {
        ::CloseHandle(file);
        result.error = ERROR_TOO_MANY_OPEN_FILES;
        return result;
    }
    result.fd = fd;
    return result;
}

PrivateFileOpen CreateNewPrivateFile(const std::string& path) {
    PrivateFileOpen result;
    // CREATE_NEW fails on any existing name, a reparse point included.
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const ::DWORD error = ::GetLastError();
        result.exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        result.error = result.exists ? ERROR_ACCESS_DENIED : static_cast<std::uint32_t>(error);
        return result;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        result.error = ERROR_TOO_MANY_OPEN_FILES;
        return result;
    }
    result.fd = fd;
    return result;
}

bool WritePrivateFile(int fd, const void* data, std::size_t count) {
    const auto* p = static_cast<const char*>(data);
    while (count > 0) {
        const unsigned piece = count > 0x40000000u ? 0x40000000u : static_cast<unsigned>(count);
        const int n = ::_write(fd, p, piece);
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ClosePrivateFile(int fd) {
    return ::_close(fd) == 0;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing name makes the move fail.
    return ::MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
}

}  // namespace velmora
