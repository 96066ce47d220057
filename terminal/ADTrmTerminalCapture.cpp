// The terminal control's capture: the bytes handed to the emulator, written as they
// come to a file of the user's. A write that fails (a full disk, the size limit)
// stops the capture and says why; the terminal itself goes on.

#include <algorithm>
#include <iterator>

#include "comm/OoMisc.h"
#include "platform/Exceptions.h"
#include "platform/PrivateFile.h"
#include "platform/SystemError.h"
#include "terminal/ADTrmEmu.h"

namespace velmora {

void TAdCustomTerminal::SetCapture(TAdCaptureMode value) {
    if (value == capture_ || (value == cmAppend && capture_ == cmOn)) return;
    if (capture_ == cmOn) {
        // What is waiting arrived before the capture was stopped: it belongs in it.
        if (value == cmOff && !inTermData_ && handle_ != 0) TermData(csPortData);
        CloseCapture();
    }
    capture_ = value;
    if (value == cmOff) return;
    if (captureFile_.empty()) captureFile_ = "ZIDADADO.CAP";
    if (IsDesigning()) return;
    OpenCapture(value);
}

void TAdCustomTerminal::SetCaptureFile(const std::string& value) {
    if (value == captureFile_) return;
    // A confirmation was given for the file it named.
    captureSharedConfirmed_ = false;
    if (capture_ == cmOn) {
        SetCapture(cmOff);
        captureFile_ = value;
        SetCapture(cmOn);
    } else {
        captureFile_ = value;
    }
}

void TAdCustomTerminal::OpenCapture(TAdCaptureMode mode) {
    const bool append = mode == cmAppend;
    const std::uint32_t code = captureOut_.Open(captureFile_, append, captureSharedConfirmed_);
    if (code != 0) {
        throw EInOutError(
            (append ? "Impossible d'ouvrir le fichier \"" : "Impossible de créer le fichier \"") +
                captureFile_ + "\". " + captureOut_.OpenFailure(),
            static_cast<std::int32_t>(code));
    }
    capture_ = cmOn;
}

void TAdCustomTerminal::CloseCapture() {
    captureOut_.Close();  // closing releases the lock
}

void TAdArrivalTimes::Add(std::size_t offset, TTime at) {
    if (!arrivals_.empty() && arrivals_.back().Offset == offset) {
        // Nothing came with the last mark (a read that failed): this one starts the byte.
        arrivals_.back().At = at;
        return;
    }
    arrivals_.push_back({offset, at});
}

TAdArrivalTimes::TTime TAdArrivalTimes::TimeAt(std::size_t index) const {
    // Arrivals are in offset order; the last one at or before index brought the byte.
    auto it = std::upper_bound(arrivals_.begin(), arrivals_.end(), index,
                               [](std::size_t i, const TArrival& a) { return i < a.Offset; });
    if (it == arrivals_.begin()) return TTime{};
    return std::prev(it)->At;
}

void TAdCustomTerminal::CaptureBlock(const std::uint8_t* data, std::size_t count,
                                     const TAdArrivalTimes& times) {
    if (!captureStage_) {
        WriteCapture(data, count);
        return;
    }
    captured_.clear();
    captureStage_(data, count, times, captured_);
    if (!captured_.empty())
        WriteCapture(reinterpret_cast<const std::uint8_t*>(captured_.data()), captured_.size());
}

void TAdCustomTerminal::WriteCapture(const std::uint8_t* data, std::size_t count) {
    const std::uint32_t code = captureOut_.Write(data, count);
    if (code == 0) return;
    // What was written stays; the rest would be lost without a word, so the capture
    // ends here, and whoever started it hears why.
    CloseCapture();
    capture_ = cmOff;
    const std::string reason =
        "capture to \"" + captureFile_ + "\" stopped: " + FormatSystemMessage(code);
    if (OnCaptureStopped) OnCaptureStopped(this, reason);
}

}  // namespace velmora
