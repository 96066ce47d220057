// System error numbers. Failures of the operating system are reported with the
// classic Win32 numbering (2 = file not found, 5 = access denied, ...), mapped from
// errno where the failure happens, so that a result code of minus a system error
// number keeps one meaning everywhere. Raw errno would not do: errno 5 is EIO,
// which a stale device node returns, and it would read as "access denied".
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

enum SystemError : std::uint32_t {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_GEN_FAILURE = 31,
    ERROR_LOCK_VIOLATION = 33,  // another program holds the file's lock
    ERROR_NOT_SUPPORTED = 50,
    ERROR_BAD_NETPATH = 53,    // a remote port's host is not known
    ERROR_BAD_NET_RESP = 58,   // the server does not offer serial port control
    ERROR_UNEXP_NET_ERR = 59,  // a remote port's server broke the protocol
    ERROR_FILE_EXISTS = 80,    // a file that must be new is there already
    ERROR_INVALID_PARAMETER = 87,
    ERROR_DISK_FULL = 112,
    ERROR_FILE_TOO_LARGE = 223,  // past the size limit the process may write
    ERROR_OPERATION_ABORTED = 995,
    ERROR_IO_PENDING = 997,
    ERROR_DEVICE_NOT_CONNECTED = 1167,
    ERROR_INVALID_NETNAME = 1214,  // a remote port's address is not HOST:PORT
    ERROR_CONNECTION_REFUSED = 1225,
    ERROR_HOST_UNREACHABLE = 1232,
    ERROR_PRIVILEGE_NOT_HELD = 1314,  // the user may not open the device node
    ERROR_TIMEOUT = 1460,
};

// Where an errno came from decides a few mappings (EIO at open means the device
// is not there; ENOTTY at open means "not a terminal", later "not supported").
enum class ErrnoContext {
    Open,           // open() or the first terminal-attribute read
    SetLine,        // writing the line settings
    OptionalIoctl,  // modem lines, error counters, RS-485: the caller degrades quietly
    Transfer,       // reads and writes after a successful open
    Other,
};

std::uint32_t SystemErrorFromErrno(int err, ErrnoContext context = ErrnoContext::Other);

// Thread-local last error: each thread reads back only what its own calls set.
std::uint32_t GetLastError();
void SetLastError(std::uint32_t error);
// Maps errno (in context) and stores it as the thread's last error; returns it.
std::uint32_t SetLastErrorFromErrno(int err, ErrnoContext context = ErrnoContext::Other);

// Our own English texts for the numbers above (each ending with a line break, as
// system message texts do); an empty text for any other number.
std::string FormatSystemMessage(std::uint32_t error);

}  // namespace velmora
