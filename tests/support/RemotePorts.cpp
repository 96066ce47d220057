/*
 * Starts real servers as child processes, or a scripted socket on a thread, so that tests can
 * reach serial lines over loopback TCP. A free port is picked by binding to port 0; a server gets
 * that number through its config or argument list, and the address handed to the test is built
 * from it. ChildProcess owns the forked process and its output file, while readiness is judged
 * separately by polling /proc/net/tcp. Each server keeps its files in its own temporary folder,
 * which its destructor removes after the process is dead. ScriptedPeer shares only its stop flag
 * and listening socket with its thread.
 */
#include "support/RemotePorts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef VELMORA_TEST_SUPPORT_DIR
#error "VELMORA_TEST_SUPPORT_DIR must name tests/support"
#endif

namespace velmora::test {

namespace {

[[noreturn]] void Die(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// mkdtemp overwrites the six X's in place, so the pattern must be a writable string, and the same
// string then holds the real folder name.
std::string TempDir(const char* name) {
    std::string pattern = "/tmp/velmora-" + std::string(name) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) Die("mkdtemp");
    return pattern;
}

// A file that can't be opened gives an empty string, so a log can be asked for before its process
// has created it.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binds but does not listen; ScriptedPeer calls listen itself. The caller owns the returned
// socket. SOCK_CLOEXEC keeps it out of the servers started by ChildProcess, which would otherwise
// hold the port too.
int BoundListener(int& port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) Die("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose. getsockname then writes the chosen port back into the same
    // struct, in network byte order.
    a.sin_port = 0;
    socklen_t size = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        ::close(s);
        Die("bind");
    }
    port = ntohs(a.sin_port);
    return s;
}

}  // namespace

int FreeTcpPort() {
    int port = 0;
    ::close(BoundListener(port));
    return port;
}

void LinkRemote(const std::string& dosDevices, int comNumber, const std::string& address) {
    // For comNumber 9 this is dosDevices/com9. An old link is removed first because symlink
    // refuses an existing name; if there is none, the failed unlink does no harm.
    const std::string link = dosDevices + "/com" + std::to_string(comNumber);
    ::unlink(link.c_str());
    if (::symlink(address.c_str(), link.c_str()) != 0) Die("symlink " + link);
}

bool WaitListening(int port, int timeoutMs) {
    char wanted[32];
    // The table shows ports as four hex digits: 8080 becomes ":1F90 ". The closing space ties the
    // match to the end of the address field.
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // 0A is the kernel's code for a listening socket. Reading with >> dropped the space
            // after the address, so it is put back before the search.
            if (state == "0A" && (local + " ").find(wanted) != std::string::npos) return true;
        }
        // Polled: a server announces nothing when it starts listening.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// ---- ChildProcess -------------------------------------------------------------------

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& outputFile) {
    // One object owns at most one child, so a restart first kills and reaps the previous one.
    Kill();
    // The pointers borrow argv's strings, and execv needs the closing null. The list is built
    // before fork so that the child has no memory to allocate.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // O_APPEND keeps the output of earlier runs when a server is restarted with the same file.
        const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // True means only that the fork worked. If execv fails, the child exits with 127, which the
    // callers notice because the port never starts listening.
    pid_ = pid;
    return true;
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Reaps the child so that no zombie stays, trying again when a signal interrupts the wait.
    // After that the process is really gone and its sockets are closed.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

// ---- Ser2net ------------------------------------------------------------------------

Ser2net::Ser2net(const std::string& line) : dir_(TempDir("ser2net")) {
    pty_ = std::make_unique<VirtualSerialPort>(1, dir_);
    // Picked once and written to the config, so both addresses stay the same over Kill and Start.
    // The two accepters lead to the same pty, one with RFC 2217 and one with plain bytes.
    port_ = FreeTcpPort();
    rawPort_ = FreeTcpPort();
    // ser2net's defaults (64-byte buffers, a wait of two characters' time before
    // sending) are made for real UARTs; a pty has no character time.
    const char* options =
        "  options:\n    chardelay: false\n    dev-to-net-bufsize: 65536\n"
        "    net-to-dev-bufsize: 65536\n";
    std::ofstream config(dir_ + "/ser2net.yaml");
    config << "%YAML 1.1\n---\n"
           << "connection: &remote\n"
           << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port_ << "\n"
           << "  connector: serialdev," << pty_->SlavePath() << "," << line << ",local\n"
           << options << "connection: &raw\n"
           << "  accepter: tcp,127.0.0.1," << rawPort_ << "\n"
           << "  connector: serialdev," << pty_->SlavePath() << "," << line << ",local\n"
           << options;
    if (!config) Die("ser2net.yaml");
}

Ser2net::~Ser2net() {
    // ser2net goes first, while the pty it has open still exists; the folder goes last because the
    // pty and the log use it. The error_code form keeps remove_all from throwing in a destructor.
    process_.Kill();
    pty_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

bool Ser2net::Start() {
    // -n: stay in the foreground, -d: no syslog, messages on stderr (our log file).
    if (!process_.Start({"/usr/sbin/ser2net", "-n", "-d", "-c", dir_ + "/ser2net.yaml", "-P",
                         dir_ + "/ser2net.pid"},
                        dir_ + "/ser2net.log")) {
        return false;
    }
    // Each port has its own 10 seconds, and the second is not tried when the first fails.
    return WaitListening(port_, 10000) && WaitListening(rawPort_, 10000);
}

void Ser2net::Kill() {
    process_.Kill();
}

std::string Ser2net::Log() const {
    return FileText(dir_ + "/ser2net.log");
}

// ---- PySerialServer -----------------------------------------------------------------

PySerialServer::PySerialServer() : dir_(TempDir("pyserial")) {
    port_ = FreeTcpPort();
    // A server that doesn't come up leaves started_ false instead of throwing. -u turns off
    // Python's output buffering, so lines reach the log at once, as WaitLog needs.
    started_ = process_.Start({"/usr/bin/python3", "-u",
                               std::string(VELMORA_TEST_SUPPORT_DIR) + "/rfc2217_loop_server.py",
                               std::to_string(port_)},
                              dir_ + "/server.log") &&
               WaitListening(port_, 10000);
}

PySerialServer::~PySerialServer() {
    process_.Kill();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string PySerialServer::Log() const {
    return FileText(dir_ + "/server.log");
}

// Reads the whole log again on each pass, so a line written before the call counts too. The log is
// looked at once even when timeoutMs is 0.
bool PySerialServer::WaitLog(const std::string& text, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::istringstream lines(Log());
        std::string line;
        while (std::getline(lines, line)) {
            if (line == text) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The server's only way to tell is its log file.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// ---- ScriptedPeer -------------------------------------------------------------------

ScriptedPeer::ScriptedPeer(std::function<void(int socket)> script) {
    listener_ = BoundListener(port_);
    // Listening starts before the thread does, so a client may connect as soon as the constructor
    // returns; the kernel queues it until accept4.
    if (::listen(listener_, 4) != 0) Die("listen");
    thread_ = std::thread([this, script = std::move(script)] {
        pollfd p{listener_, POLLIN, 0};
        while (!stop_) {
            // The 20 ms limit lets the loop notice stop_ even when no client comes.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (s < 0) continue;
            script(s);
            ::close(s);
            break;
        }
    });
}

ScriptedPeer::~ScriptedPeer() {
    // The thread uses the listener, so it must have ended before the socket is closed. The join
    // lasts until the script returns, so a long script has to watch Stopping or the helpers'
    // results.
    Stop();
    thread_.join();
    ::close(listener_);
}

void ScriptedPeer::Stop() {
    stop_ = true;
}

bool ScriptedPeer::SendAll(int socket, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (stop_) return false;
        // MSG_DONTWAIT keeps a full socket buffer from blocking past a Stop, and MSG_NOSIGNAL
        // turns a lost connection into an error instead of SIGPIPE. A partial send moves done
        // forward and the rest follows.
        const ssize_t n =
            ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p{socket, POLLOUT, 0};
        ::poll(&p, 1, 20);
        if (p.revents & (POLLHUP | POLLERR)) return false;
    }
    return true;
}

// Returns the result of one recv, at most 4096 bytes, so a longer message may need several calls.
std::string ScriptedPeer::ReadSome(int socket, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
        pollfd p{socket, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) return {};
        return std::string(buffer, static_cast<std::size_t>(n));
    }
    return {};
}

// Five commands of three bytes each make 15. The length is given because the option BINARY is a
// zero byte: without it the string would end after 8 bytes.
std::string AgreeingServerHello() {
    // WILL SGA, DO SGA, WILL BINARY, DO BINARY, DO COM-PORT-OPTION.
    return std::string("\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x2c", 15);
}

}  // namespace velmora::test
