// What the main window offers beyond its port list and About button: the menus
// (File, Port, View) and the Connect and Settings buttons on the tool bar, the
// status bar, the port's line settings and terminal behaviour per COM number, the
// emulation (the control's built-in TTY, or an assigned VT100), the display modes,
// capture, trace and dispatch log, and the terminal's size.
//
// TFormMain owns one and calls it at a few points of its sequences: PortOpened
// after a successful open, PortOpenFailed when the open sequence failed, PortClosed
// after a close. With nothing stored and nothing on the command line, none of this
// changes what the window does: the line is 9600 8N1, the emulator the built-in TTY.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "app/ReceiveView.h"
#include "app/WindowSettings.h"

class QAction;
class QMenu;
class QMenuBar;
class QToolButton;

namespace velmora {

class TFormMain;
class TStatusBar;

// The command line of this run, for the window made next (main sets it; tests may).
void SetStartCommandLine(const TCommandLine& line);
const TCommandLine& StartCommandLine();

class TWindowControls : public QObject {
  public:
    explicit TWindowControls(TFormMain& form);
    ~TWindowControls() override;

    // ---- hooks of the form's sequences ----
    // The port the command line names, if any (used for this run, never stored).
    std::optional<int> CommandLinePort() const { return start_.ComNumber; }
    // The settings the open sequence gives port n.
    TPortSettings LineSettingsFor(int comNumber);
    void PortOpened();
    void PortOpenFailed();
    void PortClosed();

    // ---- state ----
    const TPortSettings& Settings() const { return port_; }
    const TWindowSettings& Window() const { return window_; }
    TStatusBar* StatusBar() const { return statusBar_; }
    TReceiveView& View() { return *view_; }
    // The reconnecting state, for whoever waits for a lost device.
    void SetReconnecting(bool reconnecting);

    // ---- actions (what the menu items do) ----
    // Applies new settings of the current port: stored, and applied to the open port
    // at once through the com port's setters. A setting the device refuses is shown
    // on the status bar; the port stays open with what it took.
    void ApplyPortSettings(const TPortSettings& s, bool store);
    void ApplyWindowSettings(const TWindowSettings& s, bool store);
    void ShowSettingsDialog();
    void Connect();
    void Disconnect();
    void SendBreak();
    void ToggleDtr();
    void ToggleRts();
    void ClearScreen();
    void ClearScrollback();
    // Capture of received bytes to file (append or overwrite); an empty name stops.
    bool StartCapture(const std::string& file, bool append);
    void StopCapture();
    bool Capturing() const;
    // The dispatcher's trace and dispatch log; switching off writes the file.
    void SetTrace(bool on, const std::string& file = {});
    void SetDispatchLog(bool on, const std::string& file = {});
    void SetTimestamps(bool on);
    void SetHexView(bool on);
    void SetEmulation(TEmulation emulation);
    void SetLocalEcho(bool on);

    // Fits the terminal's rows and columns to its view (or keeps 80 x 24).
    void FitTerminal();

    // The menu items and buttons, for tests.
    QMenuBar* MenuBar() const { return menuBar_; }
    QAction* ConnectAction() const { return connect_; }
    QAction* SettingsAction() const { return settings_; }
    QAction* CaptureAction() const { return capture_; }
    QAction* TraceAction() const { return trace_; }
    QAction* LogAction() const { return log_; }
    QAction* BreakAction() const { return break_; }
    QAction* DtrAction() const { return dtr_; }
    QAction* RtsAction() const { return rts_; }
    QAction* ClearScreenAction() const { return clearScreen_; }
    QAction* ClearScrollbackAction() const { return clearScrollback_; }
    QAction* TimestampsAction() const { return timestamps_; }
    QAction* HexViewAction() const { return hexView_; }
    QAction* Vt100Action() const { return vt100_; }
    QAction* LocalEchoAction() const { return localEcho_; }
    QToolButton* ConnectButton() const { return connectButton_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildMenus();
    void BuildStatusBar();
    void SizeWindowForTerminal();
    void ApplyEmulation();
    void ShowHostTitle(const std::string& title);
    void ApplyTerminalOptions();
    void ShowPortState();
    void UpdateActions();
    void Note(const std::string& text);
    void OnTerminalKey(char& key);
    void ChooseCaptureFile();
    void ChooseRecorderFile(bool trace);

    TFormMain& form_;
    TCommandLine start_;
    bool startCaptureDone_ = false;
    TWindowSettings window_;
    TPortSettings port_;
    int portNumber_ = -1;  // whose settings port_ holds
    std::shared_ptr<TReceiveView> view_;
    TViewTTYEmulator* tty_ = nullptr;              // owned by the form, assigned when a mode is on
    TViewVT100Emulator* vt100Emulator_ = nullptr;  // owned by the form
    TStatusBar* statusBar_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QToolButton* connectButton_ = nullptr;
    QAction* connect_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* capture_ = nullptr;
    QAction* trace_ = nullptr;
    QAction* log_ = nullptr;
    QAction* break_ = nullptr;
    QAction* dtr_ = nullptr;
    QAction* rts_ = nullptr;
    QAction* clearScreen_ = nullptr;
    QAction* clearScrollback_ = nullptr;
    QAction* timestamps_ = nullptr;
    QAction* hexView_ = nullptr;
    QAction* vt100_ = nullptr;
    QAction* localEcho_ = nullptr;
    bool fitting_ = false;
};

}  // namespace velmora
