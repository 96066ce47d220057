// Macro texts read into steps: the send bar's text escapes, pauses, waits, line
// pulses and breaks, and where a mistake is.
#include "frontend/Macros.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using TKind = TMacroStep::TKind;

TMacroStep Send(std::string bytes) {
    return {TKind::Send, std::move(bytes)};
}
TMacroStep Pause(int ms) {
    return {TKind::Pause, {}, ms};
}
TMacroStep Wait(std::string text, int ms) {
    return {TKind::Wait, std::move(text), ms};
}
TMacroStep Pulse(TModemLine line, bool level, int ms) {
    return {TKind::Pulse, {}, ms, line, level};
}
TMacroStep Break(int ms) {
    return {TKind::Break, {}, ms};
}

TEST(MacroText, ReadsIntoSteps) {
    const struct {
        const char* text;
        std::vector<TMacroStep> steps;
    } cases[] = {
        {"reset\\r", {Send("reset\r")}},
        {"boot\\r\\w{=> }5000printenv\\r", {Send("boot\r"), Wait("=> ", 5000), Send("printenv\r")}},
        {"\\w{OK}", {Wait("OK", kDefaultWaitMs)}},
        {"\\w{\\r\\n\\x7d}10", {Wait("\r\n}", 10)}},
        {"a\\p500b", {Send("a"), Pause(500), Send("b")}},
        // "\!rts" is a line step, never CR followed by "ts"; "\\p" is a backslash
        // and a p.
        {"\\!rts{0}20x", {Pulse(TModemLine::Rts, false, 20), Send("x")}},
        {"\\rts", {Send("\rts")}},
        {"\\\\p1", {Send("\\p1")}},
        {"\\!dtr{1}", {Pulse(TModemLine::Dtr, true, kDefaultPulseMs)}},
        {"\\!break\\!break40", {Break(kDefaultBreakMs), Break(40)}},
        // Line breaks only lay the macro out.
        {"ls\\r\n\\p100\r\nexit\\r", {Send("ls\r"), Pause(100), Send("exit\r")}},
    };
    for (const auto& c : cases) {
        const TMacroParse p = ParseMacro(c.text);
        ASSERT_TRUE(p.Ok()) << c.text << ": " << p.Error->Reason;
        EXPECT_EQ(p.Steps, c.steps) << c.text;
    }
}

TEST(MacroText, MarksTheMistakeAndGivesNoSteps) {
    const struct {
        const char* text;
        std::size_t position;
        const char* reason;
    } cases[] = {
        {"ab\\q", 2, "\\q"},              // a text escape that does not exist
        {"x\\p", 1, "\\p needs a time"},  // a pause without its time
        {"x\\pz", 1, "\\p needs a time"},
        {"\\w{OK", 2, "no closing }"},
        {"\\wOK}", 2, "needs {...}"},
        {"\\w{}100", 2, "1 to 22 bytes"},
        {"\\w{12345678901234567890123}", 2, "1 to 22 bytes"},
        {"\\w{a\\xZ}", 4, "\\x"},  // inside the wait's text
        {"\\!dtr{2}", 5, "{0} or {1}"},
        {"\\!clr", 0, "dtr, rts or break"},
        {"\\!break0", 0, "more than 0 ms"},
        {"\\p99999999", 2, "at most"},
    };
    for (const auto& c : cases) {
        const TMacroParse p = ParseMacro(c.text);
        ASSERT_FALSE(p.Ok()) << c.text;
        EXPECT_TRUE(p.Steps.empty()) << c.text;
        EXPECT_EQ(p.Error->Position, c.position) << c.text;
        EXPECT_NE(p.Error->Reason.find(c.reason), std::string::npos)
            << c.text << ": " << p.Error->Reason;
    }
}

}  // namespace
}  // namespace velmora
