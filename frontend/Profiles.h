// Named profiles: a port and all that goes with it (line and terminal settings, the
// encoding, and a string-keyed section for the send options and macros, which their
// own code reads and writes), chosen in the window's Profiles menu or the port box,
// or with `velmora --profile NAME`.
//
// A profile's port is a COM number, a device path, a remote port's address, or a
// stable identity (a USB serial number or a /dev/serial/by-id name, found wherever
// the system put the board this time: platform/PortIdentity.h).
//
// Stored below Software\<title>\Profiles\<name>: "Port" ("COM5", "/dev/ttyUSB0",
// "rfc2217://host:2217", "id:A10K3NQF"), the per-port values of WindowSettings.h, and
// the key "Extra" with the string-keyed section. Every COM number with stored
// settings (Software\<title>\Ports\COM<n>) is also the implicit profile "COM<n>",
// read where and as it is stored: nothing stored before profiles existed is lost or
// moved.
//
// GUI thread only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frontend/WindowSettings.h"

namespace velmora {

enum class TProfilePortKind : std::uint8_t { ComNumber, DevicePath, Remote, Identity };

struct TProfilePort {
    TProfilePortKind Kind = TProfilePortKind::ComNumber;
    int ComNumber = 0;  // ComNumber
    std::string Text;   // the path, the address or the identity
    friend bool operator==(const TProfilePort&, const TProfilePort&) = default;
};

struct TProfile {
    std::string Name;
    TProfilePort Port;
    TPortSettings Settings;
    // For the send options and macros: names and texts their owners choose.
    std::map<std::string, std::string> Extra;
    bool Implicit = false;  // a COM number's stored settings
    friend bool operator==(const TProfile&, const TProfile&) = default;
};

// "COM5", "/dev/ttyUSB0", "rfc2217://host:2217", "id:A10K3NQF".
std::string ProfilePortText(const TProfilePort& port);
// The reverse; false with a one-line reason for text that names no port.
bool ParseProfilePort(const std::string& text, TProfilePort& port, std::string& error);

// Whether name may name a profile: 1 to 64 printable characters, none of them a
// backslash (the store's key separator), not "COM<n>" (the implicit ones' names).
bool ValidProfileName(const std::string& name, std::string& error);

// The named profiles by name, then the implicit ones by COM number.
std::vector<TProfile> ListProfiles(TSettingsWarnings* warnings = nullptr);
std::optional<TProfile> FindProfile(const std::string& name, TSettingsWarnings* warnings = nullptr);
// Stores a named profile (an implicit one stores its COM number's settings).
void WriteProfile(const TProfile& profile);

// What the port is found by now: "COM5", a device path or an address; nothing with
// a one-line reason when an identity names no device plugged in.
std::optional<std::string> ResolveProfilePort(const TProfilePort& port, std::string& error);

// One line per profile for `velmora --list`: "board  id:A10K3NQF  115200 8N1 RTS/CTS".
std::string ProfileListText();

}  // namespace velmora
