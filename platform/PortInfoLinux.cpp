// Port descriptions and open-failure diagnosis on Linux: the dosdevices links and
// the default table for names, sysfs and the udev database for the hardware,
// /proc for the programs holding a device, the group database for permissions,
// inotify for devices that come and go.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/PortInfoLinux.h"
#include "platform/SerialDevice.h"
#include "platform/SerialLinux.h"
#include "platform/SerialRfc2217Protocol.h"

namespace velmora {

namespace {

// A file that cannot be opened gives an empty string, the same as an empty attribute, so callers
// test only for empty. Trailing blanks go as well, because USB strings and sysfs values may end in
// them and the text is later joined into one line.
std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// stat follows links, so a link to nowhere counts as not existing.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Resolves every link on the way; empty when any part of the path is missing. realpath allocates
// the result itself when given a null buffer, hence the free.
std::string RealPath(const std::string& path) {
    std::string result;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        result = real;
        std::free(real);
    }
    return result;
}

// Gives the target as written, which may be relative, and empty when the path is no link. readlink
// adds no terminating null, so the string is built from the returned length.
std::string ReadLink(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path directly under the root gives "/" and one without a slash gives ".", so loops that climb
// with this need their own stop: going up from "/" stays at "/".
std::string DirName(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The dosdevices link naming port n (its file name and target), if any.
bool FindLink(int n, std::string& name, std::string& target) {
    // The lower-case name wins when both exist. Only a symbolic link counts, since ReadLink is
    // empty for anything else; name and target are left untouched when neither is found.
    const std::string folder = DosDevicesFolder();
    for (const std::string& candidate : {"com" + std::to_string(n), "COM" + std::to_string(n)}) {
        const std::string t = ReadLink(folder + "/" + candidate);
        if (t.empty()) continue;
        name = candidate;
        target = t;
        return true;
    }
    return false;
}

// The path port n opens, whether or not anything is there.
std::string WouldOpen(int n, const TPortInfo& info) {
    // A relative target is taken from the folder the link lies in, as the kernel does: "../tty"
    // becomes the dosdevices folder plus "/../tty". Without a link the default table decides, and
    // an empty result means the number has no device.
    if (!info.Link.empty()) {
        if (!info.LinkTarget.empty() && info.LinkTarget[0] == '/') return info.LinkTarget;
        return DosDevicesFolder() + "/" + info.LinkTarget;
    }
    return serial_linux::DefaultComPath(n);
}

// Names the number in a tty's sysfs "type" attribute. Null for other values, including the 0 that
// atoi gives for text; ReadHardware then says just "UART".
const char* UartName(int type) {
    switch (type) {
        case 1:
            return "8250";
        case 2:
            return "16450";
        case 3:
            return "16550";
        case 4:
            return "16550A";
        case 5:
            return "Cirrus";
        case 6:
            return "ST16650";
        case 7:
            return "ST16650V2";
        case 8:
            return "TI16750";
        default:
            return nullptr;
    }
}

// "FTDI" and "FT232R USB UART" make "FTDI FT232R USB UART"; a product that already
// names its maker is not prefixed twice.
std::string Hardware(const TPortInfo& info) {
    if (info.Product.empty()) return info.Manufacturer;
    // rfind with position 0 is a starts-with test and minds case: maker "FTDI" with product "FTDI
    // Cable" stays "FTDI Cable".
    if (info.Manufacturer.empty() || info.Product.rfind(info.Manufacturer, 0) == 0)
        return info.Product;
    return info.Manufacturer + " " + info.Product;
}

// The name goes into a command the user is told to run. With neither a passwd entry nor the
// variable, the literal "$USER" is left for the user's shell to fill in.
std::string UserName() {
    if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
    if (const char* user = std::getenv("USER")) return user;
    return "$USER";
}

// Asks what this process may do now, as fixed when the session began; DatabaseHasUserInGroup asks
// what a new login would get. The effective group is tested first because getgroups need not
// include it.
bool ProcessInGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = ::getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether the group database lists the user in gid (a new login would pick it up).
bool DatabaseHasUserInGroup(gid_t gid) {
    const passwd* pw = ::getpwuid(::geteuid());
    if (!pw) return false;
    int n = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    // When the array is too small the call fails and sets n to the number needed, so one retry is
    // enough: a user in 70 groups fails with 64, then succeeds with 70. On success n is the number
    // filled in, which bounds the search below.
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
        groups.resize(static_cast<std::size_t>(n));
        if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) return false;
    }
    return std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// Gives, for example, "term" (process 812), this Velmora (process 900), the first name in quotes.
std::string HolderList(const std::vector<TPortHolder>& holders) {
    std::string text;
    for (const TPortHolder& h : holders) {
        if (!text.empty()) text += ", ";
        text += h.Self ? "this Velmora" : "\"" + h.Name + "\"";
        text += " (process " + std::to_string(h.Pid) + ")";
    }
    return text;
}

// An empty list is a valid case: a lock proves that somebody has the port although no process
// could be seen holding it. The text then blames another user's program.
void Held(TOpenFailure& f, const std::string& device, std::vector<TPortHolder> holders) {
    f.Kind = TOpenFailureKind::ofHeld;
    f.Holders = std::move(holders);
    if (f.Holders.empty()) {
        f.Summary = device + " is in use by another program";
        f.Details = "Another program has " + device +
                    " open and locked. It belongs to another user, so its name cannot be "
                    "shown here; close it, then open the port again.";
        return;
    }
    f.Summary = device + " is in use by " + HolderList(f.Holders);
    f.Details = device + " is held open by " + HolderList(f.Holders) +
                ". Close that program (or disconnect it from the port), then open the "
                "port again.";
}

// canClear tells whether this process could open the device despite the flag; clearing needs an
// open descriptor.
void Stale(TOpenFailure& f, const std::string& device, bool canClear) {
    f.Kind = TOpenFailureKind::ofStaleExclusive;
    f.CanClear = canClear;
    f.Summary = device + " has its exclusive flag set, but no program holds it";
    f.Details = "The exclusive-use flag of " + device +
                " is set, yet no program has the port open: a program that ended without "
                "closing it left the flag behind.";
    f.Details += canClear ? " Velmora can clear the flag now."
                          : " Only the administrator can clear it here (or unplug the device, "
                            "or restart the program at its far end).";
}

}  // namespace

namespace port_info_linux {

// Works in two passes: sysfs gives what the device says of itself, then the udev database fills
// only the fields still empty. The roots are parameters, so a made-up tree can stand in for the
// system's. A tty unknown to sysfs leaves info unchanged.
void ReadHardware(const std::string& sysRoot, const std::string& udevData,
                  const std::string& ttyName, TPortInfo& info) {
    const std::string base = sysRoot + "/class/tty/" + ttyName;
    if (!Exists(base)) return;
    // Virtual terminals have no device link; the result is then empty and the driver and USB steps
    // are skipped.
    const std::string device = RealPath(base + "/device");
    std::string usbIds;  // vendor:product, the name of last resort
    if (!device.empty()) {
        const std::string driver = ReadLink(base + "/device/driver");
        if (!driver.empty()) info.Driver = BaseName(driver);
        // The USB device lies a few folders above the tty's interface.
        std::string dir = device;
        // Climbs from the tty until a folder has idVendor, which marks the USB device itself. From
        // .../1-1/1-1:1.0/ttyUSB0 it is found in .../1-1 on the third look. Comparing lengths with
        // sysRoot stops the climb at the top of sysfs, for ports that are not on USB.
        for (int up = 0; up < 6 && dir.size() > sysRoot.size(); ++up, dir = DirName(dir)) {
            if (!Exists(dir + "/idVendor")) continue;
            info.Kind = "USB serial";
            info.Manufacturer = ReadLine(dir + "/manufacturer");
            info.Product = ReadLine(dir + "/product");
            info.Serial = ReadLine(dir + "/serial");
            // Kept aside as "vendor:product" and not stored yet, so that a proper name from udev
            // can still take its place.
            usbIds = ReadLine(dir + "/idVendor") + ":" + ReadLine(dir + "/idProduct");
            break;
        }
    }
    // Still empty means no USB device was found above. A "type" attribute marks a UART; a tty with
    // a device but no type is called just "serial".
    if (info.Kind.empty()) {
        const std::string type = ReadLine(base + "/type");
        if (!type.empty()) {
            const char* uart = UartName(std::atoi(type.c_str()));
            info.Kind = uart ? std::string("UART ") + uart : "UART";
        } else if (!device.empty()) {
            info.Kind = "serial";
        }
    }
    // udev names vendors and models from its hardware database where the device
    // itself does not.
    const std::string numbers = ReadLine(base + "/dev");
    std::ifstream db(udevData + "/c" + numbers);
    std::string line;
    while (std::getline(db, line)) {
        // Fills a field only while it is empty, so the device's own strings win over the database.
        // The prefix ends in "=", which keeps a longer key with the same start from matching:
        // "E:ID_SERIAL_SHORT=A1B2C3" yields "A1B2C3".
        auto take = [&](const char* key, std::string& field) {
            const std::string prefix = std::string("E:") + key + "=";
            if (field.empty() && line.rfind(prefix, 0) == 0) field = line.substr(prefix.size());
        };
        take("ID_VENDOR_FROM_DATABASE", info.Manufacturer);
        take("ID_MODEL_FROM_DATABASE", info.Product);
        take("ID_SERIAL_SHORT", info.Serial);
    }
    // Without any name a USB device is shown by its numbers, such as "0403:6001". For other ports
    // usbIds is empty, and DescribePort falls back to Kind.
    if (info.Product.empty() && info.Manufacturer.empty()) info.Product = usbIds;
}

// Finds holders by reading where each process's descriptors point. device must be the path with
// links resolved, because that is what /proc shows; a by-id or dosdevices name would match
// nothing.
std::vector<TPortHolder> FindHolders(const std::string& procRoot, const std::string& device) {
    std::vector<TPortHolder> holders;
    DIR* proc = ::opendir(procRoot.c_str());
    if (!proc) return holders;
    const int self = static_cast<int>(::getpid());
    while (const dirent* e = ::readdir(proc)) {
        // Entries of /proc that are no process, such as "self" or "meminfo", turn into 0 here and
        // are skipped.
        const int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        const std::string fdDir = procRoot + "/" + e->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;  // another user's process: not ours to look at
        bool holds = false;
        while (const dirent* f = ::readdir(fds)) {
            if (f->d_name[0] == '.') continue;
            // One matching descriptor is enough, so a process that has the device open several
            // times is listed once.
            if (ReadLink(fdDir + "/" + f->d_name) == device) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (!holds) continue;
        holders.push_back(
            TPortHolder{pid, ReadLine(procRoot + "/" + e->d_name + "/comm"), pid == self});
    }
    ::closedir(proc);
    // readdir promises no order; sorting by process number keeps the message the same from one
    // look to the next.
    std::sort(holders.begin(), holders.end(),
              [](const TPortHolder& a, const TPortHolder& b) { return a.Pid < b.Pid; });
    return holders;
}

}  // namespace port_info_linux

// Fills info from the name inwards: link, device, hardware. Each early return leaves the later
// fields empty, and a link to nowhere keeps Link and LinkTarget so that DescribePort can show it
// as missing.
TPortInfo QueryPortInfo(int comNumber) {
    TPortInfo info;
    info.ComNumber = comNumber;
    FindLink(comNumber, info.Link, info.LinkTarget);
    const std::string path = WouldOpen(comNumber, info);
    if (path.empty()) return info;
    info.Device = RealPath(path);
    if (info.Device.empty()) return info;
    // A pseudo-terminal has no hardware behind it, so sysfs and udev are not asked.
    if (info.Device.rfind("/dev/pts/", 0) == 0) {
        info.Kind = "pseudo-terminal";
        return info;
    }
    port_info_linux::ReadHardware("/sys", "/run/udev/data", BaseName(info.Device), info);
    return info;
}

std::string DescribePort(const TPortInfo& info) {
    std::vector<std::string> parts;
    if (!info.Link.empty()) {
        // The target is shown as written, and the real device is added only when it differs: a
        // link to a by-id name ends in "(/dev/ttyUSB0)", while one straight to /dev/ttyUSB0 has
        // nothing added.
        std::string link = info.Link + " \u2192 " + info.LinkTarget;
        if (info.Device.empty())
            link += " (missing)";
        else if (info.Device != info.LinkTarget)
            link += " (" + info.Device + ")";
        parts.push_back(link);
    } else if (!info.Device.empty()) {
        parts.push_back(info.Device);
    }
    // Kind is shown only when neither maker nor product is known, so "USB serial" gives way to a
    // real product name.
    const std::string hardware = Hardware(info);
    if (!hardware.empty())
        parts.push_back(hardware);
    else if (!info.Kind.empty())
        parts.push_back(info.Kind);
    if (!info.Serial.empty()) parts.push_back("serial " + info.Serial);
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
    return text;
}

// Narrows the cause down in order: the number names nothing, the port is remote, the open fails
// (errno tells why), or the open works but a lock or the exclusive flag is in the way. It really
// opens the device for a moment, so the answer holds only for the time of the call.
TOpenFailure DiagnoseOpenFailure(int comNumber) {
    TOpenFailure f;
    const std::string com = "COM" + std::to_string(comNumber);
    TPortInfo info;
    info.ComNumber = comNumber;
    FindLink(comNumber, info.Link, info.LinkTarget);
    const std::string wanted = WouldOpen(comNumber, info);
    std::string path;
    // The cases below go from least to most known: no path at all, a link to something unusable, a
    // device node that exists without hardware, and a default path with nothing there.
    if (comNumber < 1 || !ResolveComPath(comNumber, path)) {
        f.Kind = TOpenFailureKind::ofMissing;
        f.Device = wanted;
        if (wanted.empty()) {
            f.Summary = com + " does not exist";
            f.Details = "Velmora knows COM1 to COM50; " + com +
                        " names no device unless a link in " + DosDevicesFolder() + " says which.";
        } else if (!info.Link.empty()) {
            f.Summary =
                com + ": the link " + info.Link + " points to " + wanted + ", which does not exist";
            f.Details = "The link " + DosDevicesFolder() + "/" + info.Link + " points to " +
                        wanted +
                        ", and nothing is there. Plug the device in or start the "
                        "program that makes it, or point the link elsewhere.";
        } else if (Exists(wanted)) {
            f.Summary = wanted + " has no UART behind it";
            f.Details = wanted + " exists, but the system found no serial chip behind it.";
        } else {
            f.Summary = com + ": " + wanted + " does not exist";
            f.Details = com + " is " + wanted +
                        ", and there is no such device. Is the adapter plugged in? A "
                        "device by another name can be given a COM number with a link in " +
                        DosDevicesFolder() + ".";
        }
        return f;
    }
    // A remote port is no file: what its last open said is the diagnosis.
    if (rfc2217::IsRemoteAddress(path)) return DiagnoseRemoteOpenFailure(comNumber, path);
    // The resolved path is needed later, since FindHolders compares it with the links in /proc.
    // The open itself uses the path as given.
    const std::string device = RealPath(path).empty() ? path : RealPath(path);
    f.Device = device;

    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting for a carrier signal, O_NOCTTY keeps the port
        // from becoming this process's controlling terminal, and O_CLOEXEC keeps it from child
        // programs. A signal may interrupt the open, hence the retry.
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Saved at once, because the calls below may overwrite errno.
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            f.Kind = TOpenFailureKind::ofPermission;
            struct stat st {};
            ::stat(device.c_str(), &st);
            const group* gr = ::getgrgid(st.st_gid);
            f.Group = gr ? gr->gr_name : std::to_string(st.st_gid);
            // Both bits are needed because the port is opened for reading and writing; joining a
            // group that may only read would not help.
            const bool groupMayWrite = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
            // Advice to join is given only where it would change something: the group may use the
            // device, this process is not in it, and it is not group 0, which is root's.
            if (groupMayWrite && st.st_gid != 0 && !ProcessInGroup(st.st_gid)) {
                f.MemberAfterLogin = DatabaseHasUserInGroup(st.st_gid);
                // The -a matters: usermod -G without it would take the user out of the other
                // supplementary groups.
                f.JoinCommand = "sudo usermod -aG " + f.Group + " " + UserName();
                f.Summary = "Permission denied: " + device + " belongs to group " + f.Group +
                            ", and you are not in it";
                f.Details = f.MemberAfterLogin
                                ? "You are in group " + f.Group +
                                      " already, but this session started before you "
                                      "joined it. Log out and back in, then open the port "
                                      "again."
                                : "Only members of group " + f.Group + " may open " + device +
                                      ". Join the group with\n\n    " + f.JoinCommand +
                                      "\n\nthen log out and back in.";
            } else {
                f.Summary = "Permission denied: you may not open " + device;
                f.Details = device + " may be opened only by its owner" +
                            (groupMayWrite ? " and group " + f.Group : std::string()) +
                            ". Ask the administrator for access.";
            }
        } else if (error == EBUSY) {
            // EBUSY on a tty comes from the exclusive flag. The flag has refused this process a
            // descriptor, so it cannot clear it either, hence false for Stale.
            auto holders = port_info_linux::FindHolders("/proc", device);
            if (holders.empty())
                Stale(f, device, false);
            else
                Held(f, device, std::move(holders));
        } else if (error == ENOENT || error == ENXIO || error == ENODEV || error == EIO) {
            // The node is still there, but its driver reports no device behind it.
            f.Kind = TOpenFailureKind::ofMissing;
            f.Summary = com + ": " + device + " is gone";
            f.Details = device + " is listed, but no device answers behind it (unplugged?).";
        } else {
            // Kind stays ofUnknown and the system's own words are passed on.
            f.Summary = com + ": " + device + ": " + std::strerror(error);
            f.Details = f.Summary;
        }
        return f;
    }

    int r;
    do {
        // A lock that can be taken shows that no other open of the port holds one. flock belongs
        // to the open file and not to the process, so a port this same program has open and locked
        // is noticed too. LOCK_NB makes it answer at once instead of waiting.
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r < 0 && errno == EINTR);
    const bool locked = r < 0 && errno == EWOULDBLOCK;
    int exclusive = 0;
    // The flag normally makes the open above fail with EBUSY; only a process with administrator
    // rights gets this far with it set. That is why the Stale call below says that it can be
    // cleared.
    const bool flagSet = !locked && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    if (!locked) ::flock(fd, LOCK_UN);
    ::close(fd);
    if (locked || flagSet) {
        // Looked up only after the descriptor is closed, or this process would find itself among
        // the holders.
        auto holders = port_info_linux::FindHolders("/proc", device);
        // A lock is proof by itself, even with no holder visible. The flag alone outlives a
        // program that left it set, so it needs a visible holder to count as in use.
        if (locked || !holders.empty())
            Held(f, device, std::move(holders));
        else
            Stale(f, device, true);
        return f;
    }
    // Kind keeps its default, ofUnknown: whatever blocked the port has gone since the failed
    // attempt.
    f.Summary = com + " (" + device + ") opens now";
    f.Details = "Nothing keeps " + device + " from being opened now; try again.";
    return f;
}

// Does not look for holders itself, so it belongs after a diagnosis of ofStaleExclusive with
// CanClear set. error is written only on failure.
bool ClearStaleExclusive(int comNumber, std::string& error) {
    std::string path;
    if (!ResolveComPath(comNumber, path)) {
        error = "the device does not exist";
        return false;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // EBUSY here is the flag itself turning this process away.
        error = errno == EBUSY ? "only the administrator can clear the flag"
                               : std::string(std::strerror(errno));
        return false;
    }
    // The flag belongs to the terminal and not to this descriptor, so it stays cleared after the
    // close. The error text is taken before closing, which could change errno.
    const bool ok = ::ioctl(fd, TIOCNXCL) == 0;
    if (!ok) error = std::strerror(errno);
    ::close(fd);
    return ok;
}

// ---- watching for devices ---------------------------------------------------------

struct TPortWatcher::Impl {
    // Stays -1 when inotify is not available; Add and Drain then do nothing and Fd hands the -1 to
    // the caller.
    int fd = -1;
    int devWatch = -1;
    // Watches that count only changes of one name (the folder of one device).
    std::vector<std::pair<int, std::string>> onlyNamed;
    // Watches where a change of any name counts.
    std::vector<int> everything;

    int Add(const std::string& folder) {
        if (fd < 0 || folder.empty()) return -1;
        // IN_ATTRIB is included because udev may set a new node's group and mode after creating
        // it, and only then can the user open it. IN_ONLYDIR refuses a path that is no folder.
        // Adding a folder twice returns the same number, which is what Known relies on.
        const int wd = ::inotify_add_watch(
            fd, folder.c_str(),
            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR);
        if (wd >= 0 && folder == "/dev") devWatch = wd;
        return wd;
    }
    bool Known(int wd) const {
        if (wd == devWatch) return true;
        if (std::find(everything.begin(), everything.end(), wd) != everything.end()) return true;
        return std::any_of(onlyNamed.begin(), onlyNamed.end(),
                           [wd](const auto& p) { return p.first == wd; });
    }
    // Decides by watch number first, then by name. An event about the folder itself carries no
    // name and is compared as an empty one. /dev is tested first, so its name filter holds even if
    // the same watch is also in everything.
    bool Counts(const inotify_event& e) const {
        const std::string name = e.len > 0 ? std::string(e.name) : std::string();
        // /dev changes all the time (disks, input, sound); only terminals count.
        if (e.wd == devWatch) return name.rfind("tty", 0) == 0 || name.rfind("rfcomm", 0) == 0;
        if (std::find(everything.begin(), everything.end(), e.wd) != everything.end()) return true;
        // A folder like /dev/pts, where every terminal window comes and goes: only
        // the device's own name counts.
        return std::any_of(onlyNamed.begin(), onlyNamed.end(),
                           [&](const auto& p) { return p.first == e.wd && p.second == name; });
    }
};

TPortWatcher::TPortWatcher() : impl_(std::make_unique<Impl>()) {
    impl_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    impl_->Add("/dev");
    // This folder may be missing while no adapter is plugged in. No watch is added for it then,
    // but the tty names in /dev still tell of a new adapter.
    impl_->everything.push_back(impl_->Add("/dev/serial/by-id"));
    // The dosdevices folder, or the nearest folder above it that exists, so that its
    // coming into being is seen as well.
    std::string folder = DosDevicesFolder();
    while (!folder.empty() && folder != "/" && !Exists(folder)) folder = DirName(folder);
    // If only /a exists of /a/b/dosdevices, the watch goes on /a, and every change there counts.
    impl_->everything.push_back(impl_->Add(folder));
}

TPortWatcher::~TPortWatcher() {
    // Closing the descriptor also removes all its watches.
    if (impl_->fd >= 0) ::close(impl_->fd);
}

int TPortWatcher::Fd() const {
    return impl_->fd;
}

// For "/dev/pts/4" this watches /dev/pts and counts only the name "4". A folder already watched
// through /dev or everything keeps its own rule and gets no entry here.
void TPortWatcher::WatchFolderOf(const std::string& path) {
    const int wd = impl_->Add(DirName(path));
    if (wd >= 0 && !impl_->Known(wd)) impl_->onlyNamed.emplace_back(wd, BaseName(path));
}

// Reads until nothing is left, even after a relevant event: anything unread would keep the
// descriptor readable and wake the caller again at once.
bool TPortWatcher::Drain() {
    if (impl_->fd < 0) return false;
    bool relevant = false;
    // Events are read in place through a cast pointer, so the buffer needs their alignment. One
    // read may return several.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(impl_->fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in length: the fixed header is followed by len bytes of padded name. A
            // 16-byte header with len 16 moves on by 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (impl_->Counts(*e)) relevant = true;
        }
    }
    return relevant;
}

}  // namespace velmora
