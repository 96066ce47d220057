// The window's ways to read what arrived: Edit → Find… (the find bar over the
// terminal), Edit → Select all, Copy and Paste, File → Save scrollback…, and Help →
// Keys, the list of every key the window takes for itself (frontend/Accelerators.h).
// The keys themselves reach these items through the terminal's input
// (TerminalInput.h), so every plain Ctrl key still goes to the device.
//
// GUI thread only. Owned by its parent QObject (the window's controls).
#pragma once

#include <functional>
#include <string>

#include <QObject>

#include "app/FindBarWidget.h"

class QAction;
class QDialog;
class QMenu;
class QMenuBar;

namespace velmora {

class TReadingMenus : public QObject {
  public:
    // over: the terminal's widget, along whose top the find bar lies.
    TReadingMenus(TAdCustomTerminal& terminal, QWidget* over, QMenuBar* bar, QMenu* file,
                  std::function<void(const std::string&)> note, QObject* parent);
    TFindBarWidget* FindBarView() const { return findBar_; }
    // Writes the text to the file and says on the status bar how it went.
    void SaveTo(const std::string& path);
    // What writes the save (the window's, which may leave the timestamps out); without
    // one the terminal's text is written as it is.
    void SetSaver(std::function<std::string(const std::string& path)> saver) {
        saver_ = std::move(saver);
    }
    QMenu* EditMenu() const { return edit_; }
    QAction* FindAction() const { return find_; }
    QAction* SelectAllAction() const { return all_; }
    QAction* CopyAction() const { return copy_; }
    QAction* SaveAction() const { return save_; }
    QAction* KeysAction() const { return keysList_; }
    // Help → Keys, modal.
    void ShowKeys();
    // The Keys box itself, not shown yet (the caller owns it).
    QDialog* MakeKeysBox(QWidget* parent) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void PlaceFindBar();
    void AskAndSave();

    TAdCustomTerminal& terminal_;
    QWidget* over_;
    TFindBarWidget* findBar_;
    std::function<void(const std::string&)> note_;
    std::function<std::string(const std::string&)> saver_;
    QMenu* edit_ = nullptr;
    QAction* find_ = nullptr;
    QAction* all_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* save_ = nullptr;
    QAction* keysList_ = nullptr;
};

}  // namespace velmora
