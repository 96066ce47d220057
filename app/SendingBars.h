// The Qt view of the window's sending tools (frontend/SendingTools.h decides what
// happens): the send bar and the macro bar under the terminal, their menu items
// (View > Send bar, Port > Macros..., Stop macro, Pulse DTR/RTS..., Send break of...,
// File > Send file..., Receive file..., Transfer settings...), the running macro or
// transfer on the status bar with its Stop button and progress bar.
//
// Keys: Ctrl+Shift+L puts the keyboard in the send bar (showing it); Ctrl+Shift+F1..F12
// run the macros; plain F-keys stay the device's. In the bar, Enter sends, Up and Down
// walk the history, Esc returns to the terminal.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <array>

#include "frontend/Macros.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace velmora {

class TMainWindow;
class TSendingTools;

class TSendingBars : public QObject {
  public:
    // keys: the widget that takes the terminal's keys (for the shortcuts).
    TSendingBars(QMainWindow& form, TMainWindow& model, QWidget* keys, QMenu* file, QMenu* port,
                 QMenu* view, QStatusBar* status, QObject* parent);

    // Shows the bar (if hidden) with the keyboard in its line.
    void FocusSendBar();
    void Show();

    QToolBar* SendBar() const { return sendBar_; }
    QToolBar* MacroBar() const { return macroBar_; }
    QToolBar* TransferBar() const { return transferBar_; }
    QLineEdit* SendLine() const { return line_; }
    QToolButton* MacroButton(int slot) const {
        return macroButtons_[static_cast<std::size_t>(slot)];
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TSendingTools& Tools();
    void BuildSendBar();
    void BuildMacroBar();
    void BuildMenus(QMenu* file, QMenu* port, QMenu* view);
    void BuildStatus(QStatusBar* status);
    void OptionsChosen();
    void SendNow();
    void RunMacro(int slot);
    void EditMacros();
    void AskPulse();
    void AskBreak();
    void SendFile();
    void ReceiveFile();
    void EditTransferSettings();
    void Message(const std::string& text);

    QMainWindow& form_;
    TMainWindow& model_;
    QWidget* keys_;
    QStatusBar* status_;
    QToolBar* sendBar_ = nullptr;
    QLineEdit* line_ = nullptr;
    QComboBox* mode_ = nullptr;
    QComboBox* checksum_ = nullptr;
    QComboBox* order_ = nullptr;
    QComboBox* lineEnd_ = nullptr;
    QSpinBox* repeatMs_ = nullptr;
    QToolButton* repeat_ = nullptr;
    QLabel* barStatus_ = nullptr;
    QToolBar* macroBar_ = nullptr;
    std::array<QToolButton*, kMacroSlots> macroButtons_{};
    QAction* showBar_ = nullptr;
    QAction* stopMacro_ = nullptr;
    QLabel* running_ = nullptr;
    QToolBar* transferBar_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* transferText_ = nullptr;
    QPushButton* stop_ = nullptr;
    bool showing_ = false;
};

}  // namespace velmora
