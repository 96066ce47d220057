// What a COM port is, in words a user recognises, and why opening it failed.
//
// The port list shows each COM number with the device behind it ("/dev/ttyUSB0,
// FTDI FT232R USB UART, serial A1B2C3"); when an open fails, DiagnoseOpenFailure
// looks at the device again and says why: it does not exist, the user may not
// open it (and which group would let them), another program holds it (and which),
// or an exclusive flag is left over with nobody holding the port.
//
// One backend per platform supplies these functions (PortInfoLinux.cpp reads sysfs,
// the udev database, /proc and the group database). Everything here only looks;
// ClearStaleExclusive is the one call that changes a device, and only when asked.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace velmora {

struct TPortInfo {
    int ComNumber = 0;
    // The dosdevices link that names the port, and what it points to as written;
    // both empty when the default table names the device.
    std::string Link;
    std::string LinkTarget;
    // The device the COM number opens, with links followed (/dev/ttyUSB0); empty
    // when nothing is there.
    std::string Device;
    // What the system knows of the hardware; any of them may be empty.
    std::string Kind;  // "USB serial", "pseudo-terminal", "UART", ...
    std::string Manufacturer;
    std::string Product;
    std::string Serial;
    std::string Driver;
};

// What the system tells about COM number n (never fails; unknown parts stay empty).
TPortInfo QueryPortInfo(int comNumber);

// One line for a list entry, without the COM number: "/dev/ttyUSB0, FTDI FT232R USB
// UART, serial A1B2C3", or for a link "com3 → /dev/pts/4, pseudo-terminal".
std::string DescribePort(const TPortInfo& info);

enum class TOpenFailureKind {
    ofUnknown,         // the device opens now, or fails for a reason not named here
    ofMissing,         // no device behind the COM number (or a link to nowhere)
    ofPermission,      // the user may not open the device node
    ofHeld,            // another program (or this one) has the port open
    ofStaleExclusive,  // the exclusive flag is set and no program holds the port
};

struct TPortHolder {
    int Pid = 0;
    std::string Name;  // the program's name (/proc/PID/comm)
    bool Self = false;
};

struct TOpenFailure {
    TOpenFailureKind Kind = TOpenFailureKind::ofUnknown;
    std::string Device;
    // ofPermission: the node's group, whether the group database lists the user in
    // it already (then only a new login is missing) and the command that joins it.
    std::string Group;
    bool MemberAfterLogin = false;
    std::string JoinCommand;
    // ofHeld: the programs seen holding the device (those of other users may be
    // invisible, and then the list is empty).
    std::vector<TPortHolder> Holders;
    // ofStaleExclusive: whether this process could clear the flag.
    bool CanClear = false;
    // One line for the status bar and a few for the Details box.
    std::string Summary;
    std::string Details;
};

// Looks at COM number n to tell why it cannot be opened.
TOpenFailure DiagnoseOpenFailure(int comNumber);

// The same for a COM number that names a remote port (address: the link's text):
// told from how the last attempt to open that address failed, without connecting
// again (PortInfoRemote.cpp, for every platform).
TOpenFailure DiagnoseRemoteOpenFailure(int comNumber, const std::string& address);

// Clears an exclusive flag that nobody holds; false with a reason in `error`.
bool ClearStaleExclusive(int comNumber, std::string& error);

// Tells when serial devices may have come or gone: a descriptor that becomes
// readable then (Drain empties it). Where the platform has no such descriptor, Fd
// is -1 and the caller looks again now and then.
class TPortWatcher {
  public:
    TPortWatcher();
    ~TPortWatcher();
    TPortWatcher(const TPortWatcher&) = delete;
    TPortWatcher& operator=(const TPortWatcher&) = delete;

    int Fd() const;
    // Also watches the folder that holds path (a link's target folder, say).
    void WatchFolderOf(const std::string& path);
    // Empties the descriptor; true when something relevant changed.
    bool Drain();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
