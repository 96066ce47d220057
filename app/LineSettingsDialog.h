// The dialog of a port's settings, drawn from the toolkit-free description of
// frontend/SettingsDialogModel: the line, the keys and colours, the terminal, the
// paste delays (all per port) and the window's terminal size and scrollback depth.
//
// OK is refused, with the reason shown in the dialog and the focus on the field,
// while a typed number is not one the field takes.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <array>

#include "frontend/SettingsDialogModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QDialogButtonBox;

namespace velmora {

class TLineSettingsDialog : public QDialog {
  public:
    TLineSettingsDialog(int comNumber, const TPortSettings& port, const TWindowSettings& window,
                        QWidget* parent);

    TPortSettings PortSettings() const { return Model().PortSettings(); }
    TWindowSettings WindowSettings() const { return Model().WindowSettings(); }

    void accept() override;

    // The controls, for tests: a QComboBox for a list or the baud rate, a QCheckBox,
    // or a QSpinBox for a number.
    QWidget* Control(TSettingId id) const { return controls_[static_cast<std::size_t>(id)]; }
    QComboBox* Combo(TSettingId id) const;
    QCheckBox* Check(TSettingId id) const;
    QSpinBox* Spin(TSettingId id) const;
    QComboBox* BaudBox() const { return Combo(TSettingId::Baud); }
    QComboBox* DataBitsBox() const { return Combo(TSettingId::DataBits); }
    QComboBox* ParityBox() const { return Combo(TSettingId::Parity); }
    QComboBox* StopBitsBox() const { return Combo(TSettingId::StopBits); }
    QComboBox* FlowBox() const { return Combo(TSettingId::Flow); }
    QCheckBox* DtrBox() const { return Check(TSettingId::DtrOnOpen); }
    QCheckBox* RtsBox() const { return Check(TSettingId::RtsOnOpen); }
    QComboBox* EmulationBox() const { return Combo(TSettingId::Emulation); }
    QComboBox* EncodingBox() const { return Combo(TSettingId::Encoding); }
    QCheckBox* LocalEchoBox() const { return Check(TSettingId::LocalEcho); }
    QComboBox* PaintBox() const { return Combo(TSettingId::Paint); }
    QComboBox* EnterBox() const { return Combo(TSettingId::Enter); }
    QCheckBox* NewLineBox() const { return Check(TSettingId::NewLineOnLF); }
    QCheckBox* XtermBox() const { return Check(TSettingId::Xterm); }
    QCheckBox* AnswerNothingBox() const { return Check(TSettingId::AnswerNothing); }
    QCheckBox* FixedSizeBox() const { return Check(TSettingId::FixedSize); }
    QSpinBox* ScrollbackBox() const { return Spin(TSettingId::Scrollback); }
    QLabel* ErrorLabel() const { return error_; }
    QDialogButtonBox* Buttons() const { return buttons_; }

  private:
    // What the controls hold now.
    TSettingsDialogModel Model() const;

    TSettingsDialogModel opened_;
    std::array<QWidget*, kSettingCount> controls_{};
    QLabel* error_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace velmora
