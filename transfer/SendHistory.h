// The send bar's history of one port: the lines sent, newest last, at most 100, a
// line sent again moved to the end instead of kept twice; Up and Down walk it as a
// shell's history does (the line being typed is kept and comes back after the
// newest). Kept in the settings store under
//
//   Software\<title>\SendBar\COM<n>   "History"="first\nsecond\n..."
//
// GUI thread (or whichever thread owns the send bar); no locking.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class TSendHistory {
  public:
    // Enough for a session's commands; more is a log, not a history to scroll by key.
    static constexpr std::size_t kMaxEntries = 100;

    const std::vector<std::string>& Entries() const { return entries_; }

    // A line just sent: appended (moved there when already present), the oldest
    // dropped beyond the limit, and the walk starts again from the end. Empty lines
    // and lines with a line break (a send bar has none) are not kept.
    void Add(const std::string& line);

    // Up: the entry before the one shown; typing is what the bar held when the walk
    // started from the end. Nothing at the oldest entry (the bar keeps what it shows).
    std::optional<std::string> Older(const std::string& typing);
    // Down: the entry after the one shown, then the line that was being typed.
    std::optional<std::string> Newer();

    // The settings store, per COM number. Load replaces what is held; an unreadable
    // value leaves the history empty.
    void Load(int comNumber);
    void Save(int comNumber) const;

  private:
    std::vector<std::string> entries_;
    std::size_t cursor_ = 0;  // == entries_.size(): not walking
    std::string typing_;
};

}  // namespace velmora
