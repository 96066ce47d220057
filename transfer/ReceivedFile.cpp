/*
 * Creates, fills and closes a file received under a name the sender chose. The creating functions
 * hand out an object owning the open descriptor, and fd_ is -1 once that is closed or moved away.
 * An object destroyed while still open keeps its data under a partial name, so a complete file
 * needs Finish first.
 */
#include "transfer/ReceivedFile.h"

#include <filesystem>

#include "platform/PrivateFile.h"

namespace velmora {

namespace {

// More than any file system takes for a name; a longer one is cut, not refused.
constexpr std::size_t kMaxNameLength = 200;
// Tries of a new name before giving up: a folder with this many copies is a mistake.
constexpr int kMaxNewNames = 999;

// Bytes from 0x80 up pass, so UTF-8 names keep their letters.
bool UnsafeInName(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
           c == '>' || c == '|';
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
}

}  // namespace

std::string CleanReceivedName(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // Must come before ':' is replaced: "C:a.txt" becomes "a.txt", not "C_a.txt".
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        name.remove_prefix(2);
    std::string out;
    for (unsigned char c : name) out += UnsafeInName(c) ? '_' : static_cast<char>(c);
    if (out.size() > kMaxNameLength) out.resize(kMaxNameLength);
    // Checked last, since the stripping above can leave nothing, as with "dir/".
    if (out.empty() || out == "." || out == "..") out = "received";
    return out;
}

std::optional<TReceivedFile> TReceivedFile::CreateAt(const std::string& path, std::string& error) {
    const PrivateFileOpen f = CreateNewPrivateFile(path);
    if (f.fd >= 0) return TReceivedFile(f.fd, path);
    error = f.exists ? path + " exists already; it is left as it is"
                     : path + " cannot be created (system error " + std::to_string(f.error) + ")";
    return std::nullopt;
}

std::optional<TReceivedFile> TReceivedFile::Create(const std::string& folder, std::string_view name,
                                                   TExistingFile existing, std::string& error) {
    const std::string clean = CleanReceivedName(name);
    const std::string first = JoinPath(folder, clean);
    PrivateFileOpen f = CreateNewPrivateFile(first);
    if (f.fd >= 0) return TReceivedFile(f.fd, first);
    // Another name helps only when the first is taken. For other failures CreateAt tries once more
    // and words the error.
    if (!f.exists || existing == TExistingFile::Refuse) return CreateAt(first, error);
    for (int n = 1; n <= kMaxNewNames; ++n) {
        const std::string path = JoinPath(folder, clean + "." + std::to_string(n));
        f = CreateNewPrivateFile(path);
        if (f.fd >= 0) return TReceivedFile(f.fd, path);
        if (!f.exists) return CreateAt(path, error);
    }
    error = first + " and its numbered names exist already";
    return std::nullopt;
}

TReceivedFile::TReceivedFile(TReceivedFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), written_(other.written_) {
    // Without this the moved-from object's destructor would close the descriptor and rename the
    // file still being written.
    other.fd_ = -1;
}

TReceivedFile::~TReceivedFile() {
    // Neither finished nor given up: the transfer's code went away early, so what
    // is there cannot be known whole.
    if (fd_ >= 0) KeepPartial();
}

bool TReceivedFile::Write(const void* data, std::size_t count) {
    if (fd_ < 0) return false;
    if (!WritePrivateFile(fd_, data, count)) return false;
    // Counts completed writes only; Abandon decides by this total.
    written_ += count;
    return true;
}

bool TReceivedFile::Finish() {
    if (fd_ < 0) return false;
    const bool ok = ClosePrivateFile(fd_);
    // Cleared even if closing failed, so the destructor leaves the name alone. KeepPartial can
    // still rename afterwards, as it works by path.
    fd_ = -1;
    return ok;
}

std::optional<std::string> TReceivedFile::Abandon() {
    if (written_ == 0) {
        // Called for its close, so that the destructor finds nothing left to do.
        Finish();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        return std::nullopt;
    }
    KeepPartial();
    return path_;
}

void TReceivedFile::KeepPartial() {
    if (fd_ >= 0) {
        ClosePrivateFile(fd_);
        fd_ = -1;
    }
    // For "a.txt" this tries "a.txt.partial", then "a.txt.partial.2". If no rename succeeds, the
    // file and path_ keep the old name.
    for (int n = 1; n <= kMaxNewNames; ++n) {
        const std::string to = path_ + ".partial" + (n == 1 ? "" : "." + std::to_string(n));
        if (RenameWithoutReplacing(path_, to)) {
            path_ = to;
            return;
        }
    }
}

}  // namespace velmora
