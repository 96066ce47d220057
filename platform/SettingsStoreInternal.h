// Helpers shared by the settings store's two source files; nothing else includes
// this header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/SettingsStore.h"

namespace velmora::settings_detail {

// ASCII letters folded to lower case; other bytes unchanged.
std::string FoldCase(std::string_view s);
// Without leading and trailing backslashes; nothing for an empty component
// ("a\\b") or a control character. An empty path names the root.
std::optional<std::string> NormaliseKeyPath(std::string_view key);
// The key, created with its parents when missing. path must be normalised.
SettingsData::Key& EnsureKey(SettingsData& data, const std::string& path);
SettingsData::Value* FindValueIn(SettingsData::Key& key, std::string_view name);
// Takes the exclusive flock on fd, waiting at most timeoutMs: 0, ETIMEDOUT or errno.
int LockWithin(int fd, int timeoutMs);

}  // namespace velmora::settings_detail
