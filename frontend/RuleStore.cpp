/*
 * Keeps each port's rules as numbered string values, Rule1 upward, and its hint answers in a
 * section beside them, both under a key built from the COM number. Reading stops at the first
 * number that holds no string, so writing numbers from 1 without gaps and skips blank lines.
 */
#include "frontend/RuleStore.h"

#include "frontend/StoredOption.h"
#include "platform/SettingsStore.h"

namespace velmora {

namespace {

// Rule lines are few; a store edited by hand with thousands is read up to this.
constexpr int kMaxRuleLines = 1000;

std::string PortSection(int comNumber, const char* what) {
    return "Ports\\COM" + std::to_string(comNumber) + "\\" + what;
}

}  // namespace

std::string ReadPortRules(int comNumber) {
    SettingsStore store;
    if (!store.OpenKeyReadOnly(OptionKey(PortSection(comNumber, "Rules")))) return {};
    std::string text;
    for (int i = 1; i <= kMaxRuleLines; ++i) {
        const std::string name = "Rule" + std::to_string(i);
        if (store.GetValueType(name) != SettingType::String) break;
        text += store.ReadString(name) + "\n";
    }
    return text;
}

void WritePortRules(int comNumber, const std::string& text) {
    SettingsStore store;
    store.BeginChanges();
    store.OpenKey(OptionKey(PortSection(comNumber, "Rules")), true);
    // Ends as the number of the last value written. When five rules shrink to three it is 3, and
    // Rule4 and Rule5 are deleted, which ReadPortRules would otherwise still return.
    int n = 0;
    std::size_t start = 0;
    // The same cap as in reading, so no line is stored that would not be read back.
    while (start < text.size() && n < kMaxRuleLines) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        store.WriteString("Rule" + std::to_string(++n), line);
    }
    // Lines the last text had beyond this one's go.
    for (int i = n + 1; store.ValueExists("Rule" + std::to_string(i)); ++i)
        store.DeleteValue("Rule" + std::to_string(i));
    store.CommitChanges();
}

bool IsHintDismissed(int comNumber, const std::string& hint) {
    return ReadBoolOption(PortSection(comNumber, "Hints"), hint, false);
}

void StoreHintDismissed(int comNumber, const std::string& hint) {
    WriteIntOption(PortSection(comNumber, "Hints"), hint, 1);
}

}  // namespace velmora
