// velmora-vdev: a virtual serial port with an interactive shell at its far end, so
// that Velmora can be tried on a machine without a serial device.
//
//   velmora-vdev [--com N] [--shell PATH] [--term NAME] [-- PROGRAM [ARGS...]]
//   velmora-vdev --probe
//
// Links comN (COM1 unless told) in Velmora's dosdevices folder to a pseudo-terminal
// whose far end runs the shell ($SHELL, else /bin/sh) and prints
// "COMn LINK -> DEVICE" on standard output once the port can be opened. With a
// PROGRAM it runs that program and ends when it ends, with its exit status;
// otherwise it runs until SIGTERM, SIGINT or SIGHUP. Either way it removes the link
// it made, and it never replaces a link that is already there.
//
// --probe looks at COM1 to COM50 as Velmora's port list does (a port exists when it
// opens, or when someone else holds it), prints one line per port found and exits
// with 0 when at least one of them is a port to talk to, 1 when there is none. The
// machine's console UART (listed in /proc/consoles) is shown but does not count:
// it carries the kernel's messages, nothing answers on it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "VirtualDevice.h"
#include "platform/SerialDevice.h"
#include "platform/SystemError.h"

using namespace velmora;

namespace {

constexpr const char* kUsage =
    "usage: velmora-vdev [--com N] [--shell PATH] [--term NAME] [-- PROGRAM [ARGS...]]\n"
    "       velmora-vdev --probe\n";

constexpr int kLastComNumber = 50;  // the ports Velmora lists

std::set<std::string> ConsoleDevices() {
    std::set<std::string> names;
    std::ifstream consoles("/proc/consoles");
    std::string line;
    while (std::getline(consoles, line)) {
        std::istringstream fields(line);
        std::string name;
        if (fields >> name) names.insert(name);
    }
    return names;
}

int Probe() {
    const std::set<std::string> consoles = ConsoleDevices();
    bool usable = false;
    for (int n = 1; n <= kLastComNumber; ++n) {
        SerialDevice device;
        bool inUse = false;
        if (device.Open(n)) {
            device.Close();
        } else if (GetLastError() == ERROR_ACCESS_DENIED) {
            inUse = true;
        } else {
            continue;
        }
        std::string path;
        ResolveComPath(n, path);
        std::error_code ec;
        const std::filesystem::path real = std::filesystem::canonical(path, ec);
        const bool console = !ec && consoles.count(real.filename().string()) > 0;
        std::printf("COM%d %s%s%s\n", n, path.c_str(), inUse ? " (in use)" : "",
                    console ? " (system console)" : "");
        if (!console) usable = true;
    }
    return usable ? 0 : 1;
}

bool ParseComNumber(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 1 || v > kLastComNumber) return false;
    out = static_cast<int>(v);
    return true;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Removes the link only while it still leads to our device: someone may have put
// their own there since.
void RemoveOwnLink(const std::string& link, const std::string& target) {
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)) == target) ::unlink(link.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int com = 1;
    vdev::TDeviceOptions options;
    const char* shell = std::getenv("SHELL");
    options.Shell = shell && *shell ? shell : "/bin/sh";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--probe" && argc == 2) return Probe();
        if (a == "--com" && i + 1 < argc && ParseComNumber(argv[i + 1], com)) {
            ++i;
        } else if (a == "--shell" && i + 1 < argc) {
            options.Shell = argv[++i];
        } else if (a == "--term" && i + 1 < argc) {
            options.Term = argv[++i];
        } else if (a == "--" && i + 1 < argc) {
            options.Child.assign(argv + i + 1, argv + argc);
            break;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    // Signals arrive through the device's loop; blocked before any child exists so
    // that none is lost between fork and the loop.
    sigset_t signals;
    sigemptyset(&signals);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&signals, sig);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    const std::string folder = DosDevicesFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "velmora-vdev: cannot make %s: %s\n", folder.c_str(),
                     ec.message().c_str());
        return 1;
    }
    const std::string name = std::to_string(com);
    const std::string link = folder + "/com" + name;
    for (const std::string& existing : {link, folder + "/COM" + name}) {
        if (Exists(existing)) {
            std::fprintf(stderr,
                         "velmora-vdev: %s already exists; it is left alone. Remove it, or "
                         "choose another port with --com.\n",
                         existing.c_str());
            return 1;
        }
    }

    vdev::TVirtualDevice device;
    if (!device.CreatePort()) {
        std::fprintf(stderr, "velmora-vdev: cannot make a pseudo-terminal: %s\n",
                     std::strerror(errno));
        return 1;
    }
    if (::symlink(device.PortPath().c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "velmora-vdev: cannot link %s: %s\n", link.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::printf("COM%d %s -> %s\n", com, link.c_str(), device.PortPath().c_str());
    std::fflush(stdout);

    const int status = device.Run(options);
    RemoveOwnLink(link, device.PortPath());
    return status;
}
