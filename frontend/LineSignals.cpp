/*
 * Holds DTR, RTS or a break for a set time and then undoes it. Pulse and Break share one path:
 * Ready checks the port, the device is changed, what is needed to undo it is recorded, and the
 * timer starts. The enabled timer doubles as the busy flag. End, from the timer, or Cancel
 * finishes the change through Restore; only End calls the caller's callback.
 */
#include "frontend/LineSignals.h"

#include <algorithm>
#include <exception>

#include "comm/AdPort.h"
#include "comm/AwUser.h"
#include "frontend/StoredOption.h"

namespace velmora {

namespace {

const char* const kSection = "Signals";

}  // namespace

int StoredPulseMs() {
    return ReadIntOption(kSection, "PulseMs", kDefaultPulseMs, 1, kMaxStepMs);
}
int StoredBreakMs() {
    return ReadIntOption(kSection, "BreakMs", kDefaultBreakMs, 1, kMaxStepMs);
}
void StorePulseMs(int ms) {
    WriteIntOption(kSection, "PulseMs", std::clamp(ms, 1, kMaxStepMs));
}
void StoreBreakMs(int ms) {
    WriteIntOption(kSection, "BreakMs", std::clamp(ms, 1, kMaxStepMs));
}

TLineSignals::TLineSignals(TApdCustomComPort& port) : port_(port) {
    timer_.SetEnabled(false);
    timer_.SetOnTimer([this](TComponent*) { End(); });
}

TLineSignals::~TLineSignals() {
    Cancel();
}

bool TLineSignals::Ready(std::string& error) {
    if (Busy()) {
        error = "a line change is under way";
        return false;
    }
    // Break relies on the null check here: it uses the dispatcher straight after Ready.
    if (!port_.Open() || port_.State() != cpsOpen || port_.ActiveDispatcher() == nullptr) {
        error = "the port is not open";
        return false;
    }
    return true;
}

bool TLineSignals::Pulse(TModemLine line, bool level, int ms, TDone done, std::string& error) {
    if (!Ready(error)) return false;
    try {
        // Read before the line is set, because Restore puts this value back.
        before_ = line == TModemLine::Dtr ? port_.DTR() : port_.RTS();
        if (line == TModemLine::Dtr)
            port_.SetDTR(level);
        else
            port_.SetRTS(level);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    kind_ = TKind::Pulse;
    line_ = line;
    on_ = port_.ActiveDispatcher();
    done_ = std::move(done);
    // A time of 0 becomes 1 ms. The timer starts only after the line was set, so a failed start
    // leaves Busy() false.
    timer_.SetInterval(static_cast<std::uint32_t>(std::clamp(ms, 1, kMaxStepMs)));
    timer_.SetEnabled(true);
    return true;
}

bool TLineSignals::Break(int ms, TDone done, std::string& error) {
    if (!Ready(error)) return false;
    TApdBaseDispatcher* d = port_.ActiveDispatcher();
    if (d->DeviceEscape(SETBREAK) < 0) {
        error = "the port did not send a break";
        return false;
    }
    kind_ = TKind::Break;
    on_ = d;
    done_ = std::move(done);
    timer_.SetInterval(static_cast<std::uint32_t>(std::clamp(ms, 1, kMaxStepMs)));
    timer_.SetEnabled(true);
    return true;
}

void TLineSignals::Restore() {
    // Stopped before the port is touched, so Busy() is false even when a setter throws.
    timer_.SetEnabled(false);
    // A port closed or reopened meanwhile ended the change by closing.
    if (port_.State() != cpsOpen || port_.ActiveDispatcher() != on_) return;
    if (kind_ == TKind::Break) {
        on_->DeviceEscape(CLRBREAK);
    } else if (line_ == TModemLine::Dtr) {
        port_.SetDTR(before_);
    } else {
        port_.SetRTS(before_);
    }
}

void TLineSignals::End() {
    std::string error;
    try {
        Restore();
    } catch (const std::exception& e) {
        error = e.what();
    }
    on_ = nullptr;
    // Moved out and cleared before the call, because the callback may start the next change, which
    // stores its own callback in done_.
    TDone done = std::move(done_);
    done_ = nullptr;
    if (done) done(error);
}

void TLineSignals::Cancel() {
    if (!Busy()) return;
    try {
        Restore();
    } catch (const std::exception&) {
        // Going anyway: the port's own close puts the lines down.
    }
    on_ = nullptr;
    done_ = nullptr;
}

}  // namespace velmora
