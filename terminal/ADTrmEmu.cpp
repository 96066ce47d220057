// The emulator base: command lists, parameter readers, the binding list, the hook
// protocol, transmitting and the cursor-moved reactions. The command executor is in
// ADTrmEmuCommands.cpp, the TTY emulator in ADTrmEmuTTY.cpp.
#include "terminal/ADTrmEmu.h"

#include <algorithm>
#include <cctype>

#include "platform/Exceptions.h"
#include "platform/Messages.h"

namespace velmora {

// ---- command lists ----------------------------------------------------------

TAdEmuCommandParamsItem& TAdEmuCommandParams::Add() {
    // Each item is a heap object of its own, so the reference returned here stays good while later
    // calls to Add grow the vector; Clear ends it.
    items_.push_back(std::make_unique<TAdEmuCommandParamsItem>());
    return *items_.back();
}

TAdEmuCommandParamsItem& TAdEmuCommandParams::Add(std::string name, std::string value) {
    TAdEmuCommandParamsItem& item = Add();
    item.Name = std::move(name);
    item.Value = std::move(value);
    return item;
}

// The item's Params keeps the item's address as its owner, which holds because the vector moves
// only the pointers and never the items.
TAdEmuCommandListItem& TAdEmuCommandList::Add(TAdEmuCommand command) {
    items_.push_back(std::make_unique<TAdEmuCommandListItem>());
    items_.back()->Command = command;
    return *items_.back();
}

// ---- parameter readers ------------------------------------------------------

int FindParam(const TAdEmuCommandParams* params, std::string_view name) {
    // An empty name finds nothing, even where an item was added without a name; such items are
    // reached by position.
    if (!params || name.empty()) return -1;
    for (int i = 0; i < params->Count(); ++i)
        if (params->Items(i).Name == name) return i;
    return -1;
}

namespace {

const TAdEmuCommandParamsItem* ParamItem(const TAdEmuCommandParams* params, std::string_view name,
                                         int position) {
    if (!params) return nullptr;
    int index = FindParam(params, name);
    // The name wins over the position: with items A and B, asking for "B" at position 0 gives B,
    // and asking for "C" at position 0 gives A. A negative position turns the fallback off, so
    // that only the name counts.
    if (index < 0) index = position;
    if (index < 0 || index >= params->Count()) return nullptr;
    return &params->Items(index);
}

}  // namespace

bool GetBoolParam(const TAdEmuCommandParams* params, std::string_view name, int position,
                  bool defaultValue) {
    const TAdEmuCommandParamsItem* item = ParamItem(params, name, position);
    if (!item) return defaultValue;
    // Works on a copy, since the item must keep its spelling. The comparison ignores case, and a
    // word in neither list gives the default, not false.
    std::string v = item->Value;
    std::transform(v.begin(), v.end(), v.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (v == "t" || v == "true" || v == "1" || v == "on" || v == "yes") return true;
    if (v == "f" || v == "false" || v == "0" || v == "off" || v == "no") return false;
    return defaultValue;
}

std::int32_t GetIntParam(const TAdEmuCommandParams* params, std::string_view name, int position,
                         std::int32_t defaultValue) {
    const TAdEmuCommandParamsItem* item = ParamItem(params, name, position);
    if (!item) return defaultValue;
    // A bare "x" prefix means hexadecimal too; the platform conversion knows "$".
    std::string text = item->Value;
    std::size_t i = text.find_first_not_of(' ');
    // The sign is stepped over so that the prefix after it is found: "-x1F" becomes "-$1F". Text
    // that is empty or all blanks leaves i at npos, which the size check below turns away.
    if (i != std::string::npos && (text[i] == '+' || text[i] == '-')) ++i;
    if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) text[i] = '$';
    try {
        return StrToInt(text);
    } catch (const EConvertError&) {
        return defaultValue;  // unreadable parameters take their default
    }
}

std::string GetStrParam(const TAdEmuCommandParams* params, std::string_view name, int position,
                        std::string_view defaultValue) {
    const TAdEmuCommandParamsItem* item = ParamItem(params, name, position);
    // An item that is there with an empty value gives the empty string; the default stands in only
    // for a missing item.
    return item ? item->Value : std::string(defaultValue);
}

// ---- binding list -----------------------------------------------------------

namespace {

struct TBindingNode {
    TAdTerminalHost* Terminal = nullptr;
    TAdTerminalEmulator* Emulator = nullptr;
    TBindingNode* Next = nullptr;
};

// Every node belongs to Store and sits in one of two chains: Head for bindings in force, Free for
// nodes to use again. Removing a binding moves its node between the chains and frees no memory.
struct TBindingList {
    TBindingNode* Head = nullptr;
    TBindingNode* Free = nullptr;
    std::vector<std::unique_ptr<TBindingNode>> Store;  // released when the program ends
};

// Built on the first call, so code that runs during static initialization can already use the
// list.
TBindingList& Bindings() {
    static TBindingList list;
    return list;
}

}  // namespace

TAdTerminalEmulator* FindBinding(const TAdTerminalHost* terminal) {
    for (TBindingNode* n = Bindings().Head; n; n = n->Next)
        if (n->Terminal == terminal) return n->Emulator;
    return nullptr;
}

void RegisterBinding(TAdTerminalHost* terminal, TAdTerminalEmulator* emulator) {
    TBindingList& list = Bindings();
    // A control that is already bound keeps its emulator, and neither side is told. To replace it,
    // the old binding has to be taken out first, as SetTerminal does.
    for (TBindingNode* n = list.Head; n; n = n->Next)
        if (n->Terminal == terminal) return;
    TBindingNode* node = list.Free;
    if (node) {
        list.Free = node->Next;
    } else {
        list.Store.push_back(std::make_unique<TBindingNode>());
        node = list.Store.back().get();
    }
    node->Terminal = terminal;
    node->Emulator = emulator;
    node->Next = list.Head;
    // The node is in the list before the setters run, so a lookup made from inside them already
    // finds this pair.
    list.Head = node;
    // Each side returns at once when the value is already in place, so the two
    // setters may call each other through here without recursing.
    terminal->SetEmulator(emulator);
    emulator->SetTerminal(terminal);
}

void UnregisterBinding(TAdTerminalHost* terminal, bool notify) {
    TBindingList& list = Bindings();
    // link points at the pointer that leads to the node, be it Head or some node's Next, so the
    // first node is unlinked in the same way as the others.
    TBindingNode** link = &list.Head;
    while (*link && (*link)->Terminal != terminal) link = &(*link)->Next;
    TBindingNode* node = *link;
    // Ends the round trip between the two sides: a setter called from the notify step below may
    // come back here, finds the pair gone and stops.
    if (!node) return;
    *link = node->Next;
    // Read before the node is wiped. The node is also back in the free chain before anyone is
    // notified, because a setter may register a new pair and take this very node.
    TAdTerminalEmulator* emulator = node->Emulator;
    node->Terminal = nullptr;
    node->Emulator = nullptr;
    node->Next = list.Free;
    list.Free = node;
    if (notify) {
        terminal->SetEmulator(nullptr);
        emulator->SetTerminal(nullptr);
    }
}

// ---- emulator base ----------------------------------------------------------

TAdTerminalEmulator::TAdTerminalEmulator(TComponent* owner,
                                         std::unique_ptr<TAdTerminalBuffer> buffer)
    : TApdBaseComponent(owner), buffer_(std::move(buffer)), commands_(this) {}

TAdTerminalEmulator::~TAdTerminalEmulator() {
    Destroying();
    // A built-in emulator never enters the binding list through SetTerminal, so it has nothing to
    // undo. In a destructor the virtual call runs this class's own SetTerminal, not a subclass's.
    if (!isBuiltIn_) SetTerminal(nullptr);
}

bool TAdTerminalEmulator::NeedsUpdate() {
    // While cells have changed, the second call is not made, so a cursor move waits in the buffer
    // until a check that finds no changed cells.
    return buffer_->HasChanges() || buffer_->TakeCursorMoved();
}

void TAdTerminalEmulator::SetTerminal(TAdTerminalHost* value) {
    if (value == terminal_) return;
    if (terminal_ && !isBuiltIn_) {
        TAdTerminalHost* old = terminal_;
        // Cleared before unregistering, which calls SetTerminal(nullptr) on this emulator again;
        // that inner call then sees no change and returns.
        terminal_ = nullptr;
        terminalComponent_ = nullptr;
        UnregisterBinding(old, true);
    }
    terminal_ = value;
    terminalComponent_ = dynamic_cast<TComponent*>(value);
    if (!value || isBuiltIn_) return;
    TAdTerminalEmulator* current = FindBinding(value);
    // Another emulator holding this control is released first, both sides told, since
    // RegisterBinding would leave an existing pair as it is.
    if (current && current != this) UnregisterBinding(value, true);
    RegisterBinding(value, this);
}

void TAdTerminalEmulator::Notification(TComponent* component, TOperation operation) {
    TApdBaseComponent::Notification(component, operation);
    if (operation == TOperation::opRemove) {
        // Compares addresses only and calls nothing on the control, which is already being
        // destroyed.
        if (component && component == terminalComponent_) {
            terminal_ = nullptr;
            terminalComponent_ = nullptr;
        }
        return;
    }
    // An emulator without a control binds itself to the first terminal control it is notified of;
    // one that has a control ignores newcomers.
    if (terminal_) return;
    if (auto* host = dynamic_cast<TAdTerminalHost*>(component)) SetTerminal(host);
}

std::string_view TAdTerminalEmulator::RunCharHook(std::uint8_t ch, TAdCharSource source) {
    if (!commands_.Empty()) commands_.Clear();
    if (!OnProcessChar) {
        // Kept in a member because the returned view points at it; a view of the parameter would
        // dangle. Either result lasts only until the next call, which overwrites it.
        plainByte_ = ch;
        return std::string_view(reinterpret_cast<const char*>(&plainByte_), 1);
    }
    replaceWith_.assign(1, static_cast<char>(ch));
    OnProcessChar(this, ch, replaceWith_, commands_, source);
    ExecuteCommands(commands_);
    return replaceWith_;
}

void TAdTerminalHost::ShowEcho(TAdTerminalEmulator& emulator, const std::uint8_t* data, int count) {
    emulator.ProcessBlock(data, count, csKeyEcho);
}

void TAdTerminalEmulator::TransmitChar(std::uint8_t ch, bool echo, TAdCharSource source) {
    if (!terminal_) return;
    if (echo && terminal_->HalfDuplex()) {
        if (source == csKeyEcho)
            terminal_->ShowEcho(*this, &ch, 1);
        else
            ProcessBlock(&ch, 1, source);
    }
    // The control is read again: the echo above runs the character hook and the host's code, which
    // may have unbound it.
    TAdTerminalPort* port = terminal_ ? terminal_->ComPort() : nullptr;
    if (port && port->Open()) port->SendChar(ch);
}

void TAdTerminalEmulator::SetEncoding(TAdCharEncoding encoding) {
    encoding_ = encoding;
    decoder_ = TUtf8Decoder(encoding == TAdCharEncoding::ceAuto ? TUtf8Decoder::TMode::Auto
                                                                : TUtf8Decoder::TMode::Strict);
    // Going between UTF-8 and Auto leaves the buffer as it is, since both want Unicode cells; only
    // a change to or from 8-bit switches them.
    buffer_->SetUnicodeCells(encoding != TAdCharEncoding::ceEightBit);
}

std::string TAdTerminalEmulator::EncodeTyped(char32_t ch) const {
    std::string bytes;
    // For example, U+00E9 goes out as C3 A9 in UTF-8 and Auto and as the single byte E9 in 8-bit,
    // where U+20AC gives an empty string.
    if (encoding_ != TAdCharEncoding::ceEightBit) {
        AppendUtf8(bytes, ch);
    } else if (ch <= 0xFF) {
        bytes += static_cast<char>(ch);
    }
    return bytes;
}

std::string TAdTerminalEmulator::WrapPaste(std::string_view text) const {
    if (!BracketedPaste()) return std::string(text);
    // The end marker inside the text would end the paste early and run the rest as typed
    // keys: it is taken out.
    std::string body(text);
    static constexpr std::string_view kEnd = "\x1B[201~";
    for (std::size_t at = body.find(kEnd); at != std::string::npos; at = body.find(kEnd, at))
        body.erase(at, kEnd.size());
    return "\x1B[200~" + body + "\x1B[201~";
}

void TAdTerminalEmulator::SendReport(std::string_view text) {
    if (answerNothing_ || !terminal_) return;
    TAdTerminalPort* port = terminal_->ComPort();
    // When several terminals share a port, each of them sees the request, but only the primary one
    // answers, so the far end gets one reply.
    if (!port || port->PrimaryTerminal() != terminal_) return;
    terminal_->AnswerOutcome(port->SendAnswer(text));
}

void TAdTerminalEmulator::BufferCursorMoved(TAdTerminalBuffer* sender, int row, int col) {
    if (!terminal_) return;
    // Painting at once, the window paints the cursor where it went; a block of text
    // moves it once per character, so the buffer keeps it to one message waiting.
    if (!terminal_->UseLazyDisplay() && sender) sender->PostTermChanged(terminal_->Handle());
    if (terminal_->FollowCursor()) terminal_->MakeCursorVisible();
    // With 24 full rows, a cursor on row 24 leaves the vertical bar unforced and one on row 25
    // forces it.
    if (terminal_->HideScrollbars())
        terminal_->SetScrollBarsForced(row > terminal_->FullRows(), col > terminal_->FullCols());
    // Comes last, so the control's handler finds the view and scroll bars already adjusted to the
    // new position.
    terminal_->DoCursorMoved(sender, row, col);
}

namespace {

// The emulator's own cursor-moved handler, as a type of its own so that the emulator
// can tell it from one somebody assigned to the buffer in its place.
struct TEmulatorCursorHandler {
    TAdTerminalEmulator* Emulator;
    void operator()(TAdTerminalBuffer* sender, int row, int col) const {
        Emulator->BufferCursorMoved(sender, row, col);
    }
};

}  // namespace

void TAdTerminalEmulator::FollowBufferCursor() {
    TAdTerminalBuffer* b = Buffer();
    b->OnCursorMoved = TEmulatorCursorHandler{this};
    b->EveryCursorStepWanted = [this, b] {
        // A handler put in place of this emulator's may want every step.
        const auto* own = b->OnCursorMoved.target<TEmulatorCursorHandler>();
        // target gives null for a handler of another type; the second test catches one of the same
        // type that serves another emulator. The check is made at each call, so a handler replaced
        // later is noticed.
        if (!own || own->Emulator != this) return true;
        return terminal_ && terminal_->WantsEveryCursorStep();
    };
}

// Both functions hold a pointer to this emulator, so they have to be taken back before it goes
// away.
void TAdTerminalEmulator::LeaveBufferCursor() {
    Buffer()->OnCursorMoved = nullptr;
    Buffer()->EveryCursorStepWanted = nullptr;
}

void TAdTerminalEmulator::PaintChangedCells(bool all) {
    TAdTerminalHost* t = Terminal();
    TAdTerminalBuffer* b = Buffer();
    TRect r;
    if (all) {
        for (int row = 1; row <= b->RowCount(); ++row) PaintCells(row, 1, b->ColCount());
        // Every row has just been painted, so the marks are taken only to empty them; left in
        // place, they would have the same cells painted again next time.
        while (b->TakeChangedRect(r)) {
        }
        return;
    }
    while (b->TakeChangedRect(r)) {
        if (!t->FreezeScrollBack()) {
            const int p = t->ViewRow() - 1;
            r.Top += p;
            r.Bottom += p + 1;
        }
        for (int row = r.Top; row <= r.Bottom; ++row) PaintCells(row, r.Left, r.Right);
    }
}

void TAdTerminalEmulator::PaintClipArea() {
    TAdTerminalHost& t = *Terminal();
    // A cell size of 0 would divide by zero below.
    const int w = std::max(1, t.CellWidth());
    const int h = std::max(1, t.CellHeight());
    const TRect clip = t.Canvas().ClipRect();
    int fromRow = clip.Top / h + t.ViewRow();
    // Bottom and Right lie just outside the clip, hence the - 1. With cells 16 high and a clip
    // from 16 to 48, the rows are 16 / 16 = 1 to 47 / 16 = 2, counted from ViewRow; 48 / 16 would
    // add a row the clip does not touch.
    int toRow = (clip.Bottom - 1) / h + t.ViewRow();
    const int fromCol = clip.Left / w + t.ViewCol();
    const int toCol = (clip.Right - 1) / w + t.ViewCol();
    if (!t.FreezeScrollBack()) {
        const int p = t.ViewRow() - 1;
        fromRow += p;
        toRow += p + 1;
    }
    for (int row = fromRow; row <= toRow; ++row) PaintCells(row, fromCol, toCol);
}

}  // namespace velmora
