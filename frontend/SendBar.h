// The send bar of the main window, whatever draws it: a line edited locally and sent
// whole on Enter, read as text with escapes or as hex (transfer/SendText.h), with an
// optional checksum and the line end after it; the port's history (Up/Down); and a
// repeat every N ms until stopped.
//
// A line that cannot be read is not sent at all: the model carries where it went
// wrong for the view to mark. A repeat never queues a frame while the one before is
// still in the output buffer, so it goes no faster than the line carries it and
// stopping it leaves at most one frame behind.
//
// Per port (COM number), in the settings store under "Software\Velmora\SendBar\COMn":
// "Visible", "Mode", "Checksum", "Order", "LineEnd", "RepeatMs" (the history beside
// them, transfer/SendHistory.h). A port with nothing stored ends its lines as its
// Enter key does.
//
// GUI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "frontend/WindowSettings.h"
#include "platform/Timer.h"
#include "transfer/SendHistory.h"
#include "transfer/SendText.h"

namespace velmora {

class TApdCustomComPort;

struct TSendBarOptions {
    bool Visible = false;
    TSendOptions Send;
    int RepeatMs = 1000;
    friend bool operator==(const TSendBarOptions&, const TSendBarOptions&) = default;
};

TSendBarOptions LoadSendBarOptions(int comNumber, TEnterSends enter);
void SaveSendBarOptions(int comNumber, const TSendBarOptions& options);

// What the bar shows besides the text the user edits.
struct TSendBarModel {
    TSendBarOptions Options;
    bool Repeating = false;
    std::uint64_t RepeatsSent = 0;
    // The mistake in the line last offered (cleared by an edit).
    std::optional<TSendTextError> Error;
    // One line for the bar's status: "sent 7 bytes", a mistake's reason, why a
    // repeat stopped.
    std::string Status;
};

class TSendBar {
  public:
    // The shortest repeat: below it a timer's tick costs more than the frame.
    static constexpr int kMinRepeatMs = 10;
    static constexpr int kMaxRepeatMs = 3600000;

    explicit TSendBar(TApdCustomComPort& port);
    ~TSendBar();
    TSendBar(const TSendBar&) = delete;
    TSendBar& operator=(const TSendBar&) = delete;

    // The port the bar works for: its options and history are loaded (a repeat for
    // another port stops).
    void Follow(int comNumber, TEnterSends enter);
    int ComNumber() const { return com_; }

    const TSendBarModel& Model() const { return model_; }
    // Told after every change of the model that the view did not ask for itself
    // (a repeat that stops, a port followed).
    std::function<void()> OnChanged;

    void SetVisible(bool visible);
    void SetOptions(const TSendOptions& options);
    void SetRepeatMs(int ms);

    // Enter: the line composed and sent. False with Model().Error set (nothing sent)
    // when it cannot be read or the port is closed; true when it went out, and the
    // line joined the history.
    bool Send(const std::string& line);
    // Sends the line now and again every RepeatMs until StopRepeat; false as Send.
    bool StartRepeat(const std::string& line);
    void StopRepeat();
    // The text changed: a marked mistake no longer applies.
    void Edited();

    // Up and Down in the bar: the line to show instead, or nothing to change.
    std::optional<std::string> HistoryOlder(const std::string& typing) {
        return history_.Older(typing);
    }
    std::optional<std::string> HistoryNewer() { return history_.Newer(); }
    const TSendHistory& History() const { return history_; }

  private:
    std::optional<std::string> Compose(const std::string& line);
    bool Queue(const std::string& frame);
    void Tick();
    void EndRepeat(const std::string& why);
    void Changed();

    TApdCustomComPort& port_;
    int com_ = 0;
    TSendBarModel model_;
    TSendHistory history_;
    std::string frame_;  // what a repeat sends
    bool frameWaiting_ = false;
    TTimer timer_;
};

}  // namespace velmora
