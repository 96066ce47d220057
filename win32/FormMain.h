// The program's one window on Windows, TFormMain: a real top-level window with a
// tool bar (an editable port combo box, a separator and the About button) above
// the terminal control. It lists the serial ports COM1 to COM50 that exist,
// remembers the chosen port number in the registry
// (HKEY_CURRENT_USER\Software\Velmora\Properties, string value "Com") and opens it
// at 9600 baud, 8 data bits, no parity, 1 stop bit with 1024-byte queues; every
// failure of opening shows "COM%d port already open or doesn't exist!".
//
// The Win32 view of the main window: which ports it lists, the port it remembers,
// the open sequence and its one message, device lost and back, paste pacing are
// the window's behaviour's (frontend/MainWindow.h), written once for both programs.
//
// The first window fits the terminal's whole screen, in fonts and controls scaled
// to the screen's resolution. A port picked from the list is used at once and the
// focus goes back to the terminal; a typed number is used on Enter or when the
// focus leaves the box.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/AdPort.h"
#include "frontend/Accelerators.h"
#include "frontend/MainWindow.h"
#include "frontend/MainWindowView.h"
#include "platform/Component.h"
#include "terminal/ADTrmEmu.h"

// After every project header (see Win32Api.h).
#include "platform/win32/Win32Api.h"

namespace velmora {

class TWin32WindowHost;

class TWin32TerminalInput;
class TWin32SendingPanel;
class TWin32FindBar;

class TFormMain : public TComponent, public TMainWindowView {
  public:
    // Builds the form (hidden) and runs FormCreate; start is what the command line
    // gave for this run.
    explicit TFormMain(TCommandLine start = {});
    ~TFormMain() override;

    void Show();
    ::HWND Window() const { return window_; }
    // A window key (frontend/Accelerators.h), as its menu item runs it.
    void RunAction(TWindowAction action);
    TWin32FindBar* FindBar() const { return findBar_.get(); }
    void OpenFindBar();
    // File → Save scrollback… once the name is chosen; the note says how it went.
    void SaveScrollbackTo(const std::string& file);

    void FormCreate(TComponent* sender);
    void ComboPortChange(TComponent* sender);
    void ToolButton1Click(TComponent* sender);

    TAdTerminal* AdTerminal1 = nullptr;
    TApdComPort* ApdComPort = nullptr;
    ::HWND ToolBar1 = nullptr;
    ::HWND ComboPort = nullptr;
    ::HWND ToolButton2 = nullptr;  // the separator
    ::HWND ToolButton1 = nullptr;
    ::HWND StatusBar1 = nullptr;
    // The send bar and macro bar under the terminal (SendingPanel.h).
    TWin32SendingPanel* Sending() const { return sending_.get(); }

  private:
    static ::LRESULT CALLBACK Procedure(::HWND window, ::UINT msg, ::WPARAM w, ::LPARAM l);
    static ::LRESULT CALLBACK EditProcedure(::HWND edit, ::UINT msg, ::WPARAM w, ::LPARAM l);
    ::LRESULT OnMessage(::UINT msg, ::WPARAM w, ::LPARAM l);
    void OnComboCommand(::WORD notification);
    void PickedFromList();
    void TypedTextDone(bool byEnter);

    // ---- TMainWindowView ----
    void ShowTitle(const std::string& title) override;
    void ShowPorts(const std::vector<TPortEntry>& ports, const std::string& text) override;
    void ShowStatus(const TStatusModel& status) override;
    void ShowActions(const TActionModel& actions) override;
    void ShowProfiles(const std::vector<std::string>& names, const std::string& active) override;
    void ShowError(const std::string& text) override;
    bool ShowFailureDetails(const TFailureDetails& details) override;
    void FocusTerminal() override;
    bool Shown() const override;
    void Notify(const std::string& title, const std::string& text) override;
    std::optional<std::string> EditRules(const std::string& title, const std::string& text,
                                         const std::string& errors) override;
    void ShowNewOutputMarker(const std::string& text) override;

    void BuildToolBar();
    void BuildMenus();
    void BuildStatusBar();
    void LayOutStatusBar();
    int StatusBarHeight() const;
    bool OnMenuCommand(::UINT id);
    std::string AskCaptureFile(bool append);
    void ShowSettingsDialog();
    std::string AskSaveFile(const wchar_t* title, const wchar_t* suggested);
    void ShowKeys();
    void PlaceMarker();
    ::RECT TerminalArea() const;
    std::string AskFolder(const wchar_t* title);
    void ShowCaptureOptions(const TCaptureOptions& options);
    void BuildComponents();
    void FitToTerminal();
    void LayOut();
    // The once-a-second look (and WM_DEVICECHANGE): the port list follows the
    // system's COM names, read without opening a port.
    void LookAtPorts();
    int Scaled(int pixels) const;
    std::string ComboText() const;
    template <class F>
    void RunEvent(F&& handler);

    ::HWND window_ = nullptr;
    ::HWND comboEdit_ = nullptr;
    ::WNDPROC editProcedure_ = nullptr;
    TWin32WindowHost* host_ = nullptr;  // owned by the terminal
    std::unique_ptr<TWin32TerminalInput> input_;
    std::unique_ptr<TWin32FindBar> findBar_;
    ::HWND marker_ = nullptr;  // "new output below", over the terminal's bottom right
    ::HICON aboutIcon_ = nullptr;
    ::HFONT uiFont_ = nullptr;
    int dpi_ = 96;
    int toolBarHeight_ = 29;
    ::WORD comboNotification_ = 0;  // the combo box's notification being handled
    bool typed_ = false;            // the port box's text was typed since the last pick
    bool applying_ = false;         // a typed number is being acted on
    std::string knownNames_;        // the system's COM names at the last look
    std::string shownText_;         // the port box's text as the window's behaviour set it
    std::unique_ptr<TMainWindow> model_;
    std::unique_ptr<TWin32SendingPanel> sending_;
    ::HMENU menu_ = nullptr;
    TActionModel actions_;                   // as last shown
    ::HMENU captureMenu_ = nullptr;          // File → Capture options, part of menu_
    ::HMENU profilesMenu_ = nullptr;         // Profiles, part of menu_
    std::vector<std::string> profileNames_;  // as the Profiles menu lists them
    std::string activeProfile_;
    bool captureMenuBuilt_ = false;
    TCaptureOptions captureMenuShown_;
};

// The About box: the program's icon, name and full file version, the company,
// copyright and comments of the version resource.
void ShowAboutBox(::HWND owner);

}  // namespace velmora
