// What the engine and the terminal ask of the operating system besides devices,
// messages and settings: a name for the log header, file existence, thread
// priorities and the capture file. One implementation per platform
// (HostSystemLinux.cpp, win32/HostSystemWin32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

// The system's name, release and machine ("Linux 6.1.0-13-amd64 x86_64",
// "Windows 10.0.19045 x86_64").
std::string OperatingSystemDescription();

// True when path names something that exists and is not a folder.
bool IsExistingFile(const char* path);

// True when standard error is a terminal (progress lines are for a person, not a log).
bool StandardErrorIsTerminal();

// The calling thread's id as the system knows it (never 0), and a priority for a
// thread by that id: normal raised by steps (negative lowers it). Raising may need
// privileges the program lacks; it then quietly stays where it was.
long CurrentSystemThreadId();
void SetSystemThreadPriority(long threadId, int steps);

// A file written by this program alone, such as the terminal's capture file: no
// other writer may hold it while it is open.
class ExclusiveFile {
  public:
    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    // append: an existing file, written at its end; otherwise created or emptied
    // (emptied only once it is ours, so a file another program holds is left whole).
    // 0, or the system error number of the failure (the file is then not open).
    // sharedConfirmed: the user agreed to use their file although others may write to
    // it (PrivateFile.h).
    std::uint32_t Open(const std::string& path, bool append, bool sharedConfirmed = false);
    bool IsOpen() const { return handle_ != -1; }
    // The last Open was refused because the name is not a regular file (a link, FIFO,
    // folder or device): such a name is never written to.
    bool RefusedNotRegular() const { return refusedNotRegular_; }
    // Why the last Open failed, in words (the refusal's own text or the system's).
    const std::string& OpenFailure() const { return openFailure_; }
    // Writes everything; 0, or the system error number of the write that failed (a
    // full disk, the size limit). What went before the failure stays in the file.
    std::uint32_t Write(const void* data, std::size_t count);
    void Close();

  private:
    std::intptr_t handle_ = -1;
    bool refusedNotRegular_ = false;
    std::string openFailure_;
};

}  // namespace velmora
