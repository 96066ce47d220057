// Tells the thread that made it when serial devices may have come or gone, so a
// port list can follow them and a lost device be reopened as soon as it is back.
// Changed runs on that thread, through its message queue; several changes before
// it runs are told once. Where the platform has no such notice (Active() is false)
// the caller looks again now and then; even where it has one, a look once a second
// catches what it misses (a device in a folder that did not exist yet).
//
// One backend per platform: DeviceWatchLinux.cpp (inotify on /dev, /dev/serial/by-id
// and the dosdevices folder, read by a thread of its own that ends before the watch
// is freed), win32/DeviceWatchWin32.cpp. Owner thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class TDeviceWatch {
  public:
    // Also watches the folders holding the given paths (a link's target, say).
    TDeviceWatch(std::function<void()> changed, const std::vector<std::string>& alsoFoldersOf = {});
    ~TDeviceWatch();
    TDeviceWatch(const TDeviceWatch&) = delete;
    TDeviceWatch& operator=(const TDeviceWatch&) = delete;

    bool Active() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
