// Port links on Windows (PortLink.h): the system names its ports itself, and a
// program makes no names of its own; only COM names are taken.
#include "platform/PortLink.h"

namespace velmora {

bool UsableLinkTarget(const std::string& target, std::string& error) {
    error = "\"" + target + "\": give the port as COMn";
    return false;
}

std::optional<int> ComNumberForTarget(const std::string&, int) {
    return std::nullopt;
}

std::unique_ptr<TRunPortLink> TRunPortLink::Make(const std::string& target, int,
                                                 std::string& error) {
    UsableLinkTarget(target, error);
    return nullptr;
}

TRunPortLink::~TRunPortLink() = default;

}  // namespace velmora
