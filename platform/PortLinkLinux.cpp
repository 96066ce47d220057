// Port links on Linux: symbolic links in the dosdevices folder (PortLink.h).
#include "platform/PortLink.h"

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/SerialDevice.h"
#include "platform/SerialRfc2217Protocol.h"

namespace velmora {

namespace {

// The same file, links followed. (std::filesystem::equivalent in libstdc++ answers
// false for two names of one device node.)
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

bool UsableLinkTarget(const std::string& target, std::string& error) {
    if (rfc2217::IsRemoteAddress(target)) {
        if (rfc2217::ParseRemoteAddress(target)) return true;
        error = "\"" + target + "\" is not of the form rfc2217://HOST:PORT or tcp://HOST:PORT";
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::exists(target, ec)) {
        error = target + " does not exist";
        return false;
    }
    return true;
}

std::optional<int> ComNumberForTarget(const std::string& target, int lastCom) {
    const bool remote = rfc2217::IsRemoteAddress(target);
    for (int n = 1; n <= lastCom; ++n) {
        std::string device;
        if (!ResolveComPath(n, device)) continue;
        if (remote ? device == target : SameFile(target, device)) return n;
    }
    return std::nullopt;
}

std::unique_ptr<TRunPortLink> TRunPortLink::Make(const std::string& target, int lastCom,
                                                 std::string& error) {
    if (!UsableLinkTarget(target, error)) return nullptr;
    std::error_code ec;
    // An address is the link's text as it is; a path is made absolute, so the link
    // does not depend on the folder it lives in.
    const std::string text =
        rfc2217::IsRemoteAddress(target) ? target : std::filesystem::absolute(target, ec).string();
    if (ec) {
        error = target + ": " + ec.message();
        return nullptr;
    }
    const std::string folder = DosDevicesFolder();
    std::filesystem::create_directories(folder, ec);
    for (int n = lastCom; n >= 1; --n) {
        std::string device;
        if (ResolveComPath(n, device)) continue;
        const std::string link = folder + "/com" + std::to_string(n);
        if (std::filesystem::is_symlink(link, ec) ||
            std::filesystem::is_symlink(folder + "/COM" + std::to_string(n), ec))
            continue;
        // symlink() fails rather than replace anything that appeared meanwhile.
        if (::symlink(text.c_str(), link.c_str()) != 0) continue;
        return std::unique_ptr<TRunPortLink>(new TRunPortLink(n, link, text));
    }
    error = "no free COM number for " + target + " in " + folder;
    return nullptr;
}

TRunPortLink::~TRunPortLink() {
    char buffer[4096];
    const ssize_t n = ::readlink(link_.c_str(), buffer, sizeof buffer - 1);
    if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)) == target_)
        ::unlink(link_.c_str());
}

}  // namespace velmora
