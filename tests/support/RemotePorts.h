// Remote serial ports for tests: a real ser2net serving one side of a pty pair over
// RFC 2217 on 127.0.0.1, pySerial's RFC 2217 server on a loop-back "port" (a second,
// independent implementation of the protocol), and a scripted peer for the faults
// no real server makes. Ports are picked free at run time.
//
//   Ser2net server;                          // pty pair + ser2net on a free port
//   LinkRemote(ports.DosDevices(), 9, server.Address());
//   server.Far().Write("hello");            // what the board sends
//   server.Kill();  server.Start();         // the server dies and comes back
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/VirtualSerialPort.h"

namespace velmora::test {

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreeTcpPort();

// Links comN in a dosdevices folder to a remote address (the link's text).
void LinkRemote(const std::string& dosDevices, int comNumber, const std::string& address);

// True once something listens on 127.0.0.1:port (from /proc/net/tcp: no connection
// is made, so the server sees nothing); false after timeoutMs.
bool WaitListening(int port, int timeoutMs);

// A child process with its output in a file; killed with SIGKILL when it goes.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess() { Kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool Start(const std::vector<std::string>& argv, const std::string& outputFile);
    void Kill();
    bool Running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

class Ser2net {
  public:
    // The connector's line at start, as ser2net takes it ("9600n81").
    explicit Ser2net(const std::string& line = "9600n81");
    ~Ser2net();

    bool Start();  // (re)starts ser2net on the same port; true once it listens
    void Kill();   // SIGKILL: connections end without a word

    std::string Address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    std::string RawAddress() const { return "tcp://127.0.0.1:" + std::to_string(rawPort_); }
    int Port() const { return port_; }
    // The far end of the served pty: the board.
    VirtualSerialPort& Far() { return *pty_; }
    std::string Log() const;

  private:
    std::string dir_;
    int port_ = 0;
    int rawPort_ = 0;
    std::unique_ptr<VirtualSerialPort> pty_;
    ChildProcess process_;
};

// pySerial's RFC 2217 port manager over its loop-back port: what is written comes
// back, CTS follows RTS and DSR follows DTR, and every line change the server makes
// is printed as a line of its log ("break 1", "dtr 0", "rts 1", "purge-in" ...).
class PySerialServer {
  public:
    PySerialServer();
    ~PySerialServer();
    bool Started() const { return started_; }
    std::string Address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    std::string Log() const;
    // Waits until the log has a line equal to text.
    bool WaitLog(const std::string& text, int timeoutMs) const;

  private:
    std::string dir_;
    int port_ = 0;
    bool started_ = false;
    ChildProcess process_;
};

// A server whose every move is the test's: it accepts one connection and runs the
// script with the connected socket on its own thread. The script ends when it
// returns; the socket is then closed.
class ScriptedPeer {
  public:
    explicit ScriptedPeer(std::function<void(int socket)> script);
    ~ScriptedPeer();
    int Port() const { return port_; }
    std::string Address(const char* scheme = "rfc2217") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }
    // Ends the script's waits (ReadSome returns false) so that the thread can end.
    void Stop();
    bool Stopping() const { return stop_; }

    // For scripts: everything sent, false when the connection is gone or Stop.
    bool SendAll(int socket, const std::string& bytes);
    // What arrives within timeoutMs (empty on time-out, end or Stop).
    std::string ReadSome(int socket, int timeoutMs);

  private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The Telnet bytes of ser2net's opening: what a server that speaks RFC 2217 sends.
std::string AgreeingServerHello();

}  // namespace velmora::test
