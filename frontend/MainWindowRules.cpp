// The main window's rules and hints: the rule engine fed by the flight recorder, the
// actions it sets off (on the window's thread), the rules dialog, and the two hints
// of the first minutes with a port (VT100 sequences in a TTY; a wrong speed).
#include <chrono>
#include <ctime>

#include "frontend/MainWindow.h"
#include "frontend/RuleStore.h"
#include "frontend/TerminalNotes.h"
#include "platform/Messages.h"

namespace velmora {

namespace {

// Matches received data against the selected port's rules and carries out what they ask. The rule
// engine only posts a message when it has hits; the window behind that message takes them out and
// acts on each. A one-second timer does what no arriving byte can set off: silence triggers,
// counts of held-back matches, hints, and clearing out spent timers. MakeRules has to run first,
// as the other methods use the engine and the speed finder it creates. Rules are loaded lazily:
// rulesFor_ names the COM number they belong to, and each entry point reloads when the selection
// has moved on.
constexpr UINT WM_RULEHITS = WM_USER + 0x71;
constexpr const char* kRulesWindowClass = "VelmoraRuleHits";
// The hints look at this many received bytes before they judge.
constexpr std::uint64_t kHintBytes = 256;

// The name carries local time to the second, so two captures of one port begun within the same
// second get the same name.
std::string CaptureName(int comNumber) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[32];
    // tm_year counts from 1900 and tm_mon from 0: 130 and 0 are written as "203001".
    std::snprintf(when, sizeof when, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return "velmora-COM" + std::to_string(comNumber) + "-" + when + ".log";
}

}  // namespace

void TMainWindow::MakeRules() {
    RegisterWindowClass(kRulesWindowClass);
    rulesWindow_ = CreateWindow(kRulesWindowClass, [this](HWND, UINT msg, WPARAM, LPARAM) {
        if (msg == WM_RULEHITS) ActOnRules();
        return LRESULT{0};
    });
    const HWND window = rulesWindow_;
    // The callback holds only a copy of the window handle and posts rather than sends, so the
    // engine's caller neither touches the main window nor waits for the actions.
    rules_ = std::make_shared<TRuleEngine>([window] { PostMessage(window, WM_RULEHITS, 0, 0); });
    flight_->Recorder()->SetObserver(rules_);
    ruleTimer_.SetEnabled(false);
    ruleTimer_.SetInterval(1000);
    ruleTimer_.SetOnTimer([this](TComponent*) { RuleTick(); });
    ruleTimer_.SetEnabled(true);
    baudFinder_ = std::make_unique<TBaudFinder>(
        flight_->Recorder(),
        [this](std::int32_t baud) {
            // A rate the port refuses is reported to the finder as false instead of letting the
            // exception pass through it.
            try {
                port_.SetBaud(baud);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        },
        [this](const TBaudFinder::TResult& result) {
            if (result.Best == 0) {
                Note("speed finder: no rate gave readable text");
                return;
            }
            char score[16];
            std::snprintf(score, sizeof score, "%.2f", result.Score);
            status_.Hint = std::to_string(result.Best) + " baud reads best (score " + score + ")";
            status_.HintButton = "Use " + std::to_string(result.Best);
            // A value other than 0 makes the next click on the hint apply this rate instead of
            // starting another search.
            foundBaud_ = result.Best;
            ShowStatus();
        });
}

// Does nothing while the selection is unchanged, so it is cheap to call from every tick and hit.
// On a change it also drops the hint on show and notes the engine's current counts, so that
// RuleTick judges the new port only by what came after this point.
void TMainWindow::LoadRules() {
    if (rulesFor_ == SelectedCom) return;
    rulesFor_ = SelectedCom;
    hint_ = THint::None;
    status_.Hint.clear();
    status_.HintButton.clear();
    const TRulesParse parsed = ParseRules(SelectedCom > 0 ? ReadPortRules(SelectedCom) : "");
    rules_->SetRules(parsed.Rules);
    heldBackTold_.assign(parsed.Rules.size(), 0);
    hintBytesFrom_ = rules_->BytesSeen();
    hintSequencesFrom_ = rules_->SequencesSeen();
    hintUnprintableFrom_ = rules_->UnprintableSeen();
    hintErrorsFrom_ = rules_->LineErrorsSeen();
}

void TMainWindow::SetRules(const std::string& text) {
    if (SelectedCom > 0) WritePortRules(SelectedCom, text);
    // No port has the number -1, so LoadRules cannot take its early return and reads the text just
    // stored. The hint and its counts start afresh with it.
    rulesFor_ = -1;
    LoadRules();
}

void TMainWindow::EditRules() {
    LoadRules();
    std::string text = FormatRules(rules_->Rules());
    if (text.empty())
        text =
            "# A rule a line:  [x] name | trigger | actions\n"
            "# [x] boot loop | text \"rst:0x\" | highlight red; flight\n";
    std::string errors;
    const std::string title = "Rules of COM" + std::to_string(SelectedCom);
    // Asks until the text parses without errors or the user cancels; a cancel leaves the rules as
    // they were.
    for (;;) {
        const std::optional<std::string> edited = view_.EditRules(title, text, errors);
        if (!edited) return;
        const TRulesParse parsed = ParseRules(*edited);
        if (parsed.Errors.empty()) {
            SetRules(*edited);
            ShowMessage(std::to_string(parsed.Rules.size()) + " rules at work");
            return;
        }
        // The next round shows what the user typed, mistakes included, beside the reasons, so no
        // edit is lost.
        text = *edited;
        errors.clear();
        for (const TRuleError& e : parsed.Errors)
            errors += "line " + std::to_string(e.Line) + ": " + e.Reason + "\n";
    }
}

void TMainWindow::ActOnRules() {
    LoadRules();
    // Act gets references into this local copy, which stays valid even if an action changes the
    // engine's rules. A hit whose index lies beyond the list is dropped.
    const std::vector<TRule> rules = rules_->Rules();
    for (const TRuleEngine::THit& hit : rules_->TakeHits())
        if (hit.Rule < rules.size()) Act(rules[hit.Rule], hit);
}

// Actions is a set of bits, tested in a fixed order. A rule with both capture start and stop
// therefore ends with the capture off, and a flight recording is saved after the rule's mark has
// been put into it.
void TMainWindow::Act(const TRule& rule, const TRuleEngine::THit& hit) {
    if (rule.Actions & raHighlight) {
        // The match is on the screen once what is queued is shown.
        ShowReceivedNow(terminal_);
        const auto& colour = RuleColours()[static_cast<std::size_t>(rule.Colour)];
        (void)colour;
        terminal_.AddRuleHighlight(hit.Match, rule.WholeLine, rule.Colour);
    }
    if (rule.Actions & raNotify)
        view_.Notify("Velmora: " + rule.Name,
                     hit.Match.empty() ? "COM" + std::to_string(SelectedCom) : hit.Match);
    if (rule.Actions & raReply) {
        // Copied because a delayed reply runs after ActOnRules has returned and its rules are
        // gone.
        const std::string reply = rule.Reply;
        const auto send = [this, reply] {
            // Checked when the reply is sent, not when it is scheduled: the port may have closed
            // during the delay.
            if (!port_.Open()) return;
            try {
                port_.SendString(reply);
            } catch (const std::exception& e) {
                Note(std::string("rule reply: ") + e.what());
            }
        };
        if (rule.ReplyDelayMs <= 0) {
            send();
        } else {
            // ruleDelays_ owns the timer, and the raw pointer stays good when the vector grows,
            // since only the unique_ptr moves. The timer switches itself off when it fires, which
            // is how RuleTick knows it can be deleted; deleting it inside its own callback would
            // destroy the running function.
            auto& timer = ruleDelays_.emplace_back(std::make_unique<TTimer>());
            TTimer* t = timer.get();
            t->SetEnabled(false);
            t->SetInterval(static_cast<std::uint32_t>(rule.ReplyDelayMs));
            t->SetOnTimer([t, send](TComponent*) {
                t->SetEnabled(false);
                send();
            });
            t->SetEnabled(true);
        }
    }
    if (rule.Actions & raPulseDtr) Pulse(true, rule.PulseMs);
    if (rule.Actions & raPulseRts) Pulse(false, rule.PulseMs);
    // StartCapture ends the current capture first, so a repeated hit must not reach it while one
    // is running.
    if ((rule.Actions & raCaptureStart) && !Capturing() && SelectedCom > 0)
        StartCapture(CaptureName(SelectedCom), false);
    if (rule.Actions & raCaptureStop) StopCapture();
    if (rule.Actions & raMark) {
        const std::string mark = "rule " + rule.Name;
        flight_->Recorder()->Mark(mark);
        ShowTerminalNote(terminal_, "[" + mark + "]");
    }
    if (rule.Actions & raFlight)
        flight_->Save(SelectedCom > 0 ? "COM" + std::to_string(SelectedCom) : "no-port",
                      "rule " + rule.Name);
}

// Inverts the line for ms milliseconds, then sets the level read at the start: a high DTR drops
// and comes back, a low one rises and falls again.
void TMainWindow::Pulse(bool dtr, int ms) {
    if (!port_.Open()) return;
    try {
        const bool level = dtr ? port_.DTR() : port_.RTS();
        dtr ? port_.SetDTR(!level) : port_.SetRTS(!level);
        // Made only after the line has changed, so a port that refuses the change leaves no timer
        // behind.
        auto& timer = ruleDelays_.emplace_back(std::make_unique<TTimer>());
        TTimer* t = timer.get();
        t->SetEnabled(false);
        t->SetInterval(static_cast<std::uint32_t>(ms));
        t->SetOnTimer([this, t, dtr, level](TComponent*) {
            t->SetEnabled(false);
            if (!port_.Open()) return;
            try {
                dtr ? port_.SetDTR(level) : port_.SetRTS(level);
            } catch (const std::exception&) {
            }
            ShowActions();
        });
        t->SetEnabled(true);
    } catch (const std::exception& e) {
        Note(std::string(dtr ? "DTR" : "RTS") + " pulse: " + e.what());
    }
    ShowActions();
}

void TMainWindow::RuleTick() {
    LoadRules();
    // Timers of replies and pulses that have run go.
    std::erase_if(ruleDelays_, [](const std::unique_ptr<TTimer>& t) { return !t->Enabled(); });
    const std::vector<TRule> rules = rules_->Rules();
    const std::int64_t now = FlightClockUs();
    const std::int64_t last = rules_->LastReceivedUs();
    for (std::size_t r = 0; r < rules.size(); ++r) {
        const TRule& rule = rules[r];
        if (!rule.On || rule.Trigger != TRuleTrigger::Silence || !port_.Open()) continue;
        // Quiet time counts from the later of the last byte and the last firing. With a single
        // 10-second rule and the last byte at 100 s, it fires at about 110 s and, if nothing
        // arrives, again at about 120 s.
        const std::int64_t quietUs = now - std::max(last, silenceFrom_);
        // Widened before multiplying: 3600 seconds is 3,600,000,000 µs, too much for a 32-bit int.
        if (quietUs >= static_cast<std::int64_t>(rule.SilenceSeconds) * 1'000'000) {
            rules_->Silence(r, now);
            silenceFrom_ = now;  // the next silence counts from here
        }
    }
    // What a rule's limit held back is told once a second at most.
    const std::vector<std::uint64_t> held = rules_->TakeHeldBack();
    for (std::size_t r = 0; r < held.size() && r < rules.size(); ++r)
        if (held[r] > 0)
            ShowMessage("rule " + rules[r].Name + ": " + std::to_string(held[r]) +
                        " more matches held back by its limit");

    // The hints, once per port until dismissed.
    if (hint_ != THint::None || SelectedCom <= 0 || !port_.Open()) return;
    const std::uint64_t bytes = rules_->BytesSeen() - hintBytesFrom_;
    const std::uint64_t errors = rules_->LineErrorsSeen() - hintErrorsFrom_;
    if (settings_.Emulation == TEmulation::Tty &&
        rules_->SequencesSeen() - hintSequencesFrom_ >= 3 &&
        !IsHintDismissed(SelectedCom, "vt100")) {
        ShowHint(THint::Vt100);
    } else if (bytes >= kHintBytes || errors >= 5) {
        const std::uint64_t bad = rules_->UnprintableSeen() - hintUnprintableFrom_;
        // Five line errors are enough by themselves; otherwise more than a quarter of the bytes
        // must be unprintable. Of 256 bytes, 64 bad ones do not show the hint (256 > 256 fails),
        // 65 do (260 > 256).
        if ((errors >= 5 || bad * 4 > bytes) && !IsHintDismissed(SelectedCom, "speed"))
            ShowHint(THint::Speed);
    }
}

void TMainWindow::ShowHint(THint hint) {
    // While this is set RuleTick offers no further hint; LoadRules clears it.
    hint_ = hint;
    if (hint == THint::Vt100) {
        status_.Hint = "This device sends VT100/ANSI sequences — switch to VT100";
        status_.HintButton = "Switch to VT100";
    } else {
        status_.Hint = "Wrong speed? — find it";
        status_.HintButton = "Find speed";
    }
    ShowStatus();
}

void TMainWindow::HintClicked() {
    // Tested before hint_, which is still Speed after a search and would start the search again.
    if (foundBaud_ != 0) {
        TPortSettings s = settings_;
        s.Baud = foundBaud_;
        foundBaud_ = 0;
        status_.Hint.clear();
        status_.HintButton.clear();
        ApplyPortSettings(s);
        ShowStatus();
        return;
    }
    if (hint_ == THint::Vt100) {
        status_.Hint.clear();
        status_.HintButton.clear();
        // Stored as dismissed on acceptance too, so going back to TTY later does not bring the
        // hint up again.
        StoreHintDismissed(SelectedCom, "vt100");
        SetEmulation(TEmulation::Vt100);
        ShowStatus();
    } else if (hint_ == THint::Speed) {
        status_.Hint = "Trying the common speeds…";
        status_.HintButton.clear();
        ShowStatus();
        baudFinder_->Start(settings_.Baud);
    }
}

// hint_ keeps its value, so the tick stays quiet until the rules are loaded again; the stored
// dismissal holds beyond that. A running search is cancelled and a found rate forgotten.
void TMainWindow::HintDismissed() {
    if (hint_ == THint::Vt100) StoreHintDismissed(SelectedCom, "vt100");
    if (hint_ == THint::Speed) StoreHintDismissed(SelectedCom, "speed");
    baudFinder_->Cancel();
    foundBaud_ = 0;
    status_.Hint.clear();
    status_.HintButton.clear();
    ShowStatus();
}

}  // namespace velmora
