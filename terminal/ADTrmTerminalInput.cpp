// The terminal control's input side: keys to the emulator (and through it to the
// port), mouse selection with its marks in the buffer's cells, and the clipboard.
#include <algorithm>
#include <cstring>
#include <string>

#include "comm/AdPort.h"
#include "platform/Application.h"
#include "terminal/ADTrmEmu.h"

namespace velmora {

namespace {

constexpr std::uint16_t kKeyEscape = 0x1B;
constexpr std::uint16_t kKeyShift = 0x10;
constexpr std::uint16_t kKeyControl = 0x11;
constexpr std::uint16_t kKeyAlt = 0x12;
constexpr std::uint16_t kKeyReturn = 0x0D;
constexpr std::uint16_t kKeyInsert = 0x2D;
constexpr std::uint16_t kKeyC = 0x43;
constexpr std::uint16_t kKeypadEnter = 0x2B;  // the keypad's Enter gets a code of its own
constexpr std::uint16_t kRepeatBit = 0x8000;
constexpr std::uint32_t kExtendedKey = 1u << 24;
constexpr std::uint32_t kPreviouslyDown = 1u << 30;
constexpr TShiftState kModifiers = ssShift | ssAlt | ssCtrl;

// With Num Lock off the keypad sends the navigation codes, and only the missing
// extended bit tells it from the navigation block: those keys get keypad codes.
std::uint16_t KeypadCode(std::uint16_t key) {
    switch (key) {
        case 0x0C:  // Clear, keypad 5
            return 0x65;
        case 0x21:  // Page Up, keypad 9
            return 0x69;
        case 0x22:  // Page Down, keypad 3
            return 0x63;
        case 0x23:  // End, keypad 1
            return 0x61;
        case 0x24:  // Home, keypad 7
            return 0x67;
        case 0x25:  // Left, keypad 4
            return 0x64;
        case 0x26:  // Up, keypad 8
            return 0x68;
        case 0x27:  // Right, keypad 6
            return 0x66;
        case 0x28:  // Down, keypad 2
            return 0x62;
        case 0x2D:  // Insert, keypad 0
            return 0x60;
        case 0x2E:  // Delete, keypad decimal point
            return 0x6E;
        default:
            return key;
    }
}

// The columns of row `row` that selection `s` covers, in 1..cols; false when none.
bool RowSpan(const TAdCustomTerminal::TSelection& s, int row, int cols, int& from, int& to) {
    if (s.Empty() || row < s.StartRow || row > s.EndRow) return false;
    from = row == s.StartRow ? s.StartCol : 1;
    to = row == s.EndRow ? s.EndCol : cols;
    from = std::max(from, 1);
    to = std::min(to, cols);
    return from <= to;
}

}  // namespace

// ---- keyboard
// ------------------------------------------------------------------------------------

bool TAdCustomTerminal::IsCopyKey(std::uint16_t key, TShiftState shift) const {
    return hasSelection_ && (key == kKeyC || key == kKeyInsert) && (shift & kModifiers) == ssCtrl;
}

void TAdCustomTerminal::HostKeyDown(std::uint16_t& key, TShiftState shift, std::uint32_t keyData) {
    const TShiftState state = shift & kModifiers;
    // The key-down notification: the control answers it itself, so no dialog
    // navigation or menu shortcut sees the key while the control has the focus.
    if (selecting_ && key == kKeyEscape) {
        WndProc(WM_CANCELMODE, 0, 0);
        key = 0;
        return;
    }
    if (IsCopyKey(key, state)) {
        CopySelection();
        key = 0;
        return;
    }
    if (key != kKeyShift && key != kKeyControl && key != kKeyAlt) {
        std::uint16_t k = key;
        if ((keyData & kExtendedKey) == 0) {
            if (!IsKeyToggled(VK_NUMLOCK)) k = KeypadCode(k);
        } else if (k == kKeyReturn) {
            k = kKeypadEnter;
        }
        if (keyData & kPreviouslyDown) k |= kRepeatBit;
        activeEmulator_->KeyDown(k, state);
        if (k == 0) {
            key = 0;  // consumed: no key-down event, no character
            return;
        }
    }
    // The key-down event. Clearing the key here does not stop its character.
    std::uint16_t k = key;
    if (OnKeyDown) OnKeyDown(this, k, state);
    if (!wantAllKeys_ && k != 0) activeEmulator_->KeyDown(k, state);
}

void TAdCustomTerminal::HostKeyUp(std::uint16_t& key, TShiftState shift) {
    if (OnKeyUp) OnKeyUp(this, key, shift & kModifiers);
}

void TAdCustomTerminal::HostKeyPress(char& key) {
    if (OnKeyPress) OnKeyPress(this, key);
    if (key != 0) activeEmulator_->KeyPress(key);
    if (!useLazyDisplay_ && activeEmulator_->NeedsUpdate()) PaintNow();
}

bool TAdCustomTerminal::HostKeyText(char32_t ch, bool hasByte) {
    if (activeEmulator_->Encoding() == TAdCharEncoding::ceEightBit) {
        if (hasByte) return false;  // the byte goes on as HostKeyPress, as ever
        if (OnCharacterNotSent) OnCharacterNotSent(this, ch);
        return true;
    }
    // UTF-8 and Auto: the character's UTF-8 bytes, echoed in half duplex like any key.
    for (char byte : activeEmulator_->EncodeTyped(ch))
        activeEmulator_->TransmitChar(static_cast<std::uint8_t>(byte), true, csKeyEcho);
    if (!useLazyDisplay_ && activeEmulator_->NeedsUpdate()) PaintChanges();
    return true;
}

// ---- mouse
// ------------------------------------------------------------------------------------------

void TAdCustomTerminal::ClampToCells(int& x, int& y) const {
    x = std::max(0, std::min(x, visibleCols_ * CellW() - 1));
    y = std::max(0, std::min(y, visibleRows_ * CellH() - 1));
}

void TAdCustomTerminal::HostMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
    if (button != TMouseButton::mbLeft) return;
    if (host_ && !host_->Focused()) host_->SetFocus();
    selecting_ = true;
    ClampToCells(x, y);
    if (!mouseSelect_) return;
    if (shift & (ssDouble | ssTriple)) {
        SelectUnitAt(x, y, (shift & ssTriple) != 0);
        return;
    }
    StartSelection(x, y);
}

void TAdCustomTerminal::HostMouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
    if (!selecting_) return;
    ClampToCells(x, y);
    if (mouseSelect_) ExtendSelection(x, y);
}

void TAdCustomTerminal::HostMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
    if (button != TMouseButton::mbLeft) return;
    if (selecting_) {
        selecting_ = false;
        if (mouseSelect_ && autoCopy_) CopySelection();
    }
    if (OnClick) OnClick(this);
}

void TAdCustomTerminal::AutoScrollStep() {
    if (!selecting_ || !host_) return;
    const TPoint p = host_->CursorPos();
    if (horzBarShown_) {
        if (p.X < 0)
            ScrollHorz(SB_LINEUP, 0);
        else if (p.X >= ClientWidth())
            ScrollHorz(SB_LINEDOWN, 0);
    }
    if (p.Y < 0)
        ScrollVert(SB_LINEUP, 0);
    else if (p.Y >= ClientHeight())
        ScrollVert(SB_LINEDOWN, 0);
    HostMouseMove(ssLeft, p.X, p.Y);
}

void TAdCustomTerminal::SetMouseSelect(bool value) {
    if (value == mouseSelect_) return;
    mouseSelect_ = value;
    selecting_ = false;
    if (!value && ActiveBuffer()) ClearSelection();
}

void TAdCustomTerminal::CancelMode() {
    ClearSelection();
    selecting_ = false;
}

// ---- selection
// ----------------------------------------------------------------------------------------

void TAdCustomTerminal::SetRowMarks(int row, int fromCol, int toCol, bool on) {
    TAdTerminalBuffer* b = ActiveBuffer();
    if (!b || row > b->RowCount() || row <= b->RowCount() - b->SVRowCount()) return;
    // The marks live in the cells: they are set in place, which records no changed
    // rectangle; the rows are invalidated instead, so the paint handler draws them.
    auto* attrs = const_cast<TAdTerminalCharAttrs*>(b->RowAttrs(row));
    fromCol = std::max(fromCol, 1);
    toCol = std::min(toCol, b->ColCount());
    b->WidenToCharacters(row, fromCol, toCol);  // both halves of a wide character, or neither
    for (int c = fromCol; c <= toCol; ++c) {
        if (on)
            attrs[c - 1] |= tcaSelected;
        else
            attrs[c - 1] &= static_cast<TAdTerminalCharAttrs>(~tcaSelected);
    }
}

void TAdCustomTerminal::StartSelection(int x, int y) {
    const TAdTerminalBuffer* b = ActiveBuffer();
    if (!b) return;
    const int oldest = b->RowCount() - b->SVRowCount();
    if (selection_.StartCol > 0 && selection_.EndCol > 0 && selection_.StartRow > oldest &&
        selection_.EndRow > oldest)
        ClearSelection();
    selAnchorCol_ = x / CellW() + viewCol_;
    selAnchorRow_ = y / CellH() + viewRow_;
    selection_ = TSelection{selAnchorCol_, selAnchorRow_, selAnchorCol_, selAnchorRow_};
}

void TAdCustomTerminal::ExtendSelection(int x, int y) {
    const TAdTerminalBuffer* b = ActiveBuffer();
    if (!b) return;
    hasSelection_ = true;
    const int cols = b->ColCount();
    const int col = std::clamp(x / CellW() + viewCol_, 1, cols);
    const int row =
        std::clamp(y / CellH() + viewRow_, b->RowCount() - b->SVRowCount() + 1, b->RowCount());
    TSelection next;
    if (row < selAnchorRow_ || (row == selAnchorRow_ && col < selAnchorCol_))
        next = TSelection{col, row, selAnchorCol_, selAnchorRow_};
    else
        next = TSelection{selAnchorCol_, selAnchorRow_, col, row};

    // Only rows whose marked span changes are touched: as an edge moves, the rows
    // between its old and new place; the rows in between keep their marks.
    int first = next.StartRow;
    int last = next.EndRow;
    if (!marked_.Empty()) {
        first = std::min(first, marked_.StartRow);
        last = std::max(last, marked_.EndRow);
    }
    for (int r = first; r <= last; ++r) {
        int oldFrom = 0, oldTo = -1, newFrom = 0, newTo = -1;
        const bool had = RowSpan(marked_, r, cols, oldFrom, oldTo);
        const bool has = RowSpan(next, r, cols, newFrom, newTo);
        if (had == has && (!had || (oldFrom == newFrom && oldTo == newTo))) continue;
        if (had) SetRowMarks(r, oldFrom, oldTo, false);
        if (has) SetRowMarks(r, newFrom, newTo, true);
        InvalidateRow(r);
    }
    selection_ = next;
    marked_ = next;
}

void TAdCustomTerminal::ClearSelection() {
    if (!selection_.Empty()) {
        const int cols = Columns();
        // The marked cells and the selection's own: an anchored selection has none
        // marked, an extended one the same cells twice.
        for (const TSelection* s : {&selection_, &marked_}) {
            if (s->Empty()) continue;
            for (int r = s->StartRow; r <= s->EndRow; ++r) {
                int from = 0, to = -1;
                if (!RowSpan(*s, r, cols, from, to)) continue;
                SetRowMarks(r, from, to, false);
                InvalidateRow(r);
            }
        }
    }
    selection_ = TSelection{};
    marked_ = TSelection{};
    selAnchorCol_ = 0;
    selAnchorRow_ = 0;
    hasSelection_ = false;
}

// ---- clipboard
// --------------------------------------------------------------------------------------

void TAdCustomTerminal::CopySelection() {
    const TAdTerminalBuffer* b = ActiveBuffer();
    if (!b || selection_.Empty()) return;
    // As the user sees it: no trailing blanks, a wrapped line as one, and no line end
    // after the last row, so a pasted command does not run by itself. In Unicode cells
    // the text is UTF-8 (a wide character once, marks kept).
    std::string text = SelectionText();
    // Plain text ends at its first zero byte.
    text.resize(std::strlen(text.c_str()));
    if (b->UnicodeCells()) {
        SetClipboardUtf8(text);
        // Under X what is selected is also the primary selection, pasted by the middle button.
        SetSelectionUtf8(text);
    } else {
        SetClipboardText(text);
        SetSelectionText(text);
    }
    if (OnSelectionCopied) OnSelectionCopied(this, text);
}

void TAdCustomTerminal::PasteClipboard() {
    // In UTF-8 and Auto the port takes the text as UTF-8, and the screen decodes it so.
    std::optional<std::string> clip =
        activeEmulator_ && activeEmulator_->Encoding() != TAdCharEncoding::ceEightBit
            ? GetClipboardUtf8()
            : GetClipboardText();
    if (!clip) return;  // no plain text: nothing to paste
    std::string text = std::move(*clip);
    text.resize(std::strlen(text.c_str()));
    if (pasteToScreen_ && pasteToPort_ && comPort_) {
        // Each character is queued for the screen just before it is sent.
        for (char c : text) {
            DisplayChar(c);
            comPort_->SendChar(c);
        }
        return;
    }
    if (pasteToScreen_) DisplayString(text);
    if (pasteToPort_ && comPort_) comPort_->SendString(activeEmulator_->WrapPaste(text));
}

void TAdCustomTerminal::ShowEcho(TAdTerminalEmulator& emulator, const std::uint8_t* data,
                                 int count) {
    if (echoStage_) {
        echoStaged_.clear();
        echoStage_(data, static_cast<std::size_t>(count), echoStaged_);
        data = reinterpret_cast<const std::uint8_t*>(echoStaged_.data());
        count = static_cast<int>(echoStaged_.size());
    }
    TAdTerminalBuffer* b = emulator.Buffer();
    if (!echoColor_ || b == nullptr) {
        emulator.ProcessBlock(data, count, csKeyEcho);
        return;
    }
    // The echo in its own colour; what the device sends next keeps the one it set.
    const TColor before = b->ForeColor();
    b->tbSetForeColor(*echoColor_);
    emulator.ProcessBlock(data, count, csKeyEcho);
    b->tbSetForeColor(before);
}

}  // namespace velmora
