// Timed changes of the line: DTR or RTS held at a level for some milliseconds and
// then put back as it was ("reset the board"), and a break of some milliseconds.
// The Port menu and the macros' line steps both go through here.
//
// One change at a time; its end comes from a platform timer, and a port closed or
// reopened meanwhile has ended it by closing (nothing is put back on a dispatcher
// that is gone).
//
// Stored defaults ("Software\Velmora\Signals", "PulseMs" and "BreakMs") for the views
// that do not ask for the time.
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "frontend/Macros.h"
#include "platform/Timer.h"

namespace velmora {

class TApdCustomComPort;
class TApdBaseDispatcher;

int StoredPulseMs();
int StoredBreakMs();
void StorePulseMs(int ms);
void StoreBreakMs(int ms);

class TLineSignals {
  public:
    // Told when a change has ended; the text is empty, or why it could not be ended.
    using TDone = std::function<void(const std::string& error)>;

    explicit TLineSignals(TApdCustomComPort& port);
    ~TLineSignals();
    TLineSignals(const TLineSignals&) = delete;
    TLineSignals& operator=(const TLineSignals&) = delete;

    // False with error set (and done never called) when the change cannot start: the
    // port is not open, another change is under way, the device refused.
    bool Pulse(TModemLine line, bool level, int ms, TDone done, std::string& error);
    bool Break(int ms, TDone done, std::string& error);
    bool Busy() const { return timer_.Enabled(); }
    bool Breaking() const { return Busy() && kind_ == TKind::Break; }
    // Ends a change under way now, the line put back; done is not called.
    void Cancel();

  private:
    enum class TKind : std::uint8_t { Pulse, Break };
    bool Ready(std::string& error);
    void Restore();
    void End();

    TApdCustomComPort& port_;
    TApdBaseDispatcher* on_ = nullptr;  // the dispatcher the change began on, not owned
    TKind kind_ = TKind::Pulse;
    TModemLine line_ = TModemLine::Dtr;
    bool before_ = false;
    TDone done_;
    TTimer timer_;
};

}  // namespace velmora
