/*
 * Turns the arguments into a TCommandLine, and that into either printed text or the port and
 * settings for a run. ParseCommandLine only collects and checks what was given; LinkRunPort later
 * fills in the profile's port and settings and may make a link, which is why it changes the line
 * it is handed. For a profile, Over must come after LinkRunPort, since it reads the
 * ProfileSettings stored there. Failures travel as an empty result plus a text in error.
 */
#include "frontend/CommandLine.h"

#include <charconv>
#include <cstdio>

#include "comm/AdSelCom.h"
#include "comm/AwUser.h"
#include "frontend/Profiles.h"
#include "frontend/VersionInfo.h"
#include "platform/SerialDevice.h"
#include "platform/SystemError.h"

namespace velmora {

namespace {

// One limit for listing ports, for looking up the COM number of a path and for making a run's
// link, so the three agree on the range.
constexpr int kLastPort = static_cast<int>(MaxComSelectPort);  // the ports the window lists

// The whole text must be a decimal number: from_chars takes no leading space or plus sign, stops
// at the first other character and reports overflow, so "96k", "" and a 30-digit number all give
// nothing. A minus is accepted, so callers check the lower bound.
std::optional<std::int64_t> Number(const std::string& text) {
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || p != end) return std::nullopt;
    return v;
}

// "COM12" gives 12 and "COM007" gives 7; "COM", "COM0", "COM256" and "cOM5" give nothing. The size
// check makes sure that at least one character follows the prefix.
std::optional<int> ComNumberFromText(const std::string& text) {
    if (text.size() < 4) return std::nullopt;
    const std::string prefix = text.substr(0, 3);
    if (prefix != "COM" && prefix != "com" && prefix != "Com") return std::nullopt;
    const auto n = Number(text.substr(3));
    if (!n || *n < 1 || *n > 255) return std::nullopt;
    return static_cast<int>(*n);
}

}  // namespace

// Later layers win: with 9600 stored, 115200 in the profile and --baud 57600, the result is 57600;
// without --baud it is 115200. A profile replaces the stored settings whole, so nothing of them
// shows through.
TPortSettings TCommandLine::Over(TPortSettings stored) const {
    if (ProfileSettings) stored = *ProfileSettings;
    if (Baud) stored.Baud = *Baud;
    // Line is a full TPortSettings of which --line means only these three fields; copying it whole
    // would overwrite the rate, the flow control and the rest.
    if (Line) {
        stored.DataBits = Line->DataBits;
        stored.Parity = Line->Parity;
        stored.StopBits = Line->StopBits;
    }
    if (Flow) stored.Flow = *Flow;
    if (Emulation) stored.Emulation = *Emulation;
    if (Paint) stored.Paint = *Paint;
    if (Encoding) stored.Encoding = *Encoding;
    if (XtermExtensions) stored.XtermExtensions = *XtermExtensions;
    return stored;
}

// One pass from left to right, stopping at the first mistake. An option with a value may be
// repeated and the last one is kept, but a second port is refused. --help, --version and --list
// don't end the pass, so a mistake after them is still reported, and the last of them decides the
// action.
std::optional<TCommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                             std::string& error) {
    TCommandLine line;
    // Moves the caller's index on to the value, so the loop doesn't read it again as an argument.
    // Whatever follows is taken, even text starting with a dash: --baud -5 reaches the range check
    // and is refused there.
    auto value = [&](std::size_t& i, const std::string& option) -> std::optional<std::string> {
        if (i + 1 >= args.size()) {
            error = option + " needs a value";
            return std::nullopt;
        }
        return args[++i];
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            line.Action = TCommandLine::TAction::Help;
        } else if (a == "--version") {
            line.Action = TCommandLine::TAction::Version;
        } else if (a == "--list") {
            line.Action = TCommandLine::TAction::List;
        } else if (a == "--baud") {
            const auto text = value(i, a);
            if (!text) return std::nullopt;
            const auto n = Number(*text);
            // The upper bound is checked on 64 bits, before the cast to 32 bits could cut a larger
            // number down.
            if (!n || *n < 1 || *n > kMaxBaud) {
                error = "--baud takes a rate from " + std::to_string(kMinBaud) + " to " +
                        std::to_string(kMaxBaud) + ", not \"" + *text + "\"";
                return std::nullopt;
            }
            // Slower than any line runs: refused here in the words the engine's open
            // would fail with, not by the device at open.
            if (const std::string refusal = BaudRefusal(static_cast<std::int32_t>(*n));
                !refusal.empty()) {
                error = "--baud takes a rate from " + std::to_string(kMinBaud) + " to " +
                        std::to_string(kMaxBaud) + ", not \"" + *text + "\": " + refusal;
                return std::nullopt;
            }
            line.Baud = static_cast<std::int32_t>(*n);
        } else if (a == "--line") {
            const auto text = value(i, a);
            if (!text) return std::nullopt;
            TPortSettings s;
            if (!ParseLineText(*text, s)) {
                error =
                    "--line takes data bits 5-8, parity N/O/E/M/S and stop bits 1/1.5/2, "
                    "as in 8N1, not \"" +
                    *text + "\"";
                return std::nullopt;
            }
            line.Line = s;
        } else if (a == "--flow") {
            const auto text = value(i, a);
            if (!text) return std::nullopt;
            TFlowControl flow;
            if (!ParseFlowText(*text, flow)) {
                error = "--flow takes none, rtscts or xonxoff, not \"" + *text + "\"";
                return std::nullopt;
            }
            line.Flow = flow;
        } else if (a == "--vt100" || a == "--tty") {
            const TEmulation e = a == "--vt100" ? TEmulation::Vt100 : TEmulation::Tty;
            // Repeating the same one is fine; only a change is a mistake. --exact-vt100 also sets
            // Vt100, so a --tty after it is caught here.
            if (line.Emulation && *line.Emulation != e) {
                error = "--vt100 and --tty exclude each other";
                return std::nullopt;
            }
            line.Emulation = e;
        } else if (a == "--paint") {
            const auto text = value(i, a);
            if (!text) return std::nullopt;
            TPaint paint;
            if (!ParsePaintText(*text, paint)) {
                error = "--paint takes now or lazy, not \"" + *text + "\"";
                return std::nullopt;
            }
            line.Paint = paint;
        } else if (a == "--encoding") {
            const auto text = value(i, a);
            if (!text) return std::nullopt;
            TAdCharEncoding encoding;
            if (!ParseEncodingName(*text, encoding)) {
                error = "--encoding takes auto, utf-8 or 8bit, not \"" + *text + "\"";
                return std::nullopt;
            }
            line.Encoding = encoding;
        } else if (a == "--exact-vt100") {
            // An unset Emulation compares unequal to Tty and passes. A plain --vt100 before or
            // after leaves XtermExtensions false, so the exact form wins in either order.
            if (line.Emulation == TEmulation::Tty) {
                error = "--exact-vt100 and --tty exclude each other";
                return std::nullopt;
            }
            line.Emulation = TEmulation::Vt100;
            line.XtermExtensions = false;
        } else if (a == "--capture") {
            const auto text = value(i, a);
            if (!text) return std::nullopt;
            if (text->empty()) {
                error = "--capture needs a file name";
                return std::nullopt;
            }
            line.CaptureFile = *text;
        } else if (a == "--profile") {
            const auto text = value(i, a);
            if (!text) return std::nullopt;
            if (text->empty()) {
                error = "--profile needs a profile's name (velmora --list shows them)";
                return std::nullopt;
            }
            line.Profile = *text;
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option " + a;
            return std::nullopt;
        } else if (line.ComNumber || line.DevicePath) {
            error = "one port only: \"" + a + "\" follows another";
            return std::nullopt;
        } else if (const auto n = ComNumberFromText(a)) {
            // The number is taken without asking whether such a port exists.
            line.ComNumber = *n;
        } else if (a.find('/') != std::string::npos) {
            // Checked before the lookup, so an unusable target is refused whether or not a COM
            // number stands for it. A slash is what marks a path or an address, so a bare
            // "ttyUSB0" ends in the last branch.
            if (!UsableLinkTarget(a, error)) return std::nullopt;
            if (const auto found = ComNumberForTarget(a, kLastPort))
                line.ComNumber = *found;
            else
                line.DevicePath = a;
        } else {
            // An empty argument also ends here, since it has no dash, no COM number and no slash.
            error = "\"" + a + "\" is neither COMn nor a device path";
            return std::nullopt;
        }
    }
    // Checked after the loop because the port and --profile may come in either order.
    if (line.Profile && (line.ComNumber || line.DevicePath)) {
        error = "--profile brings its own port: give a PORT or a profile, not both";
        return std::nullopt;
    }
    return line;
}

namespace {

// The profile's port and settings into the line; false with error set.
bool TakeProfile(TCommandLine& line, std::string& error) {
    const auto profile = FindProfile(*line.Profile);
    if (!profile) {
        error = "no profile named \"" + *line.Profile + "\" (velmora --list shows them)";
        return false;
    }
    const auto port = ResolveProfilePort(profile->Port, error);
    if (!port) {
        // error already holds the reason from ResolveProfilePort; the profile's name is put in
        // front of it.
        error = "profile " + profile->Name + ": " + error;
        return false;
    }
    line.ProfileSettings = profile->Settings;
    // The same steps as for a PORT argument: a COMn is used as it stands, a path some COM number
    // stands for becomes that number, and the rest stays in DevicePath for LinkRunPort to link.
    if (const auto n = ComNumberFromText(*port)) {
        line.ComNumber = *n;
        return true;
    }
    if (!UsableLinkTarget(*port, error)) {
        error = "profile " + profile->Name + ": " + error;
        return false;
    }
    if (const auto found = ComNumberForTarget(*port, kLastPort))
        line.ComNumber = *found;
    else
        line.DevicePath = *port;
    return true;
}

}  // namespace

// A null result has two meanings, told apart by the line: with DevicePath set and no ComNumber the
// link failed, otherwise none was needed. The caller owns the link it gets.
std::unique_ptr<TRunPortLink> LinkRunPort(TCommandLine& line, std::string& error) {
    // ProfileSettings doubles as the sign that the profile was already taken, so a second call
    // after a success doesn't look it up again.
    if (line.Profile && !line.ProfileSettings && !TakeProfile(line, error)) {
        // Told as a path that could not be linked, which every caller reports.
        line.DevicePath = *line.Profile;
        return nullptr;
    }
    if (!line.DevicePath) return nullptr;
    auto link = TRunPortLink::Make(*line.DevicePath, kLastPort, error);
    if (link) line.ComNumber = link->ComNumber();
    return link;
}

std::string UsageText() {
    return "usage: velmora [PORT] [--baud N] [--line 8N1] [--flow none|rtscts|xonxoff]\n"
           "               [--vt100|--exact-vt100|--tty] [--encoding auto|utf-8|8bit]\n"
           "               [--paint now|lazy] [--capture FILE]\n"
           "       velmora --send FILE... --protocol raw|xmodem|xmodem-1k|ymodem PORT\n"
           "       velmora --receive DIR --protocol xmodem|ymodem PORT\n"
           "       velmora --help | --version | --list\n"
           "\n"
           "PORT is COMn, a device path or rfc2217://HOST:PORT or tcp://HOST:PORT (one\n"
           "without a COM number gets one for the run).\n"
           "What is given here is used for this run only; the window remembers only what\n"
           "is chosen in it.\n"
           "  --baud N        line speed, 50 to 4000000 (default: the port's saved rate, 9600)\n"
           "  --line 8N1      data bits 5-8, parity N/O/E/M/S, stop bits 1, 1.5 or 2\n"
           "  --flow F        flow control: none, rtscts or xonxoff\n"
           "  --vt100, --tty  the terminal emulation (the VT100 with xterm's keys and colours)\n"
           "  --exact-vt100   the VT100 without xterm's keys and colours (TERM=vt100)\n"
           "  --paint P       now: paint what arrives at once (an echo shows within a frame);\n"
           "                  lazy: at most every 100 ms (the default, cheaper on a fast stream)\n"
           "  --encoding E    the text: auto (default), utf-8 or 8bit\n"
           "  --capture FILE  append everything received to FILE\n"
           "  --profile NAME  the port and settings of a profile (the options given with it\n"
           "                  change them for this run)\n"
           "  --send, --receive  transfer files without a window (XMODEM receives into the\n"
           "                  FILE named instead of a folder); exit status 0 only when\n"
           "                  every file went through whole\n"
           "  --list          list the serial ports and the profiles and exit\n"
           "  --version       print the version and exit\n";
}

std::string VersionText() {
    return "velmora " + ProgramVersionInfo().FileVersion + "\n";
}

// Finds out which ports exist by opening each number in turn. One that opens is closed at once,
// one refused with ERROR_ACCESS_DENIED is listed as in use, and any other error leaves it out.
// GetLastError is read directly after the failed Open, before another call can change it.
std::string PortListText() {
    std::string text;
    for (int n = 1; n <= kLastPort; ++n) {
        SerialDevice device;
        bool inUse = false;
        if (device.Open(n)) {
            device.Close();
        } else if (GetLastError() == ERROR_ACCESS_DENIED) {
            inUse = true;
        } else {
            continue;
        }
        // Declared inside the loop, so one port's path can't carry over to the next line.
        std::string path;
        ResolveComPath(n, path);
        text += "COM" + std::to_string(n) + "  " + path + (inUse ? "  (in use)" : "") + "\n";
    }
    return text;
}

std::string ListText() {
    std::string text = PortListText();
    // An empty port list is told in words, while an empty profile list leaves out its heading as
    // well.
    if (text.empty()) text = "no serial port found\n";
    const std::string profiles = ProfileListText();
    if (!profiles.empty()) text += "profiles:\n" + profiles;
    return text;
}

// Each action that prints ends with status 0, even when --list finds no port.
std::optional<int> RunCommandLineAction(const TCommandLine& line) {
    switch (line.Action) {
        case TCommandLine::TAction::Help:
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        case TCommandLine::TAction::Version:
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        case TCommandLine::TAction::List: {
            std::fputs(ListText().c_str(), stdout);
            return 0;
        }
        case TCommandLine::TAction::Run:
            break;
    }
    return std::nullopt;
}

}  // namespace velmora
