#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SystemError.h"

namespace velmora {

PrivateFileOpen OpenPrivateFile(const std::string& path, bool create, bool append) {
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
    // Regular files ignore O_NONBLOCK today; clear it so writes stay ordinary
    // blocking writes whatever the file system.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    result.fd = fd;
    return result;
}

}  // namespace velmora
