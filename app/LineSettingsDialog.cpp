/*
 * Builds a settings dialog from the tables SettingsGroups and SettingsFields and reads the answers
 * back into a TSettingsDialogModel. The constructor makes the controls, filled from opened_, and
 * files each in controls_ under its field's id. Model later walks the same fields and lays the
 * controls' values over a copy of opened_. accept closes the dialog only when that model reports
 * no error.
 */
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

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A new TSettingKind needs a case here and in Model: without one, control stays null and is used
// right after the switch.
QWidget* MakeControl(const TSettingsField& f, const TSettingsDialogModel& values, QWidget* parent) {
    QWidget* control = nullptr;
    switch (f.Kind) {
        case TSettingKind::Choice:
        case TSettingKind::Rate: {
            auto* box = new QComboBox(parent);
            for (const std::string& choice : f.Choices)
                box->addItem(QString::fromStdString(choice));
            if (f.Kind == TSettingKind::Rate) {
                // Editable first: on a fixed list setCurrentText only picks an entry that matches,
                // so a rate that is not listed would be lost.
                box->setEditable(true);
                box->setInsertPolicy(QComboBox::NoInsert);
                box->setCurrentText(QString::fromStdString(values.Text(f.Id)));
            } else {
                box->setCurrentIndex(values.Choice(f.Id));
            }
            control = box;
            break;
        }
        case TSettingKind::Check: {
            auto* box = new QCheckBox(Text(f.Label), parent);
            box->setChecked(values.Checked(f.Id));
            control = box;
            break;
        }
        case TSettingKind::Number: {
            auto* box = new QSpinBox(parent);
            // The range comes before the value, because setValue clamps to it: with QSpinBox's
            // default of 0 to 99, a stored 500 would turn into 99.
            box->setRange(f.Min, f.Max);
            box->setSuffix(Text(f.Unit));
            box->setGroupSeparatorShown(true);
            // Steps that suit the range: a thousand rows, ten milliseconds.
            box->setSingleStep(f.Max >= 100000 ? 1000 : 10);
            box->setValue(QString::fromStdString(values.Text(f.Id)).toInt());
            control = box;
            break;
        }
    }
    control->setObjectName(f.Name);
    if (*f.ToolTip) control->setToolTip(Text(f.ToolTip));
    return control;
}

}  // namespace

TLineSettingsDialog::TLineSettingsDialog(int comNumber, const TPortSettings& port,
                                         const TWindowSettings& window, QWidget* parent)
    : QDialog(parent), opened_(port, window) {
    setObjectName("LineSettingsDialog");
    setWindowTitle(QString::fromStdString(SettingsDialogTitle(comNumber)));

    QVBoxLayout* columns[2] = {new QVBoxLayout, new QVBoxLayout};
    for (const TSettingsGroupInfo& g : SettingsGroups()) {
        auto* group = new QGroupBox(Text(g.Title), this);
        auto* form = new QFormLayout(group);
        for (const TSettingsField& f : SettingsFields()) {
            // Each field must name a group that SettingsGroups lists: otherwise it gets no
            // control, and Model would follow a null pointer for it.
            if (f.Group != g.Group) continue;
            QWidget* control = MakeControl(f, opened_, group);
            controls_[static_cast<std::size_t>(f.Id)] = control;
            // A check box carries its label itself, so its row gets none.
            if (f.Kind == TSettingKind::Check)
                form->addRow(control);
            else
                form->addRow(Text(f.Label), control);
        }
        columns[g.Column]->addWidget(group);
    }

    error_ = new QLabel(this);
    error_->setObjectName("Error");
    error_->setStyleSheet(QStringLiteral("color: #b00020;"));
    error_->hide();

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so OK runs the checking override below.
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    for (QVBoxLayout* column : columns) {
        column->addStretch();
        row->addLayout(column);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(error_);
    layout->addWidget(buttons_);
}

QComboBox* TLineSettingsDialog::Combo(TSettingId id) const {
    // Null when the field's control is of another class.
    return qobject_cast<QComboBox*>(Control(id));
}
QCheckBox* TLineSettingsDialog::Check(TSettingId id) const {
    return qobject_cast<QCheckBox*>(Control(id));
}
QSpinBox* TLineSettingsDialog::Spin(TSettingId id) const {
    return qobject_cast<QSpinBox*>(Control(id));
}

TSettingsDialogModel TLineSettingsDialog::Model() const {
    // Starting from the opened values keeps whatever has no control here.
    TSettingsDialogModel m = opened_;
    for (const TSettingsField& f : SettingsFields()) {
        switch (f.Kind) {
            case TSettingKind::Choice:
                m.SetChoice(f.Id, Combo(f.Id)->currentIndex());
                break;
            case TSettingKind::Rate:
                // The text, not the index: a typed rate need not have an entry in the list.
                m.SetText(f.Id, Combo(f.Id)->currentText().toStdString());
                break;
            case TSettingKind::Check:
                m.SetChecked(f.Id, Check(f.Id)->isChecked());
                break;
            case TSettingKind::Number:
                // value, not text: the box's text carries the unit and the group separators, so
                // 10000 could read as 10,000 with its unit.
                m.SetText(f.Id, std::to_string(Spin(f.Id)->value()));
                break;
        }
    }
    return m;
}

void TLineSettingsDialog::accept() {
    // The model is made from the controls at each try, so a corrected value is checked afresh.
    if (const auto error = Model().Error()) {
        error_->setText(QString::fromStdString(error->Text));
        error_->show();
        Control(error->Field)->setFocus();
        return;
    }
    QDialog::accept();
}

}  // namespace velmora
