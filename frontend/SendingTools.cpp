/*
 * Ties the sending tools to one port and passes their events on to the window. Changes in the send
 * bar, the macro runner and the transfers all arrive at OnChanged, and their closing texts at
 * OnMessage. Follow switches the port's options and macros, while PortClosing stops whatever runs
 * and is also the destructor's way out.
 */
#include "frontend/SendingTools.h"

namespace velmora {

// runner_ is given signals_, so signals_ must stay declared before it: it is then built first and
// destroyed later.
TSendingTools::TSendingTools(TAdTerminal& terminal, TApdCustomComPort& port)
    : sendBar_(port), signals_(port), runner_(port, signals_), transfers_(terminal, port) {
    sendBar_.OnChanged = [this] { Changed(); };
    runner_.OnChanged = [this] { Changed(); };
    runner_.OnEnded = [this](const std::string& text) { Message(text); };
    transfers_.OnChanged = [this] { Changed(); };
    transfers_.OnEnded = [this](const std::string& text) { Message(text); };
}

TSendingTools::~TSendingTools() {
    // The callbacks are dropped first, so that stopping the tools below does not call into a
    // window that may be going away itself.
    OnChanged = nullptr;
    OnMessage = nullptr;
    PortClosing();
}

void TSendingTools::Changed() {
    if (OnChanged) OnChanged();
}

void TSendingTools::Message(const std::string& text) {
    if (OnMessage) OnMessage(text);
}

void TSendingTools::Follow(int comNumber, TEnterSends enter) {
    sendBar_.Follow(comNumber, enter);
    // The send bar makes its own check for the same port; here it keeps the macros from being
    // loaded again.
    if (comNumber == com_) return;
    com_ = comNumber;
    macros_ = LoadMacros(comNumber);
    Changed();
}

void TSendingTools::SetMacros(const TMacroSet& macros) {
    macros_ = macros;
    if (com_ > 0) SaveMacros(com_, macros_);
    Changed();
}

bool TSendingTools::RunMacro(int slot, std::string& error) {
    // The slot is checked before it is used as an index, since a negative one would turn into a
    // huge size_t.
    if (slot < 0 || slot >= kMacroSlots) {
        error = "no such macro";
        return false;
    }
    const TMacro& m = macros_[static_cast<std::size_t>(slot)];
    const std::string name = MacroLabel(macros_, slot);
    if (m.Text.empty()) {
        error = "Macro \"" + name + "\" is empty (Port > Macros... to write it)";
        return false;
    }
    return runner_.Run(name, m.Text, error);
}

bool TSendingTools::PulseLine(TModemLine line, bool level, int ms, std::string& error) {
    // The callback gets an empty text when the line was put back, otherwise the reason it was not.
    // OnLineChangeEnded is called in both cases.
    return signals_.Pulse(
        line, level, ms,
        [this](const std::string& why) {
            if (!why.empty()) Message("The line could not be put back: " + why);
            if (OnLineChangeEnded) OnLineChangeEnded();
            Changed();
        },
        error);
}

bool TSendingTools::SendBreakFor(int ms, std::string& error) {
    return signals_.Break(
        ms,
        [this](const std::string& why) {
            if (!why.empty()) Message("The break could not be ended: " + why);
            if (OnLineChangeEnded) OnLineChangeEnded();
            Changed();
        },
        error);
}

void TSendingTools::PortClosing() {
    sendBar_.StopRepeat();
    if (runner_.Running()) runner_.Stop("stopped: the port closed");
    signals_.Cancel();
    transfers_.PortClosing();
}

std::string TSendingTools::StatusText() const {
    // A running macro takes precedence over an active transfer in the one status text.
    if (runner_.Running()) return runner_.Status();
    if (transfers_.Model().Active) return transfers_.Model().Text;
    return {};
}

}  // namespace velmora
