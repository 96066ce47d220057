// Rules that act on the line: a trigger (text or a regular expression in what is
// received, a modem line rising or falling, a line error or a break, a time of
// silence, the device lost or back) and the actions it sets off (highlight the line,
// a desktop notification, a reply, a DTR or RTS pulse, capture on or off, a mark in
// the trace and the flight recorder, a flight recording).
//
// A port's rules are kept as text, a rule a line, which is also what the rules dialog
// edits:
//
//   [x] boot loop | text "rst:0x" | highlight red; flight
//   [x] panic     | regex "Guru Meditation|panic" | notify; capture start
//   [ ] cts       | cts rises | notify
//   [x] errors    | line error | reply "\r" after 500; limit 1000
//   [x] quiet     | silence 30 | pulse dtr 100
//   [x] gone      | lost | mark; flight
//
// "[x]" is on, "[ ]" off; text and replies use the send bar's escapes (\r \n \t \e
// \0 \\ \xHH); "limit N" is the rule's rate limit in milliseconds (100 unless set):
// a rule acts at most once per limit, and says how many matches it held back.
// Lines starting with '#' and empty lines are comments.
//
// No state: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class TRuleTrigger : std::uint8_t {
    Text,       // Pattern: the bytes to find (escapes already read)
    Regex,      // Pattern: an ECMAScript regular expression, matched per line
    ModemRise,  // Line: 0x10 CTS, 0x20 DSR, 0x40 RI, 0x80 DCD
    ModemFall,
    LineError,  // framing, parity or overrun
    Break,
    Silence,  // nothing received for SilenceSeconds
    DeviceLost,
    DeviceBack,
};

enum TRuleActions : std::uint32_t {
    raHighlight = 0x001,
    raNotify = 0x002,
    raReply = 0x004,
    raPulseDtr = 0x008,
    raPulseRts = 0x010,
    raCaptureStart = 0x020,
    raCaptureStop = 0x040,
    raMark = 0x080,
    raFlight = 0x100,
};

// The highlight colours a rule may name (index into RuleColours).
struct TRuleColour {
    const char* Name;
    std::uint32_t Rgb;  // 0xRRGGBB
};
const std::vector<TRuleColour>& RuleColours();

struct TRule {
    bool On = true;
    std::string Name;
    TRuleTrigger Trigger = TRuleTrigger::Text;
    std::string Pattern;        // Text, Regex
    std::string PatternSource;  // as written (for writing the rule back)
    std::uint32_t Line = 0;     // ModemRise, ModemFall
    int SilenceSeconds = 0;     // Silence
    std::uint32_t Actions = 0;  // TRuleActions
    int Colour = 0;             // raHighlight: index into RuleColours
    bool WholeLine = true;      // raHighlight: the line (true) or the match
    std::string Reply;          // raReply: the bytes (escapes read)
    std::string ReplySource;
    int ReplyDelayMs = 0;
    int PulseMs = 100;  // raPulseDtr, raPulseRts
    int LimitMs = 100;  // at most one action per this many milliseconds
    friend bool operator==(const TRule&, const TRule&) = default;
};

struct TRuleError {
    int Line = 0;  // 1-based line of the text
    std::string Reason;
};

struct TRulesParse {
    std::vector<TRule> Rules;
    std::vector<TRuleError> Errors;  // a line with an error gives no rule
};

// Reads rules from their text; every line that cannot be read is reported (the
// others still give their rules).
TRulesParse ParseRules(std::string_view text);
// Writes rules back as text that ParseRules reads as the same rules.
std::string FormatRules(const std::vector<TRule>& rules);
std::string FormatRule(const TRule& rule);

// The longest run of plain characters every match of a regular expression must
// contain, for skipping lines that cannot match (empty: every line is tried).
std::string RequiredLiteral(std::string_view regex);

}  // namespace velmora
