// The settings store: keys and values over the one settings file, and the atomic
// replacement of that file.
#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/SettingsStoreInternal.h"
#include "platform/SystemError.h"

namespace velmora {

using namespace settings_detail;

namespace {

// A settings file holds a few hundred bytes; one this large is not ours, and
// reading it whole could exhaust memory.
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

SettingsRenameFunction gRename = &::rename;

std::string Quote(std::string_view s) {
    return "'" + std::string(s) + "'";
}

[[noreturn]] void ThrowIo(const std::string& what, const std::filesystem::path& path, int err) {
    throw EInOutError(what + " '" + path.string() + "' (" + std::strerror(err) + ")",
                      static_cast<std::int32_t>(SystemErrorFromErrno(err)));
}

// Reads the whole file into out. 0, or an errno; EFBIG when larger than the limit.
int ReadWholeFile(const std::filesystem::path& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else {
        char buf[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                err = errno;
                break;
            }
            if (n == 0) break;
            out.append(buf, static_cast<std::size_t>(n));
            if (out.size() > kMaxFileSize) {
                err = EFBIG;
                break;
            }
        }
    }
    ::close(fd);
    return err;
}

int WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Makes the rename durable. Some file systems cannot sync a folder (EINVAL); the
// rename itself has happened by then, so that is no failure.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void CreateFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    // Only the folder of our own: private to the user, like the file in it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        ThrowIo("Impossible de créer le dossier des réglages", folder, errno);
}

// Keeps a file that could not be parsed under a new name next to it, so that the
// write that follows never destroys it. A hard link leaves the file in place until
// the new one replaces it; where links are refused the file is moved instead.
std::filesystem::path KeepAside(const std::filesystem::path& path) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string base = path.string() + ".corrupt-" + stamp;
    for (int n = 0; n < 1000; ++n) {
        const std::string aside = n == 0 ? base : base + "-" + std::to_string(n);
        if (::link(path.c_str(), aside.c_str()) == 0) return aside;
        if (errno == EEXIST) continue;
        if (::access(aside.c_str(), F_OK) == 0) continue;
        if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
        ThrowIo("Impossible de mettre de côté le fichier de réglages illisible", path, errno);
    }
    ThrowIo("Impossible de mettre de côté le fichier de réglages illisible", path, EEXIST);
}

// Holds the lock file beside the settings file for one read-modify-write, so that
// two programs (or two stores in one) writing at once both keep their values: each
// reads the file the other has finished replacing. Readers need no lock, the
// replacement being atomic. flock belongs to the open file, so it also keeps out a
// second store in this process, and it goes when the process dies.
class WriteLock {
  public:
    explicit WriteLock(const std::filesystem::path& settingsFile) {
        const std::filesystem::path folder = settingsFile.parent_path();
        CreateFolder(folder);
        const std::filesystem::path lockFile = settingsFile.string() + ".lock";
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) ThrowIo("Impossible de verrouiller les réglages", lockFile, errno);
        // Waits in the kernel's queue: a writer holds the lock only for one file
        // replacement, and polling instead would let a busy writer that locks again
        // at once starve the others.
        while (::flock(fd_, LOCK_EX) != 0) {
            const int err = errno;
            if (err == EINTR) continue;
            ::close(fd_);
            ThrowIo("Impossible de verrouiller les réglages", lockFile, err);
        }
    }
    ~WriteLock() { ::close(fd_); }  // also releases the lock
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace

void SetSettingsRenameFunction(SettingsRenameFunction function) {
    gRename = function ? function : &::rename;
}

std::filesystem::path SettingsStore::DefaultPath() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && home[0] ? home : "/") / ".config";
    }
    return base / "Velmora" / "registry";
}

SettingsStore::SettingsStore() : SettingsStore(DefaultPath()) {}

SettingsStore::SettingsStore(std::filesystem::path file) : path_(std::move(file)) {}

SettingsStore::Loaded SettingsStore::Load() {
    Loaded loaded;
    std::string text;
    const int err = ReadWholeFile(path_, text);
    if (err == ENOENT || err == ENOTDIR) return loaded;  // Missing
    std::string why;
    if (err == EFBIG) {
        loaded.state = FileState::Corrupt;
        why = "larger than " + std::to_string(kMaxFileSize) + " bytes";
    } else if (err != 0) {
        loaded.state = FileState::Unreadable;
        loaded.error = err;
        why = std::strerror(err);
    } else if (auto data = ParseSettingsText(text, &why)) {
        loaded.state = FileState::Ok;
        loaded.data = std::move(*data);
        return loaded;
    } else {
        loaded.state = FileState::Corrupt;
    }
    if (!reportedCorrupt_) {
        reportedCorrupt_ = true;
        std::fprintf(stderr, "velmora: settings file %s cannot be read (%s); reading it as empty\n",
                     path_.c_str(), why.c_str());
    }
    return loaded;
}

void SettingsStore::Save(const Loaded& before, const SettingsData& data) {
    if (before.state == FileState::Unreadable)
        ThrowIo("Le fichier de réglages illisible ne sera pas remplacé", path_, before.error);
    const std::filesystem::path folder = path_.parent_path();
    CreateFolder(folder);
    if (before.state == FileState::Corrupt) {
        const auto aside = KeepAside(path_);
        std::fprintf(stderr, "velmora: the unreadable settings file was kept as %s\n",
                     aside.c_str());
    }
    std::string temp = (folder / (path_.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) ThrowIo("Impossible d'enregistrer les réglages dans", folder, errno);
    int err = WriteAll(fd, FormatSettingsText(data));
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && gRename(temp.c_str(), path_.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        ThrowIo("Impossible d'enregistrer les réglages dans", path_, err);
    }
    SyncFolder(folder);
}

std::string SettingsStore::NormaliseOrThrow(std::string_view key) const {
    auto path = NormaliseKeyPath(key);
    if (!path) throw ESettingsError("Nom de clé de réglages incorrect : " + Quote(key));
    return *path;
}

SettingsData::Key& SettingsStore::OpenKeyIn(SettingsData& data) const {
    if (!open_) throw ESettingsError("Aucune clé de réglages n'est ouverte");
    auto it = data.keys.find(FoldCase(currentKey_));
    if (it == data.keys.end()) {
        if (currentKey_.empty()) return EnsureKey(data, currentKey_);  // the root always exists
        throw ESettingsError("La clé de réglages " + Quote(currentKey_) + " n'existe plus");
    }
    return it->second;
}

void SettingsStore::RequireWritable() const {
    if (!open_) throw ESettingsError("Aucune clé de réglages n'est ouverte");
    if (!writable_)
        throw ESettingsError("La clé de réglages " + Quote(currentKey_) +
                             " est ouverte en lecture seule");
}

bool SettingsStore::OpenKeyReadOnly(std::string_view key) {
    CloseKey();
    const std::string path = NormaliseOrThrow(key);
    if (!path.empty() && !Load().data.keys.count(FoldCase(path))) return false;
    open_ = true;
    currentKey_ = path;
    writable_ = false;
    return true;
}

bool SettingsStore::OpenKey(std::string_view key, bool canCreate) {
    CloseKey();
    const std::string path = NormaliseOrThrow(key);
    if (!path.empty() && !Load().data.keys.count(FoldCase(path))) {
        if (!canCreate) return false;
        const WriteLock lock(path_);
        Loaded loaded = Load();
        EnsureKey(loaded.data, path);
        Save(loaded, loaded.data);
    }
    open_ = true;
    currentKey_ = path;
    writable_ = true;
    return true;
}

void SettingsStore::CloseKey() {
    open_ = false;
    currentKey_.clear();
    writable_ = false;
}

bool SettingsStore::KeyExists(std::string_view key) {
    const std::string path = NormaliseOrThrow(key);
    return path.empty() || Load().data.keys.count(FoldCase(path)) > 0;
}

bool SettingsStore::ValueExists(std::string_view name) {
    return GetValueType(name) != SettingType::None;
}

SettingType SettingsStore::GetValueType(std::string_view name) {
    if (!open_) throw ESettingsError("Aucune clé de réglages n'est ouverte");
    Loaded loaded = Load();
    auto it = loaded.data.keys.find(FoldCase(currentKey_));
    if (it == loaded.data.keys.end()) return SettingType::None;
    const SettingsData::Value* v = FindValueIn(it->second, name);
    return v ? v->type : SettingType::None;
}

std::string SettingsStore::ReadString(std::string_view name) {
    Loaded loaded = Load();
    const SettingsData::Value* v = FindValueIn(OpenKeyIn(loaded.data), name);
    if (!v) throw ESettingsError("La valeur de réglage " + Quote(name) + " n'existe pas");
    if (v->type != SettingType::String)
        throw ESettingsError("La valeur de réglage " + Quote(name) +
                             " n'est pas une chaîne : type de données incorrect");
    return v->text;
}

std::int32_t SettingsStore::ReadInteger(std::string_view name) {
    Loaded loaded = Load();
    const SettingsData::Value* v = FindValueIn(OpenKeyIn(loaded.data), name);
    if (!v) throw ESettingsError("La valeur de réglage " + Quote(name) + " n'existe pas");
    if (v->type != SettingType::Number)
        throw ESettingsError("La valeur de réglage " + Quote(name) +
                             " n'est pas un nombre : type de données incorrect");
    return static_cast<std::int32_t>(v->number);
}

// A value that exists keeps the spelling of its name, as registry values do.
void SettingsStore::Put(std::string_view name, SettingType type, std::string_view text,
                        std::uint32_t number) {
    RequireWritable();
    const WriteLock lock(path_);
    Loaded loaded = Load();
    SettingsData::Key& key = EnsureKey(loaded.data, currentKey_);
    SettingsData::Value* v = FindValueIn(key, name);
    if (!v) v = &key.values.emplace_back(SettingsData::Value{std::string(name), type, {}, 0});
    v->type = type;
    v->text = text;
    v->number = number;
    Save(loaded, loaded.data);
}

void SettingsStore::WriteString(std::string_view name, std::string_view value) {
    Put(name, SettingType::String, value, 0);
}

void SettingsStore::WriteInteger(std::string_view name, std::int32_t value) {
    Put(name, SettingType::Number, {}, static_cast<std::uint32_t>(value));
}

bool SettingsStore::DeleteValue(std::string_view name) {
    RequireWritable();
    const WriteLock lock(path_);
    Loaded loaded = Load();
    SettingsData::Key& key = OpenKeyIn(loaded.data);
    SettingsData::Value* v = FindValueIn(key, name);
    if (!v) return false;
    key.values.erase(key.values.begin() + (v - key.values.data()));
    Save(loaded, loaded.data);
    return true;
}

}  // namespace velmora
