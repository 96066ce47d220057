/*
 * Keeps the settings of each COM port and of the window in the settings store, turns them into the
 * short texts the program shows, and sets them on a port. Reading starts from defaults and
 * replaces one value at a time through TValueReader, so a bad entry costs that entry alone and
 * adds a warning. Writing stores the same words the readers accept, grouped into one change of the
 * store. The name tables are shared by both directions and are indexed by the enum values, which
 * ties their order to the enums.
 */
#include "frontend/WindowSettings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include "comm/AdStrMap.h"
#include "comm/AwUser.h"
#include "frontend/StoredOption.h"
#include "platform/Application.h"
#include "platform/SettingsStore.h"
#include "platform/SystemError.h"

namespace velmora {

namespace {

std::string ProgramKey() {
    return "Software\\" + Application().Title();
}
// COM5 gives "Software\<title>\Ports\COM5".
std::string PortKey(int comNumber) {
    return ProgramKey() + "\\Ports\\COM" + std::to_string(comNumber);
}
std::string WindowKey() {
    return ProgramKey() + "\\Window";
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 may have.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The whole text must be one decimal number: "", " 5", "+5" and "9600x" are refused, and so is a
// number too big for 64 bits. "-5" passes, so callers check the range.
std::optional<std::int64_t> ParseNumber(const std::string& text) {
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
    return v;
}

// Reads one string value of an open key. Missing: nothing, silently. Present but
// unreadable (a number value) or refused by parse: the default stays, with a warning.
class TValueReader {
  public:
    TValueReader(SettingsStore& store, std::string key, TSettingsWarnings* warnings)
        : store_(store), key_(std::move(key)), warnings_(warnings) {}

    // parse works on a copy, so a refused text cannot leave value half changed. defaultText is
    // just for the warning and must describe what value holds before the call. A null warnings
    // list still gets the line on stderr.
    template <class T>
    void Read(const char* name, T& value, const std::function<bool(const std::string&, T&)>& parse,
              const std::string& defaultText) {
        if (!store_.ValueExists(name)) return;
        std::string text;
        bool ok = false;
        if (store_.GetValueType(name) == SettingType::String) {
            text = store_.ReadString(name);
            T parsed = value;
            ok = parse(text, parsed);
            if (ok) value = parsed;
        } else {
            text = "(a number value)";
        }
        if (ok) return;
        std::string warning = "setting " + key_ + " \"" + name + "\" = \"" + text +
                              "\" cannot be read; using " + defaultText;
        std::fprintf(stderr, "velmora: %s\n", warning.c_str());
        if (warnings_) warnings_->Add(std::move(warning));
    }

    void ReadBool(const char* name, bool& value) {
        Read<bool>(
            name, value,
            [](const std::string& t, bool& v) {
                // Case doesn't matter: "ON", "1" and "True" all switch on. In the returns the
                // comma sets v first and then yields true for "understood".
                const std::string l = Lower(t);
                if (l == "on" || l == "1" || l == "true") return v = true, true;
                if (l == "off" || l == "0" || l == "false") return v = false, true;
                return false;
            },
            value ? "on" : "off");
    }

  private:
    SettingsStore& store_;
    std::string key_;
    TSettingsWarnings* warnings_;
};

const char* OnOff(bool v) {
    return v ? "on" : "off";
}

// The letter and the name of a parity share one index, the TParity value: index 2 is 'E' and
// "even". Reordering a table here would change what stored settings mean.
const char* const kParityLetters = "NOEMS";
const char* const kParityNames[] = {"none", "odd", "even", "mark", "space"};
const char* const kStopTexts[] = {"1", "1.5", "2"};
const char* const kFlowNames[] = {"none", "rtscts", "xonxoff"};
const char* const kEnterNames[] = {"cr", "lf", "crlf"};
const char* const kPaletteNames[] = {"readable", "classic"};
const char* const kHomeEndNames[] = {"csi", "tilde"};

// Finds the text in a table and turns its position into the enum: "1.5" in kStopTexts is position
// 1. The text is lowered before comparing, so names in a table must be lower case. out stays as it
// was when nothing matches.
template <class E, std::size_t N>
bool ParseChoice(const std::string& text, const char* const (&names)[N], E& out) {
    const std::string l = Lower(text);
    for (std::size_t i = 0; i < N; ++i)
        if (l == names[i]) return out = static_cast<E>(i), true;
    return false;
}

static_assert(kMinBaud == static_cast<std::int32_t>(MinimumBaud),
              "the window takes the rates the engine takes");

bool ParseBaud(const std::string& text, std::int32_t& baud) {
    const auto v = ParseNumber(text);
    // Compared as 64 bits, before the narrowing, so 5000000000 is refused and doesn't wrap into a
    // valid rate.
    if (!v || *v < kMinBaud || *v > kMaxBaud) return false;
    baud = static_cast<std::int32_t>(*v);
    return true;
}

}  // namespace

void TSettingsWarnings::Add(std::string text) {
    texts_.push_back(std::move(text));
}

// The list is built on first use and lives on, so the reference stays valid. ParseBaud also takes
// rates between these.
const std::vector<std::int32_t>& StandardBaudRates() {
    static const std::vector<std::int32_t> rates = {
        50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
        2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
        576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
    return rates;
}

// 8 data bits, no parity and one stop bit give "8N1"; ParseLineText reads this form back.
std::string LineText(const TPortSettings& s) {
    std::string text = std::to_string(s.DataBits);
    text += kParityLetters[s.Parity];
    text += kStopTexts[static_cast<int>(s.StopBits)];
    return text;
}

// Wording for display. The store holds the names of kFlowNames, and ParseFlowText doesn't accept
// "RTS/CTS".
const char* FlowText(TFlowControl flow) {
    switch (flow) {
        case TFlowControl::RtsCts:
            return "RTS/CTS";
        case TFlowControl::XonXoff:
            return "XON/XOFF";
        case TFlowControl::None:
            break;
    }
    return "none";
}

// For display as well; what is stored comes from EncodingName.
const char* EncodingText(TAdCharEncoding encoding) {
    switch (encoding) {
        case TAdCharEncoding::ceUtf8:
            return "UTF-8";
        case TAdCharEncoding::ceAuto:
            return "Auto";
        case TAdCharEncoding::ceEightBit:
            break;
    }
    return "8-bit";
}

// Gives for instance "COM5 115200 8N1 RTS/CTS"; without flow control the last part is left out.
std::string PortSummary(int comNumber, const TPortSettings& s) {
    std::string text =
        "COM" + std::to_string(comNumber) + " " + std::to_string(s.Baud) + " " + LineText(s);
    if (s.Flow != TFlowControl::None) text += std::string(" ") + FlowText(s.Flow);
    return text;
}

// Reads "7e1.5" as 7 data bits, then 'E' at position 2 of the letters for even, then "1.5" for the
// stop bits. s is written after all three parts have passed, so a refused text changes nothing.
bool ParseLineText(const std::string& text, TPortSettings& s) {
    if (text.size() < 3) return false;
    const char bits = text[0];
    if (bits < '5' || bits > '8') return false;
    const char* letter =
        std::strchr(kParityLetters, std::toupper(static_cast<unsigned char>(text[1])));
    // strchr also finds the terminating zero when asked for a zero character, so a text with one
    // in second place needs the second test.
    if (letter == nullptr || *letter == '\0') return false;
    TStopBits stop;
    if (!ParseChoice(text.substr(2), kStopTexts, stop)) return false;
    s.DataBits = bits - '0';
    s.Parity = static_cast<TParity>(letter - kParityLetters);
    s.StopBits = stop;
    return true;
}

bool ParseFlowText(const std::string& text, TFlowControl& flow) {
    return ParseChoice(text, kFlowNames, flow);
}

bool ParsePaintText(const std::string& text, TPaint& paint) {
    // The order follows TPaint: position 0 is lazy, 1 is now.
    static const char* const names[] = {"lazy", "now"};
    return ParseChoice(text, names, paint);
}

TPortSettings ReadPortSettings(int comNumber, TSettingsWarnings* warnings) {
    return ReadPortSettingsAt(PortKey(comNumber), warnings);
}

// Every field has a usable value at any point, so a missing key or a bad entry needs no further
// handling. Each Read names the current value, still the default, for its warning before it reads.
TPortSettings ReadPortSettingsAt(const std::string& key, TSettingsWarnings* warnings) {
    TPortSettings s;
    // The paste delays were once the window's, not a port's: what was set then is
    // where a port without delays of its own starts.
    s.PasteCharDelay = ReadIntOption("Paste", "CharDelay", 0, 0, kMaxPasteDelay);
    s.PasteLineDelay = ReadIntOption("Paste", "LineDelay", 0, 0, kMaxPasteDelay);
    SettingsStore store;
    // Comes after the paste delays, so a port with no key still starts with the window's delays.
    if (!store.OpenKeyReadOnly(key)) return s;
    TValueReader r(store, key, warnings);
    r.Read<std::int32_t>("Baud", s.Baud, ParseBaud, std::to_string(s.Baud));
    r.Read<int>(
        "DataBits", s.DataBits,
        [](const std::string& t, int& v) {
            const auto n = ParseNumber(t);
            // The limits are tested on the 64-bit number, ahead of the cast to int.
            if (!n || *n < 5 || *n > 8) return false;
            v = static_cast<int>(*n);
            return true;
        },
        std::to_string(s.DataBits));
    r.Read<TParity>(
        "Parity", s.Parity,
        [](const std::string& t, TParity& v) { return ParseChoice(t, kParityNames, v); },
        kParityNames[s.Parity]);
    r.Read<TStopBits>(
        "StopBits", s.StopBits,
        [](const std::string& t, TStopBits& v) { return ParseChoice(t, kStopTexts, v); },
        kStopTexts[static_cast<int>(s.StopBits)]);
    r.Read<TFlowControl>("Flow", s.Flow, ParseFlowText, kFlowNames[static_cast<int>(s.Flow)]);
    r.ReadBool("DTR", s.DtrOnOpen);
    r.ReadBool("RTS", s.RtsOnOpen);
    r.Read<TEmulation>(
        "Emulation", s.Emulation,
        [](const std::string& t, TEmulation& v) {
            // Position is the TEmulation value, and WritePortSettingsAt stores the same two words.
            static const char* const names[] = {"tty", "vt100"};
            return ParseChoice(t, names, v);
        },
        "tty");
    r.ReadBool("LocalEcho", s.LocalEcho);
    r.Read<TEnterSends>(
        "Enter", s.Enter,
        [](const std::string& t, TEnterSends& v) { return ParseChoice(t, kEnterNames, v); },
        kEnterNames[static_cast<int>(s.Enter)]);
    r.ReadBool("NewLineOnLF", s.NewLineOnLF);
    r.ReadBool("NewLineOnCR", s.NewLineOnCR);
    r.Read<TPaint>("Paint", s.Paint, ParsePaintText, "lazy");
    r.Read<TAdCharEncoding>("Encoding", s.Encoding, ParseEncodingName, EncodingName(s.Encoding));
    r.ReadBool("Xterm", s.XtermExtensions);
    r.ReadBool("AnswerNothing", s.AnswerNothing);
    r.Read<TPaletteChoice>(
        "Palette", s.Palette,
        [](const std::string& t, TPaletteChoice& v) { return ParseChoice(t, kPaletteNames, v); },
        kPaletteNames[static_cast<int>(s.Palette)]);
    r.ReadBool("BoldBrightens", s.BoldBrightens);
    r.ReadBool("AltSendsEscape", s.AltSendsEscape);
    r.Read<THomeEndKeys>(
        "HomeEnd", s.HomeEnd,
        [](const std::string& t, THomeEndKeys& v) { return ParseChoice(t, kHomeEndNames, v); },
        kHomeEndNames[static_cast<int>(s.HomeEnd)]);
    // Shared by both delays. If the window's old delay was 20 and the port's entry reads "abc",
    // the port keeps 20 and the warning says so.
    const auto parseDelay = [](const std::string& t, int& v) {
        const auto n = ParseNumber(t);
        if (!n || *n < 0 || *n > kMaxPasteDelay) return false;
        v = static_cast<int>(*n);
        return true;
    };
    r.Read<int>("PasteCharDelay", s.PasteCharDelay, parseDelay, std::to_string(s.PasteCharDelay));
    r.Read<int>("PasteLineDelay", s.PasteLineDelay, parseDelay, std::to_string(s.PasteLineDelay));
    return s;
}

void WritePortSettings(int comNumber, const TPortSettings& s) {
    WritePortSettingsAt(PortKey(comNumber), s);
}

// Numbers are written as strings too, since TValueReader refuses a value stored as a number. The
// names must stay those ReadPortSettingsAt asks for, or a setting would silently fall back to its
// default.
void WritePortSettingsAt(const std::string& key, const TPortSettings& s) {
    SettingsStore store;
    // One replacement of the file for the whole dialog, key included.
    store.BeginChanges();
    store.OpenKey(key, true);
    store.WriteString("Baud", std::to_string(s.Baud));
    store.WriteString("DataBits", std::to_string(s.DataBits));
    store.WriteString("Parity", kParityNames[s.Parity]);
    store.WriteString("StopBits", kStopTexts[static_cast<int>(s.StopBits)]);
    store.WriteString("Flow", kFlowNames[static_cast<int>(s.Flow)]);
    store.WriteString("DTR", OnOff(s.DtrOnOpen));
    store.WriteString("RTS", OnOff(s.RtsOnOpen));
    store.WriteString("Emulation", s.Emulation == TEmulation::Vt100 ? "vt100" : "tty");
    store.WriteString("LocalEcho", OnOff(s.LocalEcho));
    store.WriteString("Enter", kEnterNames[static_cast<int>(s.Enter)]);
    store.WriteString("NewLineOnLF", OnOff(s.NewLineOnLF));
    store.WriteString("NewLineOnCR", OnOff(s.NewLineOnCR));
    store.WriteString("Paint", s.Paint == TPaint::Now ? "now" : "lazy");
    store.WriteString("Encoding", EncodingName(s.Encoding));
    store.WriteString("Xterm", OnOff(s.XtermExtensions));
    store.WriteString("AnswerNothing", OnOff(s.AnswerNothing));
    store.WriteString("Palette", kPaletteNames[static_cast<int>(s.Palette)]);
    store.WriteString("BoldBrightens", OnOff(s.BoldBrightens));
    store.WriteString("AltSendsEscape", OnOff(s.AltSendsEscape));
    store.WriteString("HomeEnd", kHomeEndNames[static_cast<int>(s.HomeEnd)]);
    store.WriteString("PasteCharDelay", std::to_string(s.PasteCharDelay));
    store.WriteString("PasteLineDelay", std::to_string(s.PasteLineDelay));
    store.CommitChanges();
}

// Tests for the key alone; the values below it may still be missing or unreadable.
bool PortSettingsStored(int comNumber) {
    SettingsStore store;
    return store.KeyExists(PortKey(comNumber));
}

// Works like the port's reader: defaults first, then each entry that can be read. A missing key
// returns the defaults without a warning.
TWindowSettings ReadWindowSettings(TSettingsWarnings* warnings) {
    TWindowSettings s;
    SettingsStore store;
    const std::string key = WindowKey();
    if (!store.OpenKeyReadOnly(key)) return s;
    TValueReader r(store, key, warnings);
    r.Read<bool>(
        "TerminalSize", s.FitTerminalToWindow,
        [](const std::string& t, bool& v) {
            // One flag is stored as two words: "fit" is true and "80x24" false, in any case.
            // Anything else, another size included, is refused and leaves the default.
            const std::string l = Lower(t);
            if (l == "fit") return v = true, true;
            if (l == "80x24") return v = false, true;
            return false;
        },
        "fit");
    r.Read<int>(
        "Scrollback", s.ScrollbackRows,
        [](const std::string& t, int& v) {
            const auto n = ParseNumber(t);
            // Both limits are allowed. A number outside them is not pulled to the nearest limit
            // but refused, so the default row count stays.
            if (!n || *n < kMinScrollbackRows || *n > kMaxScrollbackRows) return false;
            v = static_cast<int>(*n);
            return true;
        },
        std::to_string(s.ScrollbackRows));
    r.ReadBool("Timestamps", s.Timestamps);
    r.ReadBool("HexView", s.HexView);
    r.ReadBool("MarkDirections", s.MarkDirections);
    return s;
}

void WriteWindowSettings(const TWindowSettings& s) {
    SettingsStore store;
    // The values go into the store as one change, which CommitChanges completes.
    store.BeginChanges();
    store.OpenKey(WindowKey(), true);
    store.WriteString("TerminalSize", s.FitTerminalToWindow ? "fit" : "80x24");
    store.WriteString("Scrollback", std::to_string(s.ScrollbackRows));
    store.WriteString("Timestamps", OnOff(s.Timestamps));
    store.WriteString("HexView", OnOff(s.HexView));
    store.WriteString("MarkDirections", OnOff(s.MarkDirections));
    store.CommitChanges();
}

// May be called for an open or a closed port: rate, format and flow control are set either way,
// while DTR and RTS are touched only when it is closed.
void ApplyLineSettings(TApdCustomComPort& port, const TPortSettings& s) {
    port.SetBaud(s.Baud);
    port.SetParity(s.Parity);
    port.SetDataBits(static_cast<std::uint16_t>(s.DataBits));
    // The engine makes 1.5 stop bits from 2 at 5 data bits, as a UART does.
    port.SetStopBits(s.StopBits == TStopBits::One ? 1 : 2);
    // Both kinds of flow control are set each time, so choosing one also clears the other left
    // from earlier settings.
    port.SetHWFlowOptions(s.Flow == TFlowControl::RtsCts
                              ? THWFlowOptionSet{hwfUseRTS, hwfRequireCTS}
                              : THWFlowOptionSet{});
    port.SetSWFlowOptions(s.Flow == TFlowControl::XonXoff ? swfBoth : swfNone);
    // DtrOnOpen and RtsOnOpen say how the lines stand when the port opens; on an open port
    // changing them here would move lines the device may be watching.
    if (!port.Open()) {
        port.SetDTR(s.DtrOnOpen);
        // RTS under hardware flow control belongs to the driver.
        if (s.Flow != TFlowControl::RtsCts) port.SetRTS(s.RtsOnOpen);
    }
}

// Returns an empty string for a rate of at least kMinBaud and the refusal's words for a lower one.
std::string BaudRefusal(std::int32_t baud) {
    if (baud >= kMinBaud) return {};
    // The words the open would fail with.
    std::string words =
        MessageForCode(static_cast<std::int16_t>(-static_cast<int>(ERROR_INVALID_PARAMETER)));
    // Cuts trailing spaces. For a text of nothing but spaces find_last_not_of gives npos, and
    // adding 1 wraps to 0, so the whole text goes.
    words.erase(words.find_last_not_of(' ') + 1);
    return words;
}

}  // namespace velmora
