// Virtual serial ports for tests: pseudo-terminal pairs whose slave side is linked as
// a COM port in a private dosdevices folder, so code under test opens "COMn" as it
// would a real port while the test drives the far end through the master side.
//
//   VirtualSerialPorts ports;            // temporary XDG_CONFIG_HOME, no COM port exists
//   VirtualSerialPort& com3 = ports.Add(3);
//   com3.Write("hello");                  // the device under test receives it
//   std::string got = com3.Read(5, 1000); // what the device under test sent
//   com3.HangUp();                        // the far end goes away
//
// Every COM number from 1 to 50 that is not added is linked to a path that does not
// exist, so the machine's own ports (on a virtual machine /dev/ttyS0 is its console)
// never take part in a test. XDG_CONFIG_HOME is restored and the folder removed when
// the object goes. One VirtualSerialPorts at a time per process (it sets the
// environment).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

class VirtualSerialPort {
  public:
    VirtualSerialPort(int comNumber, const std::string& dosDevices);
    ~VirtualSerialPort();
    VirtualSerialPort(const VirtualSerialPort&) = delete;
    VirtualSerialPort& operator=(const VirtualSerialPort&) = delete;

    int ComNumber() const { return comNumber_; }
    // "\\.\COMn", the name the serial engine opens.
    std::string Name() const;
    // The slave's device path (/dev/pts/N).
    const std::string& SlavePath() const { return slavePath_; }
    // The master side, for tests that look at the line settings (the master reads
    // the slave's settings) or drive it themselves; -1 after HangUp.
    int MasterFd() const { return master_; }

    // Sends bytes to the device under test; false if the master could not take them
    // all within timeoutMs.
    bool Write(std::string_view bytes, int timeoutMs = 2000);
    // What the device under test sent: returns as soon as count bytes have come, or
    // with what came when timeoutMs passes without a byte.
    std::string Read(std::size_t count, int timeoutMs = 2000);
    // Everything waiting at the master now, without waiting.
    std::string ReadAvailable();
    // Closes the master: the device under test sees a hang-up.
    void HangUp();
    // The system error the device under test reports for that hang-up: the platform's
    // serial driver decides it (the Linux backend says ERROR_DEVICE_NOT_CONNECTED).
    static std::uint32_t HangUpError();
    bool HungUp() const { return master_ < 0; }

  private:
    int comNumber_;
    int master_ = -1;
    // A slave descriptor held from the hang-up on, so that the pty's number is
    // not handed to another test process while the link still names it.
    int reservation_ = -1;
    std::string slavePath_;
    std::string linkPath_;
};

// True when the ports are Wine's COM ports, whose driver departs from Windows in a few
// places (docs/windows.md): the tests that meet one say so and check what they can.
bool RunningUnderWine();

// A name no earlier run of the tests used, for a test's own application title: on
// Windows the settings store is the registry, which outlives the test, and process
// numbers come round again (under Wine within a few runs).
inline std::string UniqueRunName(std::string_view stem) {
    static int made = 0;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::string(stem) +
           std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) +
           "-" + std::to_string(++made);
}

class VirtualSerialPorts {
  public:
    VirtualSerialPorts();
    ~VirtualSerialPorts();
    VirtualSerialPorts(const VirtualSerialPorts&) = delete;
    VirtualSerialPorts& operator=(const VirtualSerialPorts&) = delete;

    // Makes a pty pair and links it as COM comNumber (1..50).
    VirtualSerialPort& Add(int comNumber);
    // The temporary XDG_CONFIG_HOME and its dosdevices folder.
    const std::string& ConfigHome() const { return configHome_; }
    std::string DosDevices() const;
    // A path under the temporary folder that no one has made.
    std::string MissingPath(int comNumber) const;

  private:
    std::string root_;
    std::string configHome_;
    bool hadConfigHome_ = false;
    std::string savedConfigHome_;
    std::vector<std::unique_ptr<VirtualSerialPort>> ports_;
};

}  // namespace velmora::test
