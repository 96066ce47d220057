// The program's command line:
//
//   velmora [PORT] [--baud N] [--line 8N1] [--flow none|rtscts|xonxoff]
//           [--vt100|--tty] [--paint now|lazy] [--capture FILE]
//   velmora --help | --version | --list
//
// PORT is COMn or a device path. A path that some COM number stands for is that
// number; any other gets a COM number for this run (TRunPortLink). What is given is
// used for this run only: nothing of it is stored unless the user picks it in the
// window. Qt's own options have been taken
// out of the arguments before these are parsed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/WindowSettings.h"

namespace velmora {

struct TCommandLine {
    enum class TAction : std::uint8_t { Run, Help, Version, List };
    TAction Action = TAction::Run;
    std::optional<int> ComNumber;           // from PORT
    std::optional<std::string> DevicePath;  // a PORT path no COM number stands for
    std::optional<std::int32_t> Baud;
    std::optional<TPortSettings> Line;  // only DataBits, Parity, StopBits are taken
    std::optional<TFlowControl> Flow;
    std::optional<TEmulation> Emulation;
    std::optional<TPaint> Paint;
    std::optional<std::string> CaptureFile;

    bool Empty() const {
        return !ComNumber && !DevicePath && !Baud && !Line && !Flow && !Emulation && !Paint &&
               !CaptureFile;
    }
    // The stored settings of a port with what the command line gives laid over them.
    TPortSettings Over(TPortSettings stored) const;
};

// Parses arguments (without the program name). On a mistake returns nothing and
// sets error to a one-line explanation.
std::optional<TCommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                             std::string& error);

// The COM number whose device is path (the same file, links followed), or nothing.
std::optional<int> ComNumberForPath(const std::string& path);

// A COM number for a device path during one run: the link comN in the dosdevices
// folder at the highest number that has neither a link nor a device, made now and
// removed when this object goes (only while it still leads to the path: someone
// may have put their own link there since).
class TRunPortLink {
  public:
    // Nothing, with error set, when the path is not there or no number is free.
    static std::unique_ptr<TRunPortLink> Make(const std::string& path, std::string& error);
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

std::string UsageText();
std::string VersionText();
// One line per port that exists: "COM5  /dev/ttyUSB0" plus "(in use)" when another
// program holds it.
std::string PortListText();

// Runs --help, --version and --list: prints and returns the exit status. Run returns
// nothing: the window is to be shown.
std::optional<int> RunCommandLineAction(const TCommandLine& line);

}  // namespace velmora
