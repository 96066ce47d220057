// Unit Main: the program's one window, TFormMain.
//
// The window lists the serial ports COM1 to COM50 that exist in an editable combo
// box on its tool bar, remembers the chosen port number per user in the settings
// store (key "Software\<title>", section "Properties", string value "Com"), and
// opens that port at 9600 baud, 8 data bits, no parity, 1 stop bit with 1024-byte
// queues. The terminal control below the tool bar shows what the port receives
// and sends what is typed. Every failure of opening the port shows one message,
// "COM%d port already open or doesn't exist!".
//
// The form is built as its description says (places, sizes, component settings)
// and then runs FormCreate, the start-up sequence. An exception out of FormCreate
// or out of the combo box's change handler goes to the application's default
// exception handler; the window is shown normally all the same.
//
// The combo box's change handler runs on every change of its text made by the user
// (typing or picking an entry), never on a change the program makes.
//
// GUI thread only.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <string>

#include "comm/AdPort.h"
#include "frontend/MainFormPorts.h"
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

// The port number the window works with; 0 means none.
extern std::int32_t SelectedCom;

class TFormMain : public QMainWindow, public TComponent {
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
    TPortReconnector* Reconnector() const { return reconnector_.get(); }
    TTerminalInput* TerminalInput() const { return terminalInput_.get(); }
    void ShowStatus(const std::string& text);

  private:
    friend class TWindowControls;

    bool PortAvailable(int n);
    void ReadComSetting();
    void WriteComSetting();
    void ShowSelectedPort();
    void ClosePort();
    void OpenPort();

    void BuildToolBar();
    void BuildComponents();
    void BuildHelpers();
    void FocusTerminal();
    // Runs a handler the way the component library runs an event: what it lets out
    // goes to the application's default exception handler.
    template <class F>
    void RunEvent(F&& handler);

    std::unique_ptr<TPortPicker> portPicker_;
    std::unique_ptr<TPortReconnector> reconnector_;
    std::unique_ptr<TTerminalInput> terminalInput_;
};

}  // namespace velmora
