/*
 * Feeds pasted text to the serial port in pieces, each no larger than the room the dispatcher
 * reports for output. Paste appends to one buffer and starts a single-shot timer; each Pump sends
 * a piece from the sent position onwards and starts the timer again until nothing is left. Cancel
 * drops what remains, and Abort does the same but reports the loss through OnAborted.
 */
#include "app/PasteSender.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "comm/AdPort.h"
#include "comm/AwUser.h"
#include "frontend/StoredOption.h"

namespace velmora {

namespace {

const char* const kSection = "Paste";
constexpr int kMaxDelay = 10000;
// Between two pieces: at once while the output drains, then longer the longer it
// stays full (a slow line), so a stuck output costs next to nothing.
constexpr int kFastMs = 1;
constexpr int kMediumMs = 10;
constexpr int kSlowMs = 50;

}  // namespace

TPasteSender::TPasteSender(TApdCustomComPort& port)
    : port_(port), context_(std::make_unique<QObject>()) {
    charDelay_ = ReadIntOption(kSection, "CharDelay", 0, 0, kMaxDelay);
    lineDelay_ = ReadIntOption(kSection, "LineDelay", 0, 0, kMaxDelay);
    timer_ = new QTimer(context_.get());
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    // The context object owns the timer and is the connection's receiver, so when it goes the
    // callback holding this goes too.
    QObject::connect(timer_, &QTimer::timeout, context_.get(), [this] { Pump(); });
}

TPasteSender::~TPasteSender() = default;

void TPasteSender::SetDelays(int charDelayMs, int lineDelayMs) {
    charDelay_ = std::clamp(charDelayMs, 0, kMaxDelay);
    lineDelay_ = std::clamp(lineDelayMs, 0, kMaxDelay);
    WriteIntOption(kSection, "CharDelay", charDelay_);
    WriteIntOption(kSection, "LineDelay", lineDelay_);
}

std::string TPasteSender::NormaliseLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "a\r\nb\nc" becomes "a\rb\rc": a pair counts as one line end, and a carriage return that
        // stands alone is kept.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += '\r';
            ++i;
        } else if (text[i] == '\n') {
            out += '\r';
        } else {
            out += text[i];
        }
    }
    return out;
}

bool TPasteSender::Paste(const std::string& text) {
    if (!port_.Open()) return false;
    const std::string add = NormaliseLineEnds(text);
    if (add.empty()) return true;
    // A paste made while another is under way joins its end, so the order is kept; otherwise the
    // buffer starts afresh at position 0.
    if (!Busy()) {
        text_.clear();
        sent_ = 0;
    }
    text_ += add;
    // A running timer is left alone, so a new paste does not cut short a delay being waited out.
    if (!timer_->isActive()) timer_->start(0);
    return true;
}

void TPasteSender::Cancel() {
    timer_->stop();
    text_.clear();
    sent_ = 0;
}

void TPasteSender::Abort(const std::string& why) {
    // Counted before Cancel, which empties the buffer.
    const std::size_t left = Pending();
    Cancel();
    if (OnAborted)
        OnAborted("Paste stopped (" + why + "); " + std::to_string(left) + " bytes not sent");
}

void TPasteSender::Pump() {
    if (!Busy()) return;
    if (!port_.Open() || port_.State() != cpsOpen) {
        Abort("the port is closed");
        return;
    }
    // An exception from the port ends the paste with its message as the reason; it must not leave
    // a slot called by Qt's event loop.
    try {
        TApdBaseDispatcher* dispatcher = port_.RequireDispatcher();
        const std::size_t room = dispatcher->OutputRoom();
        std::size_t piece = std::min(room, Pending());
        int pause = 0;
        if (charDelay_ > 0 || lineDelay_ > 0) {
            // One character at a time when characters wait, else up to the end of
            // the line.
            if (charDelay_ > 0) {
                piece = std::min<std::size_t>(piece, 1);
            } else {
                // With "ab\rcd" and nothing sent yet, the return is found at 2, so the piece is 2
                // - 0 + 1 = 3 characters, line end included.
                const std::size_t end = text_.find('\r', sent_);
                if (end != std::string::npos) piece = std::min(piece, end - sent_ + 1);
            }
        }
        if (piece == 0) {
            // Full ticks 1 to 20 wait 1 ms, 21 to 100 wait 10 ms and later ones 50 ms, which is
            // reached after about 820 ms. The cap keeps the counter from growing without end.
            idleTicks_ = std::min(idleTicks_ + 1, 1000);
            timer_->start(idleTicks_ > 100 ? kSlowMs : idleTicks_ > 20 ? kMediumMs : kFastMs);
            return;
        }
        port_.SendString(text_.substr(sent_, piece));
        sent_ += piece;
        idleTicks_ = 0;
        if (charDelay_ > 0) pause = charDelay_;
        // The longer delay wins, they are not added: with 5 and 100 ms, the wait after a line end
        // is 100.
        if (lineDelay_ > 0 && text_[sent_ - 1] == '\r') pause = std::max(pause, lineDelay_);
        if (!Busy()) {
            text_.clear();
            sent_ = 0;
            return;
        }
        timer_->start(pause > 0 ? pause : 0);
    } catch (const std::exception& e) {
        Abort(e.what());
    }
}

}  // namespace velmora
