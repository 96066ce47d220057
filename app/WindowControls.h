// The Qt widgets of what the main window offers beyond its port list and About
// button: the menus (File, Port, View), the Connect and Settings buttons on the
// tool bar, the status bar, the file dialogs and the settings dialog. What each
// item does, and what they show, the window's behaviour decides
// (frontend/MainWindow.h): an item reports the user's action to it, and it tells
// the items what to show.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/Accelerators.h"
#include "frontend/CommandLine.h"
#include "frontend/MainWindowView.h"
#include "frontend/ReceiveView.h"
#include "frontend/WindowSettings.h"

class QAction;
class QMenu;
class QMenuBar;
class QPushButton;

namespace velmora {
class TCaptureMenu;
class TProfilesMenu;
}  // namespace velmora
class QToolButton;

namespace velmora {

class TFormMain;
class TMainWindow;
class TStatusBar;

// The command line of this run, for the window made next (main sets it; tests may).
void SetStartCommandLine(const TCommandLine& line);
const TCommandLine& StartCommandLine();

class TWindowControls : public QObject {
  public:
    explicit TWindowControls(TFormMain& form);
    ~TWindowControls() override;

    // ---- what the window's behaviour (frontend/MainWindow.h) has it show ----
    void ShowActions(const TActionModel& actions);
    void ShowProfiles(const std::vector<std::string>& names, const std::string& active);
    void ShowStatus(const TStatusModel& status);
    // The marker over the terminal's bottom right; empty text hides it.
    void ShowNewOutputMarker(const std::string& text);
    // A window key: runs the item bound to the action, as a click on it would.
    void RunAction(TWindowAction action);
    QAction* ActionFor(TWindowAction action) const;
    QPushButton* NewOutputMarker() const { return marker_; }

    // ---- the behaviour's state and actions, as the menu items reach them ----
    TPortSettings Settings() const;
    TWindowSettings Window() const;
    TStatusBar* StatusBar() const { return statusBar_; }
    class TReadingMenus* ReadingMenus() const {
        return reading_;
    }
    TReceiveView& View();
    void SetReconnecting(bool reconnecting);
    void ApplyPortSettings(const TPortSettings& s, bool store);
    void ApplyWindowSettings(const TWindowSettings& s, bool store);
    void ShowSettingsDialog();
    void ClearScreen();
    // Capture of received bytes to file (append or overwrite); false when refused.
    bool StartCapture(const std::string& file, bool append);
    void StopCapture();
    bool Capturing() const;
    // The dispatcher's trace and dispatch log; switching off writes the file.
    void SetTrace(bool on, const std::string& file = {});
    void SetDispatchLog(bool on, const std::string& file = {});
    void SetTimestamps(bool on);
    void SetHexView(bool on);

    // The menu items and buttons, for tests.
    QMenuBar* MenuBar() const { return menuBar_; }
    class TSendingBars* SendingBars() const {
        return sending_;
    }
    QAction* ConnectAction() const { return connect_; }
    QAction* SettingsAction() const { return settings_; }
    QAction* CaptureAction() const { return capture_; }
    QAction* TraceAction() const { return trace_; }
    QAction* LogAction() const { return log_; }
    QAction* BreakAction() const { return break_; }
    QAction* DtrAction() const { return dtr_; }
    QAction* RtsAction() const { return rts_; }
    QAction* PulseDtrAction() const { return pulseDtr_; }
    QAction* ClearScreenAction() const { return clearScreen_; }
    QAction* ClearScrollbackAction() const { return clearScrollback_; }
    QAction* TimestampsAction() const { return timestamps_; }
    QAction* HexViewAction() const { return hexView_; }
    QAction* MarkDirectionsAction() const { return markDirections_; }
    QAction* PacketViewAction() const { return packetView_; }
    QAction* Vt100Action() const { return vt100_; }
    QAction* LocalEchoAction() const { return localEcho_; }
    QToolButton* ConnectButton() const { return connectButton_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TMainWindow& Model() const;
    void BuildMenus();
    void BuildStatusBar();
    void SizeWindowForTerminal();
    void ChooseCaptureFile();
    void ChooseRecorderFile(bool trace);
    // The item gets the action's key from the table.
    void Bind(TWindowAction action, QAction* item);
    void PlaceMarker();

    TFormMain& form_;
    TActionModel shown_;
    TStatusBar* statusBar_ = nullptr;
    class TReadingMenus* reading_ = nullptr;  // a child QObject: Qt frees it
    class TSendingBars* sending_ = nullptr;   // a child QObject: Qt frees it
    QMenuBar* menuBar_ = nullptr;
    QToolButton* connectButton_ = nullptr;
    QAction* connect_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* capture_ = nullptr;
    TCaptureMenu* captureMenu_ = nullptr;
    TProfilesMenu* profilesMenu_ = nullptr;
    QAction* trace_ = nullptr;
    QAction* log_ = nullptr;
    QAction* break_ = nullptr;
    QAction* dtr_ = nullptr;
    QAction* rts_ = nullptr;
    QAction* pulseDtr_ = nullptr;
    std::map<TWindowAction, QAction*> bound_;
    QPushButton* marker_ = nullptr;
    QAction* clearScreen_ = nullptr;
    QAction* clearScrollback_ = nullptr;
    QAction* timestamps_ = nullptr;
    QAction* hexView_ = nullptr;
    QAction* markDirections_ = nullptr;
    QAction* packetView_ = nullptr;
    QAction* vt100_ = nullptr;
    QAction* localEcho_ = nullptr;
};

}  // namespace velmora
