// The packet view of the main window: rows of the flight recorder's bytes written
// into the terminal while the emulator is given none of the port's data.
#include <chrono>

#include "frontend/MainWindow.h"
#include "frontend/TerminalNotes.h"
#include "platform/Application.h"

namespace velmora {

void TMainWindow::SetPacketView(bool on) {
    if (on == packetView_) return;
    packetView_ = on;
    if (on) {
        // What is queued for the screen is shown as it came; the view starts with
        // what arrives from now on.
        ShowReceivedNow(terminal_);
        packetsSeen_ = flight_->Recorder()->NewestSequence();
        packets_ = TPacketRows(packets_.Options());
    }
    ApplyEmulation();
    ShowTerminalNote(terminal_, on ? "[" + PacketTimingNote(packets_.Options()) + "]"
                                   : std::string("[packet view off]"));
    packetTimer_.SetEnabled(on);
    ShowActions();
}

void TMainWindow::ShowPackets() {
    for (const TFlightEntry& e : flight_->Recorder()->After(packetsSeen_)) {
        packets_.Add(e);
        packetsSeen_ = e.Sequence;
    }
    const std::int64_t nowUs = FlightClockUs();
    const auto wallNow = std::chrono::system_clock::now();
    const bool colours = settings_.Emulation == TEmulation::Vt100;
    for (const TPacketRow& row : packets_.Take(nowUs)) {
        const auto wall = wallNow - std::chrono::microseconds(nowUs - row.TimeUs);
        std::string line = FormatPacketRow(
            row, std::chrono::time_point_cast<std::chrono::system_clock::duration>(wall));
        // Sent rows in a colour of their own where the emulator draws colours.
        if (row.Sent && colours) line = "\x1b[36m" + line + "\x1b[0m";
        ShowTerminalNote(terminal_, line);
    }
}

void TMainWindow::CopyPacketRows(TPacketCopy as) {
    const std::string rows = CopyPacketLines(terminal_.SelectionText(), as);
    if (rows.empty()) {
        ShowMessage("Select packet rows to copy");
        return;
    }
    Application().Backend().SetClipboardUtf8(rows);
}

}  // namespace velmora
