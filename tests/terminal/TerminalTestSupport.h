// Fakes of the terminal control and of the com port, as the emulators see them,
// and small helpers to read a buffer's screen as text.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/HeadlessCanvas.h"
#include "terminal/ADTrmEmu.h"

namespace velmora::test {

// A screen row as text, trailing blanks removed.
inline std::string RowText(const TAdTerminalBuffer& b, int row) {
    const std::uint8_t* p = b.RowChars(row);
    std::string s(reinterpret_cast<const char*>(p), static_cast<std::size_t>(b.ColCount()));
    // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
    // is erased and the result is empty.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Passes the bytes on as one block, so a test that splits a sequence over two calls gives the
// emulator two blocks. The length comes from the view, so zero bytes inside it are passed too.
inline void Feed(TAdTerminalEmulator& e, std::string_view bytes,
                 TAdCharSource source = csPortData) {
    e.ProcessBlock(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                   static_cast<int>(bytes.size()), source);
}

// Both send methods append to one string in call order, whatever open says, so a test reads
// replies and keystrokes back from sent.
class FakePort : public TAdTerminalPort {
  public:
    bool Open() const override { return open; }
    void SendChar(std::uint8_t ch) override { sent += static_cast<char>(ch); }
    void SendString(std::string_view s) override { sent += s; }
    const TAdTerminalHost* PrimaryTerminal() const override { return primary; }
    std::int32_t Baud() const override { return 9600; }
    int Parity() const override { return 0; }
    int DataBits() const override { return 8; }
    int StopBits() const override { return 1; }

    bool open = true;
    const TAdTerminalHost* primary = nullptr;
    std::string sent;
};

// The terminal control's side of an emulator, with a built-in TTY emulator and the
// control's half of the binding, a headless canvas of 80 x 24 cells of 8 x 16.
class FakeTerminal : public TComponent, public TAdTerminalHost {
  public:
    explicit FakeTerminal(TComponent* owner = nullptr)
        : TComponent(owner), canvas(80 * 8, 24 * 16, 8, 16) {
        builtIn_.SetIsBuiltIn(true);
        builtIn_.SetTerminal(this);
        // Set directly, because SetEmulator returns at once while active_ is null.
        active_ = &builtIn_;
        font.Color = clSilver;
    }
    ~FakeTerminal() override {
        Destroying();
        // Unbinds an assigned emulator while the members still exist. With the built-in one
        // active, Emulator() is already null and nothing happens.
        SetEmulator(nullptr);
    }

    TAdTTYEmulator& BuiltIn() { return builtIn_; }
    TAdTerminalEmulator* Active() const { return active_; }

    // Null means that no emulator is assigned and the built-in one is at work; Active() returns
    // the one in use in either case.
    TAdTerminalEmulator* Emulator() const override {
        return active_ == &builtIn_ ? nullptr : active_;
    }
    void SetEmulator(TAdTerminalEmulator* value) override {
        if (!active_ || value == Emulator()) return;
        TAdTerminalBuffer* old = active_->Buffer();
        // Read before the switch, since old belongs to the emulator that is about to be unbound.
        const int sv = old->SVRowCount(), rows = old->RowCount(), cols = old->ColCount();
        if (active_ != &builtIn_) {
            // Cleared before the unbinding, so that a nested call to SetEmulator stops at the
            // check above.
            active_ = nullptr;
            UnregisterBinding(this, true);
        }
        if (value) {
            // Set before the binding, so that a nested call with the same emulator finds nothing
            // to change.
            active_ = value;
            RegisterBinding(this, value);
        } else {
            active_ = &builtIn_;
        }
        // Only the dimensions move to the new buffer, such as 100 rows in all, 24 on screen and 80
        // columns; no text is copied here.
        if (sv > 0) {
            active_->Buffer()->tbSetSVRowCount(sv);
            active_->Buffer()->tbSetRowCount(rows);
            active_->Buffer()->tbSetColCount(cols);
        }
    }

    TAdTerminalPort* ComPort() const override { return port; }
    bool HalfDuplex() const override { return halfDuplex; }
    TColor Color() const override { return color; }
    void SetColor(TColor c) override { color = c; }
    const TFont& Font() const override { return font; }
    void SetFontColor(TColor c) override { font.Color = c; }
    void SetCursorType(TAdCursorType t) override { cursorType = t; }
    TAdCursorType CursorType() const override { return cursorType; }
    HWND Handle() const override { return handle; }
    bool UseLazyDisplay() const override { return lazy; }
    bool FollowCursor() const override { return followCursor; }
    void MakeCursorVisible() override { ++madeVisible; }
    bool HideScrollbars() const override { return hideScrollbars; }
    int FullRows() const override { return fullRows; }
    int FullCols() const override { return fullCols; }
    void SetScrollBarsForced(bool v, bool h) override { forced.push_back({v, h}); }
    void DoCursorMoved(TAdTerminalBuffer*, int row, int col) override {
        moves.push_back({row, col});
    }
    bool WantsEveryCursorStep() const override { return everyCursorStep; }
    TCanvas& Canvas() override { return canvas; }
    int CellWidth() const override { return 8; }
    int CellHeight() const override { return 16; }
    int ViewRow() const override { return viewRow; }
    int ViewCol() const override { return viewCol; }
    int VisibleRows() const override { return visibleRows; }
    int VisibleCols() const override { return visibleCols; }
    bool FreezeScrollBack() const override { return freezeScrollBack; }
    // Follows visibleCols, 80 * 8 = 640 by default, while the canvas keeps the size it was
    // constructed with.
    int ClientWidth() const override { return visibleCols * 8; }
    void InvalidateRect(const TRect& r) override { invalidated.push_back(r); }
    // Resizes the buffer of whichever emulator is active, built-in or assigned.
    void SetColumns(int columns) override {
        this->columns = columns;
        active_->Buffer()->tbSetColCount(columns);
    }
    // Find marks as the control would report them: cells [first, last] of a row, marked.
    struct TMarkSpan {
        // Counted from 1, with LastCol included.
        int Row, FirstCol, LastCol;
        std::uint8_t Mark;
    };
    std::vector<TMarkSpan> findMarks;
    bool RowFindMarks(int row, std::uint8_t* marks, int cols) const override {
        bool any = false;
        for (const TMarkSpan& m : findMarks) {
            if (m.Row != row) continue;
            // Column 1 is marks[0], so FirstCol must be at least 1. A span of columns 3 to 5 with
            // cols 4 fills marks[2] and marks[3]. Where spans overlap the later one wins, and
            // cells outside them keep what the caller put there.
            for (int c = m.FirstCol; c <= std::min(m.LastCol, cols); ++c) marks[c - 1] = m.Mark;
            any = true;
        }
        return any;
    }

    // Borrowed: the test owns the port and must keep it alive while it is in use here.
    TAdTerminalPort* port = nullptr;
    bool halfDuplex = false;
    TColor color = clBlack;
    TFont font;
    TAdCursorType cursorType = ctBlock;
    HWND handle = 0;
    bool lazy = true;
    bool followCursor = false;
    int madeVisible = 0;
    bool everyCursorStep = true;  // records every step in moves
    bool hideScrollbars = false;
    int fullRows = 24;
    int fullCols = 80;
    std::vector<std::pair<bool, bool>> forced;
    std::vector<std::pair<int, int>> moves;
    THeadlessCanvas canvas;
    int viewRow = 1;
    int viewCol = 1;
    int visibleRows = 24;
    int visibleCols = 80;
    bool freezeScrollBack = true;
    std::vector<TRect> invalidated;
    int columns = 80;

  private:
    // Declared after the public fields, so it is destroyed before them and the state its host
    // reads outlives it.
    TAdTTYEmulator builtIn_;
    // Points to builtIn_ or to an assigned emulator that is not owned here; null only during
    // construction and in the middle of a switch.
    TAdTerminalEmulator* active_ = nullptr;
};

}  // namespace velmora::test
