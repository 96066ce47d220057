/*
 * Reads and writes single options in the settings store, each under a section key below the
 * application's title. ReadIntOption does the work for the readers: a missing value, a failed
 * read, text that is no number and a number out of range all end in the caller's fallback.
 * Booleans are stored as 0 or 1 and go through it. Writing has no such net, so an exception from
 * the store reaches the caller.
 */
#include "frontend/StoredOption.h"

#include <cstdio>
#include <exception>

#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/SettingsStore.h"

namespace velmora {

namespace {

void Warn(const std::string& section, const std::string& name, const std::string& why,
          std::int32_t fallback) {
    std::fprintf(stderr, "velmora: setting %s\\%s: %s; using %d\n", OptionKey(section).c_str(),
                 name.c_str(), why.c_str(), fallback);
}

}  // namespace

std::string OptionKey(const std::string& section) {
    return "Software\\" + Application().Title() + "\\" + section;
}

std::int32_t ReadIntOption(const std::string& section, const std::string& name,
                           std::int32_t fallback, std::int32_t low, std::int32_t high) {
    try {
        SettingsStore store;
        if (!store.OpenKeyReadOnly(OptionKey(section)) || !store.ValueExists(name)) return fallback;
        std::int32_t value;
        // A value of another type is read as text and converted, so a stored string "12" gives 12
        // just as the number 12 does.
        if (store.GetValueType(name) == SettingType::Number) {
            value = store.ReadInteger(name);
        } else {
            const std::string text = store.ReadString(name);
            try {
                value = StrToInt(text);
            } catch (const EConvertError&) {
                Warn(section, name, "\"" + text + "\" is not a number", fallback);
                return fallback;
            }
        }
        // Both limits are themselves accepted.
        if (value < low || value > high) {
            Warn(section, name,
                 std::to_string(value) + " is outside " + std::to_string(low) + ".." +
                     std::to_string(high),
                 fallback);
            return fallback;
        }
        return value;
    } catch (const std::exception& e) {
        Warn(section, name, e.what(), fallback);
        return fallback;
    }
}

bool ReadBoolOption(const std::string& section, const std::string& name, bool fallback) {
    // With the range 0..1 a stored 2 counts as unreadable and gives the fallback, not true.
    return ReadIntOption(section, name, fallback ? 1 : 0, 0, 1) != 0;
}

void WriteIntOption(const std::string& section, const std::string& name, std::int32_t value) {
    SettingsStore store;
    store.OpenKey(OptionKey(section), true);
    store.WriteInteger(name, value);
}

bool ReadKeepScrolledView() {
    return ReadBoolOption("View", "KeepScrolledView", false);
}

void WriteKeepScrolledView(bool keep) {
    WriteIntOption("View", "KeepScrolledView", keep ? 1 : 0);
}

}  // namespace velmora
