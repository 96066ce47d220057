// A macro running on the port: its steps one after another from a platform timer on
// the GUI thread. Text goes out in pieces the output buffer has room for; a wait
// puts a data trigger on the port's dispatcher (armed before the text sent ahead of
// it goes out, so a quick answer is not missed), which matches across reads however
// the text is split; a wait that times out stops the macro and says so. Line steps
// go through TLineSignals.
//
// One macro at a time; the port closing stops it.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/LineSignals.h"
#include "frontend/Macros.h"
#include "platform/Timer.h"

namespace velmora {

class TApdCustomComPort;
class TApdBaseDispatcher;

class TMacroRunner {
  public:
    TMacroRunner(TApdCustomComPort& port, TLineSignals& lines);
    ~TMacroRunner();
    TMacroRunner(const TMacroRunner&) = delete;
    TMacroRunner& operator=(const TMacroRunner&) = delete;

    // Starts text as the macro called name; false with error set when it cannot be
    // read (the error says where), the port is closed, or one is running.
    bool Run(const std::string& name, const std::string& text, std::string& error);
    // Stops the running macro (nothing when none): "Macro "boot" stopped".
    void Stop(const std::string& why = "stopped");
    bool Running() const { return running_; }
    // "Macro "boot": waiting for "OK" (3000 ms), step 2 of 4"; empty when none runs.
    std::string Status() const;

    // The status changed (a step began, the macro ended).
    std::function<void()> OnChanged;
    // The macro ended: "Macro "boot" done", "Macro "boot" stopped: "OK" did not
    // arrive within 3000 ms".
    std::function<void(const std::string& message)> OnEnded;

  private:
    void Begin(std::size_t index);
    void Tick();
    void Arm(std::size_t index);
    void Disarm();
    void Finish(const std::string& message);
    void After(int ms);
    void TriggerArrived(std::uint16_t handle);

    TApdCustomComPort& port_;
    TLineSignals& signals_;
    std::string name_;
    std::vector<TMacroStep> steps_;
    std::size_t step_ = 0;
    std::size_t sent_ = 0;  // of the current Send step
    bool running_ = false;
    // The wait's trigger: its handle, the dispatcher holding it, the step it is for.
    std::uint32_t armedHandle_ = 0;
    TApdBaseDispatcher* armedOn_ = nullptr;
    std::size_t armedStep_ = 0;
    bool arrived_ = false;
    bool waiting_ = false;
    std::uint32_t nextHandle_ = 0;
    TTimer timer_;
};

}  // namespace velmora
