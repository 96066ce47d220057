// The port box on the tool bar, made to explain itself (the list, its descriptions
// and the failure diagnosis are the window's behaviour's, frontend/MainWindow.h):
//   - its drop-down list shows each COM number with what it is ("COM5 — /dev/ttyUSB0,
//     FTDI FT232R USB UART, serial A1B2C3"); the entries themselves stay "COM5", so
//     the edit field and the handler that reads it see what they always saw;
//   - a list made again while the user types a number waits for the field;
//   - picking an entry switches at once and gives the keyboard back to the terminal;
//     a number typed into the edit field takes effect on Enter or when the field
//     loses the focus, not at every keystroke;
//   - when an open fails, the Details box (the status bar's button opens it)
//     explains: missing device, permission and the group to join, the program
//     holding the port, an exclusive flag left behind, with an offer to clear it.
//
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/MainWindowView.h"

class QComboBox;
class QObject;

namespace velmora {

class TPortPicker {
  public:
    struct THooks {
        // The port box's text changed by the user's choice: switch ports.
        std::function<void()> Commit;
        // Gives the keyboard to the terminal.
        std::function<void()> FocusTerminal;
    };

    TPortPicker(QComboBox* combo, THooks hooks);
    ~TPortPicker();
    TPortPicker(const TPortPicker&) = delete;
    TPortPicker& operator=(const TPortPicker&) = delete;

    // The list and the edit field's text (deferred while the user types).
    void ShowPorts(const std::vector<TPortEntry>& ports, const std::string& text);
    // The text the port box stands at after the program set it.
    void Settled();
    // The Details box (modal); true when the user asked to clear the flag.
    bool ShowDetails(const TFailureDetails& details);

  private:
    void Picked();
    void EditingFinished();
    void Fill(const std::vector<TPortEntry>& ports, const std::string& text);
    bool Typing() const;

    QComboBox* combo_;
    THooks hooks_;
    std::unique_ptr<QObject> context_;
    std::string settledText_;
    bool edited_ = false;
    // A list that came while the user typed, shown when the field is left.
    bool deferred_ = false;
    std::vector<TPortEntry> deferredPorts_;
    std::string deferredText_;
};

}  // namespace velmora
