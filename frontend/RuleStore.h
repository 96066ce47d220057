// Where a port's rules and its hints' answers are kept: under the port's own key of
// the settings store ("Ports\COM5\Rules", a value per rule line, in order), so that
// a profile that names the port carries them.
//
// GUI thread only.
#pragma once

#include <string>

namespace velmora {

// The rules' text of port comNumber (empty when none are stored).
std::string ReadPortRules(int comNumber);
void WritePortRules(int comNumber, const std::string& text);

// Hints the user dismissed for a port ("vt100", "speed"), each shown until then.
bool IsHintDismissed(int comNumber, const std::string& hint);
void StoreHintDismissed(int comNumber, const std::string& hint);

}  // namespace velmora
