/*
 * Adds the Edit and Help menus and the save item to a window's menu bar, and connects them to the
 * terminal, the find bar and a box listing the keys. The find bar lies over the terminal's widget
 * outside any layout, so PlaceFindBar sets its place before it opens, and an event filter does so
 * again on each resize while it is visible. Saving goes through SaveTo, which uses the saver if
 * one was set and reports the outcome through the note callback.
 */
#include "app/ReadingMenus.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <memory>

#include "frontend/Accelerators.h"

namespace velmora {

namespace {

// The Keys list as a two-column table: "key<TAB>what it does" a line, then a sentence.
QString KeysHtml() {
    // A line "K\tdoes X" has its tab at 1, so left(1) gives "K" and mid(2) gives "does X". Lines
    // without a tab are gathered into the paragraph after the table. Both are escaped, so a "<"
    // shows as itself and is not read as markup.
    const QString text = QString::fromStdString(KeysListText());
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\">");
    QString after;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0) {
            if (!line.isEmpty()) after += line.toHtmlEscaped();
            continue;
        }
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(line.left(tab).toHtmlEscaped(), line.mid(tab + 1).toHtmlEscaped());
    }
    return html + QStringLiteral("</table><p>") + after + QStringLiteral("</p>");
}

}  // namespace

TReadingMenus::TReadingMenus(TAdCustomTerminal& terminal, QWidget* over, QMenuBar* bar, QMenu* file,
                             std::function<void(const std::string&)> note, QObject* parent)
    : QObject(parent),
      terminal_(terminal),
      over_(over),
      findBar_(new TFindBarWidget(terminal, over)),
      note_(std::move(note)) {
    edit_ = new QMenu(QStringLiteral("&Edit"), bar);
    // Edit goes in as the second menu, before the one now at index 1. With fewer than two menus
    // there is no such place, and the null action puts it at the end.
    bar->insertMenu(bar->actions().size() > 1 ? bar->actions()[1] : nullptr, edit_);
    find_ = edit_->addAction(QStringLiteral("&Find…"), [this] {
        // A hidden bar does not follow resizes, so it must be placed anew before it opens.
        PlaceFindBar();
        findBar_->OpenBar();
    });
    find_->setObjectName("FindAction");
    all_ = edit_->addAction(QStringLiteral("Select &all"), [this] { terminal_.SelectAll(); });
    all_->setObjectName("SelectAllAction");
    copy_ = edit_->addAction(QStringLiteral("&Copy"), [this] { terminal_.CopySelection(); });
    copy_->setObjectName("CopyAction");
    // Owned by this object, since inserting an action into a menu does not hand over ownership; it
    // exists even when there is no File menu.
    save_ = new QAction(QStringLiteral("&Save scrollback…"), this);
    save_->setObjectName("SaveScrollbackAction");
    connect(save_, &QAction::triggered, this, [this] { AskAndSave(); });
    // Goes above the first item of the File menu; in an empty menu null simply appends it.
    if (file)
        file->insertAction(file->actions().isEmpty() ? nullptr : file->actions().front(), save_);
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    keysList_ = help->addAction(QStringLiteral("&Keys"), [this] { ShowKeys(); });
    keysList_->setObjectName("KeysAction");
    if (over_) over_->installEventFilter(this);
}

QDialog* TReadingMenus::MakeKeysBox(QWidget* parent) const {
    auto* box = new QDialog(parent);
    box->setObjectName("KeysBox");
    box->setWindowTitle(QStringLiteral("Keys"));
    auto* layout = new QVBoxLayout(box);
    auto* list = new QLabel(KeysHtml(), box);
    list->setObjectName("KeysList");
    list->setTextFormat(Qt::RichText);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box);
    connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    layout->addWidget(buttons);
    return box;
}

void TReadingMenus::ShowKeys() {
    // The box has a parent, which would otherwise keep every opened box until the window itself is
    // destroyed.
    std::unique_ptr<QDialog> box(MakeKeysBox(over_));
    box->exec();
}

void TReadingMenus::PlaceFindBar() {
    if (!over_) return;
    const int height = findBar_->sizeHint().height();
    findBar_->setGeometry(0, 0, over_->width(), height);
    findBar_->raise();
}

void TReadingMenus::SaveTo(const std::string& path) {
    // Both ways of saving return an empty string for success and the reason for a failure.
    const std::string why = saver_ ? saver_(path) : terminal_.SaveText(path);
    if (note_) note_(why.empty() ? "Scrollback saved to " + path : "Not saved: " + why);
}

void TReadingMenus::AskAndSave() {
    const QString path = QFileDialog::getSaveFileName(over_, QStringLiteral("Save scrollback"),
                                                      QStringLiteral("scrollback.txt"));
    // An empty path means that the user cancelled.
    if (!path.isEmpty()) SaveTo(path.toStdString());
}

bool TReadingMenus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == over_ && event->type() == QEvent::Resize && findBar_->isVisible())
        PlaceFindBar();
    // The resize is only watched, not consumed: the base class returns false, so the terminal's
    // widget still handles it.
    return QObject::eventFilter(watched, event);
}

}  // namespace velmora
