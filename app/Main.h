// Unit Main: the program's one window, TFormMain, the Qt view of the main window.
//
// The window lists the serial ports that exist in an editable combo box on its tool
// bar, remembers the chosen port, opens it and shows in the terminal control below
// what it receives; all of that, and what the menus do, is decided by the window's
// behaviour (frontend/MainWindow.h), which this form shows and tells what the user
// did (frontend/MainWindowView.h).
//
// The form is built as its description says (places, sizes, component settings)
// and then runs FormCreate, the start-up sequence. An exception out of FormCreate
// or out of the combo box's change handler goes to the application's default
// exception handler; the window is shown normally all the same.
//
// The combo box's change handler runs on every change of its text made by the user
// (a pick at once, typed text on Enter or focus-out), never on a change the program
// makes.
//
// GUI thread only.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/AdPort.h"
#include "frontend/MainFormPorts.h"
#include "frontend/MainWindow.h"
#include "frontend/MainWindowView.h"
#include "platform/Component.h"
#include "terminal/ADTrmEmu.h"

class QComboBox;
class QFrame;
class QToolBar;
class QToolButton;

namespace velmora {

class TWindowControls;
class TPortPicker;
class TPortReconnector;
class TTerminalInput;

class TFormMain : public QMainWindow, public TComponent, public TMainWindowView {
  public:
    // Builds the form and runs FormCreate.
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // Published methods, bound by the form description.
    void FormCreate(TComponent* sender);
    void ComboPortChange(TComponent* sender);
    void ToolButton1Click(TComponent* sender);

    // Published fields: the form's components.
    TAdTerminal* AdTerminal1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QComboBox* ComboPort = nullptr;
    QFrame* ToolButton2 = nullptr;  // the separator
    QToolButton* ToolButton1 = nullptr;
    TApdComPort* ApdComPort = nullptr;

    // Menus, status bar, line settings and the rest of what the window offers
    // (WindowControls.h); a child of the window.
    TWindowControls* Controls = nullptr;
    // The window's helpers: the port box that explains itself (PortPicker.h), the
    // reconnect after a lost device (Reconnect.h), scrolling, copy and paste in the
    // terminal (TerminalInput.h).
    TPortPicker* PortPicker() const { return portPicker_.get(); }
    TPortReconnector* Reconnector() const { return &model_->Reconnector(); }
    TTerminalInput* TerminalInput() const { return terminalInput_.get(); }
    // The window's behaviour.
    TMainWindow* Model() const { return model_.get(); }

    // ---- TMainWindowView ----
    void ShowTitle(const std::string& title) override;
    void ShowPorts(const std::vector<TPortEntry>& ports, const std::string& text) override;
    void ShowStatus(const TStatusModel& status) override;
    void ShowActions(const TActionModel& actions) override;
    void ShowProfiles(const std::vector<std::string>& names, const std::string& active) override;
    void ShowError(const std::string& text) override;
    bool ShowFailureDetails(const TFailureDetails& details) override;
    void FocusTerminal() override;
    bool ConfirmSharedFile(const std::string& file, const std::string& title) override;
    void Notify(const std::string& title, const std::string& text) override;
    std::optional<std::string> EditRules(const std::string& title, const std::string& text,
                                         const std::string& errors) override;
    bool Shown() const override { return isVisible(); }
    void ShowNewOutputMarker(const std::string& text) override;
    // Ctrl+Shift+L: the keyboard to the send bar (none yet: nothing happens).
    void FocusSendBar() {}

  private:
    void BuildToolBar();
    void BuildComponents();
    void BuildHelpers();
    // Runs a handler the way the component library runs an event: what it lets out
    // goes to the application's default exception handler.
    template <class F>
    void RunEvent(F&& handler);

    std::unique_ptr<TMainWindow> model_;
    std::unique_ptr<TPortPicker> portPicker_;
    std::unique_ptr<TTerminalInput> terminalInput_;
};

}  // namespace velmora
