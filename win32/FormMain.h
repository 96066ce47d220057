// The program's one window on Windows, TFormMain: a real top-level window with a
// tool bar (an editable port combo box, a separator and the About button) above
// the terminal control. It lists the serial ports COM1 to COM50 that exist,
// remembers the chosen port number in the registry
// (HKEY_CURRENT_USER\Software\Velmora\Properties, string value "Com") and opens it
// at 9600 baud, 8 data bits, no parity, 1 stop bit with 1024-byte queues; every
// failure of opening shows "COM%d port already open or doesn't exist!".
//
// The first window fits the terminal's whole screen, in fonts and controls scaled
// to the screen's resolution. A port picked from the list is used at once and the
// focus goes back to the terminal; a typed number is used on Enter or when the
// focus leaves the box. With no port at all nothing is opened; the list follows
// ports that come and go. A device that goes away is said so in the terminal and
// opened again when it is back.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "comm/AdPort.h"
#include "platform/Component.h"
#include "terminal/ADTrmEmu.h"

// After every project header (see Win32Api.h).
#include "platform/win32/Win32Api.h"

namespace velmora {

extern std::int32_t SelectedCom;

class TWin32WindowHost;

class TWin32TerminalInput;

class TFormMain : public TComponent {
  public:
    // Builds the form (hidden) and runs FormCreate.
    TFormMain();
    ~TFormMain() override;

    void Show();
    ::HWND Window() const { return window_; }

    void FormCreate(TComponent* sender);
    void ComboPortChange(TComponent* sender);
    void ToolButton1Click(TComponent* sender);

    TAdTerminal* AdTerminal1 = nullptr;
    TApdComPort* ApdComPort = nullptr;
    ::HWND ToolBar1 = nullptr;
    ::HWND ComboPort = nullptr;
    ::HWND ToolButton2 = nullptr;  // the separator
    ::HWND ToolButton1 = nullptr;

  private:
    static ::LRESULT CALLBACK Procedure(::HWND window, ::UINT msg, ::WPARAM w, ::LPARAM l);
    static ::LRESULT CALLBACK EditProcedure(::HWND edit, ::UINT msg, ::WPARAM w, ::LPARAM l);
    ::LRESULT OnMessage(::UINT msg, ::WPARAM w, ::LPARAM l);
    void OnComboCommand(::WORD notification);
    void PickedFromList();
    void TypedTextDone(bool byEnter);
    bool PortAvailable(int n);
    void ReadComSetting();
    void WriteComSetting();
    void ShowSelectedPort();
    void ClosePort();
    void OpenPort();
    void BuildToolBar();
    void BuildComponents();
    void FitToTerminal();
    void LayOut();
    void FocusTerminal();
    void Note(const std::string& text);
    // The once-a-second look (and WM_DEVICECHANGE): the port list follows the
    // system's COM names; a lost device that is back is opened again.
    void LookAtPorts();
    void FillPortList(const std::string& names);
    void DeviceLost(std::uint32_t error);
    int Scaled(int pixels) const;
    std::string ComboText() const;
    template <class F>
    void RunEvent(F&& handler);

    ::HWND window_ = nullptr;
    ::HWND comboEdit_ = nullptr;
    ::WNDPROC editProcedure_ = nullptr;
    TWin32WindowHost* host_ = nullptr;  // owned by the terminal
    std::unique_ptr<TWin32TerminalInput> input_;
    ::HICON aboutIcon_ = nullptr;
    ::HFONT uiFont_ = nullptr;
    int dpi_ = 96;
    int toolBarHeight_ = 29;
    ::WORD comboNotification_ = 0;  // the combo box's notification being handled
    bool typed_ = false;            // the port box's text was typed since the last pick
    bool applying_ = false;         // a typed number is being acted on
    std::string knownNames_;        // the system's COM names at the last look
    int waitingFor_ = 0;            // the COM number whose device went away
};

// The About box: the program's icon, name and full file version, the company,
// copyright and comments of the version resource.
void ShowAboutBox(::HWND owner);

}  // namespace velmora
