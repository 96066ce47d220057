// COM names on Windows: "\\.\COMn" is the device itself; the system (or Wine,
// through the links in its prefix's dosdevices folder) decides what stands behind it.
// A COM number may instead stand for a port on another machine: the user's registry
// key HKEY_CURRENT_USER\Software\Velmora\RemotePorts names it, a string value "COMn"
// whose text is the address (rfc2217://host:port or tcp://host:port), never a path.
#include <cctype>
#include <string>

#include "platform/SerialDevice.h"
#include "platform/SerialRfc2217Protocol.h"
#include "platform/SystemError.h"
#include "platform/win32/Win32Api.h"

namespace velmora {

int ComNumberFromName(const std::string& name) {
    std::string rest = name;
    if (rest.rfind("\\\\.\\", 0) == 0) rest = rest.substr(4);
    if (rest.size() < 4) return 0;
    for (int i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(rest[i])) != "COM"[i]) return 0;
    }
    long value = 0;
    for (size_t i = 3; i < rest.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return 0;
        value = value * 10 + (rest[i] - '0');
        if (value > 1000000) return 0;  // no port has a number that long
    }
    return static_cast<int>(value);
}

// No folder of our own: the system's device namespace decides.
std::string DosDevicesFolder() {
    return {};
}

namespace {

// The address the user gave COM comNumber, or nothing. Text that is not a remote
// address is ignored: this key never names a local path.
std::string RemoteAddressOf(int comNumber) {
    const std::string value = "COM" + std::to_string(comNumber);
    char text[512];
    ::DWORD size = sizeof text;
    if (::RegGetValueA(HKEY_CURRENT_USER, "Software\\Velmora\\RemotePorts", value.c_str(),
                       RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return {};
    std::string address(text);
    return rfc2217::IsRemoteAddress(address) ? address : std::string();
}

}  // namespace

bool ResolveComPath(int comNumber, std::string& path) {
    path.clear();
    if (comNumber < 1) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    path = RemoteAddressOf(comNumber);
    if (path.empty()) path = "\\\\.\\COM" + std::to_string(comNumber);
    return true;
}

}  // namespace velmora
