/*
 * Builds a menu of profile names with the active one checked, and passes the user's choices to the
 * window's model. Show compares the names and the active profile with those last shown and, on a
 * difference, rebuilds the whole menu, the save item included.
 */
#include "app/ProfilesMenu.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>

#include "frontend/MainWindow.h"

namespace velmora {

TProfilesMenu::TProfilesMenu(TMainWindow& model, QMenuBar* bar, QAction* before, QObject* parent)
    : QObject(parent), model_(model) {
    menu_ = new QMenu(QStringLiteral("P&rofiles"), bar);
    menu_->setObjectName("ProfilesMenu");
    if (before)
        bar->insertMenu(before, menu_);
    else
        bar->addMenu(menu_);
    // Puts in the save item before any profiles are known; built_ is still false, so the empty
    // lists do not count as unchanged.
    Show({}, {});
}

void TProfilesMenu::Show(const std::vector<std::string>& names, const std::string& active) {
    // Made anew only when something changed, never under an open menu's mouse.
    if (built_ && names == shown_ && active == active_) return;
    built_ = true;
    shown_ = names;
    active_ = active;
    menu_->clear();
    for (const std::string& name : names) {
        QAction* a = menu_->addAction(QString::fromStdString(name));
        a->setObjectName(QStringLiteral("Profile:") + QString::fromStdString(name));
        a->setCheckable(true);
        a->setChecked(name == active);
        // The name is captured by value, because the loop variable refers to the caller's list,
        // which may be gone when the item is chosen.
        connect(a, &QAction::triggered, this, [this, name] { model_.ProfileChosen(name); });
    }
    if (!names.empty()) menu_->addSeparator();
    QAction* save = menu_->addAction(QStringLiteral("&Save as profile…"));
    save->setObjectName("SaveProfileAction");
    connect(save, &QAction::triggered, this, [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(
            menu_->parentWidget(), QStringLiteral("Save as profile"),
            QStringLiteral("The profile's name (its port, line and terminal settings are kept):"),
            QLineEdit::Normal, QString::fromStdString(active_), &ok);
        // Cancelling or leaving the name empty saves nothing.
        if (ok && !name.isEmpty()) model_.SaveProfile(name.toStdString());
    });
}

}  // namespace velmora
