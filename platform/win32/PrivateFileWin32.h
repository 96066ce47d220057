// The Windows side of PrivateFile.h as a system handle, for the backends that write
// through handles themselves (the capture file).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/Win32Api.h"

namespace velmora::win32 {

// Opens path for writing without following a reparse point (a symbolic link or
// junction) and refuses anything that is not a regular file on disk. Other programs
// may read the file while it is open, never write it. INVALID_HANDLE_VALUE on failure,
// with the system error in `error` and notRegular set for a refused name.
HANDLE OpenPrivateHandle(const std::string& path, bool create, bool& notRegular,
                         std::uint32_t& error);

}  // namespace velmora::win32
