// Carrying out one emulator command on the buffer, the control or the port.
#include <cstdio>

#include "platform/WindowHost.h"
#include "terminal/ADTrmEmu.h"

namespace velmora {

namespace {

// The attribute a group of four attribute commands works on, and which member of
// the group a command is: 0 add, 1 only, 2 remove, 3 invert.
struct TAttrCommand {
    TAdTerminalCharAttr Attr;
    int Kind;
};

bool AttrCommand(TAdEmuCommand command, TAttrCommand& out) {
    switch (command) {
        case ecAddBold:
            out = {tcaBold, 0};
            return true;
        case ecBoldOnly:
            out = {tcaBold, 1};
            return true;
        case ecRemoveBold:
            out = {tcaBold, 2};
            return true;
        case ecInvertBold:
            out = {tcaBold, 3};
            return true;
        case ecAddUnderLine:
            out = {tcaUnderline, 0};
            return true;
        case ecUnderlineOnly:
            out = {tcaUnderline, 1};
            return true;
        case ecRemoveUnderline:
            out = {tcaUnderline, 2};
            return true;
        case ecInvertUnderline:
            out = {tcaUnderline, 3};
            return true;
        case ecAddStrikethrough:
            out = {tcaStrikethrough, 0};
            return true;
        case ecStrikethroughOnly:
            out = {tcaStrikethrough, 1};
            return true;
        case ecRemoveStrikethrough:
            out = {tcaStrikethrough, 2};
            return true;
        case ecInvertStrikethrough:
            out = {tcaStrikethrough, 3};
            return true;
        case ecAddBlink:
            out = {tcaBlink, 0};
            return true;
        case ecBlinkOnly:
            out = {tcaBlink, 1};
            return true;
        case ecRemoveBlink:
            out = {tcaBlink, 2};
            return true;
        case ecInvertBlink:
            out = {tcaBlink, 3};
            return true;
        case ecAddReverse:
            out = {tcaReverse, 0};
            return true;
        case ecReverseOnly:
            out = {tcaReverse, 1};
            return true;
        case ecRemoveReverse:
            out = {tcaReverse, 2};
            return true;
        case ecInvertReverse:
            out = {tcaReverse, 3};
            return true;
        case ecAddInvisible:
            out = {tcaInvisible, 0};
            return true;
        case ecInvisibleOnly:
            out = {tcaInvisible, 1};
            return true;
        case ecRemoveInvisible:
            out = {tcaInvisible, 2};
            return true;
        case ecInvertInvisible:
            out = {tcaInvisible, 3};
            return true;
        case ecAddSelected:
            out = {tcaSelected, 0};
            return true;
        // The Selected group is not symmetric with the others: "remove" leaves
        // Selected alone and "only" takes Selected away. Callers rely on it.
        case ecRemoveSelected:
            out = {tcaSelected, 1};
            return true;
        case ecSelectedOnly:
            out = {tcaSelected, 2};
            return true;
        case ecInvertSelected:
            out = {tcaSelected, 3};
            return true;
        default:
            return false;
    }
}

}  // namespace

void TAdTerminalEmulator::ExecuteCommands(TAdEmuCommandList& list) {
    for (int i = 0; i < list.Count(); ++i) {
        TAdEmuCommandListItem& item = list.Items(i);
        ExecuteCommand(item.Command, &item.Params);
    }
}

void TAdTerminalEmulator::ExecuteCommand(TAdEmuCommand command, const TAdEmuCommandParams* p) {
    TAdTerminalBuffer& b = *buffer_;

    TAttrCommand attr;
    if (AttrCommand(command, attr)) {
        const TAdTerminalCharAttrs cur = b.CharAttrs();
        switch (attr.Kind) {
            case 0:
                b.tbSetCharAttrs(cur | attr.Attr);
                break;
            case 1:
                b.tbSetCharAttrs(attr.Attr);
                break;
            case 2:
                b.tbSetCharAttrs(cur & ~attr.Attr);
                break;
            default:
                b.tbSetCharAttrs(cur ^ attr.Attr);
                break;
        }
        return;
    }

    switch (command) {
        case ecNone:
            break;
        case ecBell:
            MessageBeep(MB_ICONASTERISK);
            break;

        // Plain buffer operations.
        case ecBackspace:
            b.Backspace();
            break;
        case ecTabHorz:
            b.TabHorz();
            break;
        case ecLF:
            b.LineFeed();
            break;
        case ecCR:
            b.CarriageReturn();
            break;
        case ecBackTabHorz:
            b.BackTabHorz();
            break;
        case ecEraseAll:
            b.EraseAll();
            break;
        case ecEraseFromBOW:
            b.EraseFromBOW();
            break;
        case ecEraseFromBOL:
            b.EraseFromBOL();
            break;
        case ecEraseLine:
            b.EraseLine();
            break;
        case ecEraseScreen:
            b.EraseScreen();
            break;
        case ecEraseToEOL:
            b.EraseToEOL();
            break;
        case ecEraseToEOW:
            b.EraseToEOW();
            break;
        case ecSetHorzTabStop:
            b.SetHorzTabStop();
            break;
        case ecClearHorzTabStop:
            b.ClearHorzTabStop();
            break;
        case ecClearVertTabStop:
            b.ClearVertTabStop();
            break;
        case ecClearAllHorzTabStops:
            b.ClearAllHorzTabStops();
            break;
        case ecSetVertTabStop:
            b.SetVertTabStop();
            break;
        case ecClearAllVertTabStops:
            b.ClearAllVertTabStops();
            break;
        case ecTabVert:
            b.TabVert();
            break;
        case ecBackTabVert:
            b.BackTabVert();
            break;
        case ecReset:
            b.Reset();
            break;

        // Modes.
        case ecAbsAddress:
            b.SetAbsAddressing(true);
            break;
        case ecNoAbsAddress:
            b.SetAbsAddressing(false);
            break;
        case ecAutoWrap:
            b.SetAutoWrap(true);
            break;
        case ecNoAutoWrap:
            b.SetAutoWrap(false);
            break;
        case ecAutoWrapDelay:
            b.SetAutoWrapDelay(true);
            break;
        case ecNoAutoWrapDelay:
            b.SetAutoWrapDelay(false);
            break;
        case ecInsertMode:
            b.SetInsertMode(true);
            break;
        case ecNoInsertMode:
            b.SetInsertMode(false);
            break;
        case ecNewLineMode:
            b.SetNewLineMode(true);
            break;
        case ecNoNewLineMode:
            b.SetNewLineMode(false);
            break;
        case ecScrollRegion:
            b.tbSetScrollRegionActive(true);
            break;
        case ecNoScrollRegion:
            b.tbSetScrollRegionActive(false);
            break;

        // Cursor movement.
        case ecCursorDown:
            b.CursorDown(GetBoolParam(p, "Scroll", 0, false));
            break;
        case ecCursorUp:
            b.CursorUp(GetBoolParam(p, "Scroll", 0, false));
            break;
        case ecCursorLeft:
            b.CursorLeft(GetBoolParam(p, "Wrap", 0, false), GetBoolParam(p, "Scroll", 1, false));
            break;
        case ecCursorRight:
            b.CursorRight(GetBoolParam(p, "Wrap", 0, false), GetBoolParam(p, "Scroll", 1, false));
            break;
        case ecCursorPos:
            b.MoveCursorTo(GetIntParam(p, "Row", 0, 1), GetIntParam(p, "Col", 1, 1));
            break;
        case ecHome:
            b.MoveCursorTo(1, 1);
            break;
        case ecClearAndHome:
            b.EraseScreen();
            b.MoveCursorTo(1, 1);
            break;
        case ecCursorEOL:
            b.tbSetCursorCol(b.ColCount());
            break;
        case ecCursorBOL:
            b.tbSetCursorCol(1);
            break;
        case ecCursorTop:
            b.tbSetCursorRow(1);
            break;
        case ecCursorBottom:
            b.tbSetCursorRow(b.RowCount());
            break;
        case ecNEL:
            b.LineFeed();
            if (!b.NewLineMode()) b.CarriageReturn();
            break;

        // Counted edits.
        case ecDeleteChars:
            b.DeleteChars(GetIntParam(p, "Count", 0, 1));
            break;
        case ecDeleteLines:
            b.DeleteLines(GetIntParam(p, "Count", 0, 1));
            break;
        case ecInsertChars:
            b.InsertChars(GetIntParam(p, "Count", 0, 1));
            break;
        case ecInsertLines:
            b.InsertLines(GetIntParam(p, "Count", 0, 1));
            break;
        case ecEraseChars:
            b.EraseChars(GetIntParam(p, "Count", 0, 1));
            break;
        case ecSetScrollRegion:
            b.SetScrollRegion(GetIntParam(p, "Top", 0, 1), GetIntParam(p, "Bottom", 1, 1));
            break;

        // Colours; a persistent colour becomes the control's own as well.
        case ecBackColor: {
            b.tbSetBackColor(static_cast<TColor>(GetIntParam(p, "Color", 0, 0)));
            if (GetBoolParam(p, "Persistent", 1, true) && terminal_)
                terminal_->SetColor(b.BackColor());
            break;
        }
        case ecForeColor: {
            b.tbSetForeColor(static_cast<TColor>(GetIntParam(p, "Color", 0, 0xC0C0C0)));
            if (GetBoolParam(p, "Persistent", 1, true) && terminal_)
                terminal_->SetFontColor(b.ForeColor());
            break;
        }
        case ecColor: {
            b.tbSetForeColor(static_cast<TColor>(GetIntParam(p, "Fore", 0, 0xC0C0C0)));
            b.tbSetBackColor(static_cast<TColor>(GetIntParam(p, "Back", 1, 0)));
            if (GetBoolParam(p, "Persistent", 2, true) && terminal_) {
                terminal_->SetFontColor(b.ForeColor());
                terminal_->SetColor(b.BackColor());
            }
            break;
        }

        // Attributes as a whole.
        case ecSetCharAttr: {
            TAdTerminalCharAttrs a = 0;
            if (GetBoolParam(p, "Bold", 0, false)) a |= tcaBold;
            if (GetBoolParam(p, "Underline", 1, false)) a |= tcaUnderline;
            if (GetBoolParam(p, "Strikethrough", 2, false)) a |= tcaStrikethrough;
            if (GetBoolParam(p, "Blink", 3, false)) a |= tcaBlink;
            if (GetBoolParam(p, "Reverse", 4, false)) a |= tcaReverse;
            if (GetBoolParam(p, "Invisible", 5, false)) a |= tcaInvisible;
            if (GetBoolParam(p, "Selected", 6, false)) a |= tcaSelected;
            b.tbSetCharAttrs(a);
            break;
        }
        case ecRemoveAllAttr:
            b.tbSetCharAttrs(0);
            break;
        case ecRemoveAllAttrIgnoreSelect:
            b.tbSetCharAttrs((b.CharAttrs() & tcaSelected) ? tcaSelected : 0);
            break;

        case ecWriteString:
            b.WriteString(GetStrParam(p, "String", 0, ""));
            break;

        case ecSaveCursorPos:
            savedCursor_ = TSavedCursor{b.CharAttrs(), b.BackColor(), b.CharSet(),
                                        b.CursorCol(), b.ForeColor(), b.CursorRow()};
            break;
        case ecRestoreCursorPos:
            b.tbSetCharAttrs(savedCursor_.Attr);
            b.tbSetBackColor(savedCursor_.BackColor);
            b.tbSetCharSet(savedCursor_.CharSet);
            b.tbSetCursorCol(savedCursor_.Col);
            b.tbSetForeColor(savedCursor_.ForeColor);
            b.tbSetCursorRow(savedCursor_.Row);
            break;

        case ecDECALN: {
            // DECALN: screen alignment pattern, a screen full of E.
            const std::uint8_t blank = b.DefaultChar();
            b.tbSetDefaultChar('E');
            b.EraseScreen();
            b.tbSetDefaultChar(blank);
            break;
        }

        // Answers to the host.
        case ecDeviceAttributesReport: {
            // DA: "VT100 with no options", or the VT52 identify answer.
            const std::int32_t type = GetIntParam(p, "Type", 0, 0);
            if (type == 0) SendReport("\033[?1;0c");
            if (type == 52) SendReport("\033/Z");
            break;
        }
        case ecDeviceStatusReport: {
            // DSR: 5 = "terminal OK", 6 = cursor position report (CPR).
            const std::int32_t type = GetIntParam(p, "Type", 0, 5);
            if (type == 5) SendReport("\033[0n");
            if (type == 6) {
                char text[32];
                std::snprintf(text, sizeof text, "\033[%d;%dR", b.CursorRow(), b.CursorCol());
                SendReport(text);
            }
            break;
        }
        case ecAnswerback:
            SendReport(answerback_);
            break;

        case ecCursorOff:
            if (terminal_) terminal_->SetCursorType(ctNone);
            break;
        case ecCursorUnderline:
            if (terminal_) terminal_->SetCursorType(ctUnderline);
            break;
        case ecCursorBlock:
            if (terminal_) terminal_->SetCursorType(ctBlock);
            break;

        default:
            break;  // the attribute groups were handled above
    }
}

}  // namespace velmora
