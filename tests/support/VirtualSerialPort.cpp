#include "support/VirtualSerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/SystemError.h"

namespace velmora::test {

namespace {

constexpr int kLastComNumber = 50;  // the range the port probe looks at

[[noreturn]] void Die(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void Link(const std::string& target, const std::string& link) {
    ::unlink(link.c_str());
    if (::symlink(target.c_str(), link.c_str()) != 0) Die("symlink " + link);
}

}  // namespace

VirtualSerialPort::VirtualSerialPort(int comNumber, const std::string& dosDevices)
    : comNumber_(comNumber) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) Die("posix_openpt");
    char name[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        Die("pty slave");
    }
    // Non-blocking: Read and Write do their own waiting with a time limit.
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    slavePath_ = name;
    linkPath_ = dosDevices + "/com" + std::to_string(comNumber);
    Link(slavePath_, linkPath_);
}

VirtualSerialPort::~VirtualSerialPort() {
    HangUp();
    if (reservation_ >= 0) ::close(reservation_);
}

std::string VirtualSerialPort::Name() const {
    return "\\\\.\\COM" + std::to_string(comNumber_);
}

bool VirtualSerialPort::Write(std::string_view bytes, int timeoutMs) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (master_ < 0) return false;
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        // With no slave open the master reports a hang-up at once and never room:
        // nobody will drain it, so waiting again would spin.
        if ((p.revents & POLLOUT) == 0) return false;
    }
    return true;
}

std::string VirtualSerialPort::Read(std::size_t count, int timeoutMs) {
    std::string got;
    while (got.size() < count && master_ >= 0) {
        char buffer[65536];
        const std::size_t want = std::min(count - got.size(), sizeof buffer);
        const ssize_t n = ::read(master_, buffer, want);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN: nothing yet. EIO: no slave open at the moment; wait as well.
        pollfd p{master_, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r <= 0) break;
        if (!(p.revents & POLLIN)) {
            // Only a hang-up of the slave side: nothing will come until it reopens.
            break;
        }
    }
    return got;
}

std::string VirtualSerialPort::ReadAvailable() {
    std::string got;
    char buffer[65536];
    while (master_ >= 0) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    return got;
}

bool RunningUnderWine() {
    return false;
}

std::uint32_t VirtualSerialPort::HangUpError() {
    return ERROR_DEVICE_NOT_CONNECTED;
}

void VirtualSerialPort::HangUp() {
    if (master_ < 0) return;
    // Pty numbers are reused as soon as both sides are closed; tests run in
    // parallel processes, so without this the link could come to name another
    // test's pty. The reservation never reads, so the hang-up is seen as usual.
    if (reservation_ < 0)
        reservation_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ::close(master_);
    master_ = -1;
}

VirtualSerialPorts::VirtualSerialPorts() {
    char pattern[] = "/tmp/velmora-vsp-XXXXXX";
    if (!::mkdtemp(pattern)) Die("mkdtemp");
    root_ = pattern;
    configHome_ = root_ + "/config";
    std::filesystem::create_directories(DosDevices());
    for (int n = 1; n <= kLastComNumber; ++n) {
        Link(MissingPath(n), DosDevices() + "/com" + std::to_string(n));
    }
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        hadConfigHome_ = true;
        savedConfigHome_ = old;
    }
    ::setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
}

VirtualSerialPorts::~VirtualSerialPorts() {
    ports_.clear();
    if (hadConfigHome_) {
        ::setenv("XDG_CONFIG_HOME", savedConfigHome_.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

VirtualSerialPort& VirtualSerialPorts::Add(int comNumber) {
    if (comNumber < 1 || comNumber > kLastComNumber) {
        throw std::invalid_argument("COM number out of range");
    }
    ports_.push_back(std::make_unique<VirtualSerialPort>(comNumber, DosDevices()));
    return *ports_.back();
}

std::string VirtualSerialPorts::DosDevices() const {
    return configHome_ + "/Velmora/dosdevices";
}

std::string VirtualSerialPorts::MissingPath(int comNumber) const {
    return root_ + "/absent/com" + std::to_string(comNumber);
}

}  // namespace velmora::test
