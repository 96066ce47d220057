/*
 * Asks the user for macros, a line pulse, a break length and transfer settings. The dialogs copy
 * the values they are given into widgets when built, and the caller reads the answers back through
 * the getters after exec() returns Accepted; nothing is applied or stored here, so Cancel needs no
 * undo. TTransferDialog covers three uses through one optional flag: with no value it has settings
 * fields only, and protocol_ and where_ stay null, which its getters check for.
 */
#include "app/SendingDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace velmora {

namespace {

QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

TMacroDialog::TMacroDialog(const TMacroSet& macros, QWidget* parent) : QDialog(parent) {
    setObjectName("MacroDialog");
    setWindowTitle(QStringLiteral("Macros"));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Name"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Steps: text with escapes, \\p500 pause, "
                                              "\\w{text}3000 wait, \\!dtr{0}100, \\!rts{0}100, "
                                              "\\!break250"),
                               this),
                    0, 2);
    for (int i = 0; i < kMacroSlots; ++i) {
        const auto s = static_cast<std::size_t>(i);
        grid->addWidget(new QLabel(QStringLiteral("Ctrl+Shift+F%1").arg(i + 1), this), i + 1, 0);
        names_[s] = new QLineEdit(QString::fromStdString(macros[s].Name), this);
        names_[s]->setObjectName(QStringLiteral("MacroName%1").arg(i + 1));
        texts_[s] = new QLineEdit(QString::fromStdString(macros[s].Text), this);
        texts_[s]->setObjectName(QStringLiteral("MacroText%1").arg(i + 1));
        texts_[s]->setMinimumWidth(420);
        grid->addWidget(names_[s], i + 1, 1);
        grid->addWidget(texts_[s], i + 1, 2);
        // Connected after the stored text is in place, because Check() writes to problem_, which
        // is created below the loop; an earlier signal would find it null.
        QObject::connect(texts_[s], &QLineEdit::textChanged, this, [this] { Check(); });
    }
    problem_ = new QLabel(this);
    problem_->setObjectName("MacroProblem");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(problem_);
    layout->addWidget(OkCancel(this));
    // Marks a stored macro that does not parse before the user types anything.
    Check();
}

// Stops at the first macro that does not parse, so problem_ names one mistake at a time. It
// informs only: OK stays enabled. Slots and positions are shown counting from 1, so i = 2 with
// Position 4 reads as F3, at 5.
void TMacroDialog::Check() {
    QString text;
    for (int i = 0; i < kMacroSlots && text.isEmpty(); ++i) {
        QLineEdit* edit = texts_[static_cast<std::size_t>(i)];
        const TMacroParse p = ParseMacro(edit->text().toStdString());
        edit->setStyleSheet(p.Ok() ? QString()
                                   : QStringLiteral("QLineEdit { background: #ffd7d7; }"));
        if (!p.Ok())
            text = QStringLiteral("F%1: %2 (at %3)")
                       .arg(i + 1)
                       .arg(QString::fromStdString(p.Error->Reason))
                       .arg(p.Error->Position + 1);
    }
    problem_->setText(text);
}

TMacroSet TMacroDialog::Macros() const {
    TMacroSet set;
    for (std::size_t i = 0; i < set.size(); ++i)
        set[i] = {names_[i]->text().toStdString(), texts_[i]->text().toStdString()};
    return set;
}

TPulseDialog::TPulseDialog(int ms, QWidget* parent) : QDialog(parent) {
    setObjectName("PulseDialog");
    setWindowTitle(QStringLiteral("Pulse DTR/RTS"));
    line_ = new QComboBox(this);
    line_->addItems({QStringLiteral("DTR"), QStringLiteral("RTS")});
    level_ = new QComboBox(this);
    // The order of the items carries the meaning: Level() reads index 1 as high, and Line() reads
    // index 0 of the box above as DTR.
    level_->addItems({QStringLiteral("Low (off)"), QStringLiteral("High (on)")});
    ms_ = new QSpinBox(this);
    // Range first: a new spin box allows 0 to 99, so setting a stored 500 before it would leave
    // 99.
    ms_->setRange(1, kMaxStepMs);
    ms_->setValue(ms);
    ms_->setSuffix(QStringLiteral(" ms"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Line:"), line_);
    form->addRow(QStringLiteral("&Level:"), level_);
    form->addRow(QStringLiteral("&For:"), ms_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

TModemLine TPulseDialog::Line() const {
    return line_->currentIndex() == 0 ? TModemLine::Dtr : TModemLine::Rts;
}
bool TPulseDialog::Level() const {
    return level_->currentIndex() == 1;
}
int TPulseDialog::Ms() const {
    return ms_->value();
}

int AskBreakMs(int ms, QWidget* parent) {
    bool ok = false;
    // The lower limit of 1 keeps 0 free to mean cancelled. The arrows step by 10.
    const int value =
        QInputDialog::getInt(parent, QStringLiteral("Send break"),
                             QStringLiteral("Break for (ms):"), ms, 1, kMaxStepMs, 10, &ok);
    return ok ? value : 0;
}

TTransferDialog::TTransferDialog(std::optional<bool> sending, const TTransferSettings& settings,
                                 QWidget* parent)
    : QDialog(parent), sending_(sending), settings_(settings) {
    setObjectName("TransferDialog");
    setWindowTitle(!sending   ? QStringLiteral("Transfer settings")
                   : *sending ? QStringLiteral("Send file")
                              : QStringLiteral("Receive file"));
    auto* form = new QFormLayout;
    if (sending) {
        protocol_ = new QComboBox(this);
        protocol_->setObjectName("TransferProtocol");
        for (const TProtocolEntry& e : TransferProtocols()) {
            // Protocols without an entry for this direction are left out, so a box index need not
            // match the table position; the enum value travels as item data for that reason.
            if ((*sending ? e.Send : e.Receive) == nullptr) continue;
            protocol_->addItem(QString::fromUtf8(e.Label), static_cast<int>(e.Protocol));
            // If the stored protocol is not offered for this direction, nothing matches and the
            // first entry stays selected.
            if (e.Protocol == settings.Protocol) protocol_->setCurrentIndex(protocol_->count() - 1);
        }
        form->addRow(QStringLiteral("&Protocol:"), protocol_);
        where_ = new QLineEdit(this);
        where_->setObjectName("TransferWhere");
        auto* choose = new QPushButton(QStringLiteral("Choose…"), this);
        auto* row = new QHBoxLayout;
        row->addWidget(where_, 1);
        row->addWidget(choose);
        form->addRow(*sending ? QStringLiteral("&Files:") : QStringLiteral("&Into:"), row);
        QObject::connect(choose, &QPushButton::clicked, this, [this] { Choose(); });
        // Connected after the box is filled, because filling it changes the index and
        // ProtocolChanged() reads folder_, which is created further down.
        QObject::connect(protocol_, &QComboBox::currentIndexChanged, this,
                         [this] { ProtocolChanged(); });
    }
    folder_ = new QLineEdit(QString::fromStdString(settings.Folder), this);
    folder_->setObjectName("ReceivedFolder");
    form->addRow(QStringLiteral("Received files &folder:"), folder_);
    charDelay_ = new QSpinBox(this);
    charDelay_->setRange(0, kMaxRawDelayMs);
    charDelay_->setValue(settings.Delays.CharMs);
    charDelay_->setSuffix(QStringLiteral(" ms"));
    lineDelay_ = new QSpinBox(this);
    lineDelay_->setRange(0, kMaxRawDelayMs);
    lineDelay_->setValue(settings.Delays.LineMs);
    lineDelay_->setSuffix(QStringLiteral(" ms"));
    form->addRow(QStringLiteral("Raw: delay after each &character:"), charDelay_);
    form->addRow(QStringLiteral("Raw: delay after each &line:"), lineDelay_);
    autoZmodem_ =
        new QCheckBox(QStringLiteral("Receive by itself when a ZMODEM sender starts"), this);
    autoZmodem_->setChecked(settings.AutoZmodem);
    form->addRow(autoZmodem_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
    // The signal was not connected for the initial choice, so where_ gets its first value here,
    // now that folder_ exists.
    ProtocolChanged();
}

void TTransferDialog::ProtocolChanged() {
    if (!where_ || !sending_ || *sending_) return;
    const TProtocolEntry* e =
        FindTransferProtocol(static_cast<TProtocol>(protocol_->currentData().toInt()));
    // A protocol that names no file is received into one the user names.
    where_->setText(e && e->ReceivesIntoFile ? folder_->text() + QStringLiteral("/received.bin")
                                             : folder_->text());
}

void TTransferDialog::Choose() {
    // Reading *sending_ is valid because the button that leads here is created only when sending_
    // has a value.
    if (*sending_) {
        const QStringList files =
            QFileDialog::getOpenFileNames(this, QStringLiteral("Send file"), folder_->text());
        if (files.isEmpty()) return;
        // Files() splits on this same separator, so the two must change together.
        where_->setText(files.join(QStringLiteral("; ")));
    } else {
        const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Receive into"),
                                                              folder_->text());
        if (!dir.isEmpty()) where_->setText(dir);
    }
}

std::vector<std::string> TTransferDialog::Files() const {
    std::vector<std::string> files;
    if (!where_) return files;
    // The text "a.bin; b.bin" gives two paths, and an empty line gives none.
    for (const QString& f : where_->text().split(QStringLiteral("; "), Qt::SkipEmptyParts))
        files.push_back(f.trimmed().toStdString());
    return files;
}

// Starts from the settings passed in, so a field with no widget keeps its value; that includes the
// protocol when protocol_ is null.
TTransferSettings TTransferDialog::Settings() const {
    TTransferSettings s = settings_;
    if (protocol_) s.Protocol = static_cast<TProtocol>(protocol_->currentData().toInt());
    s.Folder = folder_->text().toStdString();
    s.Delays.CharMs = charDelay_->value();
    s.Delays.LineMs = lineDelay_->value();
    s.AutoZmodem = autoZmodem_->isChecked();
    return s;
}

std::string TTransferDialog::Target() const {
    return where_ ? where_->text().toStdString() : settings_.Folder;
}

}  // namespace velmora
