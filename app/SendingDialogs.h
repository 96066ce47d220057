// The sending tools' dialogs in Qt: the twelve macros, a DTR/RTS pulse, a break's
// length, and a file transfer (protocol, files or folder, raw delays, ZMODEM's start
// by itself). They ask; frontend/ decides.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "frontend/Macros.h"
#include "frontend/TransferSession.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace velmora {

class TMacroDialog : public QDialog {
  public:
    TMacroDialog(const TMacroSet& macros, QWidget* parent);
    TMacroSet Macros() const;

  private:
    void Check();
    std::array<QLineEdit*, kMacroSlots> names_{};
    std::array<QLineEdit*, kMacroSlots> texts_{};
    QLabel* problem_ = nullptr;
};

class TPulseDialog : public QDialog {
  public:
    TPulseDialog(int ms, QWidget* parent);
    TModemLine Line() const;
    bool Level() const;
    int Ms() const;

  private:
    QComboBox* line_ = nullptr;
    QComboBox* level_ = nullptr;
    QSpinBox* ms_ = nullptr;
};

// 0 when the user cancelled.
int AskBreakMs(int ms, QWidget* parent);

class TTransferDialog : public QDialog {
  public:
    // sending: Send file..., Receive file..., or none for the settings alone.
    TTransferDialog(std::optional<bool> sending, const TTransferSettings& settings,
                    QWidget* parent);
    TTransferSettings Settings() const;
    std::vector<std::string> Files() const;
    // The folder, or the file for a protocol that names none.
    std::string Target() const;

  private:
    void Choose();
    void ProtocolChanged();

    std::optional<bool> sending_;
    TTransferSettings settings_;
    QComboBox* protocol_ = nullptr;
    QLineEdit* where_ = nullptr;
    QSpinBox* charDelay_ = nullptr;
    QSpinBox* lineDelay_ = nullptr;
    QCheckBox* autoZmodem_ = nullptr;
    QLineEdit* folder_ = nullptr;
};

}  // namespace velmora
