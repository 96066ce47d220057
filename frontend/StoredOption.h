// Options of the window kept in the settings store, each under a key of its own
// below "Software\Velmora" (the application title). A value that is missing reads
// as its default; one that cannot be read (another type, text that is no number,
// a number out of range) also reads as its default, with a warning on stderr, and
// is left in the store as it is until the user changes the option.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// "Software\<title>\<section>".
std::string OptionKey(const std::string& section);

std::int32_t ReadIntOption(const std::string& section, const std::string& name,
                           std::int32_t fallback, std::int32_t low, std::int32_t high);
bool ReadBoolOption(const std::string& section, const std::string& name, bool fallback);
void WriteIntOption(const std::string& section, const std::string& name, std::int32_t value);

// "View", "KeepScrolledView": a scrolled-back view stays on its rows while output
// arrives (both programs' terminal context menu).
bool ReadKeepScrolledView();
void WriteKeepScrolledView(bool keep);

}  // namespace velmora
