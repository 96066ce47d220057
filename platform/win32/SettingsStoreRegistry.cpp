// The settings store on Windows: the registry itself, under HKEY_CURRENT_USER. The
// store's "file" is a registry path below HKEY_CURRENT_USER that stands for the
// root (empty: HKEY_CURRENT_USER itself; tests use a private branch). Every
// operation opens the key afresh, so several stores (or programs) see each other's
// writes, as with the file store on Linux.
#include <string>

#include "platform/SettingsStore.h"
#include "platform/SettingsStoreInternal.h"
#include "platform/SystemError.h"
#include "platform/win32/Win32Api.h"

namespace velmora {

using namespace settings_detail;

namespace {

std::string Quote(std::string_view s) {
    return "'" + std::string(s) + "'";
}

// Ends in an EInOutError whose text joins the action, the quoted key and the system's message, and
// which also carries the numeric code. Its callers use it for failed registry calls, while a
// closed store, a bad name or a wrong type gives ESettingsError.
[[noreturn]] void ThrowRegistry(const std::string& what, const std::string& key, LONG error) {
    throw EInOutError(what + " " + Quote(key) + " (" +
                          FormatSystemMessage(static_cast<std::uint32_t>(error)) + ")",
                      static_cast<std::int32_t>(error));
}

// An open registry key, closed when it goes.
class Key {
  public:
    Key() = default;
    ~Key() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    // Copying is barred because two owners of one handle would each close it.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Lets a registry call write the handle straight into this object. Use it once per Key: a
    // second handle written here would replace the first without closing it.
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

  private:
    // Null until a call succeeds, which is how the destructor knows there is nothing to close.
    HKEY key_ = nullptr;
};

}  // namespace

std::filesystem::path SettingsStore::DefaultPath() {
    return {};
}

SettingsStore::SettingsStore() : path_(DefaultPath()) {}

SettingsStore::SettingsStore(std::filesystem::path file) : path_(std::move(file)) {}

namespace {

// The full path below HKEY_CURRENT_USER of a normalised key under the store's root.
std::string FullKey(const std::filesystem::path& root, const std::string& key) {
    // Either part may be empty, and the separator goes in just when both are present, so the
    // result never starts or ends with a stray backslash from the join. Root "Base" with key
    // "Port" gives "Base\Port"; root "Base" with an empty key gives "Base".
    const std::string base = root.string();
    if (base.empty()) return key;
    if (key.empty()) return base;
    return base + "\\" + key;
}

// ERROR_SUCCESS, ERROR_FILE_NOT_FOUND or another failure.
LONG OpenExisting(const std::string& full, REGSAM access, Key& key) {
    return ::RegOpenKeyExA(HKEY_CURRENT_USER, full.c_str(), 0, access, key.Out());
}

}  // namespace

std::string SettingsStore::NormaliseOrThrow(std::string_view key) const {
    auto path = NormaliseKeyPath(key);
    if (!path) throw ESettingsError("Nom de clé de réglages incorrect : " + Quote(key));
    return *path;
}

// The open test comes first because a closed store also has writable_ false, and would otherwise
// be reported as read-only with an empty key name.
void SettingsStore::RequireWritable() const {
    if (!open_) throw ESettingsError("Aucune clé de réglages n'est ouverte");
    if (!writable_)
        throw ESettingsError("La clé de réglages " + Quote(currentKey_) +
                             " est ouverte en lecture seule");
}

bool SettingsStore::OpenKeyReadOnly(std::string_view key) {
    // The previous key is dropped before the new name is checked, so an invalid name (which
    // throws) or a missing key (false) leaves the store closed, not still on the old key.
    CloseKey();
    const std::string path = NormaliseOrThrow(key);
    if (!KeyExists(path)) return false;
    open_ = true;
    currentKey_ = path;
    writable_ = false;
    return true;
}

bool SettingsStore::OpenKey(std::string_view key, bool canCreate) {
    CloseKey();
    const std::string path = NormaliseOrThrow(key);
    if (!KeyExists(path)) {
        if (!canCreate) return false;
        // This handle lasts until the end of the block: the store remembers the key by name, not
        // by handle. RegCreateKeyExA also creates missing parent keys, and simply opens the key if
        // another program has created it since the check above.
        Key created;
        const std::string full = FullKey(path_, path);
        if (const LONG error =
                ::RegCreateKeyExA(HKEY_CURRENT_USER, full.c_str(), 0, nullptr, 0,
                                  KEY_READ | KEY_WRITE, nullptr, created.Out(), nullptr);
            error != ERROR_SUCCESS)
            ThrowRegistry("Impossible de créer la clé de registre", full, error);
    }
    open_ = true;
    currentKey_ = path;
    // Records that writing was asked for. For a key that already existed, write access is first
    // requested from the system in Put or DeleteValue, so a refusal shows up there.
    writable_ = true;
    return true;
}

// There is no system handle to release; closing just resets the three fields that the other
// methods test.
void SettingsStore::CloseKey() {
    open_ = false;
    currentKey_.clear();
    writable_ = false;
}

bool SettingsStore::KeyExists(std::string_view key) {
    const std::string path = NormaliseOrThrow(key);
    // No root and no key means HKEY_CURRENT_USER itself, which needs no lookup.
    if (path.empty() && path_.empty()) return true;
    Key opened;
    // Any failure counts as absent, a refused read access included.
    return OpenExisting(FullKey(path_, path), KEY_READ, opened) == ERROR_SUCCESS;
}

std::vector<std::string> SettingsStore::SubKeyNames(std::string_view key) {
    const std::string path = NormaliseOrThrow(key);
    std::vector<std::string> out;
    Key opened;
    if (OpenExisting(FullKey(path_, path), KEY_READ, opened) != ERROR_SUCCESS) return out;
    // Registry key names have at most 255 characters, so this holds the longest one and its
    // terminator.
    char name[256];
    // The length must be reset on each round: the call takes it as the room available and
    // overwrites it with the length found. After a three-letter name, a stale 3 would be too small
    // for the next one.
    for (::DWORD i = 0;; ++i) {
        ::DWORD length = sizeof name;
        if (::RegEnumKeyExA(opened.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        out.emplace_back(name, length);
    }
    return out;
}

std::vector<std::string> SettingsStore::ValueNames() {
    if (!open_) throw ESettingsError("Aucune clé de réglages n'est ouverte");
    std::vector<std::string> out;
    Key opened;
    if (OpenExisting(FullKey(path_, currentKey_), KEY_READ, opened) != ERROR_SUCCESS) return out;
    // Value names can be far longer than key names, up to 16,383 characters, plus the terminator.
    char name[16384];
    for (::DWORD i = 0;; ++i) {
        ::DWORD length = sizeof name;
        if (::RegEnumValueA(opened.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        out.emplace_back(name, length);
    }
    return out;
}

bool SettingsStore::ValueExists(std::string_view name) {
    return GetValueType(name) != SettingType::None;
}

// A vanished key or a missing value gives None here, whereas the read methods throw for both.
// ValueExists relies on this.
SettingType SettingsStore::GetValueType(std::string_view name) {
    if (!open_) throw ESettingsError("Aucune clé de réglages n'est ouverte");
    Key opened;
    if (OpenExisting(FullKey(path_, currentKey_), KEY_READ, opened) != ERROR_SUCCESS)
        return SettingType::None;
    ::DWORD type = 0;
    const std::string value(name);
    // With no data buffer or size, the call reports just the type.
    if (::RegQueryValueExA(opened.Get(), value.c_str(), nullptr, &type, nullptr, nullptr) !=
        ERROR_SUCCESS)
        return SettingType::None;
    if (type == REG_SZ || type == REG_EXPAND_SZ) return SettingType::String;
    if (type == REG_DWORD) return SettingType::Number;
    // Binary and other types are values all the same; neither read accepts them.
    return SettingType::String == SettingType::None ? SettingType::None : SettingType::Number;
}

std::string SettingsStore::ReadString(std::string_view name) {
    if (!open_) throw ESettingsError("Aucune clé de réglages n'est ouverte");
    const std::string full = FullKey(path_, currentKey_);
    Key opened;
    if (const LONG error = OpenExisting(full, KEY_READ, opened); error != ERROR_SUCCESS)
        throw ESettingsError("La clé de réglages " + Quote(currentKey_) + " n'existe plus");
    const std::string value(name);
    ::DWORD type = 0;
    ::DWORD size = 0;
    // The first of two calls fetches the type and the size in bytes, so that the type is checked
    // before anything is allocated.
    if (::RegQueryValueExA(opened.Get(), value.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
        throw ESettingsError("La valeur de réglage " + Quote(name) + " n'existe pas");
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ESettingsError("La valeur de réglage " + Quote(name) +
                             " n'est pas une chaîne : type de données incorrect");
    std::string text(size, '\0');
    // If the value has grown since the size was taken, this call fails and the error is thrown; no
    // cut-off text is returned.
    if (const LONG error = ::RegQueryValueExA(opened.Get(), value.c_str(), nullptr, &type,
                                              reinterpret_cast<BYTE*>(text.data()), &size);
        error != ERROR_SUCCESS)
        ThrowRegistry("Impossible de lire la valeur de registre", full + "\\" + value, error);
    // The second call sets size to the bytes really copied, which may be fewer than allocated. A
    // stored "COM3" comes back as 5 bytes and loses its terminator below, leaving 4.
    text.resize(size);
    // The stored terminator (or several, or none: the registry does not insist).
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::int32_t SettingsStore::ReadInteger(std::string_view name) {
    if (!open_) throw ESettingsError("Aucune clé de réglages n'est ouverte");
    Key opened;
    if (OpenExisting(FullKey(path_, currentKey_), KEY_READ, opened) != ERROR_SUCCESS)
        throw ESettingsError("La clé de réglages " + Quote(currentKey_) + " n'existe plus");
    const std::string value(name);
    ::DWORD type = 0;
    ::DWORD number = 0;
    ::DWORD size = sizeof number;
    const LONG error = ::RegQueryValueExA(opened.Get(), value.c_str(), nullptr, &type,
                                          reinterpret_cast<BYTE*>(&number), &size);
    // Tested before the type, because a missing value leaves type at its initial 0 and would
    // otherwise be reported as not being a number.
    if (error == ERROR_FILE_NOT_FOUND)
        throw ESettingsError("La valeur de réglage " + Quote(name) + " n'existe pas");
    if ((error != ERROR_SUCCESS && error != ERROR_MORE_DATA) || type != REG_DWORD)
        throw ESettingsError("La valeur de réglage " + Quote(name) +
                             " n'est pas un nombre : type de données incorrect");
    // Undoes the cast in WriteInteger: -1 is stored as 0xFFFFFFFF and reads back as -1.
    return static_cast<std::int32_t>(number);
}

// Shared by both write methods: type picks which of text and number is stored, and the other is
// ignored. The key is opened, never created, so writing after another program has deleted it
// throws instead of bringing it back.
void SettingsStore::Put(std::string_view name, SettingType type, std::string_view text,
                        std::uint32_t number) {
    RequireWritable();
    const std::string full = FullKey(path_, currentKey_);
    Key opened;
    if (const LONG error = OpenExisting(full, KEY_WRITE, opened); error != ERROR_SUCCESS)
        ThrowRegistry("Impossible d'ouvrir la clé de registre", full, error);
    const std::string value(name);
    LONG error;
    if (type == SettingType::String) {
        const std::string stored(text);  // with its terminator
        // The size counts bytes including the terminator, which c_str() guarantees: "COM3" is
        // stored as 5 bytes, and an empty text as 1.
        error = ::RegSetValueExA(opened.Get(), value.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(stored.c_str()),
                                 static_cast<::DWORD>(stored.size() + 1));
    } else {
        const ::DWORD stored = number;
        error = ::RegSetValueExA(opened.Get(), value.c_str(), 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&stored), sizeof stored);
    }
    if (error != ERROR_SUCCESS)
        ThrowRegistry("Impossible d'écrire la valeur de registre", full + "\\" + value, error);
}

void SettingsStore::WriteString(std::string_view name, std::string_view value) {
    Put(name, SettingType::String, value, 0);
}

void SettingsStore::WriteInteger(std::string_view name, std::int32_t value) {
    Put(name, SettingType::Number, {}, static_cast<std::uint32_t>(value));
}

bool SettingsStore::DeleteValue(std::string_view name) {
    RequireWritable();
    const std::string full = FullKey(path_, currentKey_);
    Key opened;
    if (const LONG error = OpenExisting(full, KEY_WRITE, opened); error != ERROR_SUCCESS)
        ThrowRegistry("Impossible d'ouvrir la clé de registre", full, error);
    const std::string value(name);
    const LONG error = ::RegDeleteValueA(opened.Get(), value.c_str());
    // A value that is already absent is a normal outcome, reported as false; other failures throw.
    if (error == ERROR_FILE_NOT_FOUND) return false;
    if (error != ERROR_SUCCESS)
        ThrowRegistry("Impossible d'effacer la valeur de registre", full + "\\" + value, error);
    return true;
}

// The registry writes each value by itself and takes no file lock: a batch of
// changes costs nothing to make value by value there.
void SettingsStore::BeginChanges() {}
// Nothing is pending at this point: each Put or DeleteValue has already taken effect, so if a
// batch stops halfway, its earlier changes stay.
void SettingsStore::CommitChanges() {}

// The function passed in is ignored, as this store writes no file that would need renaming.
void SetSettingsRenameFunction(SettingsRenameFunction) {}

}  // namespace velmora
