#include "frontend/PasteSender.h"

#include <algorithm>
#include <exception>

#include "comm/AdPort.h"
#include "comm/AwUser.h"

namespace velmora {

namespace {

// Between two pieces: at once while the output drains, then longer the longer it
// stays full (a slow line), so a stuck output costs next to nothing.
constexpr int kFastMs = 1;
constexpr int kMediumMs = 10;
constexpr int kSlowMs = 50;

}  // namespace

TPasteSender::TPasteSender(TApdCustomComPort& port) : port_(port) {
    // Each tick is one piece; the next is timed by Pump (Start).
    timer_.SetEnabled(false);
    timer_.SetOnTimer([this](TComponent*) {
        timer_.SetEnabled(false);
        Pump();
    });
}

TPasteSender::~TPasteSender() = default;

void TPasteSender::Start(int ms) {
    // A timer of 0 ms does not run: the shortest wait is a millisecond.
    timer_.SetInterval(static_cast<std::uint32_t>(std::max(ms, 1)));
    timer_.SetEnabled(true);
}

void TPasteSender::SetDelays(int charDelayMs, int lineDelayMs) {
    charDelay_ = std::clamp(charDelayMs, 0, kMaxPasteDelay);
    lineDelay_ = std::clamp(lineDelayMs, 0, kMaxPasteDelay);
}

std::string TPasteSender::NormaliseLineEnds(const std::string& text, TEnterSends enter) {
    const char* const lineEnd = enter == TEnterSends::Lf     ? "\n"
                                : enter == TEnterSends::CrLf ? "\r\n"
                                                             : "\r";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += lineEnd;
            ++i;
        } else if (text[i] == '\n' || text[i] == '\r') {
            out += lineEnd;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool TPasteSender::Paste(const std::string& text, TEnterSends enter) {
    if (!port_.Open()) return false;
    const std::string add = NormaliseLineEnds(text, enter);
    lineEnd_ = enter == TEnterSends::Cr ? '\r' : '\n';
    if (add.empty()) return true;
    if (!Busy()) {
        text_.clear();
        sent_ = 0;
    }
    text_ += add;
    if (!timer_.Enabled()) Start(0);
    return true;
}

void TPasteSender::Cancel() {
    timer_.SetEnabled(false);
    text_.clear();
    sent_ = 0;
}

void TPasteSender::Abort(const std::string& why) {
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
                const std::size_t end = text_.find(lineEnd_, sent_);
                if (end != std::string::npos) piece = std::min(piece, end - sent_ + 1);
            }
        }
        if (piece == 0) {
            idleTicks_ = std::min(idleTicks_ + 1, 1000);
            Start(idleTicks_ > 100 ? kSlowMs : idleTicks_ > 20 ? kMediumMs : kFastMs);
            return;
        }
        port_.SendString(text_.substr(sent_, piece));
        sent_ += piece;
        idleTicks_ = 0;
        if (charDelay_ > 0) pause = charDelay_;
        if (lineDelay_ > 0 && text_[sent_ - 1] == lineEnd_) pause = std::max(pause, lineDelay_);
        if (!Busy()) {
            text_.clear();
            sent_ = 0;
            return;
        }
        Start(pause);
    } catch (const std::exception& e) {
        Abort(e.what());
    }
}

}  // namespace velmora
