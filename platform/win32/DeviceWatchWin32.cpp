// Device watching on Windows (DeviceWatch.h): no notice of its own yet; the callers'
// once-a-second look finds ports that come and go.
#include "platform/DeviceWatch.h"

namespace velmora {

struct TDeviceWatch::Impl {};

TDeviceWatch::TDeviceWatch(std::function<void()>, const std::vector<std::string>&)
    : impl_(std::make_unique<Impl>()) {}

TDeviceWatch::~TDeviceWatch() = default;

bool TDeviceWatch::Active() const {
    return false;
}

}  // namespace velmora
