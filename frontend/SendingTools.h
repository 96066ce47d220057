// The window's sending tools for the port it works with, in one place: the send bar,
// the macros (their slots for the port, the one running), the timed line changes
// (DTR/RTS pulse, break of N ms) and file transfer. The main window makes one, lets
// it follow the selected port, and stops what runs when the port closes; the views
// reach the parts for what the user does and show StatusText on the status bar.
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "frontend/LineSignals.h"
#include "frontend/MacroRunner.h"
#include "frontend/Macros.h"
#include "frontend/SendBar.h"
#include "frontend/TransferSession.h"

namespace velmora {

class TApdCustomComPort;
class TAdTerminal;

class TSendingTools {
  public:
    TSendingTools(TAdTerminal& terminal, TApdCustomComPort& port);
    ~TSendingTools();
    TSendingTools(const TSendingTools&) = delete;
    TSendingTools& operator=(const TSendingTools&) = delete;

    TSendBar& SendBar() { return sendBar_; }
    TLineSignals& Signals() { return signals_; }
    TMacroRunner& MacroRunner() { return runner_; }
    TTransferSession& Transfers() { return transfers_; }

    // The port whose send bar options, history and macros are used.
    void Follow(int comNumber, TEnterSends enter);
    const TMacroSet& Macros() const { return macros_; }
    void SetMacros(const TMacroSet& macros);
    // Slot 0..11 (the macro bar's buttons, Ctrl+Shift+F1..F12); false with error set
    // when it cannot run (empty, a mistake in it, the port closed, one running).
    bool RunMacro(int slot, std::string& error);

    // The Port menu's pulse and break; error set when they cannot be done.
    bool PulseLine(TModemLine line, bool level, int ms, std::string& error);
    bool SendBreakFor(int ms, std::string& error);

    // The port closes: the repeat, the macro and a transfer stop (the transfer's
    // worker waited for).
    void PortClosing();

    // What runs, for the status bar: the macro's step or the transfer's progress;
    // empty when nothing does.
    std::string StatusText() const;

    // Something the views show changed (the send bar, a macro's step, a transfer's
    // progress).
    std::function<void()> OnChanged;
    // A pulse or break from the menu ended (the window's actions show it).
    std::function<void()> OnLineChangeEnded;
    // A passing message: a macro or transfer ended, a pulse could not be undone.
    std::function<void(const std::string&)> OnMessage;

  private:
    void Changed();
    void Message(const std::string& text);

    TSendBar sendBar_;
    TLineSignals signals_;
    TMacroRunner runner_;
    TTransferSession transfers_;
    TMacroSet macros_;
    int com_ = 0;
};

}  // namespace velmora
