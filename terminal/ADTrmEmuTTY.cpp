// The TTY emulator: printable bytes are written, BEL BS HT LF CR obeyed, every
// other control byte dropped; painting in runs of equal colours and attributes.
#include <algorithm>
#include <cstring>
#include <utility>

#include "terminal/ADTrmEmu.h"
#include "terminal/ADTrmXtermKeys.h"

namespace velmora {

constexpr TColor kMatchBack = 0x0000FFFF;         // yellow, in 0x00BBGGRR
constexpr TColor kCurrentMatchBack = 0x0000A5FF;  // orange

TColor BrightenColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    TColor out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const unsigned v = std::min(255u, ((rgb >> shift) & 0xFF) + 128u);
        out |= static_cast<TColor>(v) << shift;
    }
    return out;
}

TRunColors FindMarkColors(TRunColors colors, std::uint8_t mark) {
    if (mark == fmNone) return colors;
    if (mark >= fmRuleFirst && mark < fmRuleFirst + kRuleMarkColourCount)
        return TRunColors{0xFFFFFF, kRuleMarkColours[mark - fmRuleFirst]};
    return TRunColors{0x000000, mark == fmCurrent ? kCurrentMatchBack : kMatchBack};
}

TRunColors RunColors(TColor fore, TColor back, TAdTerminalCharAttrs attrs, bool reversedScreen) {
    const bool swapped =
        (((attrs & tcaReverse) != 0) != reversedScreen) != ((attrs & tcaSelected) != 0);
    TRunColors c{swapped ? back : fore, swapped ? fore : back};
    if (attrs & tcaInvisible) {
        c.Text = c.Back;  // text, underline and strike line vanish into the background
    } else if (attrs & tcaBold) {
        (swapped ? c.Back : c.Text) = BrightenColor(fore);
    }
    return c;
}

void DrawRunLines(TCanvas& canvas, TAdTerminalCharAttrs attrs, TColor color, int left, int top,
                  int right, int bottom) {
    canvas.Pen.Color = color;
    if (attrs & tcaUnderline) {
        canvas.MoveTo(left, bottom - 2);
        canvas.LineTo(right, bottom - 2);
    }
    if (attrs & tcaStrikethrough) {
        const int middle = top + (bottom - top) / 2;
        canvas.MoveTo(left, middle);
        canvas.LineTo(right, middle);
    }
}

TAdTTYEmulator::TAdTTYEmulator(TComponent* owner)
    : TAdTerminalEmulator(owner, std::make_unique<TAdTerminalBuffer>(false)) {
    // Room for one run of 255 cells; grown from the column count when rows are wider.
    runText_.assign(256, 0);
    runSpacing_.assign(255, 0);
    FollowBufferCursor();
}

TAdTTYEmulator::~TAdTTYEmulator() {
    // The buffer no longer reports to a half-destroyed emulator.
    LeaveBufferCursor();
    runPool_ = nullptr;
    runStore_.clear();
}

bool TAdTTYEmulator::NeedsUpdate() {
    return Buffer()->HasChanges() || repaintAll_ || Buffer()->TakeCursorMoved();
}

// ---- received bytes ----------------------------------------------------------

void TAdTTYEmulator::Interpret(std::uint8_t ch) {
    if (ch >= 0x20) {
        Buffer()->WriteChar(ch);
        return;
    }
    switch (ch) {
        case 0x07:
            ExecuteCommand(ecBell);
            break;  // BEL
        case 0x08:
            ExecuteCommand(ecBackspace);
            break;  // BS
        case 0x09:
            ExecuteCommand(ecTabHorz);
            break;  // HT
        case 0x0A:
            ExecuteCommand(ecLF);
            break;  // LF
        case 0x0D:
            ExecuteCommand(ecCR);
            break;  // CR
        default:
            break;  // every other control byte is dropped
    }
}

void TAdTTYEmulator::ProcessBlock(const std::uint8_t* data, int count, TAdCharSource source) {
    if (Encoding() != TAdCharEncoding::ceEightBit) {
        ProcessDecoded(data, count, source);
        return;
    }
    TAdTerminalBuffer* b = Buffer();
    int i = 0;
    while (i < count) {
        if (!OnProcessChar) {
            // No hook: the protocol reduces to "clear the commands, show the byte". A
            // stretch of bytes to show goes to the buffer at once, which writes it as
            // one WriteChar after another would.
            if (!Commands().Empty()) Commands().Clear();
            int end = i;
            while (end < count && data[end] >= 0x20) ++end;
            if (end > i) {
                b->WriteChars(data + i, end - i);
                i = end;
            } else {
                Interpret(data[i++]);
            }
            continue;
        }
        const std::string_view text = RunCharHook(data[i++], source);
        // The hook may change the text while it is shown (a cursor-moved event can
        // reach user code), so take a copy only in that rare case: it is short.
        const std::string shown(text);
        for (char c : shown) Interpret(static_cast<std::uint8_t>(c));
    }
}

// UTF-8 and Auto: bytes become characters before they are interpreted. ASCII outside a
// sequence is interpreted as in 8-bit, printable stretches at once.
void TAdTTYEmulator::ProcessDecoded(const std::uint8_t* data, int count, TAdCharSource source) {
    TAdTerminalBuffer* b = Buffer();
    const auto byte = [this](std::uint8_t ch) { Interpret(ch); };
    const auto character = [b](char32_t ch) { b->WriteCodePoint(ch); };
    int i = 0;
    while (i < count) {
        if (!OnProcessChar) {
            if (!Commands().Empty()) Commands().Clear();
            if (!DecoderPending()) {
                int end = i;
                while (end < count && data[end] >= 0x20 && data[end] < 0x80) ++end;
                if (end > i) {
                    b->WriteChars(data + i, end - i);
                    i = end;
                    continue;
                }
                char32_t ch = 0;
                const std::size_t whole =
                    DecodeWhole(data + i, static_cast<std::size_t>(count - i), ch);
                if (whole > 0) {
                    b->WriteCodePoint(ch);
                    i += static_cast<int>(whole);
                    continue;
                }
            }
            DecodeByte(data[i++], byte, character);
            continue;
        }
        // The hook sees the bytes as they came; what it gives back is decoded.
        const std::string shown(RunCharHook(data[i++], source));
        for (char c : shown) DecodeByte(static_cast<std::uint8_t>(c), byte, character);
    }
}

void TAdTTYEmulator::FinishText() {
    TAdTerminalBuffer* b = Buffer();
    FinishDecoding([this](std::uint8_t ch) { Interpret(ch); },
                   [b](char32_t ch) { b->WriteCodePoint(ch); });
}

// ---- keys --------------------------------------------------------------------

// The keys that send a sequence go out as xterm sends them, in its normal cursor mode, so
// that a shell's line editing and history work on a TTY-mode port too.
void TAdTTYEmulator::KeyDown(std::uint16_t& key, TShiftState shift) {
    constexpr std::uint16_t kRepeatBit = 0x8000;
    if (!XtermKeyBytes(static_cast<std::uint16_t>(key & ~kRepeatBit), shift, KeyOptions, keyText_))
        return;
    bool escSent = false;
    for (char c : keyText_) {
        escSent = escSent || c == '\x1B';
        TransmitChar(static_cast<std::uint8_t>(c), !escSent, csKeyEcho);
    }
    key = 0;
}

void TAdTTYEmulator::KeyPress(char& key) {
    if (key == 0x08) key = 0x7F;  // Backspace goes to the line as DEL
    TransmitChar(static_cast<std::uint8_t>(key), true, csKeyEcho);
}

// ---- painting ----------------------------------------------------------------

void TAdTTYEmulator::SyncColors() {
    TAdTerminalHost* t = Terminal();
    TAdTerminalBuffer* b = Buffer();
    const TColor back = t->Color();
    const TColor fore = t->Font().Color;
    if (back == b->BackColor() && fore == b->ForeColor()) return;
    // The TTY always shows the control's own colours: cells still in the old
    // defaults take the new ones, and text written from now on uses them.
    b->tbSetDefaultBackColor(back);
    b->tbSetDefaultForeColor(fore);
    b->tbSetBackColor(back);
    b->tbSetForeColor(fore);
    repaintAll_ = true;
}

void TAdTTYEmulator::LazyPaint() {
    if (!Terminal()) return;
    SyncColors();
    PaintChangedCells(std::exchange(repaintAll_, false));
}

void TAdTTYEmulator::Paint() {
    if (!Terminal()) return;
    SyncColors();
    PaintClipArea();
}

TAdTTYEmulator::TRun* TAdTTYEmulator::TakeRun() {
    if (!runPool_) {
        runStore_.push_back(std::make_unique<TRun>());
        return runStore_.back().get();
    }
    TRun* run = runPool_;
    runPool_ = run->Next;
    run->Next = nullptr;
    return run;
}

void TAdTTYEmulator::GiveRun(TRun* run) {
    run->Next = runPool_;
    runPool_ = run;
}

void TAdTTYEmulator::PaintCells(int row, int fromCol, int toCol) {
    TAdTerminalHost* t = Terminal();
    TAdTerminalBuffer* b = Buffer();
    const int viewRow = t->ViewRow();
    const int viewCol = t->ViewCol();
    if (row < viewRow || row > viewRow + t->VisibleRows() - 1) return;
    if (toCol < viewCol || fromCol >= viewCol + t->VisibleCols()) return;
    fromCol = std::max(fromCol, viewCol);
    toCol = std::min(toCol, viewCol + t->VisibleCols());
    // Never read past the row or outside the buffer, whatever the view says.
    fromCol = std::max(fromCol, 1);
    toCol = std::min(toCol, b->ColCount());
    if (toCol < fromCol || row > b->RowCount() || row < 1 - (b->SVRowCount() - b->RowCount()))
        return;
    b->WidenToCharacters(row, fromCol, toCol);

    const std::uint8_t* chars = b->RowChars(row);
    const TAdTerminalCharAttrs* attrs = b->RowAttrs(row);
    const TColor* fores = b->RowForeColors(row);
    const TColor* backs = b->RowBackColors(row);
    const std::uint8_t* marks = RowPaintMarks(row);

    if (static_cast<int>(runSpacing_.size()) < b->ColCount()) {
        runSpacing_.resize(static_cast<std::size_t>(b->ColCount()));
        runText_.resize(static_cast<std::size_t>(b->ColCount()) + 1);
    }
    std::fill(runSpacing_.begin(), runSpacing_.begin() + b->ColCount(), t->CellWidth());

    // Runs of cells with equal colours and attributes; character sets are not
    // compared, all text is drawn in the control's font.
    TRun* first = nullptr;
    TRun** tail = &first;
    int c = fromCol;
    while (c <= toCol) {
        const int i = c - 1;
        TRun* run = TakeRun();
        run->FirstCol = c;
        run->Fore = fores[i];
        run->Back = backs[i];
        run->Attrs = attrs[i];
        run->Mark = marks ? marks[i] : std::uint8_t{fmNone};
        int e = c;
        while (e + 1 <= toCol && fores[e] == run->Fore && backs[e] == run->Back &&
               attrs[e] == run->Attrs && (!marks || marks[e] == run->Mark))
            ++e;
        run->LastCol = e;
        *tail = run;
        tail = &run->Next;
        c = e + 1;
    }
    while (first) {
        TRun* next = first->Next;
        PaintRun(row, chars, *first);
        GiveRun(first);
        first = next;
    }
    TCellGeometry geometry;
    geometry.FirstCol = viewCol;
    geometry.Advance = t->CellWidth();
    geometry.Top = (row - viewRow) * t->CellHeight();
    geometry.Bottom = geometry.Top + t->CellHeight();
    PaintUnicodeCells(row, fromCol, toCol, geometry);
}

void TAdTTYEmulator::PaintRun(int row, const std::uint8_t* chars, const TRun& run) {
    TAdTerminalHost* t = Terminal();
    TCanvas& canvas = t->Canvas();
    const int w = t->CellWidth();
    const int h = t->CellHeight();
    const int n = run.LastCol - run.FirstCol + 1;
    const int top = (row - t->ViewRow()) * h;
    const int bottom = top + h;
    const int left = (run.FirstCol - t->ViewCol()) * w;
    const int right = left + n * w;

    const TRunColors colors = FindMarkColors(RunColors(run.Fore, run.Back, run.Attrs), run.Mark);
    // tcaBlink is not shown by this emulator.

    std::memcpy(runText_.data(), chars + run.FirstCol - 1, static_cast<std::size_t>(n));
    runText_[static_cast<std::size_t>(n)] = 0;
    BlankUnicodeCells(row, run.FirstCol, n, runText_.data());

    canvas.Brush.Color = colors.Back;
    canvas.Font = t->Font();
    canvas.Font.Color = colors.Text;
    const TRect cell{left, top, right, bottom};
    canvas.ExtTextOut(left, top, ETO_OPAQUE, &cell, runText_.data(), n, runSpacing_.data());
    DrawRunLines(canvas, run.Attrs, colors.Text, left, top, right, bottom);
}

}  // namespace velmora
