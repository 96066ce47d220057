// Carrying out one emulator command on the buffer, the control or the port.
#include <array>
#include <cstdio>

#include "platform/WindowHost.h"
#include "terminal/ADTrmEmu.h"

namespace velmora {

// Every command is a row of one table: the command code and the function that carries
// it out. Most rows name a buffer operation through one of the small adapters below
// (no argument, a fixed flag, a count); the rest are written out where they differ.
// Adding a command is adding a row; ExecuteCommand does not switch on codes.

namespace {

using TCommandHandler = void (*)(TAdTerminalEmulator& emulator, TAdTerminalBuffer& buffer,
                                 const TAdEmuCommandParams* params);

// Pairs one command code with the plain function that runs it. The handler is a bare function
// pointer, so a lambda in a row may not capture anything: whatever it needs has to arrive through
// the emulator, the buffer or the parameters.
struct TCommandRow {
    // Serves as an unchecked index into the 256 slots of TTable, so a code must stay below 256. If
    // two rows carry the same code, the later one silently replaces the earlier.
    TAdEmuCommand Command;
    TCommandHandler Handler;
};

// A buffer operation without arguments.
template <void (TAdTerminalBuffer::*Operation)()>
void Plain(TAdTerminalEmulator&, TAdTerminalBuffer& b, const TAdEmuCommandParams*) {
    (b.*Operation)();
}

// A buffer mode switched on or off.
template <void (TAdTerminalBuffer::*Setter)(bool), bool On>
void Mode(TAdTerminalEmulator&, TAdTerminalBuffer& b, const TAdEmuCommandParams*) {
    (b.*Setter)(On);
}

// A buffer edit repeated "Count" times (first parameter, 1 when absent).
template <void (TAdTerminalBuffer::*Edit)(int)>
void Counted(TAdTerminalEmulator&, TAdTerminalBuffer& b, const TAdEmuCommandParams* p) {
    (b.*Edit)(GetIntParam(p, "Count", 0, 1));
}

// The four commands of an attribute: add it, keep only it, remove it, invert it.
enum class TAttrChange { Add, Only, Remove, Invert };

// Both the attribute and the kind of change are template arguments, so every row gets its own
// function and nothing is decided from the parameters. With bold and underline set, Add blink
// gives bold, underline and blink; Only blink gives blink alone; Remove underline gives bold;
// Invert bold gives underline.
template <TAdTerminalCharAttr Attr, TAttrChange Change>
void Attribute(TAdTerminalEmulator&, TAdTerminalBuffer& b, const TAdEmuCommandParams*) {
    const TAdTerminalCharAttrs cur = b.CharAttrs();
    switch (Change) {
        case TAttrChange::Add:
            b.tbSetCharAttrs(cur | Attr);
            break;
        case TAttrChange::Only:
            // Replaces the whole set, so any other attribute that was on, tcaSelected included,
            // goes off.
            b.tbSetCharAttrs(Attr);
            break;
        case TAttrChange::Remove:
            // Masks out one attribute and keeps the rest; removing one that is not set changes
            // nothing.
            b.tbSetCharAttrs(cur & ~Attr);
            break;
        case TAttrChange::Invert:
            // Toggles one attribute, so running the same command twice brings the first state
            // back.
            b.tbSetCharAttrs(cur ^ Attr);
            break;
    }
}

// A cursor move: "Wrap" and "Scroll" flags as the command's parameters.
template <void (TAdTerminalBuffer::*Move)(bool)>
void VerticalMove(TAdTerminalEmulator&, TAdTerminalBuffer& b, const TAdEmuCommandParams* p) {
    (b.*Move)(GetBoolParam(p, "Scroll", 0, false));
}

// Left and right moves take "Wrap" as parameter 0 and "Scroll" as parameter 1, while VerticalMove
// has "Scroll" at 0. A command that gives its parameters by position must follow the order of its
// own direction. Both flags are off when absent.
template <void (TAdTerminalBuffer::*Move)(bool, bool)>
void HorizontalMove(TAdTerminalEmulator&, TAdTerminalBuffer& b, const TAdEmuCommandParams* p) {
    (b.*Move)(GetBoolParam(p, "Wrap", 0, false), GetBoolParam(p, "Scroll", 1, false));
}

}  // namespace

// The rows that need the emulator's own state (saved cursor, reports, the control)
// are members of this friend; the table is built once, indexed by command code.
struct TAdEmuCommandHandlers {
    using TTable = std::array<TCommandHandler, 256>;
    // The lambdas inside this function have the access rights of the struct itself, which is how
    // they reach savedCursor_, answerback_ and terminal_. Moved out to free functions, those
    // handlers would no longer compile.
    static const TTable& Table();
};

// The rows are constants; the first call spreads them over an array with one slot per code, and
// later calls return that same array. Looking up a command therefore costs one index, however many
// rows there are, and the returned reference stays valid until the program ends.
const TAdEmuCommandHandlers::TTable& TAdEmuCommandHandlers::Table() {
    using B = TAdTerminalBuffer;
    using E = TAdTerminalEmulator;
    using P = const TAdEmuCommandParams*;
    // Static, so the lambda that fills the table can name it without capturing it. The order of
    // the rows does not matter as long as no code appears twice.
    static constexpr TCommandRow kRows[] = {
        {ecNone, [](E&, B&, P) {}},
        {ecBell, [](E&, B&, P) { MessageBeep(MB_ICONASTERISK); }},

        // Plain buffer operations.
        {ecBackspace, Plain<&B::Backspace>},
        {ecTabHorz, Plain<&B::TabHorz>},
        {ecLF, Plain<&B::LineFeed>},
        {ecCR, Plain<&B::CarriageReturn>},
        {ecBackTabHorz, Plain<&B::BackTabHorz>},
        {ecEraseAll, Plain<&B::EraseAll>},
        {ecEraseFromBOW, Plain<&B::EraseFromBOW>},
        {ecEraseFromBOL, Plain<&B::EraseFromBOL>},
        {ecEraseLine, Plain<&B::EraseLine>},
        {ecEraseScreen, Plain<&B::EraseScreen>},
        {ecEraseToEOL, Plain<&B::EraseToEOL>},
        {ecEraseToEOW, Plain<&B::EraseToEOW>},
        {ecSetHorzTabStop, Plain<&B::SetHorzTabStop>},
        {ecClearHorzTabStop, Plain<&B::ClearHorzTabStop>},
        {ecClearVertTabStop, Plain<&B::ClearVertTabStop>},
        {ecClearAllHorzTabStops, Plain<&B::ClearAllHorzTabStops>},
        {ecSetVertTabStop, Plain<&B::SetVertTabStop>},
        {ecClearAllVertTabStops, Plain<&B::ClearAllVertTabStops>},
        {ecTabVert, Plain<&B::TabVert>},
        {ecBackTabVert, Plain<&B::BackTabVert>},
        {ecReset, Plain<&B::Reset>},

        // Modes.
        {ecAbsAddress, Mode<&B::SetAbsAddressing, true>},
        {ecNoAbsAddress, Mode<&B::SetAbsAddressing, false>},
        {ecAutoWrap, Mode<&B::SetAutoWrap, true>},
        {ecNoAutoWrap, Mode<&B::SetAutoWrap, false>},
        {ecAutoWrapDelay, Mode<&B::SetAutoWrapDelay, true>},
        {ecNoAutoWrapDelay, Mode<&B::SetAutoWrapDelay, false>},
        {ecInsertMode, Mode<&B::SetInsertMode, true>},
        {ecNoInsertMode, Mode<&B::SetInsertMode, false>},
        {ecNewLineMode, Mode<&B::SetNewLineMode, true>},
        {ecNoNewLineMode, Mode<&B::SetNewLineMode, false>},
        {ecScrollRegion, Mode<&B::tbSetScrollRegionActive, true>},
        {ecNoScrollRegion, Mode<&B::tbSetScrollRegionActive, false>},

        // Cursor movement.
        {ecCursorDown, VerticalMove<&B::CursorDown>},
        {ecCursorUp, VerticalMove<&B::CursorUp>},
        {ecCursorLeft, HorizontalMove<&B::CursorLeft>},
        {ecCursorRight, HorizontalMove<&B::CursorRight>},
        {ecCursorPos,
         [](E&, B& b, P p) { b.MoveCursorTo(GetIntParam(p, "Row", 0, 1), GetIntParam(p, "Col", 1, 1)); }},
        {ecHome, [](E&, B& b, P) { b.MoveCursorTo(1, 1); }},
        {ecClearAndHome,
         [](E&, B& b, P) {
             b.EraseScreen();
             // Rows and columns count from 1, so this is the top left cell, the same move as
             // ecHome.
             b.MoveCursorTo(1, 1);
         }},
        {ecCursorEOL, [](E&, B& b, P) { b.tbSetCursorCol(b.ColCount()); }},
        {ecCursorBOL, [](E&, B& b, P) { b.tbSetCursorCol(1); }},
        {ecCursorTop, [](E&, B& b, P) { b.tbSetCursorRow(1); }},
        {ecCursorBottom, [](E&, B& b, P) { b.tbSetCursorRow(b.RowCount()); }},
        {ecNEL,
         [](E&, B& b, P) {
             b.LineFeed();
             // In new line mode the line feed is relied on to return to the first column itself,
             // so the carriage return is added only when that mode is off.
             if (!b.NewLineMode()) b.CarriageReturn();
         }},

        // Counted edits.
        {ecDeleteChars, Counted<&B::DeleteChars>},
        {ecDeleteLines, Counted<&B::DeleteLines>},
        {ecInsertChars, Counted<&B::InsertChars>},
        {ecInsertLines, Counted<&B::InsertLines>},
        {ecEraseChars, Counted<&B::EraseChars>},
        {ecSetScrollRegion,
         [](E&, B& b, P p) {
             b.SetScrollRegion(GetIntParam(p, "Top", 0, 1), GetIntParam(p, "Bottom", 1, 1));
         }},

        // Colours; a persistent colour becomes the control's own as well.
        {ecBackColor,
         [](E& e, B& b, P p) {
             // The buffer takes the colour first because the next step reads it back from there to
             // hand it to the control. An absent "Color" gives 0, which is black.
             b.tbSetBackColor(static_cast<TColor>(GetIntParam(p, "Color", 0, 0)));
             // "Persistent" counts as true when absent, and without a control only the buffer
             // changes. Under TAdTTYEmulator a colour that is not persistent lasts only until the
             // next paint, where SyncColors puts the control's colours back into the buffer.
             if (GetBoolParam(p, "Persistent", 1, true) && e.terminal_)
                 e.terminal_->SetColor(b.BackColor());
         }},
        {ecForeColor,
         [](E& e, B& b, P p) {
             // The default has 192 in each of its three colour bytes, a light grey, so the order
             // of red and blue makes no difference to it.
             b.tbSetForeColor(static_cast<TColor>(GetIntParam(p, "Color", 0, 0xC0C0C0)));
             if (GetBoolParam(p, "Persistent", 1, true) && e.terminal_)
                 e.terminal_->SetFontColor(b.ForeColor());
         }},
        {ecColor,
         [](E& e, B& b, P p) {
             b.tbSetForeColor(static_cast<TColor>(GetIntParam(p, "Fore", 0, 0xC0C0C0)));
             b.tbSetBackColor(static_cast<TColor>(GetIntParam(p, "Back", 1, 0)));
             // Two colours come before it here, so "Persistent" is parameter 2, not 1 as in
             // ecBackColor and ecForeColor.
             if (GetBoolParam(p, "Persistent", 2, true) && e.terminal_) {
                 e.terminal_->SetFontColor(b.ForeColor());
                 e.terminal_->SetColor(b.BackColor());
             }
         }},

        // Attributes, one at a time.
        {ecAddBold, Attribute<tcaBold, TAttrChange::Add>},
        {ecBoldOnly, Attribute<tcaBold, TAttrChange::Only>},
        {ecRemoveBold, Attribute<tcaBold, TAttrChange::Remove>},
        {ecInvertBold, Attribute<tcaBold, TAttrChange::Invert>},
        {ecAddUnderLine, Attribute<tcaUnderline, TAttrChange::Add>},
        {ecUnderlineOnly, Attribute<tcaUnderline, TAttrChange::Only>},
        {ecRemoveUnderline, Attribute<tcaUnderline, TAttrChange::Remove>},
        {ecInvertUnderline, Attribute<tcaUnderline, TAttrChange::Invert>},
        {ecAddStrikethrough, Attribute<tcaStrikethrough, TAttrChange::Add>},
        {ecStrikethroughOnly, Attribute<tcaStrikethrough, TAttrChange::Only>},
        {ecRemoveStrikethrough, Attribute<tcaStrikethrough, TAttrChange::Remove>},
        {ecInvertStrikethrough, Attribute<tcaStrikethrough, TAttrChange::Invert>},
        {ecAddBlink, Attribute<tcaBlink, TAttrChange::Add>},
        {ecBlinkOnly, Attribute<tcaBlink, TAttrChange::Only>},
        {ecRemoveBlink, Attribute<tcaBlink, TAttrChange::Remove>},
        {ecInvertBlink, Attribute<tcaBlink, TAttrChange::Invert>},
        {ecAddReverse, Attribute<tcaReverse, TAttrChange::Add>},
        {ecReverseOnly, Attribute<tcaReverse, TAttrChange::Only>},
        {ecRemoveReverse, Attribute<tcaReverse, TAttrChange::Remove>},
        {ecInvertReverse, Attribute<tcaReverse, TAttrChange::Invert>},
        {ecAddInvisible, Attribute<tcaInvisible, TAttrChange::Add>},
        {ecInvisibleOnly, Attribute<tcaInvisible, TAttrChange::Only>},
        {ecRemoveInvisible, Attribute<tcaInvisible, TAttrChange::Remove>},
        {ecInvertInvisible, Attribute<tcaInvisible, TAttrChange::Invert>},
        {ecAddSelected, Attribute<tcaSelected, TAttrChange::Add>},
        // The Selected group is not symmetric with the others: "remove" leaves
        // Selected alone and "only" takes Selected away. Callers rely on it.
        {ecRemoveSelected, Attribute<tcaSelected, TAttrChange::Only>},
        {ecSelectedOnly, Attribute<tcaSelected, TAttrChange::Remove>},
        {ecInvertSelected, Attribute<tcaSelected, TAttrChange::Invert>},

        // Attributes as a whole.
        {ecSetCharAttr,
         [](E&, B& b, P p) {
             // Starts from nothing instead of the current attributes, so a flag that is absent or
             // false switches its attribute off. With only "Bold" and "Blink" true, an underline
             // set earlier is gone afterwards.
             TAdTerminalCharAttrs a = 0;
             if (GetBoolParam(p, "Bold", 0, false)) a |= tcaBold;
             if (GetBoolParam(p, "Underline", 1, false)) a |= tcaUnderline;
             if (GetBoolParam(p, "Strikethrough", 2, false)) a |= tcaStrikethrough;
             if (GetBoolParam(p, "Blink", 3, false)) a |= tcaBlink;
             if (GetBoolParam(p, "Reverse", 4, false)) a |= tcaReverse;
             if (GetBoolParam(p, "Invisible", 5, false)) a |= tcaInvisible;
             if (GetBoolParam(p, "Selected", 6, false)) a |= tcaSelected;
             b.tbSetCharAttrs(a);
         }},
        {ecRemoveAllAttr, [](E&, B& b, P) { b.tbSetCharAttrs(0); }},
        {ecRemoveAllAttrIgnoreSelect,
         [](E&, B& b, P) { b.tbSetCharAttrs((b.CharAttrs() & tcaSelected) ? tcaSelected : 0); }},

        {ecWriteString, [](E&, B& b, P p) { b.WriteString(GetStrParam(p, "String", 0, "")); }},

        {ecSaveCursorPos,
         [](E& e, B& b, P) {
             // There is a single slot, so a second save overwrites the first. The values are
             // matched to the fields of TSavedCursor by position: attributes, back colour,
             // character set, column, fore colour, row. Reordering those fields means reordering
             // this list.
             e.savedCursor_ = E::TSavedCursor{b.CharAttrs(), b.BackColor(), b.CharSet(),
                                              b.CursorCol(), b.ForeColor(), b.CursorRow()};
         }},
        {ecRestoreCursorPos,
         [](E& e, B& b, P) {
             // The slot is read and not emptied, so one save can be restored many times.
             // Attributes, colours and character set come back along with the position; modes, tab
             // stops and the scroll region are not part of it.
             const E::TSavedCursor& saved = e.savedCursor_;
             b.tbSetCharAttrs(saved.Attr);
             b.tbSetBackColor(saved.BackColor);
             b.tbSetCharSet(saved.CharSet);
             b.tbSetCursorCol(saved.Col);
             b.tbSetForeColor(saved.ForeColor);
             b.tbSetCursorRow(saved.Row);
         }},

        // DECALN: screen alignment pattern, a screen full of E.
        {ecDECALN,
         [](E&, B& b, P) {
             // The erase is made to fill the screen with E by lending it another default
             // character. The real one is kept here and must be put back afterwards, or later
             // erases would write E as well.
             const std::uint8_t blank = b.DefaultChar();
             b.tbSetDefaultChar('E');
             b.EraseScreen();
             b.tbSetDefaultChar(blank);
         }},

        // Answers to the host.
        {ecDeviceAttributesReport,
         [](E& e, B&, P p) {
             // DA: "VT100 with no options", or the VT52 identify answer.
             const std::int32_t type = GetIntParam(p, "Type", 0, 0);
             // An absent "Type" counts as 0 and gets this answer. Types other than 0 and 52 send
             // nothing.
             if (type == 0) e.SendReport("\033[?1;0c");
             if (type == 52) e.SendReport("\033/Z");
         }},
        {ecDeviceStatusReport,
         [](E& e, B& b, P p) {
             // DSR: 5 = "terminal OK", 6 = cursor position report (CPR).
             const std::int32_t type = GetIntParam(p, "Type", 0, 5);
             if (type == 5) e.SendReport("\033[0n");
             if (type == 6) {
                 char text[32];
                 // Row 3, column 10 gives ESC [3;10R. Two 32-bit numbers take at most 11
                 // characters each, and with the four fixed characters and the closing zero that
                 // makes 27, so 32 bytes are enough.
                 std::snprintf(text, sizeof text, "\033[%d;%dR", b.CursorRow(), b.CursorCol());
                 e.SendReport(text);
             }
         }},
        {ecAnswerback, [](E& e, B&, P) { e.SendReport(e.answerback_); }},

        {ecCursorOff,
         [](E& e, B&, P) {
             // The cursor's shape belongs to the control and not to the buffer, so this command
             // and the two after it do nothing while the emulator has no control.
             if (e.terminal_) e.terminal_->SetCursorType(ctNone);
         }},
        {ecCursorUnderline,
         [](E& e, B&, P) {
             if (e.terminal_) e.terminal_->SetCursorType(ctUnderline);
         }},
        {ecCursorBlock,
         [](E& e, B&, P) {
             if (e.terminal_) e.terminal_->SetCursorType(ctBlock);
         }},
    };
    // Initialising a function's static runs once, even if several threads make the first call
    // together.
    static const TTable table = [] {
        // The empty braces set every slot to null, which is how ExecuteCommand recognises a code
        // without a row.
        TTable t{};
        for (const TCommandRow& row : kRows) t[row.Command] = row.Handler;
        return t;
    }();
    return table;
}

// Runs the commands in list order and leaves the list as it is; clearing it is up to the caller.
// The count is read again on each pass, so commands appended by a handler would run too.
void TAdTerminalEmulator::ExecuteCommands(TAdEmuCommandList& list) {
    for (int i = 0; i < list.Count(); ++i) {
        TAdEmuCommandListItem& item = list.Items(i);
        // The parameters are passed by address, not copied, so the item has to stay in place until
        // its handler returns.
        ExecuteCommand(item.Command, &item.Params);
    }
}

// A carriage return byte, for example, comes from TAdTTYEmulator::Interpret as ecCR, finds
// Plain<&B::CarriageReturn> in its slot and ends in the buffer's CarriageReturn. The buffer must
// exist for any code that has a row, even ecBell, since it is dereferenced before the call.
// Handlers never read p directly; they pass it to the Get...Param functions, which supply the
// defaults.
void TAdTerminalEmulator::ExecuteCommand(TAdEmuCommand command, const TAdEmuCommandParams* p) {
    // Codes without a row do nothing.
    if (const TCommandHandler handler = TAdEmuCommandHandlers::Table()[command])
        handler(*this, *buffer_, p);
}

}  // namespace velmora
