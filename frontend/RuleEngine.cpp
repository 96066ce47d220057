/*
 * Watches a port's events for what the rules describe and queues a hit for each match that its
 * rule's rate limit lets through. SetRules compiles the text patterns, and a literal from each
 * regex that has one, into a single automaton. Observed then feeds it received bytes, while modem,
 * error and port events are compared with the rules directly. Regexes run on whole lines, and
 * those with a literal only when the automaton saw it. Hits from all sources pass through
 * HitLocked and wait for TakeHits; wake_ is called when the queue stops being empty. The methods
 * named Locked, and Compile, need mutex_ held by their caller.
 */
#include "frontend/RuleEngine.h"

#include <deque>
#include <limits>

namespace velmora {

namespace {

// A line longer than this is tried as it is and started afresh: a device that never
// ends its lines must not make the engine hold all it sends.
constexpr std::size_t kMaxLine = 4096;
// What the hints look at, from the start of a port's stream.
constexpr std::uint64_t kHintBytesCounted = 64 * 1024;

}  // namespace

void TRuleEngine::SetRules(const std::vector<TRule>& rules) {
    std::lock_guard lock(mutex_);
    rules_ = rules;
    Compile();
}

std::vector<TRule> TRuleEngine::Rules() const {
    std::lock_guard lock(mutex_);
    return rules_;
}

// Builds everything derived from rules_ and resets the scan. Queued hits are dropped because they
// name rules by index, which may now mean another rule. A half-received line or pattern is
// forgotten too.
void TRuleEngine::Compile() {
    next_.assign(1, {});
    next_[0].fill(-1);
    ends_.assign(1, {});
    state_ = 0;
    regexes_.clear();
    line_.clear();
    // Half the minimum lets a rule's first hit pass any limit, and the subtraction in HitLocked
    // does not overflow as it would for a positive time with the full minimum.
    lastAction_.assign(rules_.size(), std::numeric_limits<std::int64_t>::min() / 2);
    heldBack_.assign(rules_.size(), 0);
    hits_.clear();
    for (std::size_t r = 0; r < rules_.size(); ++r) {
        const TRule& rule = rules_[r];
        if (!rule.On) continue;
        if (rule.Trigger == TRuleTrigger::Text) {
            std::int32_t s = 0;
            for (const char c : rule.Pattern) {
                const auto b = static_cast<std::uint8_t>(c);
                // Patterns with a common beginning share its states. A new state's number is the
                // table's size just before it is appended; states are kept as indexes because
                // appending can move the rows.
                if (next_[static_cast<std::size_t>(s)][b] < 0) {
                    next_[static_cast<std::size_t>(s)][b] = static_cast<std::int32_t>(next_.size());
                    next_.emplace_back().fill(-1);
                    ends_.emplace_back();
                }
                s = next_[static_cast<std::size_t>(s)][b];
            }
            ends_[static_cast<std::size_t>(s)].push_back(r);
        } else if (rule.Trigger == TRuleTrigger::Regex) {
            try {
                // A pattern that throws adds no entry, so positions in regexes_ differ from rule
                // indexes, and each entry carries its rule's index r.
                regexes_.push_back({r, std::regex(rule.Pattern, std::regex::ECMAScript),
                                    RequiredLiteral(rule.Pattern)});
            } catch (const std::regex_error&) {
                // Read and checked when the rules were parsed; a pattern that fails now
                // simply matches nothing.
            }
        }
    }
    // The regexes' literals join the automaton.
    candidate_.assign(regexes_.size(), 0);
    for (std::size_t k = 0; k < regexes_.size(); ++k) {
        // A regex without a literal has nothing for the automaton to find, so LineLocked tries it
        // on every line.
        if (regexes_[k].Literal.empty()) continue;
        std::int32_t s = 0;
        for (const char c : regexes_[k].Literal) {
            const auto b = static_cast<std::uint8_t>(c);
            if (next_[static_cast<std::size_t>(s)][b] < 0) {
                next_[static_cast<std::size_t>(s)][b] = static_cast<std::int32_t>(next_.size());
                next_.emplace_back().fill(-1);
                ends_.emplace_back();
            }
            s = next_[static_cast<std::size_t>(s)][b];
        }
        // ends_ holds two kinds of index: the kRegexEnd bit marks k as a position in regexes_, and
        // without the bit the value is a rule's index.
        ends_[static_cast<std::size_t>(s)].push_back(kRegexEnd | k);
    }
    hintBytesLeft_ = kHintBytesCounted;
    // Failure links, breadth first, turned into a full transition table.
    std::vector<std::int32_t> fail(next_.size(), 0);
    std::deque<std::int32_t> queue;
    for (int b = 0; b < 256; ++b) {
        std::int32_t& t = next_[0][static_cast<std::size_t>(b)];
        if (t < 0) {
            t = 0;
        } else {
            fail[static_cast<std::size_t>(t)] = 0;
            queue.push_back(t);
        }
    }
    // Breadth first matters: a state's failure state is shorter, so its row and its endings are
    // complete by the time they are copied here.
    while (!queue.empty()) {
        const auto s = static_cast<std::size_t>(queue.front());
        queue.pop_front();
        const auto f = static_cast<std::size_t>(fail[s]);
        // With the patterns "she" and "he", the state for "she" fails to the one for "he" and
        // takes over its ending, so both are reported at the same byte.
        ends_[s].insert(ends_[s].end(), ends_[f].begin(), ends_[f].end());
        for (int b = 0; b < 256; ++b) {
            std::int32_t& t = next_[s][static_cast<std::size_t>(b)];
            if (t < 0) {
                // A missing step goes where the failure state would go, so the scan takes one
                // lookup per byte and never follows failure links.
                t = next_[f][static_cast<std::size_t>(b)];
            } else {
                fail[static_cast<std::size_t>(t)] = next_[f][static_cast<std::size_t>(b)];
                queue.push_back(t);
            }
        }
    }
    MarkEndings();
}

// Packs the finished automaton into the smaller tables the scan reads. With the patterns OK and
// ERR, the bytes E, K, O and R get classes 1 to 4 and the rest share class 0, so each of the 6
// states needs 5 entries instead of 256.
void TRuleEngine::MarkEndings() {
    ending_.assign(ends_.size(), 0);
    for (std::size_t s = 0; s < ends_.size(); ++s) ending_[s] = ends_[s].empty() ? 0 : 1;
    // Byte classes: every byte that some pattern holds is a class of its own.
    classOf_.fill(0);
    classes_ = 1;
    // These must be the same patterns and literals Compile put into the automaton. A byte left out
    // would be read as class 0, and a pattern holding it could not match.
    std::array<bool, 256> used{};
    for (const TRule& rule : rules_)
        if (rule.On && rule.Trigger == TRuleTrigger::Text)
            for (const char c : rule.Pattern) used[static_cast<std::uint8_t>(c)] = true;
    for (const TCompiledRegex& re : regexes_)
        for (const char c : re.Literal) used[static_cast<std::uint8_t>(c)] = true;
    std::array<int, 256> representative{};
    for (int b = 0; b < 256; ++b) {
        if (!used[static_cast<std::size_t>(b)]) continue;
        representative[classes_] = b;
        classOf_[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(classes_++);
    }
    // Class 0: a byte no pattern holds (they all lead where the first unused byte does).
    int unused = 0;
    while (unused < 256 && used[static_cast<std::size_t>(unused)]) ++unused;
    representative[0] = unused < 256 ? unused : 0;
    for (int b = 0; b < 256; ++b)
        starts_[static_cast<std::size_t>(b)] = next_[0][static_cast<std::size_t>(b)] != 0 ? 1 : 0;
    table_.assign(next_.size() * classes_, 0);
    for (std::size_t s = 0; s < next_.size(); ++s)
        for (std::size_t c = 0; c < classes_; ++c)
            table_[s * classes_ + c] =
                static_cast<std::uint16_t>(next_[s][static_cast<std::size_t>(representative[c])]);
}

void TRuleEngine::Observed(TFlightKind kind, std::int64_t timeUs, const std::uint8_t* data,
                           std::size_t length, std::uint32_t value) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // Only the step from an empty queue to a filled one wakes the reader, so a burst of hits
        // causes one call until TakeHits empties the queue.
        const bool empty = hits_.empty();
        switch (kind) {
            case TFlightKind::Received:
                lastReceivedUs_ = timeUs;
                ScanLocked(timeUs, data, length);
                break;
            case TFlightKind::ModemChange: {
                const std::uint32_t before = (value >> 8) & 0xF0;
                const std::uint32_t after = value & 0xF0;
                for (std::size_t r = 0; r < rules_.size(); ++r) {
                    const TRule& rule = rules_[r];
                    if (!rule.On || ((before ^ after) & rule.Line) == 0) continue;
                    const bool rose = (after & rule.Line) != 0;
                    if ((rule.Trigger == TRuleTrigger::ModemRise && rose) ||
                        (rule.Trigger == TRuleTrigger::ModemFall && !rose))
                        HitLocked(r, timeUs, {}, value);
                }
                break;
            }
            case TFlightKind::LineError:
                // A break alone, 0x10, is not counted as an error. A value such as 0x11 is, and it
                // sets off both LineError and Break rules.
                if (value & 0x0F) lineErrors_.fetch_add(1);
                for (std::size_t r = 0; r < rules_.size(); ++r) {
                    const TRule& rule = rules_[r];
                    if (!rule.On) continue;
                    if ((rule.Trigger == TRuleTrigger::LineError && (value & 0x0F) != 0) ||
                        (rule.Trigger == TRuleTrigger::Break && (value & 0x10) != 0))
                        HitLocked(r, timeUs, {}, value);
                }
                break;
            case TFlightKind::PortEvent: {
                const std::string_view what(reinterpret_cast<const char*>(data), length);
                const TRuleTrigger trigger =
                    what == "device lost" ? TRuleTrigger::DeviceLost : TRuleTrigger::DeviceBack;
                // The choice above falls back to DeviceBack for any text, so events other than
                // these two must leave before the loop.
                if (what != "device lost" && what != "opened") break;
                for (std::size_t r = 0; r < rules_.size(); ++r)
                    if (rules_[r].On && rules_[r].Trigger == trigger)
                        HitLocked(r, timeUs, {}, value);
                break;
            }
            default:
                break;
        }
        wake = empty && !hits_.empty();
    }
    // Called after the lock is released, as a wake_ that calls TakeHits would otherwise wait for a
    // mutex its own thread holds.
    if (wake && wake_) wake_();
}

// The caller decides that the silence has lasted long enough; here it only becomes a hit, under
// the same rate limit as the others. The index is checked because the rules may have been replaced
// since the caller got it.
void TRuleEngine::Silence(std::size_t rule, std::int64_t nowUs) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        const bool empty = hits_.empty();
        if (rule < rules_.size()) HitLocked(rule, nowUs, {}, 0);
        wake = empty && !hits_.empty();
    }
    if (wake && wake_) wake_();
}

void TRuleEngine::ScanLocked(std::int64_t timeUs, const std::uint8_t* data, std::size_t length) {
    // What the hints count, in a pass of its own that the compiler keeps tight.
    std::uint64_t unprintable = 0;
    std::uint64_t sequences = 0;
    // Starting from the last byte of the read before, an ESC and a '[' that arrive in separate
    // reads still count as one sequence.
    std::uint8_t previous = lastByte_;
    const std::size_t counted =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, hintBytesLeft_));
    hintBytesLeft_ -= counted;
    for (std::size_t i = 0; i < counted; ++i) {
        const std::uint8_t b = data[i];
        unprintable += b < 0x20 && b != '\r' && b != '\n' && b != '\t' && b != 0x1B;
        sequences += b == '[' && previous == 0x1B;
        previous = b;
    }
    // Taken from the whole read, not only from the part that was counted.
    if (length > 0) lastByte_ = data[length - 1];
    // The automaton runs over each line's part in this read before that line is
    // ended, so a regex's literal marks the line it is in.
    std::size_t at = 0;
    while (at < length) {
        std::size_t end = length;
        if (!regexes_.empty()) {
            end = at;
            while (end < length && data[end] != '\n' && data[end] != '\r') ++end;
            // line_ is shorter than kMaxLine at this point, since a full line is tried and cleared
            // below, so the subtraction cannot wrap. With 4090 bytes held and 20 more without a
            // line end, 6 complete the line and 14 start the next.
            end = std::min(end, at + (kMaxLine - line_.size()));
        }
        if (next_.size() > 1) RunAutomatonLocked(timeUs, data + at, end - at);
        // Without regexes no lines are collected: the automaton has just run over the whole read.
        if (regexes_.empty()) break;
        line_.append(reinterpret_cast<const char*>(data + at), end - at);
        at = end;
        if (line_.size() >= kMaxLine) {
            LineLocked(timeUs);
        } else if (at < length) {
            // The line end goes through the automaton as well, because a text pattern may contain
            // it or run on across it.
            if (next_.size() > 1) RunAutomatonLocked(timeUs, data + at, 1);  // the line end
            LineLocked(timeUs);
            ++at;
        }
    }
    bytes_.fetch_add(length, std::memory_order_relaxed);
    if (unprintable) unprintable_.fetch_add(unprintable, std::memory_order_relaxed);
    if (sequences) sequences_.fetch_add(sequences, std::memory_order_relaxed);
}

void TRuleEngine::RunAutomatonLocked(std::int64_t timeUs, const std::uint8_t* data,
                                     std::size_t length) {
    // The state is carried from call to call, so a text pattern split over two reads is still
    // found.
    std::size_t s = static_cast<std::size_t>(state_);
    const std::uint16_t* table = table_.data();
    const std::uint8_t* classOf = classOf_.data();
    const std::size_t classes = classes_;
    const std::uint8_t* ending = ending_.data();
    const std::uint8_t* starts = starts_.data();
    for (std::size_t i = 0; i < length; ++i) {
        // In the start state most bytes lead nowhere: they are passed over in a loop
        // without the table's chain of loads.
        if (s == 0) {
            while (i < length && !starts[data[i]]) ++i;
            if (i == length) break;
        }
        s = table[s * classes + classOf[data[i]]];
        // Most bytes end no pattern, and this flag saves looking into the list of endings for
        // them.
        if (!ending[s]) continue;
        for (const std::size_t r : ends_[static_cast<std::size_t>(s)]) {
            if (r & kRegexEnd)
                candidate_[r & ~kRegexEnd] = 1;
            else
                HitLocked(r, timeUs, rules_[r].Pattern, 0);
        }
    }
    state_ = static_cast<std::int32_t>(s);
}

void TRuleEngine::LineLocked(std::int64_t timeUs) {
    // Blank lines are not tried, and neither is the LF of a CR LF, whose CR has already ended the
    // line.
    if (line_.empty()) return;
    for (std::size_t k = 0; k < regexes_.size(); ++k) {
        const TCompiledRegex& re = regexes_[k];
        if (!re.Literal.empty() && !candidate_[k]) continue;
        std::smatch m;
        try {
            // Each regex gives at most one hit per line, for its first match. The text is copied
            // out by m.str(), since m points into line_, which is cleared below.
            if (std::regex_search(line_, m, re.Expression)) HitLocked(re.Rule, timeUs, m.str(), 0);
        } catch (const std::regex_error&) {
            // Too complex for this line (the library's own limits): no match.
        }
    }
    line_.clear();
    // Otherwise a literal seen in this line would have its regex tried on the next one too.
    std::fill(candidate_.begin(), candidate_.end(), 0);
}

void TRuleEngine::HitLocked(std::size_t rule, std::int64_t timeUs, std::string match,
                            std::uint32_t value) {
    const std::int64_t limitUs = static_cast<std::int64_t>(rules_[rule].LimitMs) * 1000;
    // With LimitMs 500 and a hit at 1,000,000, one at 1,300,000 is held back and one at 1,500,000
    // passes. A hit held back here does not move lastAction_, so a steady stream still gets
    // through about twice a second.
    if (timeUs - lastAction_[rule] < limitUs) {
        ++heldBack_[rule];
        return;
    }
    lastAction_[rule] = timeUs;
    // A window that stopped taking hits must not make the engine grow without end.
    if (hits_.size() >= 10000) {
        ++heldBack_[rule];
        return;
    }
    hits_.push_back({rule, timeUs, std::move(match), value});
}

std::vector<TRuleEngine::THit> TRuleEngine::TakeHits() {
    std::lock_guard lock(mutex_);
    std::vector<THit> hits;
    hits.swap(hits_);
    return hits;
}

std::vector<std::uint64_t> TRuleEngine::TakeHeldBack() {
    std::lock_guard lock(mutex_);
    // Copied and zeroed instead of swapped out: HitLocked indexes heldBack_ by rule, so it must
    // keep one entry per rule.
    std::vector<std::uint64_t> held = heldBack_;
    std::fill(heldBack_.begin(), heldBack_.end(), 0);
    return held;
}

}  // namespace velmora
