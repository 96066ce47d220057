/*
 * Builds a fixed-size modal dialog from a form description, runs it and carries the user's choice
 * back to the form. Registration ties the form's name to a handler, which casts the generic dialog
 * to its concrete type and executes it. The widgets hold copies of the form's values, so the form
 * sees a new selection only once the modal run has ended.
 */
#include "qt/QtComSelectDialog.h"

#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "qt/QtApplication.h"

namespace velmora {

namespace {

void Place(QWidget* widget, const TControlBounds& b) {
    widget->setGeometry(b.Left, b.Top, b.Width, b.Height);
}

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

QPushButton* MakeButton(QDialog* dialog, const TFormButton& button) {
    auto* b = new QPushButton(Text(button.Caption), dialog);
    Place(b, button.Bounds);
    // Only the default button answers Enter, wherever the focus is.
    b->setDefault(button.Default);
    b->setAutoDefault(button.Default);
    // The result code is captured by value because the lambda outlives this call; done() closes
    // the dialog with that code.
    QObject::connect(b, &QPushButton::clicked, dialog,
                     [dialog, result = button.ModalResult] { dialog->done(result); });
    return b;
}

}  // namespace

QtComSelectDialog::QtComSelectDialog(const TComSelectForm& form, QWidget* parent)
    : QDialog(parent) {
    setObjectName(Text(form.Name()));
    setWindowTitle(Text(form.Caption));
    // A dialog border with the system menu only: no minimise, maximise or help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(form.ClientWidth, form.ClientHeight);
    QFont font(Text(form.FontName));
    // Qt accepts only positive pixel sizes, so FontHeight has to be negative: -11 becomes 11
    // pixels.
    font.setPixelSize(-form.FontHeight);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);

    auto* bevel = new QFrame(this);
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Place(bevel, form.Bevel1.Bounds);
    auto* label1 = new QLabel(Text(form.Label1.Caption), this);
    Place(label1, form.Label1.Bounds);
    auto* label2 = new QLabel(Text(form.Label2.Caption), this);
    Place(label2, form.Label2.Bounds);

    ports_ = new QComboBox(this);
    ports_->setEditable(false);
    Place(ports_, form.PortsComboBox.Bounds);
    for (const std::string& item : form.PortsComboBox.Items) ports_->addItem(Text(item));
    // Must follow the addItem calls: an index is valid only once its entry exists, and -1 leaves
    // nothing selected.
    ports_->setCurrentIndex(form.PortsComboBox.ItemIndex);

    ok_ = MakeButton(this, form.OkBtn);
    abort_ = MakeButton(this, form.AbortBtn);

    // Tab order: OK, Cancel, the list; the first takes the focus.
    QWidget::setTabOrder(ok_, abort_);
    QWidget::setTabOrder(abort_, ports_);
    ok_->setFocus();

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // With an available area of 1920x1040 at the origin and a 300x200 dialog, (959, 519) -
        // (149, 99) puts it at (810, 420).
        move(area.center() - rect().center());
    }
}

void QtComSelectDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    // Other keys still need the base handler, which makes Enter click the default button.
    QDialog::keyPressEvent(event);
}

TModalResult ExecComSelectDialog(TComSelectForm& form) {
    QtComSelectDialog dialog(form);
    const int result = ExecQtDialog(dialog);
    form.PortsComboBox.ItemIndex = dialog.PortsComboBox()->currentIndex();
    // Closing the window by its system menu rejects the dialog: that is a cancel.
    return result == mrOk || result == mrAbort ? result : mrCancel;
}

void RegisterQtComSelectDialog() {
    RegisterQtDialog("TComSelectForm", [](ModalDialog& dialog) {
        // The reference cast throws std::bad_cast if a different form type arrives under this
        // name.
        return ExecComSelectDialog(dynamic_cast<TComSelectForm&>(dialog));
    });
}

}  // namespace velmora
