// The virtual serial device behind velmora-vdev: a serial port whose far end is an
// interactive shell.
//
// Two pseudo-terminals are bridged. The port side (pty A) gives the device path a
// serial program opens (its slave, linked as comN); we hold its master. The shell
// side (pty B) is the shell's controlling terminal; we hold its master too. Bytes
// are copied between the two masters in both directions. Two ptys rather than one
// because the program and the shell cannot share one slave: both would read the
// same input queue.
//
// The port side is held in raw mode with its slave kept open by us (never read),
// so that a program opening and closing the port (a port probe) never hangs up the
// master, and no echo on the port side can send the shell's output back into it.
//
// Opening a port purges it (input, then output), which throws away the prompt the
// shell printed before anyone was listening. The port-side master runs in packet
// mode, where the kernel reports those purges; after an input purge followed by
// an output purge the bridge sends the unfinished last line of the shell's output
// (normally its prompt) again, so the program sees a prompt as soon as it opens.
// It waits a moment first (and holds back any other output meanwhile): a program
// may take data from the port only some time after its open sequence.
//
// Single-threaded: everything runs in Run()'s poll loop on the calling thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velmora::vdev {

struct TDeviceOptions {
    std::string Shell;            // program run as the shell, with "-i"
    std::string Term = "dumb";    // TERM given to the shell
    unsigned short Columns = 80;  // window size the shell is told
    unsigned short Rows = 24;
    std::vector<std::string> Child;  // program to run once the port exists; empty: none
};

class TVirtualDevice {
  public:
    TVirtualDevice();
    ~TVirtualDevice();
    TVirtualDevice(const TVirtualDevice&) = delete;
    TVirtualDevice& operator=(const TVirtualDevice&) = delete;

    // Makes the port side; returns false (with errno) on failure.
    bool CreatePort();
    // The device path of the port side (/dev/pts/N).
    const std::string& PortPath() const { return portPath_; }

    // Starts the shell (and the child program, if any) and copies bytes until a
    // signal asks us to end, the child program ends, or the shell keeps dying at
    // once. Signals SIGTERM, SIGINT, SIGHUP and SIGCHLD must be blocked by the
    // caller before any thread or child exists. Returns the exit status for the
    // process: the child program's, 128 + signal number, or 1 on failure.
    int Run(const TDeviceOptions& options);

  private:
    bool StartShell(const TDeviceOptions& options);
    void StopShell();
    bool StartChild(const TDeviceOptions& options);
    // Reads of each master; false when that side is gone for good.
    void ReadPort();
    void ReadShell();
    void WritePort();
    void WriteShell();
    // Remembers what reached the port since its last line feed.
    void NoteDelivered(const char* bytes, std::size_t count);

    int portMaster_ = -1;
    int portSlave_ = -1;  // held open so the master never sees a hang-up
    std::string portPath_;
    int shellMaster_ = -1;
    pid_t shell_ = -1;
    long long shellStartedMs_ = 0;
    int quickDeaths_ = 0;
    pid_t child_ = -1;

    std::string toShell_;        // from the port, waiting for the shell side
    std::string toPort_;         // from the shell, waiting for the port side
    std::string lineTail_;       // delivered to the port since the last line feed
    std::string lostLine_;       // lineTail_ as it was when the port's input was purged
    bool inputPurged_ = false;   // an input purge waits for its output purge
    long long holdUntilMs_ = 0;  // nothing goes to the port before this time
};

}  // namespace velmora::vdev
