// The program's one window on Windows, TFormMain: a real top-level window with a
// tool bar (an editable port combo box, a separator and the About button) above
// the terminal control, the Win32 view of the main window. Which ports it lists,
// the port it remembers (HKEY_CURRENT_USER\Software\Velmora\Properties, string
// value "Com"), the open sequence and its one message are the window's behaviour's
// (frontend/MainWindow.h), written once for both programs.
//
// The combo box's change handler runs on every change of its text made by the user
// (typing or picking an entry), never on a change the program makes: the system's
// combo box only notifies the user's own changes.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/AdPort.h"
#include "frontend/MainWindow.h"
#include "frontend/MainWindowView.h"
#include "platform/Component.h"
#include "terminal/ADTrmEmu.h"

// After every project header (see Win32Api.h).
#include "platform/win32/Win32Api.h"

namespace velmora {

class TWin32WindowHost;

class TFormMain : public TComponent, public TMainWindowView {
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

    // ---- TMainWindowView ----
    void ShowTitle(const std::string& title) override;
    void ShowPorts(const std::vector<TPortEntry>& ports, const std::string& text) override;
    void ShowStatus(const TStatusModel&) override {}
    void ShowActions(const TActionModel&) override {}
    void ShowError(const std::string& text) override;
    bool ShowFailureDetails(const TFailureDetails&) override { return false; }
    void FocusTerminal() override;
    bool Shown() const override;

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
    std::unique_ptr<TMainWindow> model_;
};

// The About box: the program's icon, name and full file version, the company,
// copyright and comments of the version resource.
void ShowAboutBox(::HWND owner);

}  // namespace velmora
