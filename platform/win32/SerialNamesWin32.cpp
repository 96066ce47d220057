// COM names on Windows: "\\.\COMn" is the device itself; the system (or Wine,
// through the links in its prefix's dosdevices folder) decides what stands behind it.
#include <cctype>
#include <string>

#include "platform/SerialDevice.h"
#include "platform/SystemError.h"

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

bool ResolveComPath(int comNumber, std::string& path) {
    path.clear();
    if (comNumber < 1) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    path = "\\\\.\\COM" + std::to_string(comNumber);
    return true;
}

}  // namespace velmora
