/*
 * Puts a submenu of capture options and a stamped save action into a given menu and keeps both in
 * step with the action model. Show draws the submenu from the list CaptureMenuItems returns. A
 * click runs Chosen, which has ChooseCaptureMenuItem work out the new options and hands them to
 * the window's model. The submenu is drawn again when Show next gets changed options.
 */
#include "app/CaptureMenu.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>

namespace velmora {

TCaptureMenu::TCaptureMenu(TMainWindow& model, QMenu* file, QAction* before, QObject* parent)
    : QObject(parent), model_(model) {
    menu_ = new QMenu(QString::fromUtf8(kCaptureMenuTitle), file);
    menu_->setObjectName("CaptureOptionsMenu");
    file->insertMenu(before, menu_);
    saveStamped_ = new QAction(QStringLiteral("Save scrollback &with timestamps…"), file);
    saveStamped_->setObjectName("SaveScrollbackStampedAction");
    file->insertAction(before, saveStamped_);
    // The action belongs to the file menu, but this is the connection's context: once this object
    // goes, a click no longer reaches it.
    connect(saveStamped_, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            menu_->parentWidget(), QStringLiteral("Save scrollback with timestamps"),
            QStringLiteral("scrollback.txt"));
        if (path.isEmpty()) return;
        const std::string why = model_.SaveScrollback(path.toStdString(), true);
        model_.Note(why.empty() ? "Scrollback saved to " + path.toStdString()
                                : "Not saved: " + why);
    });
    Show(model.Actions());
}

void TCaptureMenu::Show(const TActionModel& actions) {
    // Set before the early return, since it can change while the capture options stay the same.
    saveStamped_->setEnabled(actions.SaveWithTimestamps);
    // Made anew only when the options changed: the status is shown often, and an
    // open menu must not be pulled from under the mouse.
    if (built_ && actions.Capture == shown_) return;
    built_ = true;
    shown_ = actions.Capture;
    menu_->clear();
    for (const TCaptureMenuItem& item : CaptureMenuItems(actions.Capture)) {
        if (item.Text.empty()) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(QString::fromStdString(item.Text));
        action->setObjectName(QStringLiteral("CaptureOption%1").arg(static_cast<int>(item.Id)));
        action->setCheckable(item.Id != TCaptureMenuId::Folder);
        action->setChecked(item.Checked);
        // item ends with this pass of the loop, so the handler keeps its own copy of the id.
        const TCaptureMenuId id = item.Id;
        connect(action, &QAction::triggered, this, [this, id] { Chosen(id); });
    }
}

void TCaptureMenu::Chosen(TCaptureMenuId id) {
    std::string folder;
    if (id == TCaptureMenuId::Folder) {
        const QString picked = QFileDialog::getExistingDirectory(
            menu_->parentWidget(), QStringLiteral("Folder for automatic capture names"),
            QString::fromStdString(model_.CaptureOptions().Folder));
        // Cancelling the picker leaves the options untouched.
        if (picked.isEmpty()) return;
        folder = picked.toStdString();
    }
    model_.SetCaptureOptions(ChooseCaptureMenuItem(model_.CaptureOptions(), id, folder));
}

}  // namespace velmora
