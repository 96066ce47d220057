// Macros: twelve named slots per port, each a sequence of steps written in the send
// bar's text syntax (transfer/SendText.h) with steps of their own:
//
//   \p500          pause 500 ms
//   \w{OK}3000     wait until "OK" arrives, at most 3,000 ms (3,000 when no number);
//                  the text takes the text escapes, "}" is written \x7d, at most 22
//                  bytes; a time-out stops the macro
//   \!dtr{0}100    DTR low for 100 ms, then back as it was (100 when no number)
//   \!rts{1}100    RTS high for 100 ms, then back
//   \!break250     a break of 250 ms on the line (250 when no number)
//
// Line controls start with "\!", which no text escape does, so "\!rts" is never a CR
// followed by "ts". Line breaks in a macro's text only lay it out and are not sent
// (write \r for the Enter key).
//
// Stored per COM number under "Software\Velmora\Macros\COMn" ("Name1".."Name12",
// "Text1".."Text12"), a section of its own so that a profile can carry it.
//
// No state (the functions), GUI thread (the store).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/SendText.h"

namespace velmora {

constexpr int kMacroSlots = 12;

struct TMacro {
    std::string Name;
    std::string Text;
    friend bool operator==(const TMacro&, const TMacro&) = default;
};
using TMacroSet = std::array<TMacro, kMacroSlots>;

TMacroSet LoadMacros(int comNumber);
void SaveMacros(int comNumber, const TMacroSet& macros);

// The name a slot shows: its own, or "F1".."F12" (the key that runs it) when unnamed.
std::string MacroLabel(const TMacroSet& macros, int slot);

enum class TModemLine : std::uint8_t { Dtr, Rts };

struct TMacroStep {
    enum class TKind : std::uint8_t { Send, Pause, Wait, Pulse, Break };
    TKind Kind = TKind::Send;
    std::string Bytes;  // Send: what goes out; Wait: what is waited for
    int Ms = 0;         // Pause, Wait (the time-out), Pulse, Break
    TModemLine Line = TModemLine::Dtr;
    bool Level = false;  // Pulse: the level held for Ms
    friend bool operator==(const TMacroStep&, const TMacroStep&) = default;
};

struct TMacroParse {
    std::vector<TMacroStep> Steps;
    std::optional<TSendTextError> Error;  // position in the macro's text
    bool Ok() const { return !Error; }
};

// The longest text a wait can look for (the dispatcher's data trigger holds so many).
constexpr std::size_t kMaxWaitText = 22;
constexpr int kDefaultWaitMs = 3000;
constexpr int kDefaultPulseMs = 100;
constexpr int kDefaultBreakMs = 250;
// Longest pause, wait, pulse or break: an hour.
constexpr int kMaxStepMs = 3600000;

TMacroParse ParseMacro(std::string_view text);

// Bytes as a person reads them: control characters as \r, \n, \xHH.
std::string PrintableBytes(const std::string& bytes);

// A step as the status bar tells it: "waiting for "OK" (3000 ms)".
std::string DescribeMacroStep(const TMacroStep& step);

}  // namespace velmora
