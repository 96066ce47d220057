// What the user sets in the window beyond the port number: the line settings and
// the terminal's behaviour per port (remembered per COM number), and the window's
// own settings. Stored in the settings store next to the port number, under keys of
// their own:
//
//   Software\<title>\Ports\COM<n>   "Baud"="115200" "DataBits"="8" "Parity"="none"
//                                   "StopBits"="1" "Flow"="rtscts" "DTR"="on"
//                                   "RTS"="on" "Emulation"="vt100" "LocalEcho"="off"
//                                   "Enter"="cr" "NewLineOnLF"="off" "NewLineOnCR"="off"
//                                   "Xterm"="on" "AnswerNothing"="off" "Encoding"="auto"
//                                   "Paint"="lazy" "Palette"="readable"
//                                   "BoldBrightens"="on" "AltSendsEscape"="on"
//                                   "HomeEnd"="csi" "PasteCharDelay"="0"
//                                   "PasteLineDelay"="0"
//   Software\<title>\Window         "TerminalSize"="fit" "Scrollback"="10000"
//                                   "Timestamps"="off" "HexView"="off"
//                                   "MarkDirections"="off"
//
// Every value is a string, and each is read on its own: a value that is missing
// takes its default; one that cannot be read (another type, text that is not one of
// the choices) takes its default too, and a warning naming key, value and default
// goes to stderr and to the list the window shows on its status bar. The bad value
// stays in the store until the user saves settings for that port or window.
//
// With nothing stored, the defaults are what the window always did: 9600 baud 8N1,
// no flow control, DTR and RTS on at open, the TTY emulator, Enter sends CR; the VT100,
// when chosen, with its xterm extensions (the keys and colours today's boards expect),
// and answering ENQ and the reports; the text encoding is Auto (UTF-8 shown as UTF-8,
// every other byte as the 8-bit character it is).
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comm/AdPort.h"
#include "terminal/Utf8Decoder.h"

namespace velmora {

enum class TFlowControl : std::uint8_t { None, RtsCts, XonXoff };
enum class TEmulation : std::uint8_t { Tty, Vt100 };
enum class TEnterSends : std::uint8_t { Cr, Lf, CrLf };
enum class TStopBits : std::uint8_t { One, OneAndHalf, Two };
// When the terminal paints what arrived: at its 100 ms refresh tick (Lazy), or as
// soon as the window has taken it (Now: an echo shows within a frame, at the cost
// of a paint per arrival while the line is slow).
enum class TPaint : std::uint8_t { Lazy, Now };
// The 16 system colours: dark colours that stay readable on black, or the classic
// ones (a dark blue and red that are hard to read there).
enum class TPaletteChoice : std::uint8_t { Readable, Classic };
// What Home and End send: ESC [ H / ESC [ F, or ESC [ 1 ~ / ESC [ 4 ~ (the editing
// keypad's codes, which some programs' key tables expect).
enum class THomeEndKeys : std::uint8_t { Csi, Tilde };

struct TPortSettings {
    std::int32_t Baud = 9600;
    int DataBits = 8;
    TParity Parity = pNone;
    TStopBits StopBits = TStopBits::One;
    TFlowControl Flow = TFlowControl::None;
    bool DtrOnOpen = true;  // off keeps a board whose reset hangs on DTR out of reset
    bool RtsOnOpen = true;
    TEmulation Emulation = TEmulation::Tty;
    bool LocalEcho = false;
    TEnterSends Enter = TEnterSends::Cr;
    bool NewLineOnLF = false;     // a received LF also returns the cursor (display only)
    bool NewLineOnCR = false;     // a received CR also starts a new line (display only)
    bool XtermExtensions = true;  // off: the exact VT100
    bool AnswerNothing = false;   // on: no answerback and no reports (binary devices)
    TPaint Paint = TPaint::Lazy;
    TAdCharEncoding Encoding = TAdCharEncoding::ceAuto;
    TPaletteChoice Palette = TPaletteChoice::Readable;
    bool BoldBrightens = true;
    bool AltSendsEscape = true;  // off for keyboards whose AltGr arrives as Alt
    THomeEndKeys HomeEnd = THomeEndKeys::Csi;
    // Pacing of pasted text for slow bootloaders, in ms (0: no pause). Missing values
    // take the window-wide delays older versions stored ("Software\<title>\Paste").
    int PasteCharDelay = 0;
    int PasteLineDelay = 0;

    friend bool operator==(const TPortSettings&, const TPortSettings&) = default;
};

struct TWindowSettings {
    bool FitTerminalToWindow = true;  // false: the terminal keeps 80 x 24
    int ScrollbackRows = 10000;
    bool Timestamps = false;  // "[hh:mm:ss.mmm] " before each received line
    bool HexView = false;     // received bytes as offset, hex and characters
    // Sent and received told apart: the local echo in a colour of its own, and in the
    // hex view a mark on each row for its direction.
    bool MarkDirections = false;

    friend bool operator==(const TWindowSettings&, const TWindowSettings&) = default;
};

// The standard rates the dialog lists; any other positive number may be typed.
const std::vector<std::int32_t>& StandardBaudRates();
// Limits of what the dialog and the command line take. The lowest rate is the
// engine's (MinimumBaud): a slower one is refused there, and would read as a fault of
// the device rather than of what was typed.
inline constexpr std::int32_t kMinBaud = 50;
inline constexpr std::int32_t kMaxBaud = 4000000;
inline constexpr int kMinScrollbackRows = 1;
inline constexpr int kMaxScrollbackRows = 1000000;  // about 100 MB of cells at 80 columns
// A 10 s pause per character is already far past any bootloader's need.
inline constexpr int kMaxPasteDelay = 10000;

// Why the engine refuses to set a line to baud (in the words its open would fail
// with), or empty when it takes it.
std::string BaudRefusal(std::int32_t baud);

// "8N1", "7E2", "5N1.5".
std::string LineText(const TPortSettings& s);
// "COM5 115200 8N1 RTS/CTS" (no flow control adds nothing).
std::string PortSummary(int comNumber, const TPortSettings& s);
const char* FlowText(TFlowControl flow);  // "none", "RTS/CTS", "XON/XOFF"
// "UTF-8", "Auto", "8-bit": how the dialog and the status bar name an encoding.
const char* EncodingText(TAdCharEncoding encoding);

// Parses a line text as written by LineText ("8N1", case ignored; parity N O E M S).
bool ParseLineText(const std::string& text, TPortSettings& s);
// "none", "rtscts", "xonxoff".
bool ParseFlowText(const std::string& text, TFlowControl& flow);
// "lazy", "now".
bool ParsePaintText(const std::string& text, TPaint& paint);

class TSettingsWarnings {
  public:
    void Add(std::string text);
    const std::vector<std::string>& Texts() const { return texts_; }

  private:
    std::vector<std::string> texts_;
};

// Reads the settings of port n; warnings go to stderr and, when given, to warnings.
TPortSettings ReadPortSettings(int comNumber, TSettingsWarnings* warnings = nullptr);
void WritePortSettings(int comNumber, const TPortSettings& s);
// The same values under any key (a profile's).
TPortSettings ReadPortSettingsAt(const std::string& key, TSettingsWarnings* warnings = nullptr);
void WritePortSettingsAt(const std::string& key, const TPortSettings& s);
// Whether anything is stored for port n.
bool PortSettingsStored(int comNumber);

TWindowSettings ReadWindowSettings(TSettingsWarnings* warnings = nullptr);
void WriteWindowSettings(const TWindowSettings& s);

// Hands the line settings to the com port. While the port is open each setter
// applies its value at once; a setter the device refuses raises, after the settings
// before it are applied. DTR and RTS are the state at the next open: they are only
// stored here when the port is closed (the Toggle actions change the live lines).
void ApplyLineSettings(TApdCustomComPort& port, const TPortSettings& s);

}  // namespace velmora
