/*
 * Handles the terminal client widget's wheel, key, mouse and context menu events before the
 * control sees them. The filter consumes an event by returning true or hands it on with false;
 * keys it does not take itself are decided by RouteKey, whose answer may run an action, scroll to
 * the bottom, or let the key through. All pasting ends in PasteText, which gives the text to the
 * SendPaste callback. The keep-view setting is held in step in three places: the member, the
 * terminal and the stored option.
 */
#include "app/TerminalInput.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSpinBox>
#include <QWheelEvent>
#include <QWidget>

#include "frontend/PasteSender.h"
#include "frontend/StoredOption.h"
#include "frontend/TerminalNotes.h"
#include "platform/Application.h"
#include "terminal/ADTrmEmu.h"

namespace velmora {

namespace {

constexpr int kWheelLines = 3;
constexpr int kWheelStep = 120;  // one notch of a wheel, in eighths of a degree

bool IsModifierKey(int key);

// Kind keeps its default for a key that is neither a letter, End nor a modifier, so such keys
// differ only by their modifier flags.
TKeyChord Chord(int key, Qt::KeyboardModifiers mods) {
    TKeyChord chord;
    chord.Ctrl = (mods & Qt::ControlModifier) != 0;
    chord.Shift = (mods & Qt::ShiftModifier) != 0;
    chord.Alt = (mods & Qt::AltModifier) != 0;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        chord.Kind = TKeyKind::Letter;
        // Qt numbers its letter keys in a row, like ASCII: Key_C is Key_A + 2, which gives 'C',
        // whatever the state of Shift.
        chord.Letter = static_cast<char>('A' + (key - Qt::Key_A));
    } else if (key == Qt::Key_End) {
        chord.Kind = TKeyKind::End;
    } else if (IsModifierKey(key)) {
        chord.Kind = TKeyKind::Modifier;
    }
    return chord;
}

// Pressing Shift or Ctrl alone arrives as a key press of its own, before the key it modifies; the
// separate kind lets the routing tell it from real input.
bool IsModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return true;
        default:
            return false;
    }
}

}  // namespace

TTerminalInput::TTerminalInput(TAdCustomTerminal& terminal, TPasteSender& paster, QWidget* client)
    : terminal_(terminal), client_(client), paster_(paster) {
    keepScrolledView_ = ReadKeepScrolledView();
    // Kept, the view stays on the rows the user reads while the output scrolls them.
    terminal_.SetHoldScrolledView(keepScrolledView_);
    client_->installEventFilter(this);
}

// client_ is a plain pointer, so the widget must still exist when this runs.
TTerminalInput::~TTerminalInput() {
    if (client_) client_->removeEventFilter(this);
}

void TTerminalInput::SetKeepScrolledView(bool keep) {
    keepScrolledView_ = keep;
    terminal_.SetHoldScrolledView(keep);
    WriteKeepScrolledView(keep);
}

void TTerminalInput::OutputShown() {
    if (!keepScrolledView_) ViewToBottom(terminal_);
}

void TTerminalInput::Copy() {
    terminal_.CopySelection();
}

void TTerminalInput::Paste() {
    PasteText(GetClipboardText());
}

// Returns before the scroll when there is nothing to send, so an empty clipboard leaves the view
// where it was.
void TTerminalInput::PasteText(const std::optional<std::string>& text) {
    if (!text || text->empty()) return;
    if (SendPaste) SendPaste(*text);
    // What is sent is answered at the bottom.
    terminal_.ViewToBottom();
}

bool TTerminalInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched != client_) return false;
    switch (event->type()) {
        case QEvent::Wheel: {
            auto* e = static_cast<QWheelEvent*>(event);
            // Fine-grained wheels and touchpads send parts of a notch, so the remainder is carried
            // over. Three deltas of 50 add up to 150: one notch, with 30 left. Division truncates
            // toward zero, so -150 likewise gives -1 and leaves -30.
            wheelRest_ += e->angleDelta().y();
            const int notches = wheelRest_ / kWheelStep;
            wheelRest_ -= notches * kWheelStep;
            // With no full notch the code is SB_LINEDOWN, but the loop below then runs zero times.
            const int code = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
            for (int i = 0; i < std::abs(notches) * kWheelLines; ++i)
                terminal_.HostScroll(TScrollBarKind::sbVertical, code, 0);
            e->accept();
            return true;
        }
        case QEvent::KeyPress: {
            auto* e = static_cast<QKeyEvent*>(event);
            // Other flags, such as the keypad's, are dropped so that the exact comparisons below
            // still match: Shift+PgUp on the keypad pages too.
            const Qt::KeyboardModifiers mods =
                e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
            const int key = e->key();
            if (mods == Qt::ShiftModifier && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
                terminal_.HostScroll(TScrollBarKind::sbVertical,
                                     key == Qt::Key_PageUp ? SB_PAGEUP : SB_PAGEDOWN, 0);
                return true;
            }
            if (mods == Qt::ShiftModifier && key == Qt::Key_Insert) {
                Paste();
                return true;
            }
            // The order of the checks matters: an action ends the handling, and the scroll to the
            // bottom comes before the test for the device, so a key can move the view without
            // being sent.
            const TKeyRoute route = RouteKey(Chord(key, mods), terminal_.ViewAtBottom());
            if (route.Action) {
                if (RunAction) RunAction(*route.Action);
                return true;
            }
            if (route.ToBottom) terminal_.ViewToBottom();
            if (!route.ToDevice) return true;
            // Ctrl+C is the line's interrupt, selection or not: the control would copy
            // a selection instead, so the selection ends first.
            if (mods == Qt::ControlModifier && key == Qt::Key_C && terminal_.HasSelection())
                terminal_.ClearSelection();
            // The control now handles the key itself and does the sending.
            return false;
        }
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::MiddleButton) {
                // The primary selection, as every X program's middle button pastes;
                // the clipboard where the platform has none.
                PasteText(GetSelectionText() ? GetSelectionText() : GetClipboardText());
                return true;
            }
            return false;
        }
        case QEvent::ContextMenu: {
            ShowMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        default:
            return false;
    }
}

void TTerminalInput::ShowMenu(const QPoint& global) {
    QMenu menu(client_);
    QAction* copy = menu.addAction(QStringLiteral("&Copy"), [this] { Copy(); });
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")));
    // Decided once, as the menu opens.
    copy->setEnabled(terminal_.HasSelection());
    QAction* paste = menu.addAction(QStringLiteral("&Paste"), [this] { Paste(); });
    paste->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+V")));
    menu.addAction(QStringLiteral("Paste &delays\u2026"), [this] { EditPasteDelays(); });
    menu.addSeparator();
    QAction* keep = menu.addAction(QStringLiteral("&Keep the view when output arrives"));
    keep->setCheckable(true);
    keep->setChecked(keepScrolledView_);
    // Connected after setChecked, so showing the current state does not count as a toggle and
    // write the option again.
    QObject::connect(keep, &QAction::toggled, [this](bool on) { SetKeepScrolledView(on); });
    if (ExtendMenu) ExtendMenu(menu);
    menu.exec(global);
}

void TTerminalInput::EditPasteDelays() {
    QDialog dialog(client_);
    dialog.setObjectName("PasteDelaysDialog");
    dialog.setWindowTitle(QStringLiteral("Paste delays"));
    auto* form = new QFormLayout(&dialog);
    auto* perChar = new QSpinBox(&dialog);
    auto* perLine = new QSpinBox(&dialog);
    for (QSpinBox* box : {perChar, perLine}) {
        // The range must be set before the values: a spin box starts with a maximum of 99 and
        // would cut a delay of 250 down to that.
        box->setRange(0, 10000);
        box->setSuffix(QStringLiteral(" ms"));
    }
    perChar->setObjectName("CharDelay");
    perLine->setObjectName("LineDelay");
    perChar->setValue(paster_.CharDelay());
    perLine->setValue(paster_.LineDelay());
    form->addRow(QStringLiteral("After each character:"), perChar);
    form->addRow(QStringLiteral("After each line:"), perLine);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Cancel, or closing the dialog, leaves the delays as they were.
    if (dialog.exec() == QDialog::Accepted) paster_.SetDelays(perChar->value(), perLine->value());
}

}  // namespace velmora
