// The Windows side of HostSystem.h.
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/HostSystem.h"
#include "platform/PrivateFile.h"
#include "platform/SystemError.h"
#include "platform/win32/PrivateFileWin32.h"
#include "platform/win32/Win32Api.h"

namespace velmora {

// Falls back to plain "Windows" unless the kernel call succeeds, so the numbers are never zeros
// from an unfilled structure. A full answer looks like "Windows 10.0.19045 x86_64".
std::string OperatingSystemDescription() {
    // GetVersionEx answers what the program's manifest allows it to know; the
    // kernel's own numbers come from RtlGetVersion.
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    // The size must be set before the call, since the system uses it to tell which structure it
    // was given.
    info.dwOSVersionInfoSize = sizeof info;
    bool known = false;
    if (HMODULE ntdll = ::GetModuleHandleA("ntdll.dll")) {
        auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
            reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
        known = rtlGetVersion != nullptr && rtlGetVersion(&info) == 0;
    }
    if (!known) return "Windows";
    SYSTEM_INFO system{};
    ::GetNativeSystemInfo(&system);
    // The native query reports the machine and not the process: a 32-bit build on 64-bit Windows
    // still gives x86_64.
    const char* machine = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? "x86_64"
                          : system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL
                              ? "i686"
                              : "unknown";
    return "Windows " + std::to_string(info.dwMajorVersion) + "." +
           std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber) + " " +
           machine;
}

bool StandardErrorIsTerminal() {
    return ::_isatty(::_fileno(stderr)) != 0;
}

// A link is judged by its own attributes, not its target's, so a file link whose target is gone
// still counts.
bool IsExistingFile(const char* path) {
    if (path == nullptr) return false;
    const ::DWORD attributes = ::GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// long is 32 bits on Windows, so the cast in SetSystemThreadPriority gets the same ID back.
long CurrentSystemThreadId() {
    return static_cast<long>(::GetCurrentThreadId());
}

// Steps beyond two either way are clamped, so -5 acts as -2. A thread that can't be opened, such
// as one already ended, is silently left alone.
void SetSystemThreadPriority(long threadId, int steps) {
    HANDLE thread = ::OpenThread(THREAD_SET_INFORMATION, FALSE, static_cast<::DWORD>(threadId));
    if (thread == nullptr) return;
    const int priority = steps <= -2   ? THREAD_PRIORITY_LOWEST
                         : steps == -1 ? THREAD_PRIORITY_BELOW_NORMAL
                         : steps == 0  ? THREAD_PRIORITY_NORMAL
                         : steps == 1  ? THREAD_PRIORITY_ABOVE_NORMAL
                                       : THREAD_PRIORITY_HIGHEST;
    ::SetThreadPriority(thread, priority);
    ::CloseHandle(thread);
}

ExclusiveFile::~ExclusiveFile() {
    Close();
}

// Returns 0 or the system error, with the text for it in openFailure_. Any file held before is
// closed first, so a failed call leaves none open.
std::uint32_t ExclusiveFile::Open(const std::string& path, bool append, bool /*sharedConfirmed*/) {
    Close();
    openFailure_.clear();
    // Readers may look at the file while it grows; no other writer may open it. It
    // is opened without truncating, and emptied only once it is ours. A link,
    // folder or device under the name is refused, never written through.
    std::uint32_t error = 0;
    HANDLE file = win32::OpenPrivateHandle(path, !append, refusedNotRegular_, error);
    if (file == INVALID_HANDLE_VALUE) {
        openFailure_ = refusedNotRegular_ ? std::string(kNotARegularFileText) + "\r\n"
                                          : FormatSystemMessage(error);
        return error;
    }
    // SetEndOfFile cuts at the handle's current position, which is the start on a fresh handle, so
    // this empties the file.
    const bool placed =
        append ? ::SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER
               : ::SetEndOfFile(file) != FALSE;
    if (!placed) {
        // Read before CloseHandle, which may overwrite it. The leading :: picks the system's value
        // over velmora::GetLastError.
        const ::DWORD error = ::GetLastError();
        ::CloseHandle(file);
        openFailure_ = FormatSystemMessage(static_cast<std::uint32_t>(error));
        return static_cast<std::uint32_t>(error);
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return 0;
}

std::uint32_t ExclusiveFile::Write(const void* data, std::size_t count) {
    const auto* p = static_cast<const char*>(data);
    while (handle_ != -1 && count > 0) {
        ::DWORD written = 0;
        // WriteFile takes a 32-bit count, so large buffers go in pieces: 0x10000005 bytes become
        // 0x10000000, then 5.
        const ::DWORD chunk = count > 0x10000000 ? 0x10000000 : static_cast<::DWORD>(count);
        if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), p, chunk, &written, nullptr))
            return static_cast<std::uint32_t>(::GetLastError());
        // Success with no progress would otherwise loop forever.
        if (written == 0) return ERROR_DISK_FULL;
        p += written;
        count -= written;
    }
    return 0;
}

void ExclusiveFile::Close() {
    if (handle_ == -1) return;
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    // Marks the file closed, so the destructor or a second Close can't close a handle value the
    // system has since reused.
    handle_ = -1;
}

}  // namespace velmora
