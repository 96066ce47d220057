// Stable port identities on Linux: udev's /dev/serial/by-id links, named
// "usb-<maker>_<product>_<serial>-if<NN>[-port<N>]", and the "serial" attribute of
// the USB device above a tty in sysfs (for a system without udev's links).
#include "platform/PortIdentity.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace velmora {

namespace {

namespace fs = std::filesystem;

std::string& ByIdFolder() {
    static std::string folder = "/dev/serial/by-id";
    return folder;
}

std::string& SysRoot() {
    static std::string root = "/sys";
    return root;
}

std::string Resolved(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::canonical(link, error);
    return error ? std::string() : target.string();
}

// Whether a by-id name carries serial as its serial number field: after the product's
// '_' and before the interface's "-if" (or at the end).
bool NameHasSerial(const std::string& name, const std::string& serial) {
    const std::string field = "_" + serial;
    for (std::size_t at = name.find(field); at != std::string::npos;
         at = name.find(field, at + 1)) {
        const std::size_t end = at + field.size();
        if (end == name.size() || name.compare(end, 3, "-if") == 0) return true;
    }
    return false;
}

std::string ReadLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string FindInSysfs(const std::string& serial) {
    std::error_code error;
    const fs::path ttys = fs::path(SysRoot()) / "class" / "tty";
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(ttys, error)) {
        fs::path dir = fs::canonical(entry.path() / "device", error);
        if (error) {
            error.clear();
            continue;
        }
        // The USB device lies a few folders above the tty's interface.
        for (int up = 0; up < 6 && !dir.empty() && dir != dir.root_path(); ++up) {
            if (fs::exists(dir / "idVendor", error)) {
                if (ReadLine(dir / "serial") == serial)
                    found.push_back("/dev/" + entry.path().filename().string());
                break;
            }
            dir = dir.parent_path();
        }
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? std::string() : found.front();
}

}  // namespace

void SetPortIdentityRoots(const std::string& byIdFolder, const std::string& sysRoot) {
    ByIdFolder() = byIdFolder.empty() ? "/dev/serial/by-id" : byIdFolder;
    SysRoot() = sysRoot.empty() ? "/sys" : sysRoot;
}

std::optional<std::string> FindPortByIdentity(const std::string& identity, std::string& why) {
    if (identity.empty() || identity.find('/') != std::string::npos || identity == "." ||
        identity == "..") {
        why = "\"" + identity + "\" is not a serial number nor a by-id name";
        return std::nullopt;
    }
    const fs::path folder = ByIdFolder();
    std::error_code error;
    if (fs::is_symlink(folder / identity, error)) {
        const std::string device = Resolved(folder / identity);
        if (!device.empty()) return device;
        why = (folder / identity).string() + " points to no device";
        return std::nullopt;
    }
    // A serial number: the by-id names that carry it, the first interface first (a
    // two-port adapter has -if00 and -if01 under one serial).
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (NameHasSerial(name, identity)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string device = Resolved(folder / name);
        if (!device.empty()) return device;
    }
    const std::string device = FindInSysfs(identity);
    if (!device.empty()) return device;
    why = "no device with serial number or by-id name \"" + identity + "\" is plugged in";
    return std::nullopt;
}

std::string IdentityOfDevice(const std::string& device) {
    const std::string wanted = Resolved(device);
    if (wanted.empty()) return {};
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ByIdFolder(), error))
        if (Resolved(entry.path()) == wanted) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
}

}  // namespace velmora
