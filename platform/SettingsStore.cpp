// The settings store: keys and values over the one settings file, and the atomic
// replacement of that file.
#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/PrivateFile.h"
#include "platform/SettingsStoreInternal.h"
#include "platform/SystemError.h"

namespace velmora {

using namespace settings_detail;

namespace {

// A settings file holds a few hundred bytes; one this large is not ours, and
// reading it whole could exhaust memory.
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

SettingsRenameFunction gRename = &::rename;
// How long a write waits for another program's lock.
constexpr int kLockWaitMs = 1000;

// Changes not yet written, by settings file: a write that could not have the lock
// leaves its change here for the next write of any store on that file.
struct KeptChanges {
    std::mutex lock;
    std::map<std::string, std::vector<SettingsStore::Change>> byFile;
};

KeptChanges& Kept() {
    static KeptChanges kept;
    return kept;
}

std::vector<SettingsStore::Change> KeptFor(const std::filesystem::path& file) {
    KeptChanges& k = Kept();
    std::lock_guard<std::mutex> guard(k.lock);
    auto it = k.byFile.find(file.string());
    return it == k.byFile.end() ? std::vector<SettingsStore::Change>{} : it->second;
}

void Keep(const std::filesystem::path& file, std::vector<SettingsStore::Change> changes) {
    KeptChanges& k = Kept();
    std::lock_guard<std::mutex> guard(k.lock);
    auto& list = k.byFile[file.string()];
    for (auto& c : changes) list.push_back(std::move(c));
}

// Drops the first count changes kept for file: those a write has just written.
void ForgetWritten(const std::filesystem::path& file, std::size_t count) {
    KeptChanges& k = Kept();
    std::lock_guard<std::mutex> guard(k.lock);
    auto it = k.byFile.find(file.string());
    if (it == k.byFile.end()) return;
    auto& list = it->second;
    list.erase(list.begin(),
               list.begin() + static_cast<std::ptrdiff_t>(std::min(count, list.size())));
    if (list.empty()) k.byFile.erase(it);
}

void ApplyChange(SettingsData& data, const SettingsStore::Change& c) {
    using Kind = SettingsStore::Change::Kind;
    if (c.kind == Kind::CreateKey) {
        EnsureKey(data, c.key);
        return;
    }
    if (c.kind == Kind::DeleteValue) {
        auto it = data.keys.find(FoldCase(c.key));
        if (it == data.keys.end()) return;
        if (SettingsData::Value* v = FindValueIn(it->second, c.name))
            it->second.values.erase(it->second.values.begin() + (v - it->second.values.data()));
        return;
    }
    SettingsData::Key& key = EnsureKey(data, c.key);
    SettingsData::Value* v = FindValueIn(key, c.name);
    if (!v) v = &key.values.emplace_back(SettingsData::Value{c.name, c.type, {}, 0});
    v->type = c.type;
    v->text = c.text;
    v->number = c.number;
}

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
        if (const int err = LockWithin(fd_, kLockWaitMs); err != 0) {
            ::close(fd_);
            if (err == ETIMEDOUT)
                throw EInOutError("Les réglages sont verrouillés par un autre programme ('" +
                                      lockFile.string() +
                                      "') ; la valeur est gardée et sera écrite la prochaine fois",
                                  static_cast<std::int32_t>(ERROR_LOCK_VIOLATION));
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

namespace {

// The signal that ends a wait for the lock: a real-time one nobody else uses, whose
// handler does nothing; installed without SA_RESTART, so flock returns EINTR.
int WakeSignal() {
    return SIGRTMIN + 7;
}

extern "C" void OnLockWaitWake(int) {}

}  // namespace

namespace settings_detail {

// Waits in the kernel's queue (polling instead would let a busy writer that locks
// again at once starve the others), but at most timeoutMs: a timer of this thread
// interrupts the wait every 50 ms until the time is up. 0, ETIMEDOUT or an errno.
int LockWithin(int fd, int timeoutMs) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = OnLockWaitWake;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(WakeSignal(), &action, nullptr);
    });
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, WakeSignal());
    sigset_t savedMask;
    ::pthread_sigmask(SIG_UNBLOCK, &wake, &savedMask);
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = WakeSignal();
    event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
    timer_t timer{};
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
        const int err = errno;
        ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
        return err;
    }
    itimerspec period{};
    period.it_value.tv_nsec = 50 * 1000 * 1000;
    period.it_interval.tv_nsec = 50 * 1000 * 1000;
    ::timer_settime(timer, 0, &period, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int result = 0;
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0) break;
        if (errno != EINTR) {
            result = errno;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result = ETIMEDOUT;
            break;
        }
    }
    ::timer_delete(timer);
    // A wake already sent stays pending while blocked, and is handled (by doing
    // nothing) at the next wait, instead of interrupting some other call now.
    ::pthread_sigmask(SIG_BLOCK, &wake, nullptr);
    return result;
}

}  // namespace settings_detail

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
    if (err == ENOENT || err == ENOTDIR) {  // Missing
        Overlay(loaded.data);
        return loaded;
    }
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
    } else {
        loaded.state = FileState::Corrupt;
    }
    if (loaded.state != FileState::Ok && !reportedCorrupt_) {
        reportedCorrupt_ = true;
        std::fprintf(stderr, "velmora: settings file %s cannot be read (%s); reading it as empty\n",
                     path_.c_str(), why.c_str());
    }
    Overlay(loaded.data);
    return loaded;
}

void SettingsStore::Overlay(SettingsData& data) const {
    // What this program has not written yet is read as written.
    for (const Change& c : KeptFor(path_)) ApplyChange(data, c);
    for (const Change& c : batch_) ApplyChange(data, c);
}

void SettingsStore::Save(const Loaded& before, const SettingsData& data) {
    if (before.state == FileState::Unreadable)
        ThrowIo("Le fichier de réglages illisible ne sera pas remplacé", path_, before.error);
    IgnoreFileSizeSignal();  // a size limit fails the write instead of ending us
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
        Change create;
        create.kind = Change::Kind::CreateKey;
        create.key = path;
        Record(std::move(create));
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

std::vector<std::string> SettingsStore::SubKeyNames(std::string_view key) {
    const std::string path = NormaliseOrThrow(key);
    const std::string prefix = path.empty() ? std::string() : FoldCase(path) + "\\";
    std::map<std::string, std::string> names;  // folded -> as written
    for (const auto& [folded, k] : Load().data.keys) {
        if (folded.size() <= prefix.size() || folded.compare(0, prefix.size(), prefix) != 0)
            continue;
        // A key further down counts for the one right below key on its way.
        const std::size_t end = folded.find('\\', prefix.size());
        const std::size_t length = (end == std::string::npos ? folded.size() : end) - prefix.size();
        names.emplace(folded.substr(prefix.size(), length), k.path.substr(prefix.size(), length));
    }
    std::vector<std::string> out;
    for (auto& [folded, written] : names) out.push_back(written);
    return out;
}

std::vector<std::string> SettingsStore::ValueNames() {
    if (!open_) throw ESettingsError("Aucune clé de réglages n'est ouverte");
    std::vector<std::string> out;
    Loaded loaded = Load();
    auto it = loaded.data.keys.find(FoldCase(currentKey_));
    if (it == loaded.data.keys.end()) return out;
    for (const SettingsData::Value& v : it->second.values) out.push_back(v.name);
    return out;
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
    Change set;
    set.key = currentKey_;
    set.name = std::string(name);
    set.type = type;
    set.text = std::string(text);
    set.number = number;
    Record(std::move(set));
}

void SettingsStore::WriteString(std::string_view name, std::string_view value) {
    Put(name, SettingType::String, value, 0);
}

void SettingsStore::WriteInteger(std::string_view name, std::int32_t value) {
    Put(name, SettingType::Number, {}, static_cast<std::uint32_t>(value));
}

bool SettingsStore::DeleteValue(std::string_view name) {
    RequireWritable();
    Loaded loaded = Load();
    if (!FindValueIn(OpenKeyIn(loaded.data), name)) return false;
    Change erase;
    erase.kind = Change::Kind::DeleteValue;
    erase.key = currentKey_;
    erase.name = std::string(name);
    Record(std::move(erase));
    return true;
}

void SettingsStore::BeginChanges() {
    ++batchDepth_;
}

void SettingsStore::CommitChanges() {
    if (batchDepth_ == 0 || --batchDepth_ > 0) return;
    std::vector<Change> batch;
    batch.swap(batch_);
    Keep(path_, std::move(batch));
    WriteKept();
}

void SettingsStore::Record(Change change) {
    if (batchDepth_ > 0) {
        batch_.push_back(std::move(change));
        return;
    }
    std::vector<Change> one;
    one.push_back(std::move(change));
    Keep(path_, std::move(one));
    WriteKept();
}

void SettingsStore::WriteKept() {
    const std::size_t count = KeptFor(path_).size();
    if (count == 0) return;
    const WriteLock lock(path_);  // raises after the lock wait; the changes stay kept
    // The file as another program may just have left it, with every kept change on
    // top: one read, one replacement.
    Loaded loaded = Load();
    Save(loaded, loaded.data);
    ForgetWritten(path_, count);
}

}  // namespace velmora
