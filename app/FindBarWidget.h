// The Qt view of the find bar (frontend/FindBar.h decides what happens): a line for the
// text, "Regular expression" and "Match case", the "3 of 17" label, previous and next.
// Enter goes to the next match, Shift+Enter to the previous, Esc closes the bar.
//
// GUI thread only.
#pragma once

#include <QWidget>

#include "frontend/FindBar.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace velmora {

class TFindBarWidget : public QWidget {
  public:
    TFindBarWidget(TAdCustomTerminal& terminal, QWidget* parent);
    // Shows the bar with the keyboard in its text (the pattern kept from last time).
    void OpenBar();
    void CloseBar();
    TFindBar& Bar() { return bar_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Edited();
    void ShowStatus();

    TFindBar bar_;
    QLineEdit* text_ = nullptr;
    QCheckBox* regex_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace velmora
