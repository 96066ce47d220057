// The program's one window on Windows, TFormMain: a real top-level window with a
// tool bar (an editable port combo box, a separator and the About button) above
// the terminal control. It lists the serial ports COM1 to COM50 that exist,
// remembers the chosen port number in the registry
// (HKEY_CURRENT_USER\Software\Velmora\Properties, string value "Com") and opens it
// at 9600 baud, 8 data bits, no parity, 1 stop bit with 1024-byte queues; every
// failure of opening shows "COM%d port already open or doesn't exist!".
//
// The combo box's change handler runs on every change of its text made by the user
// (typing or picking an entry), never on a change the program makes: the system's
// combo box only notifies the user's own changes.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "comm/AdPort.h"
#include "platform/Component.h"
#include "terminal/ADTrmEmu.h"

// After every project header (see Win32Api.h).
#include "platform/win32/Win32Api.h"

namespace velmora {

extern std::int32_t SelectedCom;

class TWin32WindowHost;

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
    ::LRESULT OnMessage(::UINT msg, ::WPARAM w, ::LPARAM l);
    bool PortAvailable(int n);
    void ReadComSetting();
    void WriteComSetting();
    void ShowSelectedPort();
    void ClosePort();
    void OpenPort();
    void BuildToolBar();
    void BuildComponents();
    void LayOut();
    std::string ComboText() const;
    template <class F>
    void RunEvent(F&& handler);

    ::HWND window_ = nullptr;
    TWin32WindowHost* host_ = nullptr;  // owned by the terminal
    ::HICON aboutIcon_ = nullptr;
    ::WORD comboNotification_ = 0;  // the combo box's notification being handled
};

// The About box: the program's icon, name and full file version, the company,
// copyright and comments of the version resource.
void ShowAboutBox(::HWND owner);

}  // namespace velmora
