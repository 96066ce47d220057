// The rules dialog: a port's rules as text, a rule a line (frontend/Rules.h), with
// the errors of the last try above the text.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QPlainTextEdit;
class QLabel;

namespace velmora {

class TRulesDialog : public QDialog {
  public:
    TRulesDialog(QWidget* parent, const std::string& title, const std::string& text,
                 const std::string& errors);
    std::string Text() const;
    QPlainTextEdit* Editor() const { return editor_; }
    QLabel* Errors() const { return errors_; }

  private:
    QPlainTextEdit* editor_ = nullptr;
    QLabel* errors_ = nullptr;
};

// Shows the dialog modally: the edited text, or nothing when cancelled.
std::optional<std::string> RunRulesDialog(QWidget* parent, const std::string& title,
                                          const std::string& text, const std::string& errors);

// A desktop notification through the freedesktop notification service (none shown
// when the desktop has no such service).
void ShowDesktopNotification(const std::string& title, const std::string& text);

}  // namespace velmora
