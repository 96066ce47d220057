// The dialog of a port's settings: the line (baud rate from the standard list or
// typed, data bits, parity, stop bits, flow control, DTR and RTS at open), the
// terminal (emulation, local echo, what Enter sends, new line on LF), and the
// window's terminal size and scrollback depth.
//
// OK is refused, with the reason shown in the dialog, while the baud rate is not a
// number from 50 to 4,000,000.
//
// GUI thread only.
#pragma once

#include <QDialog>

#include "frontend/WindowSettings.h"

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

    TPortSettings PortSettings() const;
    TWindowSettings WindowSettings() const;

    void accept() override;

    // The controls, for tests.
    QComboBox* BaudBox() const { return baud_; }
    QComboBox* DataBitsBox() const { return dataBits_; }
    QComboBox* ParityBox() const { return parity_; }
    QComboBox* StopBitsBox() const { return stopBits_; }
    QComboBox* FlowBox() const { return flow_; }
    QCheckBox* DtrBox() const { return dtr_; }
    QCheckBox* RtsBox() const { return rts_; }
    QComboBox* EmulationBox() const { return emulation_; }
    QComboBox* EncodingBox() const { return encoding_; }
    QCheckBox* LocalEchoBox() const { return localEcho_; }
    QComboBox* PaintBox() const { return paint_; }
    QComboBox* EnterBox() const { return enter_; }
    QCheckBox* NewLineBox() const { return newLine_; }
    QCheckBox* XtermBox() const { return xterm_; }
    QCheckBox* AnswerNothingBox() const { return answerNothing_; }
    QCheckBox* FixedSizeBox() const { return fixedSize_; }
    QSpinBox* ScrollbackBox() const { return scrollback_; }
    QLabel* ErrorLabel() const { return error_; }
    QDialogButtonBox* Buttons() const { return buttons_; }

  private:
    bool BaudValue(std::int32_t& baud) const;

    TWindowSettings window_;
    QComboBox* baud_ = nullptr;
    QComboBox* dataBits_ = nullptr;
    QComboBox* parity_ = nullptr;
    QComboBox* stopBits_ = nullptr;
    QComboBox* flow_ = nullptr;
    QCheckBox* dtr_ = nullptr;
    QCheckBox* rts_ = nullptr;
    QComboBox* emulation_ = nullptr;
    QComboBox* encoding_ = nullptr;
    QCheckBox* localEcho_ = nullptr;
    QComboBox* paint_ = nullptr;
    QComboBox* enter_ = nullptr;
    QCheckBox* newLine_ = nullptr;
    QCheckBox* newLineOnCR_ = nullptr;
    QCheckBox* xterm_ = nullptr;
    QCheckBox* answerNothing_ = nullptr;
    QCheckBox* fixedSize_ = nullptr;
    QSpinBox* scrollback_ = nullptr;
    QLabel* error_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace velmora
