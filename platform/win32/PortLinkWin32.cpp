// Port links on Windows (PortLink.h): the system names its devices itself, so a
// device path is no name a program can give a port. A remote port's address is:
// HKEY_CURRENT_USER\Software\Velmora\RemotePorts, string value "COMn" (as
// SerialNamesWin32.cpp reads it), made for the run and removed after it.
#include "platform/PortLink.h"

#include "platform/SerialDevice.h"
#include "platform/SerialRfc2217Protocol.h"
#include "platform/SystemError.h"
#include "platform/win32/Win32Api.h"

namespace velmora {

namespace {

const char* const kRemotePortsKey = "Software\\Velmora\\RemotePorts";

std::string ValueName(int n) {
    return "COM" + std::to_string(n);
}

std::string StoredAddress(int n) {
    char text[512];
    ::DWORD size = sizeof text;
    if (::RegGetValueA(HKEY_CURRENT_USER, kRemotePortsKey, ValueName(n).c_str(), RRF_RT_REG_SZ,
                       nullptr, text, &size) != ERROR_SUCCESS)
        return {};
    return text;
}

// A device of the system's own under that number (one another program holds too).
bool DeviceThere(int n) {
    SerialDevice device;
    if (device.Open("\\\\.\\COM" + std::to_string(n))) {
        device.Close();
        return true;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace

bool UsableLinkTarget(const std::string& target, std::string& error) {
    if (!rfc2217::IsRemoteAddress(target)) {
        error = "\"" + target + "\": give a port as COMn, rfc2217://HOST:PORT or tcp://HOST:PORT";
        return false;
    }
    if (rfc2217::ParseRemoteAddress(target)) return true;
    error = "\"" + target + "\" is not of the form rfc2217://HOST:PORT or tcp://HOST:PORT";
    return false;
}

std::optional<int> ComNumberForTarget(const std::string& target, int lastCom) {
    if (!rfc2217::IsRemoteAddress(target)) return std::nullopt;
    for (int n = 1; n <= lastCom; ++n)
        if (StoredAddress(n) == target) return n;
    return std::nullopt;
}

std::unique_ptr<TRunPortLink> TRunPortLink::Make(const std::string& target, int lastCom,
                                                 std::string& error) {
    if (!UsableLinkTarget(target, error)) return nullptr;
    for (int n = lastCom; n >= 1; --n) {
        if (!StoredAddress(n).empty() || DeviceThere(n)) continue;
        const std::string value = ValueName(n);
        if (::RegSetKeyValueA(HKEY_CURRENT_USER, kRemotePortsKey, value.c_str(), REG_SZ,
                              target.c_str(),
                              static_cast<::DWORD>(target.size() + 1)) != ERROR_SUCCESS)
            break;
        return std::unique_ptr<TRunPortLink>(new TRunPortLink(n, value, target));
    }
    error = "no free COM number for " + target;
    return nullptr;
}

TRunPortLink::~TRunPortLink() {
    // Only while it still holds the address: the user may have given it another.
    if (StoredAddress(comNumber_) == target_)
        ::RegDeleteKeyValueA(HKEY_CURRENT_USER, kRemotePortsKey, link_.c_str());
}

}  // namespace velmora
