// The main window's status bar: the port and its line ("COM5 115200 8N1 RTS/CTS"),
// the port's state (open, closed, reconnecting), lamps for the modem lines CTS, DSR,
// DCD and RI, the bytes received and sent, the line errors the driver reported
// (framing, parity, overrun, break), and the latest warning or failure.
//
// While the port is open a 250 ms timer reads the lines and totals from the
// dispatcher (a TIOCMGET and a few atomics); while it is closed nothing runs.
//
// GUI thread only.
#pragma once

#include <QStatusBar>
#include <QTimer>
#include <array>
#include <cstdint>
#include <string>

class QLabel;

namespace velmora {

class TApdCustomComPort;

enum class TPortState : std::uint8_t { Closed, Open, Reconnecting };

class TStatusBar : public QStatusBar {
  public:
    // What the lamps show; bits as the dispatcher's modem status byte.
    static constexpr std::uint8_t kCts = 0x10;
    static constexpr std::uint8_t kDsr = 0x20;
    static constexpr std::uint8_t kRi = 0x40;
    static constexpr std::uint8_t kDcd = 0x80;
    static constexpr int kRefreshMs = 250;

    TStatusBar(TApdCustomComPort* port, QWidget* parent);

    void SetSummary(const std::string& summary);
    // Open and Closed follow the port by themselves (Refresh); Reconnecting is set by
    // whoever waits for a lost device to come back, and cleared by the next open or
    // by setting Closed.
    void SetState(TPortState state);
    TPortState State() const { return state_; }
    // A message that stays until the next one (warnings of unreadable settings, why
    // an open failed).
    void SetNote(const std::string& text);

    // Reads the port now: state, lamps, totals. Starts or stops the timer as the port
    // is open or not.
    void Refresh();
    // Stops looking at the port for good (the port is about to go).
    void Detach();

    // What is shown, for tests and the screenshot.
    QLabel* SummaryLabel() const { return summary_; }
    QLabel* StateLabel() const { return stateLabel_; }
    QLabel* CountersLabel() const { return counters_; }
    QLabel* ErrorsLabel() const { return errors_; }
    QLabel* NoteLabel() const { return note_; }
    QLabel* Lamp(int index) const { return lamps_[static_cast<std::size_t>(index)]; }
    bool LampLit(int index) const;
    std::uint8_t ModemLines() const { return lines_; }
    bool TimerRunning() const { return timer_.isActive(); }

  private:
    void ShowState();
    void ShowLines(std::uint8_t lines);

    TApdCustomComPort* port_;
    TPortState state_ = TPortState::Closed;
    std::uint8_t lines_ = 0;
    bool linesKnown_ = false;
    QLabel* summary_ = nullptr;
    QLabel* stateLabel_ = nullptr;
    std::array<QLabel*, 4> lamps_{};
    QLabel* counters_ = nullptr;
    QLabel* errors_ = nullptr;
    QLabel* note_ = nullptr;
    QTimer timer_;
};

}  // namespace velmora
