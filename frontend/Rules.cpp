/*
 * Turns rule text into TRule values and back, and picks a literal text out of a regular
 * expression. ParseRules takes one line at a time, cuts it at '|' into name, trigger and actions,
 * and has ReadTrigger and ReadAction fill one TRule; both return an empty string for success or
 * else the reason. A bad line becomes an error with its number, and the other lines still count.
 * FormatRule writes the words those readers accept, using the source text kept beside the parsed
 * bytes, so readers and writer have to change together.
 */
#include "frontend/Rules.h"

#include <cctype>
#include <charconv>
#include <regex>

#include "transfer/SendText.h"

namespace velmora {

namespace {

// 24 hours is 86,400,000 ms, which still fits in an int; the ceiling for a reply's delay and a
// rule's limit.
constexpr int kMaxMs = 24 * 3600 * 1000;

// Words and Quoted run in parallel, one flag per word, so that a caller can insist on a quoted
// argument. When Error is set, the lists hold only what came before the unclosed quote.
struct TWords {
    std::vector<std::string> Words;  // a quoted string keeps its quotes' contents, marked
    std::vector<bool> Quoted;
    std::string Error;
};

// Words separated by blanks; "…" is one word (\" inside is a quote, other escapes are
// kept for the send bar's reader).
TWords SplitWords(std::string_view text) {
    TWords out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::string word;
        if (text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char c = text[i];
                // A pair is taken whole, so an escaped quote does not end the word and the second
                // of two backslashes cannot escape what follows. From "a\"b\n" the word is a"b\n,
                // its \n still two characters.
                if (c == '\\' && i + 1 < text.size()) {
                    if (text[i + 1] == '"') {
                        word += '"';
                    } else {
                        word += c;
                        word += text[i + 1];
                    }
                    i += 2;
                    continue;
                }
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                word += c;
                ++i;
            }
            if (!closed) {
                out.Error = "a quote is not closed";
                return out;
            }
            out.Words.push_back(word);
            out.Quoted.push_back(true);
            continue;
        }
        // Bare words are lowered, so TEXT and text name the same trigger and the readers compare
        // with lower-case names only. A quote counts only at the start of a word: ab"c is one bare
        // word.
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            ++i;
        }
        out.Words.push_back(word);
        out.Quoted.push_back(false);
    }
    return out;
}

// The whole word has to be a decimal number from low to high. 12ms stops short of the word's end,
// +5 is not taken by from_chars, and a value too large for int sets ec, so each of them gives
// nullopt.
std::optional<int> Number(const std::string& word, int low, int high) {
    int value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc{} || end != word.data() + word.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::string Trim(std::string_view s) {
    std::size_t a = 0;
    std::size_t b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

// Zero means the word is no line name, which lets ReadTrigger go on to its other trigger words.
std::uint32_t LineBit(const std::string& word) {
    if (word == "cts") return 0x10;
    if (word == "dsr") return 0x20;
    if (word == "ri") return 0x40;
    if (word == "dcd") return 0x80;
    return 0;
}

// The inverse of LineBit; 0x80 has no case of its own and is served by the default.
const char* LineName(std::uint32_t bit) {
    switch (bit) {
        case 0x10:
            return "cts";
        case 0x20:
            return "dsr";
        case 0x40:
            return "ri";
        default:
            return "dcd";
    }
}

// Splits on '|' outside quotes.
std::vector<std::string> Fields(std::string_view line, char separator) {
    // Starting with one empty field makes n separators give n + 1 fields, empty ones included.
    // ParseRules relies on this when it asks for exactly three.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // The escape is copied with its backslash because SplitWords reads the field again later.
        // Without this step the inner quote of "a\"|b" would end the quoting and the '|' would cut
        // the pattern in two.
        if (quoted && c == '\\' && i + 1 < line.size()) {
            fields.back() += c;
            fields.back() += line[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c == separator && !quoted) {
            fields.emplace_back();
            continue;
        }
        fields.back() += c;
    }
    return fields;
}

std::string ReadTrigger(const std::string& field, TRule& rule) {
    const TWords w = SplitWords(field);
    if (!w.Error.empty()) return w.Error;
    if (w.Words.empty()) return "the rule has no trigger";
    const std::string& what = w.Words[0];
    const auto one = [&](std::size_t n) { return w.Words.size() == n; };
    if (what == "text" || what == "regex") {
        if (!one(2) || !w.Quoted[1]) return what + " needs one quoted pattern";
        // The pattern as typed is kept for FormatRule, while Pattern gets what the matching needs:
        // for text, the bytes left once the escapes are resolved.
        rule.PatternSource = w.Words[1];
        if (what == "text") {
            const TSendTextResult bytes = ParseSendText(w.Words[1], TSendMode::Text);
            if (!bytes.Ok()) return "text: " + bytes.Error->Reason;
            if (bytes.Bytes.empty()) return "text: the pattern is empty";
            if (bytes.Bytes.size() > 256) return "text: longer than 256 bytes";
            rule.Trigger = TRuleTrigger::Text;
            rule.Pattern = bytes.Bytes;
            return {};
        }
        if (w.Words[1].empty()) return "regex: the pattern is empty";
        if (w.Words[1].size() > 1000) return "regex: longer than 1,000 characters";
        try {
            // Built only to learn whether the expression compiles, then dropped; the rule keeps
            // the text. A bad pattern so becomes an error on its own line instead of an exception
            // that ends the whole parse.
            std::regex check(w.Words[1], std::regex::ECMAScript | std::regex::optimize);
        } catch (const std::regex_error& e) {
            return std::string("regex: ") + e.what();
        }
        rule.Trigger = TRuleTrigger::Regex;
        rule.Pattern = w.Words[1];
        return {};
    }
    if (const std::uint32_t bit = LineBit(what); bit != 0) {
        if (!one(2) || (w.Words[1] != "rises" && w.Words[1] != "falls"))
            return what + " needs \"rises\" or \"falls\"";
        rule.Trigger = w.Words[1] == "rises" ? TRuleTrigger::ModemRise : TRuleTrigger::ModemFall;
        rule.Line = bit;
        return {};
    }
    if (what == "line" && one(2) && w.Words[1] == "error") {
        rule.Trigger = TRuleTrigger::LineError;
        return {};
    }
    if (what == "break" && one(1)) {
        rule.Trigger = TRuleTrigger::Break;
        return {};
    }
    if (what == "silence") {
        // A missing word, a surplus one and a number out of range all end in nullopt, so one
        // message serves them all.
        const auto s = one(2) ? Number(w.Words[1], 1, 86400) : std::nullopt;
        if (!s) return "silence needs a number of seconds (1 to 86400)";
        rule.Trigger = TRuleTrigger::Silence;
        rule.SilenceSeconds = *s;
        return {};
    }
    if (what == "lost" && one(1)) {
        rule.Trigger = TRuleTrigger::DeviceLost;
        return {};
    }
    if (what == "back" && one(1)) {
        rule.Trigger = TRuleTrigger::DeviceBack;
        return {};
    }
    return "unknown trigger \"" + what +
           "\" (text, regex, cts/dsr/ri/dcd rises|falls, line "
           "error, break, silence N, lost, back)";
}

// Gives the position in RuleColours, which is what a rule's Colour holds, or -1 for an unknown
// name.
int ColourIndex(const std::string& name) {
    const auto& colours = RuleColours();
    for (std::size_t i = 0; i < colours.size(); ++i)
        if (name == colours[i].Name) return static_cast<int>(i);
    return -1;
}

std::string ReadAction(const std::string& part, TRule& rule) {
    const TWords w = SplitWords(part);
    if (!w.Error.empty()) return w.Error;
    if (w.Words.empty()) return "an empty action";
    const std::string& what = w.Words[0];
    if (what == "highlight") {
        // The words after it may come in any order and a later one overrides an earlier:
        // "highlight red line blue" colours the whole line blue.
        rule.Actions |= raHighlight;
        for (std::size_t i = 1; i < w.Words.size(); ++i) {
            if (w.Words[i] == "line") {
                rule.WholeLine = true;
            } else if (w.Words[i] == "match") {
                rule.WholeLine = false;
            } else if (const int c = ColourIndex(w.Words[i]); c >= 0) {
                rule.Colour = c;
            } else {
                return "highlight: unknown word \"" + w.Words[i] + "\"";
            }
        }
        return {};
    }
    if (what == "notify" && w.Words.size() == 1) {
        rule.Actions |= raNotify;
        return {};
    }
    if (what == "reply") {
        if (w.Words.size() < 2 || !w.Quoted[1]) return "reply needs a quoted text";
        const TSendTextResult bytes = ParseSendText(w.Words[1], TSendMode::Text);
        if (!bytes.Ok()) return "reply: " + bytes.Error->Reason;
        rule.Actions |= raReply;
        rule.Reply = bytes.Bytes;
        rule.ReplySource = w.Words[1];
        // Two words are the reply alone; four are the reply, "after" and the delay, as in: reply
        // "ok" after 50. Three words, or more than four, end in the error below.
        if (w.Words.size() == 4 && w.Words[2] == "after") {
            const auto ms = Number(w.Words[3], 0, kMaxMs);
            if (!ms) return "reply: after needs milliseconds";
            rule.ReplyDelayMs = *ms;
        } else if (w.Words.size() != 2) {
            return "reply: only \"after N\" may follow the text";
        }
        return {};
    }
    if (what == "pulse") {
        if (w.Words.size() < 2 || (w.Words[1] != "dtr" && w.Words[1] != "rts"))
            return "pulse needs dtr or rts";
        rule.Actions |= w.Words[1] == "dtr" ? raPulseDtr : raPulseRts;
        if (w.Words.size() == 3) {
            const auto ms = Number(w.Words[2], 1, 60000);
            if (!ms) return "pulse: milliseconds from 1 to 60000";
            rule.PulseMs = *ms;
        } else if (w.Words.size() != 2) {
            return "pulse: dtr or rts, then milliseconds";
        }
        return {};
    }
    if (what == "capture" && w.Words.size() == 2 &&
        (w.Words[1] == "start" || w.Words[1] == "stop")) {
        rule.Actions |= w.Words[1] == "start" ? raCaptureStart : raCaptureStop;
        return {};
    }
    if (what == "mark" && w.Words.size() == 1) {
        rule.Actions |= raMark;
        return {};
    }
    if (what == "flight" && w.Words.size() == 1) {
        rule.Actions |= raFlight;
        return {};
    }
    // Sets a number but no action bit, so a rule whose only action is a limit is turned down by
    // ParseRules. 0 is accepted.
    if (what == "limit") {
        const auto ms = w.Words.size() == 2 ? Number(w.Words[1], 0, kMaxMs) : std::nullopt;
        if (!ms) return "limit needs milliseconds";
        rule.LimitMs = *ms;
        return {};
    }
    return "unknown action \"" + what +
           "\" (highlight, notify, reply, pulse, capture, mark, "
           "flight, limit)";
}

// Undoes what SplitWords did to a quoted word. A bare quote gets its backslash back, and other
// escapes are copied as pairs so that their second character is not looked at again: a"b\n becomes
// "a\"b\n".
std::string Quote(const std::string& source) {
    std::string out = "\"";
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '"') {
            out += "\\\"";
        } else if (source[i] == '\\' && i + 1 < source.size()) {
            out += source[i];
            out += source[++i];
        } else {
            out += source[i];
        }
    }
    return out + "\"";
}

}  // namespace

// A rule in memory holds an index into this list while its text holds the name, so reordering
// leaves stored text valid. Names have to be lower case, since ReadAction compares them with
// lowered words.
const std::vector<TRuleColour>& RuleColours() {
    static const std::vector<TRuleColour> colours = {
        {"red", 0xC83232},     {"green", 0x2E9E3E}, {"yellow", 0xC8B400}, {"blue", 0x3A64D8},
        {"magenta", 0xB040B0}, {"cyan", 0x2AA0B0},  {"orange", 0xE07820}, {"grey", 0x707070},
    };
    return colours;
}

TRulesParse ParseRules(std::string_view text) {
    TRulesParse out;
    int number = 0;
    std::size_t start = 0;
    // With <=, an empty text or the stretch after a final newline gets one blank round, which is
    // skipped. On the last line end is text.size(), so start becomes one more than that and the
    // loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Blank and comment lines are counted too, so an error's number is the line's place in the
        // text, from 1.
        ++number;
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const auto fail = [&](const std::string& why) { out.Errors.push_back({number, why}); };
        TRule rule;
        std::string rest = line;
        if (rest.rfind("[x]", 0) == 0 || rest.rfind("[X]", 0) == 0) {
            rest = rest.substr(3);
        } else if (rest.rfind("[ ]", 0) == 0) {
            rule.On = false;
            rest = rest.substr(3);
        }
        bool open = false;
        // Follows quotes as Fields does, with a backslash special only inside them. An open quote
        // is caught here first, because it would swallow the separators after it and bring up the
        // misleading complaint about the three parts.
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (open && rest[i] == '\\')
                ++i;
            else if (rest[i] == '"')
                open = !open;
        }
        if (open) {
            fail("a quote is not closed");
            continue;
        }
        const std::vector<std::string> fields = Fields(rest, '|');
        if (fields.size() != 3) {
            fail("a rule is: name | trigger | actions");
            continue;
        }
        rule.Name = Trim(fields[0]);
        if (rule.Name.empty()) {
            fail("the rule has no name");
            continue;
        }
        if (const std::string why = ReadTrigger(fields[1], rule); !why.empty()) {
            fail(why);
            continue;
        }
        std::string why;
        for (const std::string& part : Fields(fields[2], ';')) {
            // Lets a trailing or doubled ';' pass, so "notify;;" is one action; ReadAction would
            // call the blank part an error.
            if (Trim(part).empty()) continue;
            why = ReadAction(part, rule);
            if (!why.empty()) break;
        }
        if (why.empty() && (rule.Actions == 0)) why = "the rule has no action";
        if (!why.empty()) {
            fail(why);
            continue;
        }
        out.Rules.push_back(std::move(rule));
    }
    return out;
}

std::string FormatRule(const TRule& r) {
    std::string s = r.On ? "[x] " : "[ ] ";
    s += r.Name + " | ";
    switch (r.Trigger) {
        case TRuleTrigger::Text:
            s += "text " + Quote(r.PatternSource);
            break;
        case TRuleTrigger::Regex:
            s += "regex " + Quote(r.PatternSource);
            break;
        case TRuleTrigger::ModemRise:
            s += std::string(LineName(r.Line)) + " rises";
            break;
        case TRuleTrigger::ModemFall:
            s += std::string(LineName(r.Line)) + " falls";
            break;
        case TRuleTrigger::LineError:
            s += "line error";
            break;
        case TRuleTrigger::Break:
            s += "break";
            break;
        case TRuleTrigger::Silence:
            s += "silence " + std::to_string(r.SilenceSeconds);
            break;
        case TRuleTrigger::DeviceLost:
            s += "lost";
            break;
        case TRuleTrigger::DeviceBack:
            s += "back";
            break;
    }
    s += " | ";
    std::vector<std::string> actions;
    // Colour has to be a valid index into RuleColours: it is not checked here, and the cast would
    // turn -1 into a huge index.
    if (r.Actions & raHighlight)
        actions.push_back(std::string("highlight ") + (r.WholeLine ? "line " : "match ") +
                          RuleColours()[static_cast<std::size_t>(r.Colour)].Name);
    if (r.Actions & raNotify) actions.push_back("notify");
    if (r.Actions & raReply)
        actions.push_back("reply " + Quote(r.ReplySource) +
                          (r.ReplyDelayMs ? " after " + std::to_string(r.ReplyDelayMs) : ""));
    if (r.Actions & raPulseDtr) actions.push_back("pulse dtr " + std::to_string(r.PulseMs));
    if (r.Actions & raPulseRts) actions.push_back("pulse rts " + std::to_string(r.PulseMs));
    if (r.Actions & raCaptureStart) actions.push_back("capture start");
    if (r.Actions & raCaptureStop) actions.push_back("capture stop");
    if (r.Actions & raMark) actions.push_back("mark");
    if (r.Actions & raFlight) actions.push_back("flight");
    // A limit of 100 is left unwritten, so such a line reads back as 100 only while a new TRule
    // starts with that value.
    if (r.LimitMs != 100) actions.push_back("limit " + std::to_string(r.LimitMs));
    for (std::size_t i = 0; i < actions.size(); ++i) s += (i ? "; " : "") + actions[i];
    return s;
}

std::string FormatRules(const std::vector<TRule>& rules) {
    std::string text;
    for (const TRule& r : rules) text += FormatRule(r) + "\n";
    return text;
}

// Walks the pattern once, gathers runs of plain characters outside groups and returns the longest,
// the first one on a tie. "ERROR: \d+" gives "ERROR: " with its blank; an empty result means that
// no literal was found.
std::string RequiredLiteral(std::string_view regex) {
    // Only a pattern without alternation at any level and without classes that could
    // hide a literal's letters: anything else is tried on every line.
    std::string best;
    std::string run;
    int depth = 0;
    for (std::size_t i = 0; i < regex.size(); ++i) {
        const char c = regex[i];
        if (c == '|') return {};
        const auto endRun = [&] {
            if (run.size() > best.size()) best = run;
            run.clear();
        };
        if (c == '\\') {
            // An escaped punctuation character is itself; \d, \w, \b… are classes.
            if (i + 1 < regex.size() && std::ispunct(static_cast<unsigned char>(regex[i + 1])) &&
                depth == 0) {
                // Joins the current run instead of ending it, so v1\.2 gives v1.2 in one piece.
                run += regex[++i];
            } else {
                endRun();
                ++i;
            }
            continue;
        }
        // What a class matches varies, so it breaks the run: V[0-9]mA leaves V and mA, and mA wins
        // as the longer. An escaped ']' does not end the class.
        if (c == '[') {
            endRun();
            // Skip the class.
            for (++i; i < regex.size() && regex[i] != ']'; ++i)
                if (regex[i] == '\\') ++i;
            continue;
        }
        if (c == '(') {
            ++depth;
            endRun();
            continue;
        }
        if (c == ')') {
            --depth;
            endRun();
            continue;
        }
        // In colou?r the u is dropped, which leaves colo and r. Right after a group the run is
        // empty and there is nothing to drop.
        if (c == '?' || c == '*' || c == '{') {
            // The character before is optional or repeated: not required.
            if (!run.empty()) run.pop_back();
            endRun();
            // The count is skipped up to its '}', since its digits are not text to be matched:
            // ab{2}c gives a.
            if (c == '{')
                while (i < regex.size() && regex[i] != '}') ++i;
            continue;
        }
        // Before '+' the character occurs at least once and so stays in the run, but its repeats
        // may part it from what follows: ab+c gives ab.
        if (c == '+' || c == '.' || c == '^' || c == '$') {
            endRun();
            continue;
        }
        // Even a plain group is left out, so (abc)de gives de: shorter than it could be, but still
        // required.
        if (depth > 0) continue;  // inside a group that may repeat or be optional
        run += c;
    }
    // A run that reaches the end of the pattern has met nothing that closes it, so it is compared
    // here.
    if (run.size() > best.size()) best = run;
    return best;
}

}  // namespace velmora
