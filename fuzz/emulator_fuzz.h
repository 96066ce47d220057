// Shared driver of the emulator fuzz targets. The emulator is assigned to a terminal
// control shown through the headless window host, and the control is bound to a line that
// takes whatever is sent, so everything received bytes can reach runs: the buffer, the
// emulator's painting (lazy, full and blink paints; for the VT100 double-size rows,
// character sets and blink runs), the control's layout when a host switches the column
// count, the view, the scroll bars and the caret, the keys and every report.
//
// Input: byte 0 the columns, byte 1 the rows, byte 2 the line (half duplex, scrollback,
// data bits, parity, speed), byte 3 the window's width and byte 4 its height in cells (its
// high bit: paint at once instead of lazily); then received bytes with commands mixed in. A 0xFF
// byte introduces a command, picked by the next byte:
//   0x00..0xEF  an emulator command (byte modulo the command count); the next byte says
//               how many named parameters follow (0..3), each a name index and a value byte
//   0xF0 k s    a key-down through the control (virtual key k, shift state s)
//   0xF1 c      a typed character through the control
//   0xF2 b c p  a scroll-bar request: bar b (odd: vertical), code c, position p
//   0xF3 k x y  the mouse: k chooses down, move or up, at cell x, y
//   0xF4        a full paint of the window
//   otherwise   three ticks of the control's refresh timer
// Received bytes go to the emulator in blocks, as the control hands them over; after each
// block the refresh timer ticks, so lazy and blink painting run all along.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/HeadlessCanvas.h"
#include "platform/Messages.h"
#include "platform/Timer.h"
#include "terminal/ADTrmEmu.h"

namespace velmora::fuzz {

inline void Require(bool condition) {
    if (!condition) std::abort();
}

// Records nothing: the default headless backend keeps every beep, which would grow
// without bound over millions of inputs.
class QuietBackend : public HeadlessApplicationBackend {
  public:
    QuietBackend() : HeadlessApplicationBackend(false) {}
    void Beep(UINT) override {}
};

// The line the control is bound to: open, and its control is the primary terminal, so
// reports, the answerback and typed characters all go out (and are dropped here).
class FuzzLine : public TAdTerminalPort {
  public:
    bool Open() const override { return true; }
    void SendChar(std::uint8_t) override { ++sent; }
    void SendString(std::string_view s) override {
        Require(!s.empty());  // every report has text
        sent += s.size();
        last.assign(s);
    }
    const TAdTerminalHost* PrimaryTerminal() const override { return primary; }
    std::int32_t Baud() const override { return baud; }
    int Parity() const override { return parity; }
    int DataBits() const override { return dataBits; }
    int StopBits() const override { return 1; }

    const TAdTerminalHost* primary = nullptr;
    std::int32_t baud = 9600;
    int parity = 0;
    int dataBits = 8;
    std::size_t sent = 0;
    std::string last;
};

// A terminal control whose port is the fuzz line instead of a com port component.
class FuzzTerminal : public TAdTerminal {
  public:
    explicit FuzzTerminal(FuzzLine& line) : line_(line) {}
    TAdTerminalPort* ComPort() const override { return &line_; }

  private:
    FuzzLine& line_;
};

// Handles every message waiting for this thread (the control's own messages: received
// bytes it queued itself, changed screens, attach requests).
inline void DrainMessages() {
    MSG m;
    while (PeekMessage(m)) DispatchMessage(m);
}

// Reads the cursor position report "ESC [ row ; col R" and checks it names a cell.
inline void CheckPositionReport(const std::string& report, const TAdTerminalBuffer& buffer) {
    if (report.size() < 6 || report[0] != '\033' || report.back() != 'R') return;
    const int row = std::atoi(report.c_str() + 2);
    const std::size_t semi = report.find(';');
    Require(semi != std::string::npos);
    const int col = std::atoi(report.c_str() + semi + 1);
    Require(row >= 1 && row <= buffer.RowCount());
    Require(col >= 1 && col <= buffer.ColCount());
}

inline void DriveEmulator(TAdTerminalEmulator& emulator, const std::uint8_t* data,
                          std::size_t size) {
    constexpr std::size_t kHeader = 5;
    if (size < kHeader) return;
    const auto backend = std::make_shared<QuietBackend>();
    const auto previousBackend = Application().SetBackend(backend);

    const int cols = 2 + data[0] % 100;  // the buffer refuses fewer than 2
    const int rows = 2 + data[1] % 30;
    const std::uint8_t flags = data[2];
    // The window, in cells of the headless host's default font (8 x 15 pixels): from a
    // few cells to more than the widest screen, so the view scrolls or has room to spare.
    const int width = (1 + data[3] % 140) * 8;
    const int height = (1 + (data[4] & 0x7F) % 34) * 15;

    FuzzLine line;
    static constexpr std::int32_t kBauds[] = {150, 300, 600, 1200, 2400, 4800, 9600, 115200};
    line.baud = kBauds[(flags >> 5) & 7];
    line.parity = (flags >> 3) & 3;
    line.dataBits = flags & 0x04 ? 7 : 8;
    // Rebinding the emulator below must not leave a control behind: the terminal goes
    // first (it is declared last), and unbinds the emulator as it goes.
    auto term = std::make_unique<FuzzTerminal>(line);
    line.primary = term.get();
    term->SetHalfDuplex(flags & 0x01);
    term->SetScrollback(flags & 0x02);
    term->SetUseLazyDisplay(!(data[4] & 0x80));
    term->SetLazyTimeDelay(0);
    term->SetWindowHost(std::make_unique<THeadlessWindowHost>(width, height, 8, 15));
    term->RefreshTimer()->SetEnabled(false);  // ticked by hand below
    term->SetEmulator(&emulator);
    term->SetScrollbackRows(std::max(rows, term->ScrollbackRows()));
    term->SetRows(rows);
    term->SetColumns(cols);
    DrainMessages();

    TAdTerminalBuffer& buffer = *emulator.Buffer();
    static const char* const kNames[] = {
        "Row",     "Col",        "Count",    "Top",       "Bottom",    "Fore",         "Back",
        "Color",   "Bold",       "Blink",    "Scroll",    "Wrap",      "Type",         "String",
        "Reverse", "Persistent", "Selected", "Invisible", "Underline", "Strikethrough"};
    constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];
    // Raw emulator commands can place the cursor where no received byte can (outside the
    // margins in origin mode); reports are checked only while none has run.
    bool rawCommands = false;
    std::vector<std::uint8_t> text;
    THeadlessWindowHost& host = static_cast<THeadlessWindowHost&>(*term->WindowHost());
    auto ticks = [&](int count) {
        for (int t = 0; t < count; ++t) term->RefreshTimerTick();
        DrainMessages();
        // The records of the paint calls are not looked at: keep them from piling up.
        host.HeadlessCanvas().ClearCalls();
        host.ClearRecords();
    };
    auto flush = [&] {
        if (text.empty()) return;
        line.last.clear();
        emulator.ProcessBlock(text.data(), static_cast<int>(text.size()), csPortData);
        text.clear();
        if (!rawCommands) CheckPositionReport(line.last, buffer);
        ticks(1);
    };
    std::size_t i = kHeader;
    while (i < size) {
        const std::uint8_t b = data[i++];
        if (b != 0xFF || i >= size) {
            text.push_back(b);
            continue;
        }
        flush();
        const std::uint8_t pick = data[i++];
        auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
        if (pick < 0xF0) {
            const auto command = static_cast<TAdEmuCommand>(pick % kEmuCommandCount);
            const int count = next() % 4;
            TAdEmuCommandParams params;
            for (int p = 0; p < count && i + 1 < size; ++p, i += 2) {
                const int value = static_cast<std::int8_t>(data[i + 1]);
                params.Add(kNames[data[i] % kNameCount], std::to_string(value));
            }
            rawCommands = true;
            // A command may be refused with the buffer's own exception (a size it cannot
            // take); anything else escaping is a fault. Received bytes never raise.
            try {
                emulator.ExecuteCommand(command, &params);
            } catch (const Exception&) {
            }
        } else if (pick == 0xF0) {
            std::uint16_t key = next();
            const TShiftState shift = next() & (ssShift | ssCtrl | ssAlt);
            term->HostKeyDown(key, shift, 0);
        } else if (pick == 0xF1) {
            char ch = static_cast<char>(next());
            term->HostKeyPress(ch);
        } else if (pick == 0xF2) {
            const std::uint8_t bar = next();
            const int code = next() % 9;
            const int position = static_cast<std::int8_t>(next());
            term->HostScroll(bar & 1 ? TScrollBarKind::sbVertical : TScrollBarKind::sbHorizontal,
                             code, position);
        } else if (pick == 0xF3) {
            const std::uint8_t kind = next() % 3;
            const int x = next() * 8 + 4;
            const int y = next() * 15 + 7;
            if (kind == 0) term->HostMouseDown(TMouseButton::mbLeft, ssLeft, x, y);
            if (kind == 1) term->HostMouseMove(ssLeft, x, y);
            if (kind == 2) term->HostMouseUp(TMouseButton::mbLeft, 0, x, y);
        } else if (pick == 0xF4) {
            host.Paint();
            host.HeadlessCanvas().ClearCalls();
        } else {
            ticks(3);
        }
        DrainMessages();
    }
    flush();
    ticks(3);

    // The screen must still be readable everywhere (ASan checks every cell), and the
    // window must show the buffer's column count.
    volatile std::uint32_t sum = 0;
    for (int row = 1; row <= buffer.RowCount(); ++row) {
        const std::uint8_t* chars = buffer.RowChars(row);
        const TAdTerminalCharAttrs* attrs = buffer.RowAttrs(row);
        for (int col = 0; col < buffer.ColCount(); ++col) sum = sum + chars[col] + attrs[col];
    }
    Require(term->Columns() == buffer.ColCount());

    term->SetEmulator(nullptr);
    term.reset();
    DrainMessages();
    Application().SetBackend(previousBackend);
}

}  // namespace velmora::fuzz
