// The port box on the tool bar, made to explain itself:
//   - its drop-down list shows each COM number with what it is ("COM5 — /dev/ttyUSB0,
//     FTDI FT232R USB UART, serial A1B2C3"); the entries themselves stay "COM5", so
//     the edit field and the handler that reads it see what they always saw;
//   - the list follows devices that come and go (inotify on /dev, /dev/serial/by-id
//     and the dosdevices folder; at most one refresh a second);
//   - picking an entry switches at once and gives the keyboard back to the terminal;
//     a number typed into the edit field takes effect on Enter or when the field
//     loses the focus, not at every keystroke;
//   - when an open fails, the status bar says why and a "Details" button explains
//     (missing device, permission and the group to join, the program holding the
//     port, an exclusive flag left behind, with an offer to clear it).
//
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QObject;
class QPushButton;
class QSocketNotifier;
class QStatusBar;
class QTimer;
class QWidget;

namespace velmora {

class TPortWatcher;
struct TOpenFailure;

class TPortPicker {
  public:
    struct THooks {
        // The port box's text changed by the user's choice: switch ports.
        std::function<void()> Commit;
        // Gives the keyboard to the terminal.
        std::function<void()> FocusTerminal;
        // Opens the chosen port again (after clearing a stale flag).
        std::function<void()> RetryOpen;
    };

    // The status bar is made (statusBar) only once there is something to say.
    TPortPicker(QComboBox* combo, std::function<QStatusBar*()> statusBar, THooks hooks);
    ~TPortPicker();
    TPortPicker(const TPortPicker&) = delete;
    TPortPicker& operator=(const TPortPicker&) = delete;

    // Gives the entries the list has now their descriptions.
    void Describe();
    // Lists the ports again (keeping the choice and the edit field as they are).
    void Refresh();
    // The text the port box stands at after the program set it.
    void Settled();

    // An open of COM comNumber failed: the status bar says why; Details explains.
    void ShowOpenFailure(int comNumber);
    void ClearOpenFailure();
    const std::string& FailureSummary() const { return summary_; }
    QPushButton* DetailsButton() const { return details_; }
    // The Details box (modal).
    void ShowDetails();
    int Refreshes() const { return refreshes_; }

  private:
    void Picked();
    void EditingFinished();
    void Changed();
    QPushButton* Details();

    QComboBox* combo_;
    std::function<QStatusBar*()> statusBar_;
    THooks hooks_;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<TPortWatcher> watcher_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* refreshTimer_ = nullptr;
    QPushButton* details_ = nullptr;
    std::unique_ptr<TOpenFailure> failure_;
    int failedCom_ = 0;
    std::string summary_;
    std::string settledText_;
    bool edited_ = false;
    int refreshes_ = 0;
};

}  // namespace velmora
