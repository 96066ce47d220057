/*
 * Lets the user edit rules as plain text in a modal dialog, and sends desktop notifications over
 * D-Bus. RunRulesDialog builds the dialog, waits for it and hands back the text as typed; nothing
 * here checks the rules. Errors come in from the caller as ready text, so showing them after a bad
 * edit means opening the dialog again with that text and its errors.
 */
#include "app/RulesDialog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace velmora {

namespace {

constexpr const char* kHelp =
    "A rule a line:  [x] name | trigger | actions   ([ ] is off; # starts a comment)\n"
    "Triggers: text \"…\", regex \"…\", cts|dsr|ri|dcd rises|falls, line error, break, "
    "silence N (seconds), lost, back\n"
    "Actions: highlight [line|match] [red|green|yellow|blue|magenta|cyan|orange|grey], notify, "
    "reply \"…\" [after N], pulse dtr|rts [N], capture start|stop, mark, flight, limit N (ms)";

}  // namespace

TRulesDialog::TRulesDialog(QWidget* parent, const std::string& title, const std::string& text,
                           const std::string& errors)
    : QDialog(parent) {
    setObjectName("RulesDialog");
    setWindowTitle(QString::fromStdString(title));
    auto* layout = new QVBoxLayout(this);
    // The help text contains characters outside ASCII, such as the ellipsis, so it is decoded as
    // UTF-8.
    auto* help = new QLabel(QString::fromUtf8(kHelp), this);
    help->setWordWrap(true);
    layout->addWidget(help);
    errors_ = new QLabel(QString::fromStdString(errors), this);
    errors_->setObjectName("RuleErrors");
    errors_->setStyleSheet(QStringLiteral("color: #b00000"));
    // Without errors the label is hidden, and the layout then gives it no room.
    errors_->setVisible(!errors.empty());
    layout->addWidget(errors_);
    editor_ = new QPlainTextEdit(QString::fromStdString(text), this);
    editor_->setObjectName("RulesText");
    editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A rule is one line, so a wrapped long rule would look like two; the editor scrolls sideways
    // instead.
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The stretch of 1 gives the editor the extra height when the dialog grows, while the labels
    // and buttons keep theirs.
    layout->addWidget(editor_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(720, 360);
}

std::string TRulesDialog::Text() const {
    return editor_->toPlainText().toStdString();
}

std::optional<std::string> RunRulesDialog(QWidget* parent, const std::string& title,
                                          const std::string& text, const std::string& errors) {
    TRulesDialog dialog(parent, title, text, errors);
    // Cancelling gives no value, which differs from an empty string: that means the user deleted
    // all the text and pressed OK.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Text();
}

void ShowDesktopNotification(const std::string& title, const std::string& text) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // D-Bus checks argument types, so their order and C++ types matter: 0u goes out as an unsigned
    // number, where a plain 0 would be signed and not fit the method's signature. The 0 means that
    // no earlier notification is replaced, the empty list and map stand for no actions and no
    // hints, and 5000 asks for five seconds on screen.
    call << QStringLiteral("Velmora") << 0u << QStringLiteral("velmora")
         << QString::fromStdString(title) << QString::fromStdString(text) << QStringList()
         << QVariantMap() << 5000;
    // Sent without waiting for the answer: a desktop without the service must not hold
    // the window.
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}

}  // namespace velmora
