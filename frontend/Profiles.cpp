/*
 * Converts profiles between the settings store, their one-line text and a port that can be opened.
 * ComNumberOf decides, for names and port texts alike, whether a COM number is meant; such a name
 * is looked up below the Ports key, any other below the Profiles key. ListProfiles builds the
 * named profiles through FindProfile, so a profile reads the same whether listed or looked up.
 * ParseProfilePort undoes ProfilePortText, while ResolveProfilePort is for the moment the port is
 * wanted, since an identity may be found in a different place each time. No state is kept here
 * between calls.
 */
#include "frontend/Profiles.h"

#include <algorithm>
#include <cctype>

#include "comm/AdPort.h"
#include "platform/Application.h"
#include "platform/PortIdentity.h"
#include "platform/SerialRfc2217Protocol.h"
#include "platform/SettingsStore.h"

namespace velmora {

namespace {

constexpr char kIdentityPrefix[] = "id:";
constexpr std::size_t kMaxNameLength = 64;
constexpr int kLastCom = 50;  // the port list's numbers

std::string ProfilesKey() {
    return "Software\\" + Application().Title() + "\\Profiles";
}

std::string ProfileKey(const std::string& name) {
    return ProfilesKey() + "\\" + name;
}

std::string PortsKey() {
    return "Software\\" + Application().Title() + "\\Ports";
}

// "COM5" -> 5; nothing for any other text.
std::optional<int> ComNumberOf(const std::string& text) {
    // Four or five characters leave one or two digits after the prefix, which is enough for every
    // number up to kLastCom.
    if (text.size() < 4 || text.size() > 5) return std::nullopt;
    std::string prefix = text.substr(0, 3);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (prefix != "COM") return std::nullopt;
    int n = 0;
    for (std::size_t i = 3; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        n = n * 10 + (text[i] - '0');
    }
    // A leading zero is refused so that a number has one spelling apart from case: COM5 and com5
    // give 5, COM05 gives nothing. COM51 is past kLastCom and gives nothing either.
    if (n < 1 || n > kLastCom || text[3] == '0') return std::nullopt;
    return n;
}

}  // namespace

std::string ProfilePortText(const TProfilePort& port) {
    switch (port.Kind) {
        case TProfilePortKind::ComNumber:
            return "COM" + std::to_string(port.ComNumber);
        case TProfilePortKind::Identity:
            return kIdentityPrefix + port.Text;
        case TProfilePortKind::DevicePath:
        case TProfilePortKind::Remote:
            break;
    }
    return port.Text;
}

// The forms are tried in turn and the first that fits decides. port is assigned only on success:
// on failure the caller's value stays as it was and error holds the reason.
bool ParseProfilePort(const std::string& text, TProfilePort& port, std::string& error) {
    if (const auto n = ComNumberOf(text)) {
        port = {TProfilePortKind::ComNumber, *n, {}};
        return true;
    }
    if (text.rfind(kIdentityPrefix, 0) == 0) {
        // sizeof counts the array's closing zero, so 4 - 1 = 3 characters are cut off: id:A10K3NQF
        // leaves A10K3NQF.
        const std::string identity = text.substr(sizeof kIdentityPrefix - 1);
        // Text with the prefix is settled here either way: a bad identity fails at once and is not
        // tried as an address or a path below.
        if (identity.empty() || identity.find_first_of("/\\") != std::string::npos) {
            error = "\"" + text + "\": an identity is a serial number or a by-id name";
            return false;
        }
        port = {TProfilePortKind::Identity, 0, identity};
        return true;
    }
    if (rfc2217::IsRemoteAddress(text)) {
        port = {TProfilePortKind::Remote, 0, text};
        return true;
    }
    if (!text.empty() && (text[0] == '/' || text.rfind("\\\\.\\", 0) == 0)) {
        port = {TProfilePortKind::DevicePath, 0, text};
        return true;
    }
    error = "\"" + text +
            "\" names no port: give COMn, a device path, rfc2217://HOST:PORT, tcp://HOST:PORT "
            "or id:SERIAL";
    return false;
}

bool ValidProfileName(const std::string& name, std::string& error) {
    if (name.empty() || name.size() > kMaxNameLength) {
        error = "a profile's name has 1 to 64 characters";
        return false;
    }
    for (const char c : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // refused as control characters; with it, UTF-8 names pass. A backslash would split the
        // name into two keys in ProfileKey.
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == 0x7F) {
            error = "a profile's name has no backslash and no control character";
            return false;
        }
    }
    if (ComNumberOf(name)) {
        error = "\"" + name + "\" is the name of the COM port's own settings";
        return false;
    }
    return true;
}

std::vector<TProfile> ListProfiles(TSettingsWarnings* warnings) {
    std::vector<TProfile> profiles;
    SettingsStore store;
    for (const std::string& name : store.SubKeyNames(ProfilesKey())) {
        std::string ignored;
        // A key below Profiles that is named like a COM port must be skipped: FindProfile would
        // answer it with the implicit profile, which the second loop adds as well.
        if (!ValidProfileName(name, ignored)) continue;
        if (auto p = FindProfile(name, warnings)) profiles.push_back(std::move(*p));
    }
    std::vector<int> coms;
    for (const std::string& key : store.SubKeyNames(PortsKey()))
        if (const auto n = ComNumberOf(key)) coms.push_back(*n);
    // Sorted as numbers, since as text COM10 would come before COM2. Keys that differ only in case
    // give the same number, and unique needs them side by side to drop the repeat.
    std::sort(coms.begin(), coms.end());
    coms.erase(std::unique(coms.begin(), coms.end()), coms.end());
    for (const int n : coms) {
        TProfile p;
        p.Name = "COM" + std::to_string(n);
        p.Port = {TProfilePortKind::ComNumber, n, {}};
        p.Settings = ReadPortSettings(n, warnings);
        p.Implicit = true;
        profiles.push_back(std::move(p));
    }
    return profiles;
}

std::optional<TProfile> FindProfile(const std::string& name, TSettingsWarnings* warnings) {
    if (const auto n = ComNumberOf(name)) {
        // A COM number with nothing stored is not a profile, so the caller gets nothing instead of
        // a set of defaults.
        if (!PortSettingsStored(*n)) return std::nullopt;
        TProfile p;
        p.Name = "COM" + std::to_string(*n);
        p.Port = {TProfilePortKind::ComNumber, *n, {}};
        p.Settings = ReadPortSettings(*n, warnings);
        p.Implicit = true;
        return p;
    }
    std::string invalid;
    if (!ValidProfileName(name, invalid)) return std::nullopt;
    SettingsStore store;
    const std::string key = ProfileKey(name);
    if (!store.OpenKeyReadOnly(key)) return std::nullopt;
    TProfile p;
    // The name as it was written, which the lookup matched without regard to case.
    for (const std::string& written : store.SubKeyNames(ProfilesKey()))
        if (written.size() == name.size() &&
            std::equal(written.begin(), written.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            p.Name = written;
    std::string portText;
    if (store.GetValueType("Port") == SettingType::String) portText = store.ReadString("Port");
    // A port text that cannot be parsed does not lose the profile: it is returned with the port's
    // initial value, COM number 0, and the reason goes to warnings if the caller passed any.
    std::string error;
    if (!ParseProfilePort(portText, p.Port, error) && warnings)
        warnings->Add("profile " + p.Name + ": " + error);
    p.Settings = ReadPortSettingsAt(key, warnings);
    // This moves the store from the profile's key to its subkey, so Port has to be read before it.
    // Without the subkey, Extra simply stays empty.
    if (store.OpenKeyReadOnly(key + "\\Extra")) {
        for (const std::string& value : store.ValueNames())
            if (store.GetValueType(value) == SettingType::String)
                p.Extra[value] = store.ReadString(value);
    }
    return p;
}

void WriteProfile(const TProfile& profile) {
    // An implicit profile is stored by its port's number. Its Name and Extra are not written.
    if (profile.Implicit) {
        WritePortSettings(profile.Port.ComNumber, profile.Settings);
        return;
    }
    std::string error;
    // Checked before the first write, so a refused name throws with the store untouched.
    if (!ValidProfileName(profile.Name, error)) throw ESettingsError(error);
    const std::string key = ProfileKey(profile.Name);
    WritePortSettingsAt(key, profile.Settings);
    SettingsStore store;
    store.BeginChanges();
    store.OpenKey(key, true);
    store.WriteString("Port", ProfilePortText(profile.Port));
    store.OpenKey(key + "\\Extra", true);
    for (const auto& [name, text] : profile.Extra) store.WriteString(name, text);
    store.CommitChanges();
}

// Only an identity is searched for, and so only an identity can fail here. The other kinds return
// their text without a look at whether the port exists.
std::optional<std::string> ResolveProfilePort(const TProfilePort& port, std::string& error) {
    switch (port.Kind) {
        case TProfilePortKind::ComNumber:
            return "COM" + std::to_string(port.ComNumber);
        case TProfilePortKind::Identity:
            return FindPortByIdentity(port.Text, error);
        case TProfilePortKind::DevicePath:
        case TProfilePortKind::Remote:
            break;
    }
    return port.Text;
}

// ListProfiles gets no warnings list here, so settings or ports that could not be read add no line
// to the text.
std::string ProfileListText() {
    std::string text;
    for (const TProfile& p : ListProfiles()) {
        const TPortSettings& s = p.Settings;
        text += p.Name + "  " + ProfilePortText(p.Port) + "  " + std::to_string(s.Baud) + " " +
                LineText(s);
        if (s.Flow != TFlowControl::None) text += std::string(" ") + FlowText(s.Flow);
        text += "\n";
    }
    return text;
}

}  // namespace velmora
