#include <gtest/gtest.h>

#include "terminal/TerminalControlSupport.h"

namespace velmora {
namespace {

using test::Drain;
using test::RecordingEmulator;
using test::TerminalFixture;

// Bits of a key message's data as Windows lays them out: bit 24 marks an extended key, which tells
// the navigation block from the keypad, and bit 30 says the key was already down.
constexpr std::uint32_t kExtended = 1u << 24;
constexpr std::uint32_t kRepeat = 1u << 30;

class TerminalKeys : public TerminalFixture {
  protected:
    TerminalKeys() { term_.SetEmulator(&emu_); }
    // The emulator is a member of this class and is destroyed before the inherited terminal, so it
    // must be detached first or the terminal would keep a dangling pointer.
    ~TerminalKeys() override { term_.SetEmulator(nullptr); }
    // One key stroke; returns the key as the host sees it afterwards (0: consumed).
    std::uint16_t Down(std::uint16_t key, std::uint32_t data = 0, TShiftState shift = 0) {
        // The control clears its key argument to consume the stroke; the by-value parameter gives
        // it a variable to change, whose final value is the result.
        term_.HostKeyDown(key, shift, data);
        return key;
    }
    std::vector<std::uint16_t> Codes() const {
        std::vector<std::uint16_t> v;
        for (const auto& d : emu_.downs) v.push_back(d.first);
        return v;
    }
    RecordingEmulator emu_;
};

TEST_F(TerminalKeys, KeypadTranslationExtendedEnterAndRepeat) {
    struct Case {
        std::uint16_t key;
        std::uint32_t data;
        bool numLock;
        std::uint16_t expected;
    };
    // Each row gives the host's key code and data, the Num Lock state and the code the emulator
    // must receive. The last row combines both rules: 0x24 becomes 0x67, and the repeat bit makes
    // it 0x8067.
    const Case cases[] = {
        {0x24, 0, false, 0x67},          // keypad 7 with Num Lock off
        {0x24, kExtended, false, 0x24},  // Home of the navigation block
        {0x0C, 0, false, 0x65},          // keypad 5
        {0x2E, 0, false, 0x6E},          // keypad decimal point
        {0x2D, 0, false, 0x60},          // keypad 0
        {0x28, 0, false, 0x62},          // keypad 2
        {0x24, 0, true, 0x24},           // Num Lock on: the code stays
        {0x0D, kExtended, false, 0x2B},  // keypad Enter
        {0x0D, 0, false, 0x0D},          // main Enter
        {0x41, kRepeat, false, 0x8041},  // held: every repeat carries 0x8000
        {0x24, kRepeat, false, 0x8067},
    };
    for (const Case& c : cases) {
        SetKeyToggled(VK_NUMLOCK, c.numLock);
        emu_.downs.clear();
        // Translation is for the emulator alone: the host's own key variable keeps the
        // untranslated code.
        EXPECT_EQ(Down(c.key, c.data), c.key) << std::hex << c.key;  // not consumed
        ASSERT_EQ(emu_.downs.size(), 1u) << std::hex << c.key;
        EXPECT_EQ(emu_.downs[0].first, c.expected) << std::hex << c.key;
    }
    emu_.downs.clear();
    // Shift, Ctrl and Alt pressed by themselves are not passed on as keys.
    for (std::uint16_t modifier : {0x10, 0x11, 0x12}) Down(modifier);
    EXPECT_TRUE(emu_.downs.empty());
}

TEST_F(TerminalKeys, ConsumedKeysStopAndOtherKeysMayBeOfferedTwice) {
    emu_.consume = 0x67;
    EXPECT_EQ(Down(0x24), 0);  // consumed: no character will follow
    EXPECT_EQ(Codes(), std::vector<std::uint16_t>{0x67});

    emu_.downs.clear();
    term_.SetWantAllKeys(false);
    int events = 0;
    term_.OnKeyDown = [&](TComponent*, std::uint16_t&, TShiftState) { ++events; };
    Down(0x26, 0, ssShift);  // offered again with the plain code
    // Neither code is the consumed 0x67, so both offers happen: first the keypad translation 0x68,
    // then the untranslated 0x26. The key-down event runs just once for the pair.
    EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{0x68, 0x26}));
    EXPECT_EQ(emu_.downs[1].second, ssShift);
    EXPECT_EQ(events, 1);

    // The key-down event clearing the key stops the second offer, not the character.
    emu_.downs.clear();
    term_.OnKeyDown = [](TComponent*, std::uint16_t& key, TShiftState) { key = 0; };
    EXPECT_EQ(Down(0x41), 0x41);
    EXPECT_EQ(Codes(), std::vector<std::uint16_t>{0x41});
    EXPECT_EQ(term_.WndProc(WM_GETDLGCODE, 0, 0), 0);
    term_.SetWantAllKeys(true);
    // 0x8B is the sum of the dialog codes for arrows (1), Tab (2), selection support (8) and
    // characters (0x80); with the option off the control claims none of them.
    EXPECT_EQ(term_.WndProc(WM_GETDLGCODE, 0, 0), 0x8B);
}

TEST_F(TerminalKeys, CharactersGoToTheEmulatorUnlessTheEventClearsThem) {
    term_.OnKeyPress = [](TComponent*, char& c) {
        if (c == 'x') c = 0;
        if (c == 'a') c = 'b';
    };
    for (char c : std::string("axc")) {
        char k = c;
        term_.HostKeyPress(k);
    }
    EXPECT_EQ(emu_.presses, "bc");
}

TEST_F(TerminalKeys, CopyKeysNeedASelectionAndCtrlAlone) {
    Show("copy me");
    term_.HostMouseDown(TMouseButton::mbLeft, ssLeft, X(1), Y(1));
    term_.HostMouseMove(ssLeft, X(4), Y(1));
    term_.SetAutoCopy(false);
    term_.HostMouseUp(TMouseButton::mbLeft, 0, X(4), Y(1));
    EXPECT_FALSE(backend_->Clipboard.has_value());

    EXPECT_EQ(Down(0x43, 0, ssCtrl | ssShift), 0x43);  // Ctrl+Shift+C is no copy key
    EXPECT_FALSE(backend_->Clipboard.has_value());
    EXPECT_EQ(Codes(), std::vector<std::uint16_t>{0x43});

    emu_.downs.clear();
    EXPECT_EQ(Down(0x43, 0, ssCtrl), 0);
    EXPECT_EQ(backend_->Clipboard, "copy");
    backend_->Clipboard.reset();
    EXPECT_EQ(Down(0x2D, kExtended, ssCtrl), 0);  // Ctrl+Insert
    EXPECT_EQ(backend_->Clipboard, "copy");
    EXPECT_TRUE(emu_.downs.empty());  // nothing reached the emulator
}

TEST_F(TerminalKeys, EscapeWhileSelectingCancelsAndIsNotSent) {
    Show("some text");
    term_.HostMouseDown(TMouseButton::mbLeft, ssLeft, X(2), Y(1));
    term_.HostMouseMove(ssLeft, X(6), Y(1));
    EXPECT_TRUE(Marked(1, 4));
    EXPECT_EQ(Down(0x1B), 0);
    EXPECT_FALSE(term_.Selecting());
    EXPECT_FALSE(term_.HasSelection());
    EXPECT_TRUE(term_.Selection().Empty());
    EXPECT_FALSE(Marked(1, 4));
    EXPECT_TRUE(emu_.downs.empty());
    term_.HostMouseUp(TMouseButton::mbLeft, 0, X(6), Y(1));
    EXPECT_FALSE(backend_->Clipboard.has_value());  // nothing left to copy
}

// ---- selection ------------------------------------------------------------------------------

class TerminalSelection : public TerminalFixture {
  protected:
    TerminalSelection() {
        std::string text;
        for (int r = 1; r <= 6; ++r) {
            std::string row;
            for (int c = 1; c <= 80; ++c) row += static_cast<char>('a' + (r + c) % 26);
            text += row;  // a full row wraps to the next: the six rows are one line
        }
        Show(text);
    }
    void Drag(int col1, int row1, int col2, int row2) {
        term_.HostMouseDown(TMouseButton::mbLeft, ssLeft, X(col1), Y(row1));
        term_.HostMouseMove(ssLeft, X(col2), Y(row2));
    }
    void Release(int col, int row) { term_.HostMouseUp(TMouseButton::mbLeft, 0, X(col), Y(row)); }
};

TEST_F(TerminalSelection, DragBackwardsSelectsInReadingOrderAndCopiesRows) {
    Drag(10, 5, 4, 3);
    Release(4, 3);
    EXPECT_EQ(term_.Selection(), (TAdCustomTerminal::TSelection{4, 3, 10, 5}));
    EXPECT_FALSE(Marked(3, 3));
    EXPECT_TRUE(Marked(3, 4));
    EXPECT_TRUE(Marked(3, 80));
    EXPECT_TRUE(Marked(4, 1));
    EXPECT_TRUE(Marked(5, 10));
    EXPECT_FALSE(Marked(5, 11));
    EXPECT_FALSE(Marked(2, 80));
    // The rows are one line that autowrap carried on: copied as one, with no line end.
    EXPECT_EQ(backend_->Clipboard,
              ScreenRow(3).substr(3) + ScreenRow(4) + ScreenRow(5).substr(0, 10));
    // The marks are drawn: the rows were invalidated for the paint handler.
    bool row4 = false;
    for (const TRect& r : host_->Invalidations()) row4 |= r.Top == 3 * 16 && r.Bottom == 4 * 16;
    EXPECT_TRUE(row4);
}

TEST_F(TerminalSelection, NarrowingFromTheEndKeepsTheNewEndCell) {
    Drag(2, 2, 10, 4);
    term_.HostMouseMove(ssLeft, X(5), Y(4));
    EXPECT_TRUE(Marked(4, 5));
    EXPECT_FALSE(Marked(4, 6));
    EXPECT_FALSE(Marked(4, 10));
    term_.HostMouseMove(ssLeft, X(5), Y(3));  // and up a row
    EXPECT_FALSE(Marked(4, 1));
    EXPECT_TRUE(Marked(3, 5));
    EXPECT_FALSE(Marked(3, 6));
    Release(5, 3);
    EXPECT_EQ(backend_->Clipboard, ScreenRow(2).substr(1) + ScreenRow(3).substr(0, 5));
    // Crossing the anchor on its own row swaps start and end.
    Drag(20, 6, 15, 6);
    EXPECT_EQ(term_.Selection(), (TAdCustomTerminal::TSelection{15, 6, 20, 6}));
    EXPECT_FALSE(Marked(3, 5));  // the earlier selection was cleared by the click
    term_.HostMouseMove(ssLeft, X(25), Y(6));
    EXPECT_FALSE(Marked(6, 15));
    EXPECT_TRUE(Marked(6, 20));
    EXPECT_TRUE(Marked(6, 25));
}

TEST_F(TerminalSelection, AClickCopiesOneCell) {
    term_.HostMouseDown(TMouseButton::mbLeft, ssLeft, X(7), Y(2));
    Release(7, 2);
    EXPECT_EQ(backend_->Clipboard, ScreenRow(2).substr(6, 1));
    EXPECT_FALSE(term_.HasSelection());
}

TEST_F(TerminalSelection, MouseSelectOffSelectsNothing) {
    term_.SetMouseSelect(false);
    Drag(1, 1, 5, 2);
    // The held button is still tracked with selecting switched off; only the range stays empty.
    EXPECT_TRUE(term_.Selecting());
    Release(5, 2);
    EXPECT_TRUE(term_.Selection().Empty());
    EXPECT_FALSE(Marked(1, 2));
    EXPECT_FALSE(backend_->Clipboard.has_value());
}

TEST_F(TerminalSelection, CancelModeAndSwitchingMouseSelectOffClear) {
    Drag(1, 1, 5, 2);
    term_.WndProc(WM_CANCELMODE, 0, 0);
    EXPECT_FALSE(Marked(1, 3));
    EXPECT_FALSE(term_.Selecting());
    Drag(1, 1, 5, 2);
    Release(5, 2);
    EXPECT_TRUE(Marked(1, 3));  // the marks stay after the release
    term_.SetMouseSelect(false);
    EXPECT_FALSE(Marked(1, 3));
    EXPECT_TRUE(term_.Selection().Empty());
}

// 20 of the 24 rows in view: room to scroll down while selecting.
class SelectionAutoScroll : public TerminalFixture {
  protected:
    SelectionAutoScroll() : TerminalFixture(640, 320) {}
};

TEST_F(SelectionAutoScroll, HoldingTheButtonBelowScrollsARowPerTick) {
    Show("x");
    term_.HostMouseDown(TMouseButton::mbLeft, ssLeft, X(3), Y(2));
    host_->SetMouse(TPoint{40, 330});  // below the window
    // No move message is sent: the tick itself asks the host for the pointer. The view starts at
    // row 1, so one step makes it 2, and the selection ends at the lowest visible row, 2 + 20 - 1
    // = 21.
    term_.RefreshTimerTick();
    EXPECT_EQ(term_.ViewRow(), 2);
    EXPECT_EQ(term_.Selection().EndRow, 21);
    term_.RefreshTimerTick();
    EXPECT_EQ(term_.ViewRow(), 3);
    EXPECT_EQ(term_.Selection().EndRow, 22);
    EXPECT_TRUE(Marked(22, 1));
    // Back above the window: it scrolls up again.
    host_->SetMouse(TPoint{40, -5});
    term_.RefreshTimerTick();
    EXPECT_EQ(term_.ViewRow(), 2);
    EXPECT_EQ(term_.Selection().StartRow, 2);
    term_.HostMouseUp(TMouseButton::mbLeft, 0, 40, -5);
    term_.RefreshTimerTick();
    EXPECT_EQ(term_.ViewRow(), 2);  // released: no more scrolling
}

TEST_F(TerminalSelection, UnicodeCellsCopyAsUnicodeWithWideCharactersWhole) {
    term_.ActiveEmulator()->SetEncoding(TAdCharEncoding::ceUtf8);
    TAdTerminalBuffer& b = Buffer();
    b.EraseAll();
    for (char32_t ch : std::u32string(U"a\u65E5e\u0301\u00B0")) b.WriteCodePoint(ch);
    // From the right half of the wide character to the degree sign.
    Drag(3, 1, 5, 1);
    Release(5, 1);
    EXPECT_TRUE(Marked(1, 2));  // the left half goes with the right one
    // A span within one row: no line end.
    EXPECT_EQ(backend_->Clipboard,
              "\xE6\x97\xA5"
              "e\xCC\x81\xC2\xB0");
}

// ---- clipboard and local echo ---------------------------------------------------------------

class TerminalPaste : public TerminalFixture {};

TEST_F(TerminalPaste, PasteToScreenWithoutAPort) {
    backend_->Clipboard = "pasted\r\ntext";
    term_.WndProc(WM_PASTE, 0, 0);  // neither flag: nothing
    Drain();
    EXPECT_EQ(ScreenRow(1), "");
    term_.SetPasteToScreen(true);
    term_.SetPasteToPort(true);  // no port: the screen only
    term_.WndProc(WM_PASTE, 0, 0);
    Drain();
    EXPECT_EQ(ScreenRow(1), "pasted");
    EXPECT_EQ(ScreenRow(2), "text");
    backend_->Clipboard.reset();  // no plain text
    term_.PasteClipboard();
    Drain();
    // A repeated paste of the old text would continue behind "text" on row 2 and put its second
    // line here.
    EXPECT_EQ(ScreenRow(3), "");
}

TEST_F(TerminalPaste, AnUnfinishedSequenceIsShownAfterAQuietTick) {
    // Auto: a device that sends one Latin-1 character and stops; UTF-8: a sequence cut off.
    for (const auto encoding : {TAdCharEncoding::ceAuto, TAdCharEncoding::ceUtf8}) {
        term_.ActiveEmulator()->SetEncoding(encoding);
        Buffer().EraseAll();
        Show("caf\xE9");
        term_.RefreshTimerTick();  // the bytes arrived since the last tick: it still waits
        EXPECT_EQ(Buffer().RowTextUtf8(1, 1, 4), "caf ");
        term_.RefreshTimerTick();
        EXPECT_EQ(Buffer().RowTextUtf8(1, 1, 4), encoding == TAdCharEncoding::ceAuto
                                                     ? "caf\xC3\xA9"  // the 8-bit byte E9
                                                     : "caf\xEF\xBF\xBD");
        // A sequence that goes on over two reads is joined, tick or no tick between.
        Show("\xE2\x82");
        term_.RefreshTimerTick();
        Show("\xAC");
        term_.RefreshTimerTick();
        EXPECT_EQ(Buffer().RowTextUtf8(1, 5, 5), "\xE2\x82\xAC");
    }
}

TEST_F(TerminalPaste, HalfDuplexShowsTypedCharacters) {
    char k = 'h';
    term_.HostKeyPress(k);
    EXPECT_EQ(ScreenRow(1), "");
    term_.SetHalfDuplex(true);
    for (char c : std::string("hi\b")) {
        k = c;
        term_.HostKeyPress(k);
    }
    // The 'h' typed in full duplex is absent, so switching the mode does not bring back earlier
    // characters.
    EXPECT_EQ(ScreenRow(1), "hi\x7f");  // Backspace echoes as the character DEL
}

}  // namespace
}  // namespace velmora
