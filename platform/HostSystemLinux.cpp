// The Linux side of HostSystem.h.
#include "platform/HostSystem.h"
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SystemError.h"

namespace velmora {

std::string OperatingSystemDescription() {
    struct utsname names {};
    if (uname(&names) != 0) return "Unknown";
    return std::string(names.sysname) + " " + names.release + " " + names.machine;
}

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

bool IsExistingFile(const char* path) {
    struct stat st {};
    return path != nullptr && ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

long CurrentSystemThreadId() {
    return static_cast<long>(syscall(SYS_gettid));
}

void SetSystemThreadPriority(long threadId, int steps) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), -steps);
}

ExclusiveFile::~ExclusiveFile() {
    Close();
}

std::uint32_t ExclusiveFile::Open(const std::string& path, bool append, bool sharedConfirmed) {
    Close();
    // Opened without truncating: a file another program holds must not be emptied
    // before we know we may have it. Never through a link or into anything but a
    // regular file, and private to the user: it holds all that came over the line.
    const PrivateFileOpen opened = OpenPrivateFile(path, !append, false, sharedConfirmed);
    refusedNotRegular_ = opened.notRegular;
    openFailure_.clear();
    const int fd = opened.fd;
    if (fd < 0) {
        openFailure_ = PrivateFileRefusal(opened);
        return opened.error;
    }
    int err = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        err = errno;
    else if (!append && ::ftruncate(fd, 0) != 0)
        err = errno;
    else if (append && ::lseek(fd, 0, SEEK_END) < 0)
        err = errno;
    if (err != 0) {
        ::close(fd);
        const std::uint32_t code = SystemErrorFromErrno(err, ErrnoContext::Open);
        openFailure_ = FormatSystemMessage(code);
        return code;
    }
    handle_ = fd;
    return 0;
}

std::uint32_t ExclusiveFile::Write(const void* data, std::size_t count) {
    const auto* p = static_cast<const char*>(data);
    while (handle_ != -1 && count > 0) {
        const ssize_t n = ::write(static_cast<int>(handle_), p, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SystemErrorFromErrno(errno);
        if (n == 0) return ERROR_DISK_FULL;  // a regular file takes nothing only when full
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

void ExclusiveFile::Close() {
    if (handle_ == -1) return;
    ::close(static_cast<int>(handle_));  // closing releases the lock
    handle_ = -1;
}

}  // namespace velmora
