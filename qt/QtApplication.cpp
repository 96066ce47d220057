/*
 * Connects the application layer to Qt for message boxes, modal forms, the clipboard, toggle keys
 * and the beep. A TQtGuiSession puts the backend into Application() and routes exceptions to its
 * HandleException; the destructor hands the earlier backend back. RunModalDialog looks a form up
 * by name in a registry that RegisterQtDialog fills, so a form has to be registered before it is
 * run. The plain text methods convert between Windows-1252 bytes and Unicode, the Utf8 ones carry
 * the text without that narrowing. The registry and the toggle sets have no lock of their own.
 */
#include "qt/QtApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "qt/QtCodePages.h"

namespace velmora {

namespace {

std::map<std::string, TQtDialogRunner>& DialogRunners() {
    // Built on the first call, so a registration made from another file's static initialiser
    // already finds the map, whatever the initialisation order.
    static std::map<std::string, TQtDialogRunner> runners;
    return runners;
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
    // Without a default label the compiler can warn when an enumerator is added and not handled;
    // mtCustom falls out of the switch to NoIcon.
    switch (type) {
        case TMsgDlgType::mtWarning:
            return QMessageBox::Warning;
        case TMsgDlgType::mtError:
            return QMessageBox::Critical;
        case TMsgDlgType::mtInformation:
            return QMessageBox::Information;
        case TMsgDlgType::mtConfirmation:
            return QMessageBox::Question;
        case TMsgDlgType::mtCustom:
            break;
    }
    return QMessageBox::NoIcon;
}

QString FromUtf8(std::string_view s) {
    // The length goes along because a string_view need not end in a zero byte.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

void RegisterQtDialog(const std::string& dialogName, TQtDialogRunner runner) {
    // Storing an empty runner would let RunModalDialog find it and throw std::bad_function_call on
    // the call, so the entry is erased instead.
    if (runner)
        DialogRunners()[dialogName] = std::move(runner);
    else
        DialogRunners().erase(dialogName);
}

int ExecQtDialog(QDialog& dialog) {
    // The pump is an ordinary Qt event receiver: the dialog's loop drains our
    // queue like the main loop does, so nothing more is needed here than exec.
    return dialog.exec();
}

void TQtApplicationBackend::Beep(UINT) {
    QApplication::beep();
}

TModalResult TQtApplicationBackend::ShowMessageDialog(const MessageDialogRequest& request) {
    // activeWindow() is null when no window of ours has the focus; the box then has no parent.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(FromUtf8(request.caption));
    box.setText(FromUtf8(request.text));
    box.setIcon(IconOf(request.type));
    // Qt's default, AutoText, would render a text that looks like HTML as markup; PlainText shows
    // its tags as typed.
    box.setTextFormat(Qt::PlainText);

    static constexpr TMsgDlgButtons kLayoutOrder[] = {mbYes,   mbNo,    mbOK,    mbCancel,
                                                      mbAbort, mbRetry, mbIgnore};
    TMsgDlgButtons buttons = request.buttons;
    // Only the seven known bits count: a request holding nothing but other bits would add no
    // button in the loop below.
    if ((buttons & (mbYes | mbNo | mbOK | mbCancel | mbAbort | mbRetry | mbIgnore)) == 0)
        buttons = mbOK;  // a dialog without buttons could never be closed
    // Yes|No|Cancel gives Yes for Enter and Cancel for Escape; Yes|No gives Yes and No.
    const TMsgDlgButtons defaultButton = buttons & mbOK ? mbOK : buttons & mbYes ? mbYes : mbRetry;
    const TMsgDlgButtons cancelButton = buttons & mbCancel ? mbCancel
                                        : buttons & mbNo   ? mbNo
                                                           : mbOK;
    // Qt's return value for buttons added by caption is no TModalResult, so each button is paired
    // with its own and looked up after exec. The box owns the buttons, and the pointers are valid
    // only while it lives.
    std::vector<std::pair<QPushButton*, TModalResult>> results;
    for (TMsgDlgButtons b : kLayoutOrder) {
        if (!(buttons & b)) continue;
        // Qt groups a box's buttons by role, in an order that varies with the platform. One shared
        // role keeps them in the order they are added.
        QPushButton* button =
            box.addButton(FromUtf8(MsgDlgButtonCaption(b)), QMessageBox::ActionRole);
        results.emplace_back(button, MsgDlgButtonResult(b));
        if (b == defaultButton) box.setDefaultButton(button);
        if (b == cancelButton) box.setEscapeButton(button);
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, result] : results)
        if (button == clicked) return result;
    // Reached when the box ended without one of its buttons, clickedButton() then being null.
    return mrCancel;
}

TModalResult TQtApplicationBackend::RunModalDialog(ModalDialog& dialog) {
    const std::string name = dialog.DialogName();
    auto it = DialogRunners().find(name);
    if (it == DialogRunners().end()) {
        std::fprintf(stderr, "velmora: no dialog to show for %s\n", name.c_str());
        return mrCancel;
    }
    // A copy: the runner may register or remove runners while its dialog runs.
    const TQtDialogRunner runner = it->second;
    return runner(dialog);
}

std::optional<std::string> TQtApplicationBackend::GetClipboardText() {
    return ClipboardText(QClipboard::Clipboard);
}

void TQtApplicationBackend::SetClipboardText(std::string_view text) {
    SetText(QClipboard::Clipboard, text);
}

std::optional<std::string> TQtApplicationBackend::GetSelectionText() {
    // A platform without a selection answers the same as an empty one, so callers cannot tell the
    // two apart.
    if (!QApplication::clipboard()->supportsSelection()) return std::nullopt;
    return ClipboardText(QClipboard::Selection);
}

void TQtApplicationBackend::SetSelectionText(std::string_view text) {
    if (QApplication::clipboard()->supportsSelection()) SetText(QClipboard::Selection, text);
}

// Works through the UTF-16 units one by one. A line feed gets a carriage return unless one came
// just before: "a\nb" becomes "a\r\nb", while "a\r\nb" stays as it is. Zero units are dropped and
// the text after them is kept. Inserted carriage returns can push the result past the reserved
// size, and the string then grows.
std::optional<std::string> TQtApplicationBackend::ClipboardText(QClipboard::Mode mode) {
    const QMimeData* data = QApplication::clipboard()->mimeData(mode);
    if (!data || !data->hasText()) return std::nullopt;
    const QString text = data->text();
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    char16_t previous = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'\n' && previous != u'\r') out.push_back('\r');
        if (c != 0) {
            const auto byte = EncodeWindows1252(c);
            out.push_back(byte ? static_cast<char>(*byte) : '?');
        }
        previous = c;
    }
    return out;
}

std::optional<std::string> TQtApplicationBackend::GetClipboardUtf8() {
    const QMimeData* data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) return std::nullopt;
    QString text = data->text();
    // Zeros are taken out wherever they stand, whereas SetUtf8 cuts the text at the first one.
    text.remove(QChar(0));
    // Lines end as typed ones do: CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // This relies on the pairs having been reduced to a bare LF first; otherwise an existing CR LF
    // would turn into CR CR LF.
    text.replace(QChar(u'\n'), QStringLiteral("\r\n"));
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

void TQtApplicationBackend::SetClipboardUtf8(std::string_view text) {
    SetUtf8(QClipboard::Clipboard, text);
}

void TQtApplicationBackend::SetSelectionUtf8(std::string_view text) {
    if (QApplication::clipboard()->supportsSelection()) SetUtf8(QClipboard::Selection, text);
}

// Text up to the first zero byte is set, so "ab\0cd" puts "ab" on the clipboard. CR LF becomes LF,
// and a CR standing alone stays.
void TQtApplicationBackend::SetUtf8(QClipboard::Mode mode, std::string_view text) {
    const std::size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);
    QString out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QApplication::clipboard()->setText(out, mode);
}

void TQtApplicationBackend::SetText(QClipboard::Mode mode, std::string_view text) {
    const std::size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        // char may be signed: without the cast, bytes from 0x80 up could reach the decoder as
        // negative numbers.
        const auto byte = static_cast<std::uint8_t>(text[i]);
        // Skips a CR only when an LF follows, so "a\r\nb" is set as "a\nb". The size test comes
        // first and keeps a CR in the last position from reading past the end.
        if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.append(QChar(DecodeByte(TCodePage::cp1252, byte)));
    }
    QApplication::clipboard()->setText(out, mode);
}

bool TQtApplicationBackend::IsKeyToggled(UINT virtualKey) {
    // A state set through SetKeyToggled wins over the keyboard; the X server is asked only for
    // keys in neither set.
    if (forcedOn_.count(virtualKey)) return true;
    if (forcedOff_.count(virtualKey)) return false;
    return X11KeyToggled(virtualKey).value_or(false);
}

// Adds the key to one set and removes it from the other, so it is never in both. Once set, a key
// stays in one of them and its real state is no longer read.
void TQtApplicationBackend::SetKeyToggled(UINT virtualKey, bool on) {
    (on ? forcedOn_ : forcedOff_).insert(virtualKey);
    (on ? forcedOff_ : forcedOn_).erase(virtualKey);
}

// ---- session -------------------------------------------------------------------

TQtGuiSession::TQtGuiSession() : backend_(std::make_shared<TQtApplicationBackend>()) {
    // Kept for the destructor. Nested sessions therefore have to end in the reverse of the order
    // they began, or a later one would put back the backend of a session already gone.
    previous_ = Application().SetBackend(backend_);
    SetGuiExceptionHandler([](std::exception_ptr error) {
        try {
            // An exception_ptr cannot be inspected directly; throwing it again lets the catch
            // clauses sort it by type.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            Application().HandleException(e);
        } catch (...) {
            // Something thrown that is not a std::exception has no message to pass on, so an
            // Exception with a fixed text stands in for it.
            Application().HandleException(Exception("Exception de type inconnu"));
        }
    });
}

TQtGuiSession::~TQtGuiSession() {
    SetGuiExceptionHandler({});
    // Done in the body, while backend_ and pump_ still exist: members are destroyed after it, in
    // reverse order of declaration, the pump last.
    Application().SetBackend(previous_);
}

int TQtGuiSession::Run() {
    // Blocks until the loop ends and returns the exit code given to Qt.
    return QApplication::exec();
}

}  // namespace velmora
