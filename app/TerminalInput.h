// What the window adds to its terminal's mouse and keyboard: the mouse wheel and
// Shift+PgUp/PgDn page through the scrollback; new output brings the view back to the
// bottom (unless "Software\Velmora\View", "KeepScrolledView" is 1), and so do End
// and every key sent to the device; the window's Ctrl+Shift keys
// (frontend/Accelerators.h) run its actions through RunAction; Paste also with
// Shift+Insert or the middle button, Copy and Paste in a context menu. Ctrl+C and
// Ctrl+V without Shift still go to the line as 0x03 and 0x16: Ctrl+C while text is
// selected ends the selection and is sent, it does not copy.
//
// Works as an event filter on the terminal's client widget, in front of the
// control's own key and mouse handling. GUI thread only.
#pragma once

#include <optional>

#include <QObject>
#include <functional>

#include <memory>
#include <string>
#include "frontend/Accelerators.h"

class QWidget;
class QMenu;

namespace velmora {

class TAdCustomTerminal;
class TPasteSender;

class TTerminalInput : public QObject {
  public:
    // The paster is the window's behaviour's; pasted text goes to it by SendPaste.
    TTerminalInput(TAdCustomTerminal& terminal, TPasteSender& paster, QWidget* client);
    ~TTerminalInput() override;

    void Copy();
    // The clipboard's text to the port.
    void Paste();
    // Sends text as a paste does (nothing for none or empty text).
    void PasteText(const std::optional<std::string>& text);
    TPasteSender& Paster() { return paster_; }

    bool KeepScrolledView() const { return keepScrolledView_; }
    void SetKeepScrolledView(bool keep);

    // Called by the window when the terminal shows new output.
    void OutputShown();

    // Text from the clipboard, to the port.
    std::function<void(const std::string&)> SendPaste;
    // A window key was pressed in the terminal: its action, as the menu item runs it.
    std::function<void(TWindowAction)> RunAction;
    // Extra entries for the context menu (the window's own toggles).
    std::function<void(QMenu&)> ExtendMenu;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowMenu(const QPoint& global);
    void EditPasteDelays();

    TAdCustomTerminal& terminal_;
    QWidget* client_;
    TPasteSender& paster_;
    bool keepScrolledView_ = false;
    int wheelRest_ = 0;
};

}  // namespace velmora
