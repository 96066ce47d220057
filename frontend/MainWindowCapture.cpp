// The main window's capture options: what the capture stage writes, automatic names
// at connect, and the scrollback saved with or without the timestamp view's stamps.

#include <chrono>

#include "frontend/MainWindow.h"
#include "frontend/TerminalNotes.h"
#include "platform/PrivateFile.h"
#include "terminal/TerminalText.h"

namespace velmora {

void TMainWindow::ApplyCaptureStage() {
    captureFormat_->SetOptions(captureOptions_.Stamp, captureOptions_.StripEscapes,
                               settings_.NewLineOnCR);
    if (captureFormat_->PassThrough()) {
        terminal_.SetCaptureStage(nullptr);
        return;
    }
    terminal_.SetCaptureStage([format = captureFormat_](const std::uint8_t* data, std::size_t count,
                                                        const TAdArrivalTimes& times,
                                                        std::string& out) {
        format->Transform(data, count, times, out);
    });
}

void TMainWindow::SetCaptureOptions(const TCaptureOptions& options) {
    if (options == captureOptions_) return;
    captureOptions_ = options;
    try {
        WriteCaptureOptions(options);
    } catch (const std::exception& e) {
        Note(std::string("capture options not stored: ") + e.what());
    }
    ApplyCaptureStage();
    ShowActions();
}

void TMainWindow::StartAutoCapture(bool reopened) {
    const TCaptureNaming naming = captureOptions_.Naming;
    if (naming == TCaptureNaming::Chosen) return;
    // The device back after a loss goes on in the file of its connect, unless a new
    // one is asked for at each reconnect.
    if (reopened && naming == TCaptureNaming::EachConnect && Capturing()) return;
    const std::string port = "COM" + std::to_string(SelectedCom);
    const std::string path =
        AutoCapturePath(captureOptions_.Folder, port, std::chrono::system_clock::now());
    // A fresh name, never one the user or someone else made: created empty. What is
    // there already under it (a link) is refused by the capture's open, with a note.
    StartCapture(path, /*append=*/false);
}

std::string TMainWindow::SaveScrollback(const std::string& path, bool withTimestamps) const {
    if (withTimestamps || !window_.Timestamps) return terminal_.SaveText(path);
    return terminal_.SaveText(path, [](std::string& text) { TReceiveView::DropTimestamps(text); });
}

}  // namespace velmora
