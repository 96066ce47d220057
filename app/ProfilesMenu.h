// The Profiles menu: every named profile (the one in use checked; choosing one opens
// its port with its settings) and Save as profile…, which asks for a name.
//
// GUI thread only. Owned by its parent QObject (the window's controls).
#pragma once

#include <string>
#include <vector>

#include <QObject>

class QMenu;
class QMenuBar;
class QAction;

namespace velmora {

class TMainWindow;

class TProfilesMenu : public QObject {
  public:
    // Adds the menu to bar, before the menu whose action is before (null: at the end).
    TProfilesMenu(TMainWindow& model, QMenuBar* bar, QAction* before, QObject* parent);
    void Show(const std::vector<std::string>& names, const std::string& active);
    QMenu* Menu() const { return menu_; }

  private:
    TMainWindow& model_;
    QMenu* menu_;
    std::vector<std::string> shown_;
    std::string active_;
    bool built_ = false;
};

}  // namespace velmora
