// The window's ways to read what arrived: Edit → Find… (Ctrl+Shift+F, the find bar over
// the terminal), Edit → Select all (Ctrl+Shift+A), File → Save scrollback… (Ctrl+Shift+S),
// and Help → Keys, the list of every key the window takes for itself.
// The keys are taken only with Ctrl and Shift both held, so every plain Ctrl key still
// goes to the device.
//
// GUI thread only. Owned by its parent QObject (the window's controls).
#pragma once

#include <functional>
#include <string>

#include <QObject>

#include "app/FindBarWidget.h"

class QMenu;
class QMenuBar;

namespace velmora {

class TReadingMenus : public QObject {
  public:
    // keys: the widget that has the keyboard while the terminal does (the client area);
    // over: the terminal's widget, along whose top the find bar lies.
    TReadingMenus(TAdCustomTerminal& terminal, QWidget* keys, QWidget* over, QMenuBar* bar,
                  QMenu* file, std::function<void(const std::string&)> note, QObject* parent);
    TFindBarWidget* FindBarView() const { return findBar_; }
    // Writes the text to the file and says on the status bar how it went.
    void SaveTo(const std::string& path);
    // What writes the save (the window's, which may leave the timestamps out); without
    // one the terminal's text is written as it is.
    void SetSaver(std::function<std::string(const std::string& path)> saver) {
        saver_ = std::move(saver);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void PlaceFindBar();
    void AskAndSave();

    TAdCustomTerminal& terminal_;
    QWidget* keys_;
    QWidget* over_;
    TFindBarWidget* findBar_;
    std::function<void(const std::string&)> note_;
    std::function<std::string(const std::string&)> saver_;
};

}  // namespace velmora
