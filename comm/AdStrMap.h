// Texts of result codes: the code-to-text table and MessageForCode.
//
// The table is constant data and MessageForCode keeps no state, so both may be
// used from any thread (exception constructors run on the dispatcher threads too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

struct AdMessageNumberLookupRecord {
    std::int32_t code;
    std::string_view text;
};

inline constexpr std::size_t MessageNumberCount = 892;
// Sorted by |code| ascending, |code| unique, from 0 to 15742. Besides the result
// codes it holds the fixed texts of the dispatch log (entry types 15001..15021,
// subtypes 15100..15119, header lines 15501/15502, modem status names
// 15601..15608, telnet option names 15700..15742).
extern const AdMessageNumberLookupRecord MessageNumberTable[MessageNumberCount];

// Longest text MessageForCode returns; longer table or system texts are cut.
inline constexpr std::size_t MaxMessageLength = 255;

// The text for code (either sign gives the same text): the table row with the
// same absolute value; when there is none, or its text is empty, the system's
// message for error number |code| put on one line (control characters become
// spaces, runs of spaces shrink to one); otherwise an empty text.
std::string MessageForCode(std::int16_t code);

// The one-line form of a system message text: every character below 32 becomes a
// space, then runs of spaces shrink to one space (a single trailing space left by
// a closing line break stays). Cuts to MaxMessageLength first.
std::string CleanSystemMessage(std::string_view text);

}  // namespace velmora
