// A file arriving from the far end. Its name is the far end's word, so it is never
// trusted: only the base name is kept, cleaned of anything that could climb out of
// the chosen folder or confuse a terminal, and the file is created new (0600, no
// link followed), never over an existing one. When the transfer fails the part that
// came is kept under a name that says so ("name.partial").
//
// The transfer's thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The base name of what the far end sent, made safe: the part after the last '/'
// or '\', a drive ("C:") taken off, control characters, ':' and the like replaced by
// '_', and "", "." or ".." replaced by "received".
std::string CleanReceivedName(std::string_view name);

enum class TExistingFile : std::uint8_t {
    Refuse,   // the transfer of that file fails
    NewName,  // "name.1", "name.2", ... is taken instead
};

class TReceivedFile {
  public:
    // Creates folder/CleanReceivedName(name); nothing, with error set, when it cannot.
    static std::optional<TReceivedFile> Create(const std::string& folder, std::string_view name,
                                               TExistingFile existing, std::string& error);
    // Creates exactly path (the caller chose it): refused when it exists.
    static std::optional<TReceivedFile> CreateAt(const std::string& path, std::string& error);

    TReceivedFile(TReceivedFile&& other) noexcept;
    TReceivedFile& operator=(TReceivedFile&&) = delete;
    TReceivedFile(const TReceivedFile&) = delete;
    ~TReceivedFile();

    const std::string& Path() const { return path_; }
    std::uint64_t Written() const { return written_; }

    bool Write(const void* data, std::size_t count);
    // The file is whole: closed under its name. False when the last write failed.
    bool Finish();
    // The transfer failed: closed and renamed to "<name>.partial" (or
    // ".partial.2", ...); Path() then says where it is.
    void KeepPartial();
    // The transfer failed: KeepPartial when anything came, else the empty file is
    // removed. The partial file's path, or nothing.
    std::optional<std::string> Abandon();

  private:
    TReceivedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
    std::uint64_t written_ = 0;
};

}  // namespace velmora
