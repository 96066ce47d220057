// Pasted text on its way to the port. The text goes out through the com port's
// output in pieces the output buffer has room for, from a timer on the GUI thread,
// so a paste of megabytes neither blocks the window nor fails for want of room.
// For slow bootloaders a delay after each character and after each line can be
// set (the port's settings hold them: TPortSettings::PasteCharDelay, PasteLineDelay).
//
// Line ends are sent as the Enter key sends them (CR, LF or CR LF, the port's
// "Enter sends"): CR LF, LF and CR alike become that, so a multi-line paste into a
// shell runs each line once, and a device that wants LF gets LF.
//
// GUI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "frontend/WindowSettings.h"
#include "platform/Timer.h"

namespace velmora {

class TPasteSender {
  public:
    explicit TPasteSender(TApdCustomComPort& port);
    ~TPasteSender();
    TPasteSender(const TPasteSender&) = delete;
    TPasteSender& operator=(const TPasteSender&) = delete;

    // Queues text behind any paste still going out, its line ends as enter says;
    // false (nothing queued) while the port is closed.
    bool Paste(const std::string& text, TEnterSends enter = TEnterSends::Cr);
    // Drops what has not gone out yet.
    void Cancel();
    bool Busy() const { return sent_ < text_.size(); }
    std::size_t Pending() const { return text_.size() - sent_; }

    int CharDelay() const { return charDelay_; }
    int LineDelay() const { return lineDelay_; }
    // In ms, up to kMaxPasteDelay; 0 sends without pause.
    void SetDelays(int charDelayMs, int lineDelayMs);

    // Told when a paste ends early (the port closed or refused the text).
    std::function<void(const std::string&)> OnAborted;

    // Line ends as the paste sends them.
    static std::string NormaliseLineEnds(const std::string& text, TEnterSends enter);

  private:
    void Pump();
    void Abort(const std::string& why);
    void Start(int ms);

    TApdCustomComPort& port_;
    std::string text_;
    std::size_t sent_ = 0;
    int charDelay_ = 0;
    int lineDelay_ = 0;
    int idleTicks_ = 0;
    char lineEnd_ = '\r';  // the last byte of a line end as sent
    TTimer timer_;
};

}  // namespace velmora
