#include "app/LineSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace velmora {

namespace {

QComboBox* Choices(QWidget* parent, const char* name, std::initializer_list<const char*> items,
                   int current) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (const char* item : items) box->addItem(QString::fromUtf8(item));
    box->setCurrentIndex(current);
    return box;
}

}  // namespace

TLineSettingsDialog::TLineSettingsDialog(int comNumber, const TPortSettings& port,
                                         const TWindowSettings& window, QWidget* parent)
    : QDialog(parent), window_(window) {
    setObjectName("LineSettingsDialog");
    setWindowTitle(QStringLiteral("Settings of COM%1").arg(comNumber));

    auto* lineGroup = new QGroupBox(QStringLiteral("Line"), this);
    auto* lineForm = new QFormLayout(lineGroup);
    baud_ = new QComboBox(lineGroup);
    baud_->setObjectName("Baud");
    baud_->setEditable(true);
    baud_->setInsertPolicy(QComboBox::NoInsert);
    for (std::int32_t rate : StandardBaudRates()) baud_->addItem(QString::number(rate));
    baud_->setCurrentText(QString::number(port.Baud));
    lineForm->addRow(QStringLiteral("&Baud rate:"), baud_);
    dataBits_ = Choices(lineGroup, "DataBits", {"5", "6", "7", "8"}, port.DataBits - 5);
    lineForm->addRow(QStringLiteral("&Data bits:"), dataBits_);
    parity_ = Choices(lineGroup, "Parity", {"None", "Odd", "Even", "Mark", "Space"}, port.Parity);
    lineForm->addRow(QStringLiteral("&Parity:"), parity_);
    stopBits_ = Choices(lineGroup, "StopBits", {"1", "1.5", "2"}, static_cast<int>(port.StopBits));
    lineForm->addRow(QStringLiteral("&Stop bits:"), stopBits_);
    flow_ =
        Choices(lineGroup, "Flow", {"None", "RTS/CTS", "XON/XOFF"}, static_cast<int>(port.Flow));
    lineForm->addRow(QStringLiteral("&Flow control:"), flow_);
    dtr_ = new QCheckBox(QStringLiteral("DT&R on"), lineGroup);
    dtr_->setObjectName("DtrOnOpen");
    dtr_->setChecked(port.DtrOnOpen);
    rts_ = new QCheckBox(QStringLiteral("R&TS on"), lineGroup);
    rts_->setObjectName("RtsOnOpen");
    rts_->setChecked(port.RtsOnOpen);
    auto* lines = new QHBoxLayout;
    lines->addWidget(dtr_);
    lines->addWidget(rts_);
    lines->addStretch();
    lineForm->addRow(QStringLiteral("At open:"), lines);

    auto* termGroup = new QGroupBox(QStringLiteral("Terminal"), this);
    auto* termForm = new QFormLayout(termGroup);
    emulation_ =
        Choices(termGroup, "Emulation", {"TTY", "VT100"}, static_cast<int>(port.Emulation));
    termForm->addRow(QStringLiteral("&Emulation:"), emulation_);
    // In the order of TAdCharEncoding: 8-bit, UTF-8, Auto.
    encoding_ =
        Choices(termGroup, "Encoding", {"8-bit", "UTF-8", "Auto"}, static_cast<int>(port.Encoding));
    termForm->addRow(QStringLiteral("Te&xt encoding:"), encoding_);
    enter_ = Choices(termGroup, "Enter", {"CR", "LF", "CR LF"}, static_cast<int>(port.Enter));
    termForm->addRow(QStringLiteral("E&nter sends:"), enter_);
    localEcho_ = new QCheckBox(QStringLiteral("&Local echo"), termGroup);
    localEcho_->setObjectName("LocalEcho");
    localEcho_->setChecked(port.LocalEcho);
    termForm->addRow(localEcho_);
    newLine_ = new QCheckBox(QStringLiteral("Received LF starts a new l&ine"), termGroup);
    newLine_->setObjectName("NewLineOnLF");
    newLine_->setChecked(port.NewLineOnLF);
    termForm->addRow(newLine_);
    newLineOnCR_ = new QCheckBox(QStringLiteral("Received CR starts a new line"), termGroup);
    newLineOnCR_->setObjectName("NewLineOnCR");
    newLineOnCR_->setChecked(port.NewLineOnCR);
    termForm->addRow(newLineOnCR_);
    xterm_ = new QCheckBox(QStringLiteral("VT100 with xterm's &keys and colours"), termGroup);
    xterm_->setObjectName("Xterm");
    xterm_->setToolTip(
        QStringLiteral("Tell the board TERM=xterm-256color; off, the exact VT100 (TERM=vt100)"));
    xterm_->setChecked(port.XtermExtensions);
    termForm->addRow(xterm_);
    answerNothing_ = new QCheckBox(QStringLiteral("&Answer nothing (binary devices)"), termGroup);
    answerNothing_->setObjectName("AnswerNothing");
    answerNothing_->setChecked(port.AnswerNothing);
    termForm->addRow(answerNothing_);
    paint_ = Choices(termGroup, "Paint", {"Lazily", "At once"}, static_cast<int>(port.Paint));
    paint_->setToolTip(QStringLiteral(
        "At once: what arrives is shown as soon as it is read, so typing into a shell "
        "echoes without delay. Lazily: at most every 100 ms, cheaper on a fast stream."));
    termForm->addRow(QStringLiteral("P&aint:"), paint_);

    auto* windowGroup = new QGroupBox(QStringLiteral("Window (all ports)"), this);
    auto* windowForm = new QFormLayout(windowGroup);
    fixedSize_ = new QCheckBox(QStringLiteral("Keep the terminal at 80 × 24"), windowGroup);
    fixedSize_->setObjectName("FixedSize");
    fixedSize_->setChecked(!window.FitTerminalToWindow);
    windowForm->addRow(fixedSize_);
    scrollback_ = new QSpinBox(windowGroup);
    scrollback_->setObjectName("Scrollback");
    scrollback_->setRange(kMinScrollbackRows, kMaxScrollbackRows);
    scrollback_->setSingleStep(1000);
    scrollback_->setGroupSeparatorShown(true);
    scrollback_->setValue(window.ScrollbackRows);
    scrollback_->setSuffix(QStringLiteral(" rows"));
    windowForm->addRow(QStringLiteral("S&crollback:"), scrollback_);

    error_ = new QLabel(this);
    error_->setObjectName("Error");
    error_->setStyleSheet(QStringLiteral("color: #b00020;"));
    error_->hide();

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* columns = new QHBoxLayout;
    columns->addWidget(lineGroup);
    auto* right = new QVBoxLayout;
    right->addWidget(termGroup);
    right->addWidget(windowGroup);
    right->addStretch();
    columns->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(error_);
    layout->addWidget(buttons_);
}

bool TLineSettingsDialog::BaudValue(std::int32_t& baud) const {
    bool ok = false;
    const qlonglong v = baud_->currentText().trimmed().toLongLong(&ok);
    if (!ok || v < kMinBaud || v > kMaxBaud) return false;
    baud = static_cast<std::int32_t>(v);
    return true;
}

void TLineSettingsDialog::accept() {
    std::int32_t baud = 0;
    if (!BaudValue(baud)) {
        error_->setText(QStringLiteral("The baud rate must be a number from 50 to 4,000,000."));
        error_->show();
        baud_->setFocus();
        return;
    }
    QDialog::accept();
}

TPortSettings TLineSettingsDialog::PortSettings() const {
    TPortSettings s;
    BaudValue(s.Baud);
    s.DataBits = dataBits_->currentIndex() + 5;
    s.Parity = static_cast<TParity>(parity_->currentIndex());
    s.StopBits = static_cast<TStopBits>(stopBits_->currentIndex());
    s.Flow = static_cast<TFlowControl>(flow_->currentIndex());
    s.DtrOnOpen = dtr_->isChecked();
    s.RtsOnOpen = rts_->isChecked();
    s.Emulation = static_cast<TEmulation>(emulation_->currentIndex());
    s.Encoding = static_cast<TAdCharEncoding>(encoding_->currentIndex());
    s.LocalEcho = localEcho_->isChecked();
    s.Paint = static_cast<TPaint>(paint_->currentIndex());
    s.Enter = static_cast<TEnterSends>(enter_->currentIndex());
    s.NewLineOnLF = newLine_->isChecked();
    s.NewLineOnCR = newLineOnCR_->isChecked();
    s.XtermExtensions = xterm_->isChecked();
    s.AnswerNothing = answerNothing_->isChecked();
    return s;
}

TWindowSettings TLineSettingsDialog::WindowSettings() const {
    TWindowSettings s = window_;
    s.FitTerminalToWindow = !fixedSize_->isChecked();
    s.ScrollbackRows = scrollback_->value();
    return s;
}

}  // namespace velmora
