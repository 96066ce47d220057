/*
 * Turns macro text into steps, describes steps for display, and loads and saves the slots of a
 * port. TMacroReader scans the text once, collecting plain text in chunks that Flush hands to
 * ParseSendText, while Special reads the steps that start with \p, \w or \!. Positions in errors
 * are shifted back to the whole macro's text, and the first error ends the reading with no steps
 * returned. Loading and saving do not parse, so a slot can hold text that is not a valid macro.
 */
#include "frontend/Macros.h"

#include <cctype>

#include "platform/Application.h"
#include "platform/SettingsStore.h"

namespace velmora {

namespace {

// An application without a title gets a fixed name, so the key path has no empty part.
std::string MacroKey(int comNumber) {
    const std::string title = Application().Title().empty() ? "Velmora" : Application().Title();
    return "Software\\" + title + "\\Macros\\COM" + std::to_string(comNumber);
}

// An error covers at least one character, even where nothing was read.
TSendTextError Mistake(std::size_t at, std::size_t length, std::string reason) {
    return {at, length == 0 ? 1 : length, std::move(reason)};
}

// Reads a number of milliseconds at text[i...]; none when no digit is there.
std::optional<int> ReadMs(std::string_view text, std::size_t& i,
                          std::optional<TSendTextError>& err) {
    // When no digit is found, both i and err stay as they were, so callers can tell a missing
    // number, which may take a default, from a bad one.
    const std::size_t start = i;
    long long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i] - '0');
        // Checked at each digit, so value cannot overflow however long the number is. The
        // remaining digits are still skipped so that the error covers them all: 99999999 exceeds
        // the limit at its seventh digit, but all eight are marked.
        if (value > kMaxStepMs) {
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
            err = Mistake(start, i - start, "at most " + std::to_string(kMaxStepMs) + " ms");
            return std::nullopt;
        }
        ++i;
    }
    if (i == start) return std::nullopt;
    return static_cast<int>(value);
}

// The text between braces at text[i] == '{'; i ends after the '}'.
std::optional<std::string_view> ReadBraced(std::string_view text, std::size_t& i,
                                           std::optional<TSendTextError>& err, const char* what) {
    if (i >= text.size() || text[i] != '{') {
        err = Mistake(i, 1, std::string(what) + " needs {...}");
        return std::nullopt;
    }
    // The first closing brace ends the text; braces do not nest.
    const std::size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos) {
        err = Mistake(i, text.size() - i, "no closing }");
        return std::nullopt;
    }
    const std::string_view inside = text.substr(i + 1, close - i - 1);
    // For \w{OK}3000 at position 0, the brace is at 2 and its close at 5, so i becomes 6, where
    // the time starts.
    i = close + 1;
    return inside;
}

// Good for one Read, which moves the result out. It keeps only a view, so the text must outlive
// it.
class TMacroReader {
  public:
    explicit TMacroReader(std::string_view text) : text_(text) {}

    TMacroParse Read() {
        std::size_t i = 0;
        while (i < text_.size() && !out_.Error) {
            const char c = text_[i];
            if (c == '\r' || c == '\n') {
                // A line break ends the chunk but not the step: Flush joins neighbouring text, so
                // AT and OK on two lines become one Send of ATOK.
                Flush(i);
                ++i;
                chunkStart_ = i;
            } else if (c == '\\' && i + 1 < text_.size()) {
                const char next = text_[i + 1];
                if (next == 'p' || next == 'w' || next == '!') {
                    Flush(i);
                    // Special could overwrite the error from the text before it, and the earlier
                    // one is to be reported.
                    if (out_.Error) break;
                    i = Special(i);
                    chunkStart_ = i;
                } else {
                    // Both characters are passed together, so in \\p5 the second backslash does
                    // not start a pause.
                    i += 2;  // an escape of the text's own, read with the chunk
                }
            } else {
                ++i;
            }
        }
        if (!out_.Error) Flush(text_.size());
        // A caller that ignores the error still gets no half macro to run.
        if (out_.Error) out_.Steps.clear();
        return std::move(out_);
    }

  private:
    void Flush(std::size_t end) {
        // Nothing lies between two adjacent special steps, and no empty Send is made for it.
        if (end <= chunkStart_) return;
        const TSendTextResult r =
            ParseSendText(text_.substr(chunkStart_, end - chunkStart_), TSendMode::Text);
        if (!r.Ok()) {
            TSendTextError e = *r.Error;
            // ParseSendText counts from the start of the chunk: an error at 3 in a chunk starting
            // at 10 is at 13 in the macro.
            e.Position += chunkStart_;
            out_.Error = e;
            return;
        }
        if (!out_.Steps.empty() && out_.Steps.back().Kind == TMacroStep::TKind::Send)
            out_.Steps.back().Bytes += r.Bytes;
        else
            out_.Steps.push_back({TMacroStep::TKind::Send, r.Bytes});
    }

    // Takes the position of the backslash and returns the one after the step. Read has checked
    // that a character follows the backslash.
    std::size_t Special(std::size_t at) {
        std::size_t i = at + 1;
        // An alias of out_.Error, so setting err here also ends the loop in Read.
        std::optional<TSendTextError>& err = out_.Error;
        TMacroStep step;
        if (text_[i] == 'p') {
            ++i;
            const auto ms = ReadMs(text_, i, err);
            // A pause has no default time. A number over the limit has already set err, and that
            // message is kept.
            if (!ms && !err) err = Mistake(at, 2, "\\p needs a time in ms");
            step.Kind = TMacroStep::TKind::Pause;
            step.Ms = ms.value_or(0);
        } else if (text_[i] == 'w') {
            ++i;
            const std::size_t braceAt = i;
            const auto inside = ReadBraced(text_, i, err, "\\w");
            if (err) return i;
            const TSendTextResult r = ParseSendText(*inside, TSendMode::Text);
            if (!r.Ok()) {
                TSendTextError e = *r.Error;
                // The extra 1 steps over the opening brace.
                e.Position += braceAt + 1;
                err = e;
                return i;
            }
            // Measured after the escapes are read, so \r counts as one byte and not two.
            if (r.Bytes.empty() || r.Bytes.size() > kMaxWaitText) {
                err = Mistake(
                    braceAt, i - braceAt,
                    "the text to wait for is 1 to " + std::to_string(kMaxWaitText) + " bytes");
                return i;
            }
            step.Kind = TMacroStep::TKind::Wait;
            step.Bytes = r.Bytes;
            step.Ms = ReadMs(text_, i, err).value_or(kDefaultWaitMs);
        } else {
            ++i;  // '!'
            const std::string_view rest = text_.substr(i);
            if (rest.starts_with("dtr") || rest.starts_with("rts")) {
                step.Kind = TMacroStep::TKind::Pulse;
                step.Line = rest.starts_with("dtr") ? TModemLine::Dtr : TModemLine::Rts;
                i += 3;
                const std::size_t braceAt = i;
                const auto level = ReadBraced(text_, i, err, "a line");
                if (err) return i;
                // Compared as text, so a level with a space or a leading zero is refused.
                if (*level != "0" && *level != "1") {
                    err = Mistake(braceAt, i - braceAt, "the level is {0} or {1}");
                    return i;
                }
                step.Level = *level == "1";
                step.Ms = ReadMs(text_, i, err).value_or(kDefaultPulseMs);
            } else if (rest.starts_with("break")) {
                step.Kind = TMacroStep::TKind::Break;
                i += 5;
                step.Ms = ReadMs(text_, i, err).value_or(kDefaultBreakMs);
            } else {
                err = Mistake(at, 2, "\\! is followed by dtr, rts or break");
                return i;
            }
        }
        // A pause of 0 is allowed, while the other steps need some time. For \!break0 the error
        // covers all eight characters.
        if (!err && step.Kind != TMacroStep::TKind::Pause && step.Ms == 0)
            err = Mistake(at, i - at, "the time must be more than 0 ms");
        if (!err) out_.Steps.push_back(step);
        return i;
    }

    std::string_view text_;
    // Where the plain text not yet made into a step begins; Read moves it past each special step
    // and line break.
    std::size_t chunkStart_ = 0;
    TMacroParse out_;
};

}  // namespace

std::string PrintableBytes(const std::string& bytes) {
    std::string out;
    // Bytes from 0x80 up pass unchanged; the unsigned copy keeps them from testing as below 0x20.
    // Backslashes are not doubled, so the result is for display and not for parsing again.
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (u < 0x20 || u == 0x7F) {
            static const char* const kHex = "0123456789abcdef";
            out += "\\x";
            // The high half comes first: 0x1b gives 1 and then b.
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

TMacroParse ParseMacro(std::string_view text) {
    return TMacroReader(text).Read();
}

std::string DescribeMacroStep(const TMacroStep& step) {
    const std::string ms = std::to_string(step.Ms) + " ms";
    switch (step.Kind) {
        case TMacroStep::TKind::Send:
            return "sending \"" + PrintableBytes(step.Bytes) + "\"";
        case TMacroStep::TKind::Pause:
            return "pause of " + ms;
        case TMacroStep::TKind::Wait:
            return "waiting for \"" + PrintableBytes(step.Bytes) + "\" (" + ms + ")";
        case TMacroStep::TKind::Pulse:
            return std::string(step.Line == TModemLine::Dtr ? "DTR" : "RTS") +
                   (step.Level ? " high" : " low") + " for " + ms;
        case TMacroStep::TKind::Break:
            return "break of " + ms;
    }
    return {};
}

TMacroSet LoadMacros(int comNumber) {
    TMacroSet set;
    SettingsStore store;
    // A port with nothing stored gives twelve empty slots.
    if (!store.OpenKeyReadOnly(MacroKey(comNumber))) return set;
    for (int i = 0; i < kMacroSlots; ++i) {
        const std::string n = std::to_string(i + 1);
        // The type is checked before reading, so a value that is not a string leaves its field
        // empty.
        if (store.GetValueType("Name" + n) == SettingType::String)
            set[static_cast<std::size_t>(i)].Name = store.ReadString("Name" + n);
        if (store.GetValueType("Text" + n) == SettingType::String)
            set[static_cast<std::size_t>(i)].Text = store.ReadString("Text" + n);
    }
    return set;
}

void SaveMacros(int comNumber, const TMacroSet& macros) {
    SettingsStore store;
    store.OpenKey(MacroKey(comNumber), true);
    // One write of the store's file for all of them.
    store.BeginChanges();
    for (int i = 0; i < kMacroSlots; ++i) {
        const std::string n = std::to_string(i + 1);
        // Empty slots are written too, so a cleared macro replaces what was stored.
        store.WriteString("Name" + n, macros[static_cast<std::size_t>(i)].Name);
        store.WriteString("Text" + n, macros[static_cast<std::size_t>(i)].Text);
    }
    store.CommitChanges();
}

std::string MacroLabel(const TMacroSet& macros, int slot) {
    // slot counts from 0 and is not checked, so it must be below kMacroSlots. An unnamed slot 4
    // shows as F5.
    const TMacro& m = macros[static_cast<std::size_t>(slot)];
    return m.Name.empty() ? "F" + std::to_string(slot + 1) : m.Name;
}

}  // namespace velmora
