#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>

#include "platform/SystemError.h"

namespace velmora {

void IgnoreFileSizeSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGXFSZ, nullptr, &current) != 0) return;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL)
            ::signal(SIGXFSZ, SIG_IGN);
    });
}

namespace {

// Sets the refusal flags for an existing file of this description.
bool RefusedExisting(const struct stat& node, bool sharedConfirmed, PrivateFileOpen& result) {
    if (node.st_uid != ::geteuid()) {
        result.notOwned = true;
    } else if (!sharedConfirmed &&
               ((node.st_mode & S_IWOTH) != 0 ||
                // A group of the user's own (one user, one group, as Debian makes
                // them) is no other user; a shared folder's group is.
                ((node.st_mode & S_IWGRP) != 0 && node.st_gid != ::getegid()))) {
        result.writableByOthers = true;
    } else {
        return false;
    }
    result.error = ERROR_ACCESS_DENIED;
    return true;
}

}  // namespace

PrivateFileOpen CheckExistingPrivateFile(const std::string& path) {
    PrivateFileOpen result;
    struct stat node {};
    if (::lstat(path.c_str(), &node) != 0) return result;
    if (!S_ISREG(node.st_mode)) {
        result.notRegular = true;
        result.error = ERROR_ACCESS_DENIED;
        return result;
    }
    RefusedExisting(node, false, result);
    return result;
}

PrivateFileOpen OpenPrivateFile(const std::string& path, bool create, bool append,
                                bool sharedConfirmed) {
    IgnoreFileSizeSignal();
    PrivateFileOpen result;
    // O_NONBLOCK: a FIFO under the name must not hold us until a reader comes; it
    // is refused below like every other non-regular file.
    int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (create) flags |= O_CREAT;
    if (append) flags |= O_APPEND;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        // ELOOP for a link, ENXIO for a FIFO without a reader, EISDIR for a folder:
        // say what is there rather than what open tripped over.
        struct stat node {};
        if (::lstat(path.c_str(), &node) == 0 && !S_ISREG(node.st_mode)) {
            result.notRegular = true;
            result.error = ERROR_ACCESS_DENIED;
        } else {
            result.error = SystemErrorFromErrno(err);
        }
        return result;
    }
    struct stat node {};
    if (::fstat(fd, &node) != 0 || !S_ISREG(node.st_mode)) {
        ::close(fd);
        result.notRegular = true;
        result.error = ERROR_ACCESS_DENIED;
        return result;
    }
    // Checked on the file opened, not on the name: a file swapped in after a look at
    // the name is the one that would be written. One we have just made passes.
    if (RefusedExisting(node, sharedConfirmed, result)) {
        ::close(fd);
        return result;
    }
    // Regular files ignore O_NONBLOCK today; clear it so writes stay ordinary
    // blocking writes whatever the file system.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    result.fd = fd;
    return result;
}

PrivateFileOpen CreateNewPrivateFile(const std::string& path) {
    IgnoreFileSizeSignal();
    PrivateFileOpen result;
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // O_EXCL answers EEXIST for a link too, dangling or not: never followed.
        result.exists = errno == EEXIST;
        result.error = result.exists ? ERROR_ACCESS_DENIED : SystemErrorFromErrno(errno);
        return result;
    }
    result.fd = fd;
    return result;
}

bool WritePrivateFile(int fd, const void* data, std::size_t count) {
    const auto* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ClosePrivateFile(int fd) {
    return ::close(fd) == 0;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
    // A hard link fails when the new name exists, which a plain rename would
    // replace; the old name goes only once the new one holds the file.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace velmora
