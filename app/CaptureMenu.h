// File → Capture options: the capture's timestamps, escapes taken out and automatic
// names, drawn from the toolkit-free list (frontend/CaptureMenu.h); and File → Save
// scrollback with timestamps…, which keeps the timestamp view's stamps (Save
// scrollback… leaves them out).
//
// GUI thread only. Owned by its parent QObject (the window's controls).
#pragma once

#include <QObject>

#include "frontend/CaptureMenu.h"
#include "frontend/MainWindow.h"

class QMenu;
class QAction;

namespace velmora {

class TCaptureMenu : public QObject {
  public:
    // Adds the submenu and the save item to file, before the action before.
    TCaptureMenu(TMainWindow& model, QMenu* file, QAction* before, QObject* parent);
    // Checks the items as the options are.
    void Show(const TActionModel& actions);
    QMenu* Menu() const { return menu_; }
    QAction* SaveWithTimestampsAction() const { return saveStamped_; }

  private:
    void Chosen(TCaptureMenuId id);

    TMainWindow& model_;
    QMenu* menu_;
    QAction* saveStamped_;
    bool built_ = false;
    TCaptureOptions shown_;
};

}  // namespace velmora
