// A port named by what a dosdevices link may hold, given on the command line: a
// device path, or a remote port's address (rfc2217://HOST:PORT, tcp://HOST:PORT).
// Where the platform reads links, a name no COM number stands for gets one for the
// run; where it has none, only COM names are taken.
//
// One backend per platform: PortLinkLinux.cpp (symbolic links in the dosdevices
// folder), win32/PortLinkWin32.cpp. Owner thread only (the GUI thread at start).
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace velmora {

// The COM number from 1 to lastCom whose link or device already names target (for
// a path: the same file, links followed; for an address: the same text), or nothing.
std::optional<int> ComNumberForTarget(const std::string& target, int lastCom);

// Whether target is something a link may hold; false with a one-line reason in
// error (a path that does not exist, a malformed address, a platform without links).
bool UsableLinkTarget(const std::string& target, std::string& error);

// A COM number for target during one run: the link comN at the highest number (up
// to lastCom) that
// has neither a link nor a device, made now and removed when this object goes (only
// while it still holds target: someone may have put their own link there since).
class TRunPortLink {
  public:
    // Nothing, with error set, when the target is unusable or no number is free.
    static std::unique_ptr<TRunPortLink> Make(const std::string& target, int lastCom,
                                              std::string& error);
    ~TRunPortLink();
    TRunPortLink(const TRunPortLink&) = delete;
    TRunPortLink& operator=(const TRunPortLink&) = delete;
    int ComNumber() const { return comNumber_; }

  private:
    TRunPortLink(int comNumber, std::string link, std::string target)
        : comNumber_(comNumber), link_(std::move(link)), target_(std::move(target)) {}
    int comNumber_;
    std::string link_;
    std::string target_;
};

}  // namespace velmora
