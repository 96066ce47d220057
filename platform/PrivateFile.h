// Files the program writes under a name the user gave or a fixed one in the current
// folder (the trace, the dispatch log, the terminal's capture). They hold whatever
// went over the line, so they are opened the safe way: a symbolic link or anything
// that is not a regular file under that name is refused rather than written through
// (a link planted there would make us overwrite its target, a FIFO would block us),
// and a file we create is readable by its owner only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

struct PrivateFileOpen {
    int fd = -1;              // open for writing, blocking, close-on-exec; -1 on failure
    std::uint32_t error = 0;  // system error number (SystemError.h) on failure
    bool notRegular = false;  // refused: a link, FIFO, folder, device or socket
    bool exists = false;      // CreateNewPrivateFile: something has the name already
};

// create: make the file (mode 0600) when it does not exist. append: every write
// goes to the end. The file is never truncated here: a caller that replaces the
// contents truncates once it has the file (and any lock it takes on it).
PrivateFileOpen OpenPrivateFile(const std::string& path, bool create, bool append);

// Makes a new file (mode 0600) for writing, refusing any name that already exists,
// a link included: what is there is never written to, truncated or followed.
PrivateFileOpen CreateNewPrivateFile(const std::string& path);
// Writes all of data to a descriptor from the calls above; false on failure.
bool WritePrivateFile(int fd, const void* data, std::size_t count);
// Closes it; false when the last of the data could not be written.
bool ClosePrivateFile(int fd);
// Renames from to to unless to exists (then false and nothing changes).
bool RenameWithoutReplacing(const std::string& from, const std::string& to);

// The reason given for a refusal because of notRegular.
inline constexpr const char* kNotARegularFileText =
    "The name is not a regular file; a link, FIFO, folder or device is never written to.";

}  // namespace velmora
