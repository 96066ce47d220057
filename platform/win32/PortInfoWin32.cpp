// What a COM port is on Windows, and why opening it failed (PortInfo.h): the
// device's friendly name and maker from the system's port class (SetupAPI; Wine lists
// no device there for its dosdevices links), or the remote address the user gave the
// number; the failure from the system's own answer to an open.
#include "platform/PortInfo.h"

#include <string_view>

#include "platform/SerialDevice.h"
#include "platform/SerialRfc2217Protocol.h"
#include "platform/SystemError.h"

// After every project header (see Win32Api.h).
#include "platform/win32/Win32Api.h"
// clang-format off: after windows.h, which it needs.
#include <setupapi.h>
// clang-format on

namespace velmora {

namespace {

// The system's class of serial and parallel ports ("Ports (COM & LPT)").
const ::GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

std::string DeviceProperty(::HDEVINFO set, ::SP_DEVINFO_DATA& device, ::DWORD property) {
    wchar_t text[256] = {};
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr,
                                             reinterpret_cast<::BYTE*>(text), sizeof text - 2,
                                             nullptr))
        return {};
    return Utf8(text);
}

// "USB Serial Device (COM5)": the number is the list entry's own already.
std::string WithoutComSuffix(std::string name, const std::string& com) {
    const std::string suffix = " (" + com + ")";
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}

// The present device of the port class whose "PortName" is com: its friendly name and
// maker. Nothing when the class has no such device (Wine lists none for its links).
void ReadPortClass(const std::string& com, TPortInfo& info) {
    ::HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    ::SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (::DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        ::HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t name[64] = {};
        ::DWORD size = sizeof name - 2;
        ::DWORD type = 0;
        const bool named =
            ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<::BYTE*>(name),
                               &size) == ERROR_SUCCESS &&
            type == REG_SZ;
        ::RegCloseKey(key);
        if (!named || ::lstrcmpiW(name, std::wstring(com.begin(), com.end()).c_str()) != 0)
            continue;
        info.Product = WithoutComSuffix(DeviceProperty(set, device, SPDRP_FRIENDLYNAME), com);
        if (info.Product.empty()) info.Product = DeviceProperty(set, device, SPDRP_DEVICEDESC);
        info.Manufacturer = DeviceProperty(set, device, SPDRP_MFG);
        info.Kind = "serial port";
        break;
    }
    ::SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

TPortInfo QueryPortInfo(int comNumber) {
    TPortInfo info;
    info.ComNumber = comNumber;
    std::string path;
    if (!ResolveComPath(comNumber, path)) return info;
    info.Device = path;
    if (rfc2217::IsRemoteAddress(path)) {
        info.Kind = "remote port";
        info.LinkTarget = path;
        return info;
    }
    const std::string com = "COM" + std::to_string(comNumber);
    ReadPortClass(com, info);
    return info;
}

std::string DescribePort(const TPortInfo& info) {
    if (info.Kind == "remote port") return info.Device + ", " + info.Kind;
    // A device name says nothing the entry "COMn" does not; what the system calls the
    // device and its maker do.
    std::string text;
    const auto add = [&](const std::string& part) {
        if (part.empty()) return;
        if (!text.empty()) text += ", ";
        text += part;
    };
    add(info.Product);
    if (info.Manufacturer != info.Product) add(info.Manufacturer);
    return text;
}

TOpenFailure DiagnoseOpenFailure(int comNumber) {
    std::string path;
    if (ResolveComPath(comNumber, path) && rfc2217::IsRemoteAddress(path))
        return DiagnoseRemoteOpenFailure(comNumber, path);
    TOpenFailure f;
    const std::string com = "COM" + std::to_string(comNumber);
    SerialDevice device;
    if (device.Open("\\\\.\\" + com)) {
        device.Close();
        f.Summary = com + " opens now";
        f.Details = "Nothing keeps " + com + " from being opened now; try again.";
        return f;
    }
    const std::uint32_t error = GetLastError();
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
        // The name opens, but what it names takes no line settings.
        f.Summary = com + " is not a serial device";
        f.Details = com + " names a device that is not a serial port (" +
                    FormatSystemMessage(error) + "). Pick another port.";
    } else if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
        // Windows answers "access denied" for a port another program holds; the same
        // words may also mean this account may not open the device.
        f.Kind = TOpenFailureKind::ofHeld;
        f.Summary = com + " is in use by another program, or access is denied";
        f.Details = "Another program has " + com +
                    " open: close it there, then pick the port again. If no program has it, "
                    "your account may not open the device (ask who administers the machine).";
    } else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        f.Kind = TOpenFailureKind::ofMissing;
        f.Summary = com + " does not exist";
        f.Details = "No device answers to " + com +
                    ". Plug the adapter in, or pick another port; the list follows devices "
                    "that come and go.";
    } else {
        f.Summary = com + ": " + FormatSystemMessage(error);
        f.Details = f.Summary;
    }
    return f;
}

bool ClearStaleExclusive(int, std::string& error) {
    error = "the system keeps no exclusive flag of its own";
    return false;
}

}  // namespace velmora
