#include "frontend/RuleEngine.h"

#include <deque>
#include <limits>

namespace velmora {

namespace {

// A line longer than this is tried as it is and started afresh: a device that never
// ends its lines must not make the engine hold all it sends.
constexpr std::size_t kMaxLine = 4096;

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

void TRuleEngine::Compile() {
    next_.assign(1, {});
    next_[0].fill(-1);
    ends_.assign(1, {});
    state_ = 0;
    regexes_.clear();
    line_.clear();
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
                regexes_.push_back({r, std::regex(rule.Pattern, std::regex::ECMAScript),
                                    RequiredLiteral(rule.Pattern)});
            } catch (const std::regex_error&) {
                // Read and checked when the rules were parsed; a pattern that fails now
                // simply matches nothing.
            }
        }
    }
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
    while (!queue.empty()) {
        const auto s = static_cast<std::size_t>(queue.front());
        queue.pop_front();
        const auto f = static_cast<std::size_t>(fail[s]);
        ends_[s].insert(ends_[s].end(), ends_[f].begin(), ends_[f].end());
        for (int b = 0; b < 256; ++b) {
            std::int32_t& t = next_[s][static_cast<std::size_t>(b)];
            if (t < 0) {
                t = next_[f][static_cast<std::size_t>(b)];
            } else {
                fail[static_cast<std::size_t>(t)] = next_[f][static_cast<std::size_t>(b)];
                queue.push_back(t);
            }
        }
    }
}

void TRuleEngine::Observed(TFlightKind kind, std::int64_t timeUs, const std::uint8_t* data,
                           std::size_t length, std::uint32_t value) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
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
    if (wake && wake_) wake_();
}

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
    std::uint64_t unprintable = 0;
    std::uint64_t sequences = 0;
    const bool anyText = next_.size() > 1;
    const bool anyRegex = !regexes_.empty();
    std::int32_t s = state_;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = data[i];
        if (b < 0x20 && b != '\r' && b != '\n' && b != '\t' && b != 0x1B) ++unprintable;
        if (b == '[' && lastByte_ == 0x1B) ++sequences;
        lastByte_ = b;
        if (anyText) {
            s = next_[static_cast<std::size_t>(s)][b];
            for (const std::size_t r : ends_[static_cast<std::size_t>(s)])
                HitLocked(r, timeUs, rules_[r].Pattern, 0);
        }
        if (anyRegex) {
            if (b == '\n' || b == '\r') {
                LineLocked(timeUs);
            } else {
                line_ += static_cast<char>(b);
                if (line_.size() >= kMaxLine) LineLocked(timeUs);
            }
        }
    }
    state_ = s;
    bytes_.fetch_add(length, std::memory_order_relaxed);
    if (unprintable) unprintable_.fetch_add(unprintable, std::memory_order_relaxed);
    if (sequences) sequences_.fetch_add(sequences, std::memory_order_relaxed);
}

void TRuleEngine::LineLocked(std::int64_t timeUs) {
    if (line_.empty()) return;
    for (const TCompiledRegex& re : regexes_) {
        if (!re.Literal.empty() && line_.find(re.Literal) == std::string::npos) continue;
        std::smatch m;
        try {
            if (std::regex_search(line_, m, re.Expression)) HitLocked(re.Rule, timeUs, m.str(), 0);
        } catch (const std::regex_error&) {
            // Too complex for this line (the library's own limits): no match.
        }
    }
    line_.clear();
}

void TRuleEngine::HitLocked(std::size_t rule, std::int64_t timeUs, std::string match,
                            std::uint32_t value) {
    const std::int64_t limitUs = static_cast<std::int64_t>(rules_[rule].LimitMs) * 1000;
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
    std::vector<std::uint64_t> held = heldBack_;
    std::fill(heldBack_.begin(), heldBack_.end(), 0);
    return held;
}

}  // namespace velmora
