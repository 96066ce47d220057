/*
 * Turns errno values into Win32-style error codes, remembers the latest code for each thread, and
 * gives the English text for a code. A failing call's errno goes through SetLastErrorFromErrno,
 * which translates and stores it; GetLastError then reads it on the same thread, and
 * FormatSystemMessage makes it readable. The translation itself touches no state, so it can be
 * used without disturbing the stored code. One errno can give different codes, because the context
 * says what kind of call failed.
 */
#include "platform/SystemError.h"

#include <cerrno>

namespace velmora {

namespace {
// Each thread has its own copy, starting at 0, so a failure recorded on a worker thread must be
// read there or handed over by value. Nothing in the translation or the message lookup clears it.
thread_local std::uint32_t tLastError = 0;
}

std::uint32_t SystemErrorFromErrno(int err, ErrnoContext context) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return ERROR_FILE_NOT_FOUND;
        case EIO:
            // EIO depends on the call: on opening it reads as a port that is not there, in a
            // transfer as a device that has gone, and otherwise as a general failure.
            if (context == ErrnoContext::Open) return ERROR_FILE_NOT_FOUND;
            if (context == ErrnoContext::Transfer) return ERROR_DEVICE_NOT_CONNECTED;
            return ERROR_GEN_FAILURE;
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        case EBUSY:
        case EISDIR:
        case EWOULDBLOCK:
            // The label is shared, so err is tested again: EWOULDBLOCK in a transfer means not
            // ready yet and gives ERROR_IO_PENDING, while EACCES in a transfer still gives
            // ERROR_ACCESS_DENIED. In other contexts EWOULDBLOCK counts as access denied, like
            // EBUSY.
            if (err == EWOULDBLOCK && context == ErrnoContext::Transfer) return ERROR_IO_PENDING;
            return ERROR_ACCESS_DENIED;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENOTTY:
            if (context == ErrnoContext::Open) return ERROR_INVALID_FUNCTION;
            if (context == ErrnoContext::SetLine) return ERROR_INVALID_PARAMETER;
            return ERROR_NOT_SUPPORTED;
        case EINVAL:
            if (context == ErrnoContext::SetLine) return ERROR_INVALID_PARAMETER;
            // For an optional ioctl, EINVAL means the driver lacks the request, so it gives the
            // same code as ENOTTY does there.
            if (context == ErrnoContext::OptionalIoctl) return ERROR_NOT_SUPPORTED;
            return ERROR_INVALID_PARAMETER;
        case EOPNOTSUPP:
            return ERROR_NOT_SUPPORTED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EPIPE:
        case ECONNRESET:
            return ERROR_DEVICE_NOT_CONNECTED;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EFBIG:
            return ERROR_FILE_TOO_LARGE;
        default:
            // An errno with no case above, such as EINTR, ends here, so a failure is never
            // reported as ERROR_SUCCESS.
            return ERROR_GEN_FAILURE;
    }
}

std::uint32_t GetLastError() {
    return tLastError;
}
void SetLastError(std::uint32_t error) {
    tLastError = error;
}

// Takes err as an argument instead of reading errno, so a caller can save errno before clean-up
// calls overwrite it. An err of 0 stores ERROR_SUCCESS.
std::uint32_t SetLastErrorFromErrno(int err, ErrnoContext context) {
    tLastError = SystemErrorFromErrno(err, context);
    return tLastError;
}

std::string FormatSystemMessage(std::uint32_t error) {
    const char* text = nullptr;
    switch (error) {
        case ERROR_SUCCESS:
            text = "The operation completed successfully.";
            break;
        case ERROR_INVALID_FUNCTION:
            text = "Incorrect function.";
            break;
        case ERROR_FILE_NOT_FOUND:
            text = "The system cannot find the file specified.";
            break;
        case ERROR_PATH_NOT_FOUND:
            text = "The system cannot find the path specified.";
            break;
        case ERROR_TOO_MANY_OPEN_FILES:
            text = "The system cannot open the file.";
            break;
        case ERROR_ACCESS_DENIED:
            text = "Access is denied.";
            break;
        case ERROR_INVALID_HANDLE:
            text = "The handle is invalid.";
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
            text = "Not enough memory resources are available to process this command.";
            break;
        case ERROR_GEN_FAILURE:
            text = "A device attached to the system is not functioning.";
            break;
        case ERROR_NOT_SUPPORTED:
            text = "The request is not supported.";
            break;
        case ERROR_INVALID_PARAMETER:
            text = "The parameter is incorrect.";
            break;
        case ERROR_FILE_EXISTS:
            text = "The file exists.";
            break;
        case ERROR_LOCK_VIOLATION:
            text =
                "The process cannot access the file because another process has locked a "
                "portion of the file.";
            break;
        case ERROR_DISK_FULL:
            text = "There is not enough space on the disk.";
            break;
        case ERROR_FILE_TOO_LARGE:
            text = "The file size exceeds the limit allowed and cannot be saved.";
            break;
        case ERROR_OPERATION_ABORTED:
            text =
                "The I/O operation has been aborted because of either a thread exit or an "
                "application request.";
            break;
        case ERROR_IO_PENDING:
            text = "Overlapped I/O operation is in progress.";
            break;
        case ERROR_DEVICE_NOT_CONNECTED:
            text = "The device is not connected.";
            break;
        // SystemErrorFromErrno never returns this code or the remote port codes below; they have
        // to be set or passed in directly.
        case ERROR_BAD_NETPATH:
            text = "No host of that name is known.";
            break;
        case ERROR_BAD_NET_RESP:
            text = "The server does not offer serial port control (RFC 2217).";
            break;
        case ERROR_UNEXP_NET_ERR:
            text = "The remote port's server broke the protocol; the connection was closed.";
            break;
        case ERROR_INVALID_NETNAME:
            text =
                "The remote port address is not of the form rfc2217://HOST:PORT or "
                "tcp://HOST:PORT.";
            break;
        case ERROR_CONNECTION_REFUSED:
            text = "The remote computer refused the network connection.";
            break;
        case ERROR_HOST_UNREACHABLE:
            text = "The remote computer cannot be reached.";
            break;
        case ERROR_TIMEOUT:
            text = "The remote computer did not answer in time.";
            break;
        case ERROR_PRIVILEGE_NOT_HELD:
            text = "A required privilege is not held by the client.";
            break;
        default:
            // An unknown code gives an empty string without a line end, which callers can test
            // for. Returning here also keeps the null text from reaching std::string below, so
            // each new case must set text.
            return {};
    }
    // The text ends in CR LF, as Windows system messages do; a caller that puts it inside a line
    // must strip those two characters.
    return std::string(text) + "\r\n";
}

}  // namespace velmora
