// Virtual serial ports for the Windows tests under Wine: the far end of each port is
// a Linux pseudo-terminal master held by tests/support/wine/wine-ports.py, which
// links the slave as comN in the Wine prefix; this side asks it over a local TCP
// connection (VELMORA_WINE_PORTS) to make ports and to move their bytes.
#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

#include "support/VirtualSerialPort.h"
#include "support/win32/WinePeers.h"

namespace velmora::test {

namespace {

// One connection per process, made on first use.
class FarEnd {
  public:
    static FarEnd& Get() {
        static FarEnd farEnd;
        return farEnd;
    }

    // Sends one request and returns the answer's data; throws when the helper says
    // no or is not there.
    std::string Ask(const std::string& request) {
        std::lock_guard lock(mutex_);
        const std::string line = request + "\n";
        if (::send(socket_, line.data(), static_cast<int>(line.size()), 0) !=
            static_cast<int>(line.size()))
            throw std::runtime_error("wine-ports: the connection is gone");
        std::string answer;
        char c = 0;
        while (::recv(socket_, &c, 1, 0) == 1 && c != '\n') answer += c;
        if (answer.rfind("OK", 0) != 0)
            throw std::runtime_error("wine-ports: " + request + ": " + answer);
        return answer.size() > 3 ? answer.substr(3) : std::string();
    }

  private:
    FarEnd() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        const char* port = std::getenv("VELMORA_WINE_PORTS");
        if (port == nullptr)
            throw std::runtime_error(
                "VELMORA_WINE_PORTS is not set: run the test through "
                "tests/support/wine/wine-ports.py");
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = ::htons(static_cast<u_short>(std::atoi(port)));
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("wine-ports: cannot connect");
    }

    std::mutex mutex_;
    SOCKET socket_ = INVALID_SOCKET;
};

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::string Unhex(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace

VirtualSerialPort::VirtualSerialPort(int comNumber, const std::string&) : comNumber_(comNumber) {
    slavePath_ = FarEnd::Get().Ask("ADD " + std::to_string(comNumber));
    master_ = comNumber;  // only "not hung up" on this side: the master is in the helper
}

VirtualSerialPort::~VirtualSerialPort() {
    try {
        FarEnd::Get().Ask("REMOVE " + std::to_string(comNumber_));
    } catch (...) {
    }
}

std::string VirtualSerialPort::Name() const {
    return "\\\\.\\COM" + std::to_string(comNumber_);
}

bool VirtualSerialPort::Write(std::string_view bytes, int) {
    if (master_ < 0) return false;
    try {
        FarEnd::Get().Ask("WRITE " + std::to_string(comNumber_) + " " + Hex(bytes));
        return true;
    } catch (...) {
        return false;
    }
}

std::string VirtualSerialPort::Read(std::size_t count, int timeoutMs) {
    if (master_ < 0) return {};
    return Unhex(FarEnd::Get().Ask("READ " + std::to_string(comNumber_) + " " +
                                   std::to_string(count) + " " + std::to_string(timeoutMs)));
}

std::string VirtualSerialPort::ReadAvailable() {
    if (master_ < 0) return {};
    return Unhex(FarEnd::Get().Ask("AVAIL " + std::to_string(comNumber_)));
}

int StartWinePeer(const std::string& kind) {
    return std::stoi(FarEnd::Get().Ask("PEER " + kind));
}

bool RunningUnderWine() {
    // Wine's own library exports its version; Windows' does not.
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine's driver fails reads on a pty whose master has closed (EIO) as "not ready"; a
// Windows driver gives its own reason, which the engine passes on unchanged.
std::uint32_t VirtualSerialPort::HangUpError() {
    return ERROR_NOT_READY;
}

void VirtualSerialPort::HangUp() {
    if (master_ < 0) return;
    FarEnd::Get().Ask("HANGUP " + std::to_string(comNumber_));
    master_ = -1;
}

VirtualSerialPorts::VirtualSerialPorts() {
    FarEnd::Get().Ask("RESET");
}

VirtualSerialPorts::~VirtualSerialPorts() {
    ports_.clear();
    try {
        FarEnd::Get().Ask("RESET");
    } catch (...) {
    }
}

VirtualSerialPort& VirtualSerialPorts::Add(int comNumber) {
    ports_.push_back(std::make_unique<VirtualSerialPort>(comNumber, DosDevices()));
    return *ports_.back();
}

// Wine's own folder of links; nothing of ours.
std::string VirtualSerialPorts::DosDevices() const {
    return {};
}

std::string VirtualSerialPorts::MissingPath(int comNumber) const {
    return "Z:\\nonexistent\\com" + std::to_string(comNumber);
}

}  // namespace velmora::test
