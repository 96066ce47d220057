// COM numbers to device paths: the user's dosdevices links first, then the default
// table of Linux serial device names.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/SerialLinux.h"
#include "platform/SerialRfc2217Protocol.h"
#include "platform/SystemError.h"

namespace velmora {

namespace serial_linux {

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The target of the link folder/name, made absolute; empty when it is not a link. A
// remote port's address (rfc2217://HOST:PORT) is the link's text as it is.
std::string LinkTarget(const std::string& folder, const std::string& name) {
    const std::string link = folder + "/" + name;
    struct stat st {};
    if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n <= 0) return {};
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/' && !rfc2217::IsRemoteAddress(target)) target = folder + "/" + target;
    return target;
}

}  // namespace

std::string DefaultComPath(int n, const std::string& devRoot) {
    struct Range {
        int first, last;
        const char* name;
    };
    static constexpr Range kTable[] = {
        {1, 4, "ttyS"},
        {5, 20, "ttyUSB"},
        {21, 36, "ttyACM"},
        {37, 50, "ttyAMA"},
    };
    for (const Range& r : kTable) {
        if (n >= r.first && n <= r.last) {
            return devRoot + "/" + r.name + std::to_string(n - r.first);
        }
    }
    return {};
}

bool UartPresent(const std::string& path, const std::string& sysRoot) {
    // Judge the node by its real name: a link to /dev/ttyS3 is /dev/ttyS3.
    std::string name = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        name = real;
        std::free(real);
    }
    const std::string base = name.substr(name.rfind('/') + 1);
    if (base.size() <= 4 || base.compare(0, 4, "ttyS") != 0) return true;
    for (size_t i = 4; i < base.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(base[i]))) return true;
    }
    std::ifstream type(sysRoot + "/class/tty/" + base + "/type");
    int value = -1;
    if (!(type >> value)) return true;  // no such attribute: cannot tell, so present
    return value != 0;
}

bool ResolveComPathIn(int n, const std::string& dosDevices, const std::string& devRoot,
                      const std::string& sysRoot, std::string& path) {
    path.clear();
    if (n < 1) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    const std::string number = std::to_string(n);
    std::string candidate = LinkTarget(dosDevices, "com" + number);
    if (candidate.empty()) candidate = LinkTarget(dosDevices, "COM" + number);
    if (candidate.empty()) candidate = DefaultComPath(n, devRoot);
    if (rfc2217::IsRemoteAddress(candidate)) {
        // Never looked up as a path: whether it is there shows when it is opened.
        path = candidate;
        return true;
    }
    if (candidate.empty() || !Exists(candidate) || !UartPresent(candidate, sysRoot)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    path = candidate;
    return true;
}

}  // namespace serial_linux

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

std::string DosDevicesFolder() {
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !home[0]) {
            if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
        }
        config = std::string(home ? home : "") + "/.config";
    }
    while (config.size() > 1 && config.back() == '/') config.pop_back();
    return config + "/Velmora/dosdevices";
}

bool ResolveComPath(int comNumber, std::string& path) {
    return serial_linux::ResolveComPathIn(comNumber, DosDevicesFolder(), "/dev", "/sys", path);
}

}  // namespace velmora
