#include "app/ReadingMenus.h"

#include <QAction>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace velmora {

namespace {

// Every key the window takes for itself. Plain Ctrl keys, F-keys and Alt combinations
// are not among them: they go to the device.
constexpr const char* kKeysText =
    "Ctrl+Shift+F\tFind in the terminal (Enter next, Shift+Enter previous, Esc close)\n"
    "Ctrl+Shift+A\tSelect all\n"
    "Ctrl+Shift+C\tCopy the selection\n"
    "Ctrl+Shift+V, Shift+Insert\tPaste the clipboard to the port\n"
    "Middle button\tPaste the selection to the port\n"
    "Ctrl+Shift+S\tSave the scrollback to a file\n"
    "Shift+PgUp, Shift+PgDn, wheel\tPage through the scrollback\n"
    "Double click, triple click\tSelect a word, a line\n"
    "\nEvery other key, Ctrl+letter, F-keys and Alt combinations included, goes to the "
    "device.";

}  // namespace

TReadingMenus::TReadingMenus(TAdCustomTerminal& terminal, QWidget* keys, QWidget* over,
                             QMenuBar* bar, QMenu* file,
                             std::function<void(const std::string&)> note, QObject* parent)
    : QObject(parent),
      terminal_(terminal),
      keys_(keys),
      over_(over),
      findBar_(new TFindBarWidget(terminal, over)),
      note_(std::move(note)) {
    QMenu* edit = new QMenu(QStringLiteral("&Edit"), bar);
    bar->insertMenu(bar->actions().size() > 1 ? bar->actions()[1] : nullptr, edit);
    QAction* find = edit->addAction(QStringLiteral("&Find…"), [this] {
        PlaceFindBar();
        findBar_->OpenBar();
    });
    find->setObjectName("FindAction");
    find->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    QAction* all =
        edit->addAction(QStringLiteral("Select &all"), [this] { terminal_.SelectAll(); });
    all->setObjectName("SelectAllAction");
    all->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    QAction* copy = edit->addAction(QStringLiteral("&Copy"), [this] { terminal_.CopySelection(); });
    copy->setObjectName("CopyAction");
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")));
    if (file) {
        QAction* save = new QAction(QStringLiteral("&Save scrollback…"), file);
        save->setObjectName("SaveScrollbackAction");
        save->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
        connect(save, &QAction::triggered, this, [this] { AskAndSave(); });
        file->insertAction(file->actions().isEmpty() ? nullptr : file->actions().front(), save);
    }
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    QAction* keysList = help->addAction(QStringLiteral("&Keys"), [this] {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Keys"), QString::fromUtf8(kKeysText),
                        QMessageBox::Ok, over_);
        box.setObjectName("KeysBox");
        box.exec();
    });
    keysList->setObjectName("KeysAction");
    // The shortcuts are shown in the menus; the keys themselves are taken here, before
    // the terminal would send them (as 0x06, 0x01, 0x13) to the device.
    for (QAction* a : {find, all, copy}) a->setShortcutContext(Qt::WidgetShortcut);
    if (keys_) keys_->installEventFilter(this);
    if (over_) over_->installEventFilter(this);
}

void TReadingMenus::PlaceFindBar() {
    if (!over_) return;
    const int height = findBar_->sizeHint().height();
    findBar_->setGeometry(0, 0, over_->width(), height);
    findBar_->raise();
}

void TReadingMenus::SaveTo(const std::string& path) {
    const std::string why = saver_ ? saver_(path) : terminal_.SaveText(path);
    if (note_) note_(why.empty() ? "Scrollback saved to " + path : "Not saved: " + why);
}

void TReadingMenus::AskAndSave() {
    const QString path = QFileDialog::getSaveFileName(over_, QStringLiteral("Save scrollback"),
                                                      QStringLiteral("scrollback.txt"));
    if (!path.isEmpty()) SaveTo(path.toStdString());
}

bool TReadingMenus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == over_ && event->type() == QEvent::Resize && findBar_->isVisible())
        PlaceFindBar();
    if (watched == keys_ && event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods =
            e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (mods == (Qt::ShiftModifier | Qt::ControlModifier)) {
            switch (e->key()) {
                case Qt::Key_F:
                    PlaceFindBar();
                    findBar_->OpenBar();
                    return true;
                case Qt::Key_A:
                    terminal_.SelectAll();
                    return true;
                case Qt::Key_S:
                    AskAndSave();
                    return true;
                default:
                    break;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velmora
