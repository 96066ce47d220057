// The program's command line:
//
//   velmora [PORT] [--baud N] [--line 8N1] [--flow none|rtscts|xonxoff]
//           [--vt100|--tty] [--paint now|lazy] [--capture FILE]
//   velmora --profile NAME [options]
//   velmora --help | --version | --list
//
// PORT is COMn, or anything a dosdevices link may hold: a device path or a remote
// port's address (rfc2217://HOST:PORT, tcp://HOST:PORT). One that some COM number
// stands for is that number; any other gets a COM number for this run
// (TRunPortLink, platform/PortLink.h). What is given is used for this run only:
// nothing of it is stored unless the user picks it in the window. A toolkit's own
// options have been taken out of the arguments before these are parsed.
//
// What the engine would refuse at open (a rate below its lowest) is refused here,
// in the engine's words, before any window opens.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend/WindowSettings.h"
#include "platform/PortLink.h"

namespace velmora {

struct TCommandLine {
    enum class TAction : std::uint8_t { Run, Help, Version, List };
    TAction Action = TAction::Run;
    std::optional<int> ComNumber;           // from PORT
    std::optional<std::string> DevicePath;  // a PORT no COM number stands for
    std::optional<std::int32_t> Baud;
    std::optional<TPortSettings> Line;  // only DataBits, Parity, StopBits are taken
    std::optional<TFlowControl> Flow;
    std::optional<TEmulation> Emulation;
    std::optional<TAdCharEncoding> Encoding;
    std::optional<bool> XtermExtensions;  // --exact-vt100: false
    std::optional<TPaint> Paint;
    std::optional<std::string> CaptureFile;
    // --profile NAME: its port and settings for the run (LinkRunPort finds them); the
    // options given with it are laid over its settings.
    std::optional<std::string> Profile;
    std::optional<TPortSettings> ProfileSettings;

    bool Empty() const {
        return !ComNumber && !DevicePath && !Baud && !Line && !Flow && !Emulation && !Encoding &&
               !XtermExtensions && !Paint && !CaptureFile && !Profile;
    }
    // The stored settings of a port (the profile's, for a profile) with what the
    // command line gives laid over them.
    TPortSettings Over(TPortSettings stored) const;
};

// Parses arguments (without the program name). On a mistake returns nothing and
// sets error to a one-line explanation.
std::optional<TCommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                             std::string& error);

// A --profile is looked up first: its port (an identity found where the board is
// now) becomes the line's PORT, its settings ProfileSettings. A PORT no COM number
// stands for gets one for the run: the link is made, and the line's ComNumber is set
// to it. Nothing (with error set) when that fails; nothing either, without an error,
// when the line names no such port. (The program's title must be set: the profiles
// are stored under it.)
std::unique_ptr<TRunPortLink> LinkRunPort(TCommandLine& line, std::string& error);

std::string UsageText();
std::string VersionText();
// One line per port that exists: "COM5  /dev/ttyUSB0" plus "(in use)" when another
// program holds it.
std::string PortListText();
// What --list prints: the ports, then the profiles ("profiles:" and one line each).
std::string ListText();

// Runs --help, --version and --list: prints and returns the exit status. Run returns
// nothing: the window is to be shown.
std::optional<int> RunCommandLineAction(const TCommandLine& line);

}  // namespace velmora
