// Rules: their text (read, written back, errors by line), the literal that lets a
// regular expression skip lines, and the engine over streams cut into reads.
#include "frontend/Rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/RuleEngine.h"

namespace velmora::test {
namespace {

// ParseRules turns rule text into rules plus errors by line, and FormatRules turns rules back into
// text that parses to equal ones. The engine tests load parsed rules with SetRules, push timed
// events through Observed, and then drain what came of them with TakeHits and TakeHeldBack. A hit
// names its rule by index, so the order of lines in the rule text fixes the expected numbers.
// Event times are in microseconds, while limits and reply delays in the text are in milliseconds.
TEST(RulesText, ReadsEveryTriggerAndActionAndWritesThemBack) {
    const std::string text =
        "# comment\n"
        "[x] boot loop | text \"rst:0x\" | highlight red; flight\n"
        "[x] panic | regex \"Guru Meditation|panic\" | notify; capture start\n"
        "[ ] cts | cts rises | notify\n"
        "[x] errors | line error | reply \"\\r\" after 500; limit 1000\n"
        "[x] quiet | silence 30 | pulse dtr 100\n"
        "[x] gone | lost | mark; flight\n"
        "[x] back | back | capture stop\n"
        "[x] brk | break | pulse rts 50; highlight match cyan\n"
        "[x] q | text \"say \\\"hi\\\"\" | notify\n";
    const TRulesParse parsed = ParseRules(text);
    // The message reads Errors[0] only when the assertion fails, so an empty list is never
    // indexed.
    ASSERT_TRUE(parsed.Errors.empty()) << parsed.Errors[0].Line << ": " << parsed.Errors[0].Reason;
    ASSERT_EQ(9u, parsed.Rules.size());
    const TRule& boot = parsed.Rules[0];
    EXPECT_EQ("boot loop", boot.Name);
    EXPECT_EQ(TRuleTrigger::Text, boot.Trigger);
    EXPECT_EQ("rst:0x", boot.Pattern);
    EXPECT_EQ(static_cast<std::uint32_t>(raHighlight | raFlight), boot.Actions);
    // A rule marked "[ ]" is still parsed and keeps its place in the list, only with On false.
    EXPECT_FALSE(parsed.Rules[2].On);
    EXPECT_EQ(TRuleTrigger::ModemRise, parsed.Rules[2].Trigger);
    // Line in a rule is the modem line's bit, not a line of text: 0x10 is CTS, the same bit the
    // engine test below raises. Line in an error is the text's line number.
    EXPECT_EQ(0x10u, parsed.Rules[2].Line);
    EXPECT_EQ("\r", parsed.Rules[3].Reply);
    EXPECT_EQ(500, parsed.Rules[3].ReplyDelayMs);
    EXPECT_EQ(1000, parsed.Rules[3].LimitMs);
    EXPECT_EQ(30, parsed.Rules[4].SilenceSeconds);
    // "highlight match" clears WholeLine, so only the matched text is coloured, not its whole
    // line.
    EXPECT_FALSE(parsed.Rules[7].WholeLine);
    EXPECT_EQ("say \"hi\"", parsed.Rules[8].Pattern);
    // Written back, read again: the same rules.
    const TRulesParse again = ParseRules(FormatRules(parsed.Rules));
    EXPECT_TRUE(again.Errors.empty());
    EXPECT_EQ(parsed.Rules, again.Rules);
}

TEST(RulesText, EachBadLineIsToldWithItsNumberAndTheOthersStand) {
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"no fields", "name | trigger | actions"},
        {" | text \"a\" | notify", "no name"},
        {"a | text \"\" | notify", "empty"},
        {"a | text \"\\xZ1\" | notify", "text:"},
        {"a | regex \"(\" | notify", "regex:"},
        {"a | cts wobbles | notify", "rises"},
        {"a | silence x | notify", "seconds"},
        {"a | sometimes | notify", "unknown trigger"},
        {"a | lost | ", "no action"},
        {"a | lost | dance", "unknown action"},
        {"a | lost | reply \"x\" after", "after"},
        {"a | lost | highlight plaid", "plaid"},
        {"a | text \"open | notify", "quote"},
    };
    for (const auto& c : cases) {
        const TRulesParse parsed = ParseRules(std::string("[x] ok | lost | mark\n") + c.line);
        ASSERT_EQ(1u, parsed.Rules.size()) << c.line;
        ASSERT_EQ(1u, parsed.Errors.size()) << c.line;
        EXPECT_EQ(2, parsed.Errors[0].Line);
        EXPECT_NE(std::string::npos, parsed.Errors[0].Reason.find(c.reason))
            << c.line << " -> " << parsed.Errors[0].Reason;
    }
}

// The literal must occur in every possible match, or lines that do match would be skipped.
// Optional, repeated and class parts therefore break a run: "colou?r" leaves "colo" and "r", and
// the longer wins. With "a|b" neither side is certain, so the result is empty.
TEST(RulesText, ARegexNeedsItsLongestPlainRunOrNothing) {
    const struct {
        const char* regex;
        const char* literal;
    } cases[] = {
        {"Guru Meditation", "Guru Meditation"},
        {"rst:0x[0-9a-f]+ boot", "rst:0x"},
        {"err(or)? code \\d+", " code "},
        {"a|b", ""},
        {"colou?r", "colo"},
        {"x{2,3}yz", "yz"},
        {"\\.\\*done", ".*done"},
        {"panic.*cpu", "panic"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.literal, RequiredLiteral(c.regex)) << c.regex;
}

// Feeds a stream to the engine in the reads given, one time each.
std::vector<std::string> Hits(const std::string& rules, const std::vector<std::string>& reads,
                              std::int64_t step = 1000) {
    TRuleEngine engine;
    engine.SetRules(ParseRules(rules).Rules);
    std::int64_t t = 1'000'000;
    for (const std::string& r : reads) {
        engine.Observed(TFlightKind::Received, t, reinterpret_cast<const std::uint8_t*>(r.data()),
                        r.size(), 0);
        // Each read comes 1 ms after the one before by default, well inside the 100 ms a rule
        // without its own limit waits between hits.
        t += step;
    }
    std::vector<std::string> out;
    // A hit is written as its rule's index, a colon and the matched text, such as "1:abab".
    for (const auto& hit : engine.TakeHits())
        out.push_back(std::to_string(hit.Rule) + ":" + hit.Match);
    return out;
}

// "limit 0" lets one rule fire twice at the same moment: "ababab" holds "abab" at offsets 0 and 2,
// and both must be reported. Text rules fire without a line end, even when cut at every byte,
// whereas the regex case is given its whole line, and its match stops before the carriage return.
TEST(RuleEngine, FindsTextAndRegexAcrossReadsOnceEach) {
    const std::string rules =
        "[x] boot | text \"rst:0x\" | mark; limit 0\n"
        "[x] ab | text \"abab\" | mark; limit 0\n"
        "[x] panic | regex \"panic: [a-z]+\" | mark; limit 0\n";
    const struct {
        const char* what;
        std::vector<std::string> reads;
        std::vector<std::string> hits;
    } cases[] = {
        {"one read", {"x rst:0x1 y"}, {"0:rst:0x"}},
        {"split over two reads", {"x rs", "t:0x1"}, {"0:rst:0x"}},
        {"split at every byte", {"r", "s", "t", ":", "0", "x"}, {"0:rst:0x"}},
        {"overlapping matches", {"ababab"}, {"1:abab", "1:abab"}},
        {"a regex on a whole line split over reads",
         {"kernel pan", "ic: oops\r\n"},
         {"2:panic: oops"}},
        {"a regex line without its literal is skipped", {"panik: oops\n"}, {}},
        {"nothing", {"hello\r\n"}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.hits, Hits(rules, c.reads)) << c.what;
}

// Neither rule gives a limit, so the default of 100 ms applies. The bytes arrive at 0, 10 and so
// on up to 490 ms; those at 0, 100, 200, 300 and 400 act, and the other 45 are counted as held
// back. The first arrival, at time zero, must act too.
TEST(RuleEngine, ARuleActsOncePerLimitAndCountsWhatItHeldBack) {
    TRuleEngine engine;
    engine.SetRules(ParseRules("[x] e | text \"E\" | mark\n[ ] off | text \"E\" | mark").Rules);
    for (int i = 0; i < 50; ++i)
        engine.Observed(TFlightKind::Received, i * 10'000,
                        reinterpret_cast<const std::uint8_t*>("E"), 1,
                        0);  // one every 10 ms for half a second
    EXPECT_EQ(5u, engine.TakeHits().size()) << "once per 100 ms";
    const auto held = engine.TakeHeldBack();
    EXPECT_EQ(45u, held[0]);
    EXPECT_EQ(0u, held[1]) << "a rule that is off sees nothing";
}

TEST(RuleEngine, ModemLinesLineErrorsAndTheDeviceSetOffTheirRules) {
    TRuleEngine engine;
    int woken = 0;
    TRuleEngine woke([&] { ++woken; });
    const auto rules = ParseRules(
                           "[x] up | cts rises | mark\n"
                           "[x] down | dcd falls | mark\n"
                           "[x] err | line error | mark\n"
                           "[x] brk | break | mark\n"
                           "[x] lost | lost | mark\n"
                           "[x] back | back | mark\n")
                           .Rules;
    woke.SetRules(rules);
    // The shift binds before the or, giving 0x8010: the high byte holds the levels before, the low
    // byte those after. DCD (0x80) goes from on to off and CTS (0x10) from off to on, so one event
    // fires both the first and the second rule.
    woke.Observed(TFlightKind::ModemChange, 1'000'000, nullptr, 0, 0x0080 << 8 | 0x0010);
    woke.Observed(TFlightKind::LineError, 2'000'000, nullptr, 0, 0x08);
    // 0x10 is a break and must fire only the break rule. The events are a second apart, so the
    // limit cannot be what keeps the line error rule from firing again.
    woke.Observed(TFlightKind::LineError, 3'000'000, nullptr, 0, 0x10);
    woke.Observed(TFlightKind::PortEvent, 4'000'000,
                  reinterpret_cast<const std::uint8_t*>("device lost"), 11, 0);
    woke.Observed(TFlightKind::PortEvent, 5'000'000,
                  reinterpret_cast<const std::uint8_t*>("opened"), 6, 0);
    std::vector<std::size_t> fired;
    for (const auto& hit : woke.TakeHits()) fired.push_back(hit.Rule);
    EXPECT_EQ((std::vector<std::size_t>{0, 1, 2, 3, 4, 5}), fired);
    // Six hits gathered with no TakeHits in between, so the callback ran for the first of them
    // alone.
    EXPECT_EQ(1, woken) << "woken once, when hits started waiting";
}

}  // namespace
}  // namespace velmora::test
