#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {

// The main icon is designed on a 64 x 64 grid and scaled.
constexpr qreal kGrid = 64.0;

void DrawConnector(QPainter& p, bool withPins) {
    // A 9-pin D connector seen from the front, below the screen.
    QPainterPath shell;
    shell.moveTo(18, 45);
    shell.lineTo(46, 45);
    shell.lineTo(42, 58);
    shell.lineTo(22, 58);
    shell.closeSubpath();
    p.setPen(QPen(QColor(0x4A, 0x55, 0x60), 1.5));
    p.setBrush(QColor(0xC9, 0xCE, 0xD3));
    p.drawPath(shell);
    if (!withPins) return;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4A, 0x55, 0x60));
    for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(23.5 + i * 4.25, 49.5), 1.3, 1.3);
    for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(25.6 + i * 4.25, 54.0), 1.3, 1.3);
}

}  // namespace

QImage DrawProgramIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kGrid, size / kGrid);

    // The terminal: a dark case with a lighter screen.
    p.setPen(QPen(QColor(0x11, 0x18, 0x1E), 2));
    p.setBrush(QColor(0x2B, 0x3A, 0x47));
    p.drawRoundedRect(QRectF(4, 4, 56, 42), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0C, 0x16, 0x10));
    p.drawRoundedRect(QRectF(9, 9, 46, 32), 3, 3);

    // The prompt: a chevron and an underline cursor.
    QPen prompt(QColor(0x5F, 0xD3, 0x8D), 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(prompt);
    p.setBrush(Qt::NoBrush);
    const QPointF chevron[] = {{16, 17}, {25, 25}, {16, 33}};
    p.drawPolyline(chevron, 3);
    p.drawLine(QPointF(31, 33), QPointF(44, 33));

    // Small sizes lose the pins; the shape alone still reads as a connector.
    DrawConnector(p, size >= 32);
    return image;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(DrawProgramIcon(size)));
    return icon;
}

QImage DrawAboutImage() {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1D, 0x4F, 0x86), 1));
    p.setBrush(QColor(0x2F, 0x6F, 0xB3));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(6.9, 3.2, 2.2, 2.2));
    p.drawRect(QRectF(7.0, 6.5, 2.0, 6.5));
    return image;
}

}  // namespace velmora
