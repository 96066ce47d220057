// A port found by what stays the same wherever the system puts it: the USB adapter's
// serial number, or the name udev gives it under /dev/serial/by-id. A board that
// comes back as ttyUSB1 instead of ttyUSB0 is the same board.
//
// One backend per platform: PortIdentityLinux.cpp (the by-id links, then the serial
// numbers sysfs shows), win32/PortIdentityWin32.cpp (the serial in the device's
// instance ID, and the COM name in its registry key). Owner thread only; it only
// looks.
#pragma once

#include <optional>
#include <string>

namespace velmora {

// What a port is found by right now, or nothing with a one-line reason in why: a
// device path (Linux) or "COMn" (Windows). identity: a by-id link's name
// ("usb-FTDI_FT232R_USB_UART_A10K3NQF-if00-port0") or a serial number ("A10K3NQF").
std::optional<std::string> FindPortByIdentity(const std::string& identity, std::string& why);

// The stable identity of a device path, for saving in a profile: its by-id name, or
// empty when it has none.
std::string IdentityOfDevice(const std::string& device);

// For tests: where the by-id links and sysfs are looked for (empty: the system's).
void SetPortIdentityRoots(const std::string& byIdFolder, const std::string& sysRoot);

}  // namespace velmora
