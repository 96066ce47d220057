// The per-user settings store: our stand-in for the HKEY_CURRENT_USER branch of
// the Windows registry. One file, $XDG_CONFIG_HOME/Velmora/registry
// (XDG_CONFIG_HOME defaults to ~/.config), holds keys named by backslash paths
// ("Software\Velmora\Properties"; names compare without case, ASCII only) with
// typed values: strings of any bytes and 32-bit numbers.
//
// The file is plain text:
//   ; comment
//   [Software\Velmora\Properties]
//   "Com"="3"
//   "Count"=dword:0000002a
// Names and strings are quoted; inside quotes \\ \" \n \r \t and \xHH stand for
// a backslash, a quote, LF, CR, TAB and any byte; other control bytes are always
// written as \xHH. Blanks at the ends of a line and around = are ignored, as are
// lines starting with ; or #. A key exists when its line exists; parents of a key
// exist too.
//
// Every operation reads the file afresh, so several stores (or programs) see each
// other's writes. Reading never creates anything, neither the file nor its folder.
// Writing creates the folder and keys as needed and replaces the file atomically:
// a temporary file in the same folder, fsync, rename, fsync of the folder. Writes
// between BeginChanges and CommitChanges are made together: one read of the file,
// one replacement, one sync, however many values.
//
// A write waits at most a second for another program holding the file's write lock.
// It then fails (EInOutError), and the change is kept in memory, for every store of
// this program on the same file: reads see it, and the next write writes it too. A file
// that cannot be parsed is reported on stderr and read as empty; the next write
// keeps it aside as registry.corrupt-<time> before writing a fresh file, so its
// contents are never silently lost. A file that exists but cannot be read at all
// (permissions) is never written over: writing fails instead.
//
// A store object belongs to one thread at a time (the GUI thread, in the program).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"

namespace velmora {

enum class SettingType { None, String, Number };

// Misuse and type errors: a value that is missing, has another type than the
// read asks for, a write through a read-only key, an invalid name. Failures of
// the file system raise EInOutError instead.
class ESettingsError : public Exception {
  public:
    using Exception::Exception;
};

// The parsed contents of a settings file.
struct SettingsData {
    struct Value {
        std::string name;  // as written; compared without case
        SettingType type = SettingType::String;
        std::string text;          // SettingType::String
        std::uint32_t number = 0;  // SettingType::Number
    };
    struct Key {
        std::string path;  // as written
        std::vector<Value> values;
    };
    std::map<std::string, Key> keys;  // by folded path
};

// The text format above. Parsing fails on the first line that does not fit,
// telling which and why; formatting then parsing gives back the same data.
std::optional<SettingsData> ParseSettingsText(std::string_view text, std::string* error = nullptr);
std::string FormatSettingsText(const SettingsData& data);

class SettingsStore {
  public:
    // $XDG_CONFIG_HOME/Velmora/registry, or ~/.config/Velmora/registry when the
    // variable is unset, empty or not an absolute path.
    static std::filesystem::path DefaultPath();

    SettingsStore();
    explicit SettingsStore(std::filesystem::path file);

    const std::filesystem::path& Path() const { return path_; }

    // Opens a key for reading: false (and no key open) when it does not exist.
    // Leading and trailing backslashes are ignored ("Software\Velmora\" is
    // "Software\Velmora"). Creates nothing.
    bool OpenKeyReadOnly(std::string_view key);
    // Opens a key for reading and writing. A missing key is created with its
    // parents (written at once) when canCreate is set; false otherwise. Raises
    // ESettingsError for an invalid key name, EInOutError when writing fails.
    bool OpenKey(std::string_view key, bool canCreate);
    void CloseKey();
    bool KeyExists(std::string_view key);
    // The names of the keys right below key, as written, in order without regard to
    // case (none when key does not exist).
    std::vector<std::string> SubKeyNames(std::string_view key);
    bool HasOpenKey() const { return open_; }
    // The open key's path without leading and trailing backslashes (empty for the
    // root, or when none is open).
    const std::string& CurrentKey() const { return currentKey_; }

    // Operations on the open key's values (ESettingsError when no key is open).
    bool ValueExists(std::string_view name);
    // The names of the open key's values, as written.
    std::vector<std::string> ValueNames();
    SettingType GetValueType(std::string_view name);  // None when missing
    // Raise ESettingsError when the value is missing or of the other type.
    std::string ReadString(std::string_view name);
    std::int32_t ReadInteger(std::string_view name);
    // Raise ESettingsError on a read-only key, EInOutError when writing fails.
    void WriteString(std::string_view name, std::string_view value);
    void WriteInteger(std::string_view name, std::int32_t value);
    // False when the value did not exist.
    bool DeleteValue(std::string_view name);

    // Writes and deletions from here until CommitChanges are kept and written
    // together (reads see them meanwhile). Calls may nest; the outermost commits.
    void BeginChanges();
    // Writes what was kept; raises as a write does (the changes are then kept for
    // the next write). A store dropped without committing drops its changes.
    void CommitChanges();

    // One change to the file, kept until it is written.
    struct Change {
        enum class Kind { CreateKey, SetValue, DeleteValue } kind = Kind::SetValue;
        std::string key;  // normalised
        std::string name;
        SettingType type = SettingType::String;
        std::string text;
        std::uint32_t number = 0;
    };

  private:
    enum class FileState { Missing, Ok, Corrupt, Unreadable };
    struct Loaded {
        FileState state = FileState::Missing;
        SettingsData data;
        int error = 0;  // errno for Unreadable
    };
    // The file as it is, with the changes this program has not written yet on top.
    Loaded Load();
    void Save(const Loaded& before, const SettingsData& data);
    std::string NormaliseOrThrow(std::string_view key) const;
    // The open key's values as the file holds them now (ESettingsError when no key
    // is open or the key has gone).
    SettingsData::Key& OpenKeyIn(SettingsData& data) const;
    void RequireWritable() const;
    void Put(std::string_view name, SettingType type, std::string_view text, std::uint32_t number);

    // Adds the change to this store's batch, or writes it now.
    void Record(Change change);
    // Writes every change kept for this file (under the lock, waited for at most the
    // lock wait); kept further when that fails.
    void WriteKept();
    void Overlay(SettingsData& data) const;

    int batchDepth_ = 0;
    std::vector<Change> batch_;

    std::filesystem::path path_;
    bool open_ = false;
    std::string currentKey_;  // normalised
    bool writable_ = false;
    bool reportedCorrupt_ = false;
};

// Test seam: the function that moves the finished temporary file over the store
// (rename(2) by default; nullptr restores it). A test makes it fail to show that
// an interrupted write leaves the old file whole.
using SettingsRenameFunction = int (*)(const char* from, const char* to);
void SetSettingsRenameFunction(SettingsRenameFunction function);

}  // namespace velmora
