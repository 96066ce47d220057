// What a COM port is on Windows, and why opening it failed (PortInfo.h): the
// device name, or the remote address the user gave the number; the failure from
// the system's own answer to an open.
#include "platform/PortInfo.h"

#include "platform/SerialDevice.h"
#include "platform/SerialRfc2217Protocol.h"
#include "platform/SystemError.h"

namespace velmora {

TPortInfo QueryPortInfo(int comNumber) {
    TPortInfo info;
    info.ComNumber = comNumber;
    std::string path;
    if (!ResolveComPath(comNumber, path)) return info;
    info.Device = path;
    if (rfc2217::IsRemoteAddress(path)) {
        info.Kind = "remote port";
        info.LinkTarget = path;
    }
    return info;
}

std::string DescribePort(const TPortInfo& info) {
    // A device name says nothing the entry "COMn" does not; an address does.
    return info.Kind.empty() ? std::string() : info.Device + ", " + info.Kind;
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
    if (error == ERROR_ACCESS_DENIED) {
        f.Kind = TOpenFailureKind::ofHeld;
        f.Summary = com + " is in use by another program";
        f.Details =
            "Another program has " + com + " open. Close it there, then pick the port again.";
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
