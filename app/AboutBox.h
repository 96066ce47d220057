// The About box: the program's name and full file version from its version block,
// the ownership notice, the freeware disclaimer and a link to the maker's site.
// Modal, centred on the screen. GUI thread only.
#pragma once

#include <QDialog>

#include "frontend/VersionInfo.h"

class QLabel;
class QPushButton;

namespace velmora {

class TAboutBox : public QDialog {
  public:
    explicit TAboutBox(const TVersionInfo& info, QWidget* parent = nullptr);

    QLabel* NameLabel() const { return name_; }
    QLabel* VersionLabel() const { return version_; }
    QLabel* CopyrightLabel() const { return copyright_; }
    QLabel* CommentsLabel() const { return comments_; }
    QLabel* LinkLabel() const { return link_; }
    QPushButton* OkButton() const { return ok_; }

    // Places the box in the middle of the screen it will show on.
    void CenterOnScreen();

  private:
    QLabel* name_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* copyright_ = nullptr;
    QLabel* comments_ = nullptr;
    QLabel* link_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// Shows the program's About box modally and returns when it is closed.
void ShowAboutBox(QWidget* parent);

}  // namespace velmora
