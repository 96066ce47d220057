/*
 * Builds a modal dialog from a TVersionInfo and runs it. The constructor fills the labels and sets
 * them beside the program icon; ShowAboutBox makes the box on the stack, centres it and only then
 * enters exec, which returns once the box is closed.
 */
#include "app/AboutBox.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/AppIcon.h"

namespace velmora {

namespace {

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

TAboutBox::TAboutBox(const TVersionInfo& info, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("À propos de %1").arg(Text(info.ProductName)));
    setModal(true);

    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap::fromImage(DrawProgramIcon(64)));
    picture->setAlignment(Qt::AlignTop);

    name_ = new QLabel(Text(info.ProductName), this);
    QFont big = name_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.5);
    name_->setFont(big);
    version_ = new QLabel(QStringLiteral("Version %1").arg(Text(info.FileVersion)), this);
    copyright_ = new QLabel(Text(info.LegalCopyright), this);
    copyright_->setWordWrap(true);
    comments_ = new QLabel(Text(info.Comments), this);
    comments_->setWordWrap(true);
    // The address stands in the markup twice, as target and as text, and one arg() call fills
    // both. It is escaped first, so that an & in it cannot be read as markup.
    link_ = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(Text(info.URL).toHtmlEscaped()),
                       this);
    link_->setTextFormat(Qt::RichText);
    link_->setOpenExternalLinks(true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(name_);
    texts->addWidget(version_);
    texts->addSpacing(8);
    texts->addWidget(copyright_);
    texts->addWidget(comments_);
    texts->addWidget(link_);

    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addSpacing(12);
    top->addLayout(texts, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setCenterButtons(true);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // Wide enough that the disclaimer wraps into a few even lines.
    setMinimumWidth(380);
}

void TAboutBox::CenterOnScreen() {
    // The size must be settled first, because the position is worked out from it. On a free area
    // of 1920 x 1080 at the origin the centre is (959, 539), so a 400 x 300 box goes to (759,
    // 389).
    adjustSize();
    QScreen* s = parentWidget() ? parentWidget()->screen() : screen();
    if (!s) return;
    const QRect area = s->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void ShowAboutBox(QWidget* parent) {
    TAboutBox box(ProgramVersionInfo(), parent);
    box.CenterOnScreen();
    box.exec();
}

}  // namespace velmora
