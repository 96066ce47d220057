// Files the program writes under a name the user gave or a fixed one in the current
// folder (the trace, the dispatch log, the terminal's capture). They hold whatever
// went over the line, so they are opened the safe way: a symbolic link or anything
// that is not a regular file under that name is refused rather than written through
// (a link planted there would make us overwrite its target, a FIFO would block us),
// and a file we create is readable by its owner only. An existing file is written
// only when it belongs to the user running the program, and, when others may write
// to it too (a file planted in a shared folder, made writable for anyone so that we
// would fill it), only after the user said so: its planter could read all that is
// written. None of this leans on the kernel's fs.protected_regular, which is off on
// many systems and never covers folders without the sticky bit.
//
// A file-size limit (RLIMIT_FSIZE) would end the program with SIGXFSZ on the write
// past it; the first open here makes that signal ignored (unless the program handles
// it itself), so such a write fails with an error the writer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/SystemError.h"

namespace velmora {

struct PrivateFileOpen {
    int fd = -1;                    // open for writing, blocking, close-on-exec; -1 on failure
    std::uint32_t error = 0;        // system error number (SystemError.h) on failure
    bool notRegular = false;        // refused: a link, FIFO, folder, device or socket
    bool notOwned = false;          // refused: an existing file of another user
    bool writableByOthers = false;  // refused: the user's file, but others may write it
    bool exists = false;            // CreateNewPrivateFile: something has the name already
};

// create: make the file (mode 0600) when it does not exist. append: every write
// goes to the end. The file is never truncated here: a caller that replaces the
// contents truncates once it has the file (and any lock it takes on it).
// sharedConfirmed: the user agreed to write to their file although others may write
// to it (never to another user's file).
PrivateFileOpen OpenPrivateFile(const std::string& path, bool create, bool append,
                                bool sharedConfirmed = false);

// Makes SIGXFSZ ignored (once; not when the program handles it itself), so a write
// past a file-size limit fails with EFBIG instead of ending the program. Every open
// above does this; other writers of files call it before they write.
void IgnoreFileSizeSignal();

// Why an existing file would be refused (notOwned or writableByOthers set), without
// opening it: for asking the user before the file is used. Nothing set when the file
// does not exist or would be taken.
PrivateFileOpen CheckExistingPrivateFile(const std::string& path);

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
inline constexpr const char* kNotOwnedText =
    "The file belongs to another user; what goes over the line is never written into it.";
inline constexpr const char* kWritableByOthersText =
    "Other users may write to the file (and may have put it there to read it): it is used "
    "only once you confirm.";

// The reason for a refused open: one of the texts above, or the system's text.
inline std::string PrivateFileRefusal(const PrivateFileOpen& opened) {
    if (opened.notRegular) return std::string(kNotARegularFileText) + "\r\n";
    if (opened.notOwned) return std::string(kNotOwnedText) + "\r\n";
    if (opened.writableByOthers) return std::string(kWritableByOthersText) + "\r\n";
    return FormatSystemMessage(opened.error);
}

}  // namespace velmora
