// The Linux side of PortInfo.h, with its roots given, for tests.
#pragma once

#include <string>

#include "platform/PortInfo.h"

namespace velmora::port_info_linux {

// Fills Kind, Manufacturer, Product, Serial and Driver of `info` for the tty named
// ttyName (ttyUSB0) from sysfs (sysRoot/class/tty/NAME/device and the USB device
// above it) and the udev database (udevData/c MAJOR:MINOR) where it names the
// vendor and model.
void ReadHardware(const std::string& sysRoot, const std::string& udevData,
                  const std::string& ttyName, TPortInfo& info);

// The processes that have `device` open, from procRoot/PID/fd (those this process
// may look at).
std::vector<TPortHolder> FindHolders(const std::string& procRoot, const std::string& device);

}  // namespace velmora::port_info_linux
