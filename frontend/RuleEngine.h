// The rules at work: matched where the received bytes already pass (the flight
// recorder tells this engine of every device read on the dispatch thread), so no
// second pass over the data is made on the window's thread. Text patterns are found
// by one automaton over all of them, carried from read to read, so a pattern split
// over two reads matches once; regular expressions are tried per line, and only on
// lines that hold the literal every match needs. Each rule acts at most once per its
// limit; what it held back is counted and told.
//
// Threads: Observed runs on whatever thread records (dispatch, senders, the window);
// SetRules, TakeHits and the counters belong to the window's thread. One mutex guards
// the rules, the matching state and the hits; wake is called (outside it) when hits
// start waiting, to post to the window's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "comm/FlightRecorder.h"
#include "frontend/Rules.h"

namespace velmora {

class TRuleEngine : public TFlightObserver {
  public:
    struct THit {
        std::size_t Rule = 0;  // index into the rules set last
        std::int64_t TimeUs = 0;
        std::string Match;  // the text that matched (Text, Regex)
        std::uint32_t Value = 0;
    };

    explicit TRuleEngine(std::function<void()> wake = nullptr) : wake_(std::move(wake)) {}

    // Replaces the rules (the matching starts afresh).
    void SetRules(const std::vector<TRule>& rules);
    std::vector<TRule> Rules() const;

    void Observed(TFlightKind kind, std::int64_t timeUs, const std::uint8_t* data,
                  std::size_t length, std::uint32_t value) override;

    std::vector<THit> TakeHits();
    // Matches held back by a rule's limit since the last call, per rule.
    std::vector<std::uint64_t> TakeHeldBack();

    // What the hints look at: the time of the last read, escape sequences seen
    // (ESC '['), bytes and unprintable bytes received, and line errors.
    std::int64_t LastReceivedUs() const { return lastReceivedUs_.load(); }
    std::uint64_t SequencesSeen() const { return sequences_.load(); }
    std::uint64_t BytesSeen() const { return bytes_.load(); }
    std::uint64_t UnprintableSeen() const { return unprintable_.load(); }
    std::uint64_t LineErrorsSeen() const { return lineErrors_.load(); }
    // A silence rule: the window's timer tells when the line has been quiet.
    void Silence(std::size_t rule, std::int64_t nowUs);

  private:
    struct TCompiledRegex {
        std::size_t Rule;
        std::regex Expression;
        std::string Literal;
    };
    void Compile();
    void MarkEndings();
    void ScanLocked(std::int64_t timeUs, const std::uint8_t* data, std::size_t length);
    void RunAutomatonLocked(std::int64_t timeUs, const std::uint8_t* data, std::size_t length);
    void LineLocked(std::int64_t timeUs);
    void HitLocked(std::size_t rule, std::int64_t timeUs, std::string match, std::uint32_t value);

    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::vector<TRule> rules_;
    // The automaton over the text patterns: a transition table of 256 per state and,
    // per state, the rules whose pattern ends there.
    std::vector<std::array<std::int32_t, 256>> next_;
    std::vector<std::vector<std::size_t>> ends_;
    std::vector<std::uint8_t> ending_;  // per state: 1 when a pattern ends there
    // The table the scan walks: bytes no pattern holds share one class, so that the
    // table (states x classes, 16 bits a cell) stays in the first-level cache.
    std::array<std::uint8_t, 256> classOf_{};
    std::size_t classes_ = 1;
    std::vector<std::uint16_t> table_;
    std::array<std::uint8_t, 256> starts_{};  // bytes that leave the start state
    // A regular expression's literal is one more pattern of the automaton: its end
    // (kRegexEnd | the regex's index) marks the line as worth trying.
    static constexpr std::size_t kRegexEnd = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
    std::vector<std::uint8_t> candidate_;  // per regex: its literal is in this line
    // The hints judge the start of a port's stream; bytes past this are not counted.
    std::uint64_t hintBytesLeft_ = 0;
    std::int32_t state_ = 0;
    std::vector<TCompiledRegex> regexes_;
    std::string line_;
    std::vector<std::int64_t> lastAction_;
    std::vector<std::uint64_t> heldBack_;
    std::vector<THit> hits_;
    std::uint8_t lastByte_ = 0;
    std::atomic<std::int64_t> lastReceivedUs_{0};
    std::atomic<std::uint64_t> sequences_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> unprintable_{0};
    std::atomic<std::uint64_t> lineErrors_{0};
};

}  // namespace velmora
