// The main window's status bar: the port and its line ("COM5 115200 8N1 RTS/CTS"),
// the port's state (open, closed, reconnecting), lamps for the modem lines CTS, DSR,
// DCD and RI, the bytes received and sent, the line errors the driver reported
// (framing, parity, overrun, break), and the latest warning or failure.
//
// It shows what the window's behaviour tells it (TStatusModel, frontend/
// MainWindowView.h), which reads the lines and totals four times a second while the
// port is open and not at all while it is closed. In a narrow window the texts
// share the room left beside the lamps and totals, each cut to its share, never
// drawn over each other.
//
// GUI thread only.
#pragma once

#include <QStatusBar>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "frontend/MainWindowView.h"

class QLabel;
class QPushButton;

namespace velmora {

class TStatusBar : public QStatusBar {
  public:
    // What the lamps show; bits as the dispatcher's modem status byte.
    static constexpr std::uint8_t kCts = 0x10;
    static constexpr std::uint8_t kDsr = 0x20;
    static constexpr std::uint8_t kRi = 0x40;
    static constexpr std::uint8_t kDcd = 0x80;

    explicit TStatusBar(QWidget* parent);

    void Show(const TStatusModel& status);
    TPortState State() const { return state_; }

    // What is shown, for tests and the screenshot.
    QLabel* SummaryLabel() const { return summary_; }
    QLabel* StateLabel() const { return stateLabel_; }
    QLabel* CountersLabel() const { return counters_; }
    QLabel* ErrorsLabel() const { return errors_; }
    QLabel* NoteLabel() const { return note_; }
    QLabel* MessageLabel() const { return message_; }
    // Shown while why the last open failed can be explained.
    QPushButton* DetailsButton() const { return details_; }
    std::function<void()> OnDetails;
    // The hint's line and its two buttons: act on it, or dismiss it for the port.
    QLabel* HintLabel() const { return hint_; }
    QPushButton* HintButton() const { return hintButton_; }
    QPushButton* HintCloseButton() const { return hintClose_; }
    std::function<void()> OnHint;
    std::function<void()> OnHintDismissed;
    QLabel* Lamp(int index) const { return lamps_[static_cast<std::size_t>(index)]; }
    bool LampLit(int index) const;
    std::uint8_t ModemLines() const { return lines_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void ShowLines(std::uint8_t lines);
    // Hides what does not fit beside the texts, the least needed first.
    void FitPermanentWidgets();

    TPortState state_ = TPortState::Closed;
    std::uint8_t lines_ = 0;
    bool linesKnown_ = false;
    QLabel* summary_ = nullptr;
    QLabel* stateLabel_ = nullptr;
    std::array<QLabel*, 4> lamps_{};
    QLabel* counters_ = nullptr;
    QLabel* errors_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* details_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* hintButton_ = nullptr;
    QPushButton* hintClose_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace velmora
