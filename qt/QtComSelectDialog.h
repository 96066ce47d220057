// The port selection dialog drawn with Qt: a QDialog built from TComSelectForm's
// description (comm/AdSelCom.h). The form keeps the logic; this only shows it and
// writes the chosen entry back into the form's PortsComboBox.ItemIndex.
#pragma once

#include <QDialog>

#include "comm/AdSelCom.h"

class QComboBox;
class QPushButton;

namespace velmora {

class QtComSelectDialog : public QDialog {
  public:
    explicit QtComSelectDialog(const TComSelectForm& form, QWidget* parent = nullptr);

    QComboBox* PortsComboBox() const { return ports_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* AbortButton() const { return abort_; }

  protected:
    // No button answers Escape: the key is ignored instead of closing the dialog.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QComboBox* ports_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* abort_ = nullptr;
};

// Shows the form modally with Qt (our messages keep flowing meanwhile) and returns its
// modal result: mrOk from "OK", mrAbort from "Cancel", mrCancel when the window was
// closed otherwise. The selected entry is written back to the form whatever the result.
TModalResult ExecComSelectDialog(TComSelectForm& form);

// Makes the Qt application backend show "TComSelectForm" with this dialog. The Qt
// front end calls it once at start-up, after its GUI session exists.
void RegisterQtComSelectDialog();

}  // namespace velmora
