/*
 * Runs a parsed macro as a small state machine on one timer. Run checks everything, then Begin
 * enters a step and Tick carries it on or ends it; each finished step calls Begin with the next
 * index, and an index past the end finishes the macro. Pulse and break steps leave the timer alone
 * and come back through the callback given to TLineSignals. Every ending, good or bad, goes
 * through Finish, which undoes the trigger and the port's handler before telling the owner.
 */
#include "frontend/MacroRunner.h"

#include <algorithm>
#include <exception>

#include "comm/AdPort.h"
#include "comm/AwUser.h"

namespace velmora {

namespace {

// The macros' data triggers: handles of their own, so an event for another
// trigger of the port is never taken for the wait's text.
constexpr std::uint32_t kWaitHandleBase = 0x4D00;
// While text waits for room in the output buffer, the next look comes this soon.
constexpr int kRoomLookMs = 5;

using TKind = TMacroStep::TKind;

}  // namespace

TMacroRunner::TMacroRunner(TApdCustomComPort& port, TLineSignals& lines)
    : port_(port), signals_(lines) {
    timer_.SetEnabled(false);
    // The timer is one-shot: it is switched off before Tick, so that an After called within Tick
    // stays in force.
    timer_.SetOnTimer([this](TComponent*) {
        timer_.SetEnabled(false);
        Tick();
    });
}

TMacroRunner::~TMacroRunner() {
    if (running_) {
        // Cleared first so that Stop does not call into an owner that may be half destroyed.
        OnEnded = nullptr;
        OnChanged = nullptr;
        Stop();
    }
}

bool TMacroRunner::Run(const std::string& name, const std::string& text, std::string& error) {
    if (running_) {
        error = "Macro \"" + name_ + "\" is still running";
        return false;
    }
    TMacroParse parsed = ParseMacro(text);
    if (!parsed.Ok()) {
        error = "Macro \"" + name + "\": " + parsed.Error->Reason + " (at " +
                std::to_string(parsed.Error->Position + 1) + ")";
        return false;
    }
    if (parsed.Steps.empty()) {
        error = "Macro \"" + name + "\" is empty";
        return false;
    }
    if (!port_.Open() || port_.State() != cpsOpen) {
        error = "Macro \"" + name + "\" not run: the port is not open";
        return false;
    }
    name_ = name;
    steps_ = std::move(parsed.Steps);
    // Set before Begin, which does nothing while running_ is false.
    running_ = true;
    port_.SetOnTriggerData([this](TComponent*, std::uint16_t handle) { TriggerArrived(handle); });
    Begin(0);
    return true;
}

std::string TMacroRunner::Status() const {
    if (!running_) return {};
    // steps_ is not empty while a macro runs, because Run refuses an empty one, so step_ is a
    // valid index.
    return "Macro \"" + name_ + "\": " + DescribeMacroStep(steps_[step_]) + ", step " +
           std::to_string(step_ + 1) + " of " + std::to_string(steps_.size());
}

void TMacroRunner::After(int ms) {
    timer_.SetInterval(static_cast<std::uint32_t>(std::max(ms, 1)));
    timer_.SetEnabled(true);
}

void TMacroRunner::Begin(std::size_t index) {
    if (!running_) return;
    if (index >= steps_.size()) {
        Finish("done");
        return;
    }
    step_ = index;
    sent_ = 0;
    waiting_ = false;
    const TMacroStep& step = steps_[index];
    if (OnChanged) OnChanged();
    std::string error;
    // Called from TLineSignals::End once Busy() is false, so the next step can itself be a pulse
    // or a break.
    auto done = [this](const std::string& why) {
        if (!why.empty())
            Finish("stopped: " + why);
        else
            Begin(step_ + 1);
    };
    switch (step.Kind) {
        case TKind::Send:
            // If arming fails, the macro has already finished and the Tick below returns at once.
            if (index + 1 < steps_.size() && steps_[index + 1].Kind == TKind::Wait) Arm(index + 1);
            Tick();
            return;
        case TKind::Pause:
            After(step.Ms);
            return;
        case TKind::Wait:
            // After a Send the trigger is already armed for this step; arming again would clear
            // arrived_ and lose an answer that came early.
            if (armedHandle_ == 0 || armedStep_ != index) Arm(index);
            if (!running_) return;
            waiting_ = true;
            // The text came while what was sent before it went out.
            After(arrived_ ? 0 : step.Ms);
            return;
        case TKind::Pulse:
            if (!signals_.Pulse(step.Line, step.Level, step.Ms, done, error))
                Finish("stopped: " + error);
            return;
        case TKind::Break:
            if (!signals_.Break(step.Ms, done, error)) Finish("stopped: " + error);
            return;
    }
}

void TMacroRunner::Tick() {
    if (!running_) return;
    if (!port_.Open() || port_.State() != cpsOpen) {
        Finish("stopped: the port closed");
        return;
    }
    const TMacroStep& step = steps_[step_];
    switch (step.Kind) {
        case TKind::Send:
            try {
                const std::size_t room = port_.RequireDispatcher()->OutputRoom();
                // With 1000 bytes to send and room for 300, the first look sends 300 and sets
                // sent_ to 300; the next continues from there. A full buffer gives a piece of 0
                // and just another look later.
                const std::size_t piece = std::min(room, step.Bytes.size() - sent_);
                if (piece > 0) port_.SendString(step.Bytes.substr(sent_, piece));
                sent_ += piece;
            } catch (const std::exception& e) {
                Finish(std::string("stopped: ") + e.what());
                return;
            }
            if (sent_ < step.Bytes.size())
                After(kRoomLookMs);
            else
                Begin(step_ + 1);
            return;
        case TKind::Pause:
            Begin(step_ + 1);
            return;
        case TKind::Wait:
            // The timer fires here both for an arrival and for the time-out; arrived_ tells them
            // apart.
            if (arrived_) {
                Disarm();
                Begin(step_ + 1);
            } else {
                Finish("stopped: \"" + PrintableBytes(step.Bytes) + "\" did not arrive within " +
                       std::to_string(step.Ms) + " ms");
            }
            return;
        case TKind::Pulse:
        case TKind::Break:
            return;  // TLineSignals ends these
    }
}

void TMacroRunner::Arm(std::size_t index) {
    Disarm();
    TApdBaseDispatcher* d = port_.ActiveDispatcher();
    if (d == nullptr) {
        Finish("stopped: the port closed");
        return;
    }
    const std::string& text = steps_[index].Bytes;
    TDataTrigger trigger;
    // Handles run from 0x4D00 to 0x4DFF and then wrap, so they fit the 16-bit event and are never
    // 0, which stands for no trigger. A fresh number keeps a late event of the previous wait from
    // matching.
    nextHandle_ = (nextHandle_ + 1) & 0xFF;
    trigger.Handle = kWaitHandleBase + nextHandle_;
    trigger.Length = static_cast<std::uint32_t>(text.size());
    // The parser limits a wait's text to kMaxWaitText bytes, which bounds this copy.
    std::copy(text.begin(), text.end(), trigger.Pattern.begin());
    d->AddDataTrigger(trigger);
    armedHandle_ = trigger.Handle;
    armedOn_ = d;
    armedStep_ = index;
    arrived_ = false;
}

void TMacroRunner::Disarm() {
    // armedOn_ is compared before it is used, since the port may have closed or changed its
    // dispatcher since Arm.
    if (armedHandle_ != 0 && port_.State() == cpsOpen && port_.ActiveDispatcher() == armedOn_)
        armedOn_->RemoveDataTrigger(armedHandle_);
    armedHandle_ = 0;
    armedOn_ = nullptr;
    arrived_ = false;
}

void TMacroRunner::TriggerArrived(std::uint16_t handle) {
    // While the Send ahead is still going out, only the flag is set; Begin reads it when the Wait
    // starts.
    if (!running_ || armedHandle_ == 0 || handle != armedHandle_) return;
    arrived_ = true;
    // Taken up from the timer rather than inside the port's notification.
    if (waiting_) After(0);
}

void TMacroRunner::Finish(const std::string& message) {
    // The first ending wins; later calls find running_ false and do nothing.
    if (!running_) return;
    timer_.SetEnabled(false);
    const TKind kind = steps_[step_].Kind;
    if ((kind == TKind::Pulse || kind == TKind::Break) && signals_.Busy()) signals_.Cancel();
    Disarm();
    running_ = false;
    port_.SetOnTriggerData(nullptr);
    // Built before OnEnded is called, with running_ already false, so the handler may start
    // another macro that replaces name_.
    const std::string text = "Macro \"" + name_ + "\" " + message;
    if (OnEnded) OnEnded(text);
    if (OnChanged) OnChanged();
}

void TMacroRunner::Stop(const std::string& why) {
    Finish(why);
}

}  // namespace velmora
