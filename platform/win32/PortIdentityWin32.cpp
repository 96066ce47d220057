// Stable port identities on Windows: a USB adapter's serial number is the last part
// of its device instance ID (USB\VID_0403&PID_6001\A10K3NQF; FTDI's own driver
// writes FTDIBUS\VID_0403+PID_6001+A10K3NQFA\0000), and the COM name Windows gave
// it sits in the instance's "Device Parameters" key as PortName. The registry's
// enumeration tree is read, nothing is written.
#include "platform/PortIdentity.h"

#include <vector>

// After every project header (see Win32Api.h).
#include "platform/win32/Win32Api.h"

namespace velmora {

namespace {

std::vector<std::wstring> SubKeys(::HKEY key) {
    std::vector<std::wstring> names;
    wchar_t name[256];
    for (::DWORD i = 0;; ++i) {
        ::DWORD length = 256;
        if (::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

std::string PortNameOf(::HKEY instance) {
    wchar_t value[64] = L"";
    ::DWORD size = sizeof value - sizeof(wchar_t);
    if (::RegGetValueW(instance, L"Device Parameters", L"PortName", RRF_RT_REG_SZ, nullptr, value,
                       &size) != ERROR_SUCCESS)
        return {};
    std::string port;
    for (const wchar_t* c = value; *c; ++c) port += static_cast<char>(*c < 0x80 ? *c : '?');
    return port.rfind("COM", 0) == 0 ? port : std::string();
}

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// Whether an instance ID's part names serial: the whole part, or (FTDIBUS) the
// serial and the one letter of the channel after the last '+'.
bool PartHasSerial(const std::wstring& part, const std::wstring& serial) {
    if (part == serial) return true;
    const std::size_t plus = part.rfind(L'+');
    if (plus == std::wstring::npos) return false;
    const std::wstring tail = part.substr(plus + 1);
    return tail == serial ||
           (tail.size() == serial.size() + 1 && tail.compare(0, serial.size(), serial) == 0);
}

}  // namespace

void SetPortIdentityRoots(const std::string&, const std::string&) {}

std::optional<std::string> FindPortByIdentity(const std::string& identity, std::string& why) {
    if (identity.empty()) {
        why = "an empty serial number names no device";
        return std::nullopt;
    }
    const std::wstring serial = Wide(identity);
    for (const wchar_t* bus :
         {L"SYSTEM\\CurrentControlSet\\Enum\\USB", L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS"}) {
        ::HKEY busKey = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, bus, 0, KEY_READ, &busKey) != ERROR_SUCCESS)
            continue;
        for (const std::wstring& device : SubKeys(busKey)) {
            ::HKEY deviceKey = nullptr;
            if (::RegOpenKeyExW(busKey, device.c_str(), 0, KEY_READ, &deviceKey) != ERROR_SUCCESS)
                continue;
            std::string port;
            for (const std::wstring& instance : SubKeys(deviceKey)) {
                if (!PartHasSerial(instance, serial) && !PartHasSerial(device, serial)) continue;
                ::HKEY instanceKey = nullptr;
                if (::RegOpenKeyExW(deviceKey, instance.c_str(), 0, KEY_READ, &instanceKey) !=
                    ERROR_SUCCESS)
                    continue;
                port = PortNameOf(instanceKey);
                ::RegCloseKey(instanceKey);
                if (!port.empty()) break;
            }
            ::RegCloseKey(deviceKey);
            if (!port.empty()) {
                ::RegCloseKey(busKey);
                return port;
            }
        }
        ::RegCloseKey(busKey);
    }
    why = "no device with serial number \"" + identity + "\" is known to Windows";
    return std::nullopt;
}

std::string IdentityOfDevice(const std::string&) {
    return {};
}

}  // namespace velmora
