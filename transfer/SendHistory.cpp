/*
 * Remembers what was sent through one COM port and lets the send bar step back and forth through
 * it. One cursor carries the walk: it runs from 0 to the number of entries, and the end position
 * stands for the unsent line, which is put aside when the walk leaves it. Adding or loading puts
 * the cursor back at the end.
 */
#include "transfer/SendHistory.h"

#include <algorithm>
#include <exception>

#include "platform/Application.h"
#include "platform/SettingsStore.h"

namespace velmora {

namespace {

std::string HistoryKey(int comNumber) {
    // Before the program has named itself (a tool, a test) the store is still ours.
    const std::string title = Application().Title().empty() ? "Velmora" : Application().Title();
    return "Software\\" + title + "\\SendBar\\COM" + std::to_string(comNumber);
}

constexpr const char* kValueName = "History";

}  // namespace

void TSendHistory::Add(const std::string& line) {
    // Done before the checks, so that sending an empty line also ends a walk.
    cursor_ = entries_.size();
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos) return;
    entries_.erase(std::remove(entries_.begin(), entries_.end(), line), entries_.end());
    entries_.push_back(line);
    if (entries_.size() > kMaxEntries)
        entries_.erase(entries_.begin(),
                       entries_.begin() + static_cast<long>(entries_.size() - kMaxEntries));
    cursor_ = entries_.size();
    typing_.clear();
}

std::optional<std::string> TSendHistory::Older(const std::string& typing) {
    // Also covers an empty history, where the end is 0 too. With entries a and b and x being
    // typed, Older gives b, a, then nothing; Newer then gives b, x, then nothing.
    if (cursor_ == 0) return std::nullopt;
    if (cursor_ == entries_.size()) typing_ = typing;
    --cursor_;
    return entries_[cursor_];
}

std::optional<std::string> TSendHistory::Newer() {
    if (cursor_ >= entries_.size()) return std::nullopt;
    ++cursor_;
    return cursor_ == entries_.size() ? typing_ : entries_[cursor_];
}

void TSendHistory::Load(int comNumber) {
    entries_.clear();
    typing_.clear();
    cursor_ = 0;
    SettingsStore store;
    if (store.OpenKeyReadOnly(HistoryKey(comNumber)) &&
        store.GetValueType(kValueName) == SettingType::String) {
        const std::string text = store.ReadString(kValueName);
        std::size_t start = 0;
        while (start < text.size()) {
            // The last line has no break after it: find gives npos and min turns that into the
            // text's size.
            const std::size_t end = std::min(text.find('\n', start), text.size());
            if (end > start) entries_.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (entries_.size() > kMaxEntries)
            entries_.erase(entries_.begin(),
                           entries_.begin() + static_cast<long>(entries_.size() - kMaxEntries));
    }
    cursor_ = entries_.size();
}

void TSendHistory::Save(int comNumber) const {
    std::string text;
    for (const std::string& e : entries_) {
        // No entry is empty, as Add and Load both drop empty lines, so empty text means the first
        // entry.
        if (!text.empty()) text += '\n';
        text += e;
    }
    // One value, so the store's file is replaced once per save rather than per line.
    SettingsStore store;
    store.OpenKey(HistoryKey(comNumber), true);
    store.WriteString(kValueName, text);
}

}  // namespace velmora
