#include "widgets/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QImage ApplicationIconImage(int size) {
    // Painted into an image, so that the build can draw the installed icons without a display.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 32.0;
    p.scale(s, s);

    // The bubble, with its tail at the lower left.
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(2, 3, 28, 20), 6, 6);
    QPainterPath tail;
    tail.moveTo(7, 21);
    tail.lineTo(5, 29);
    tail.lineTo(14, 22);
    tail.closeSubpath();
    bubble = bubble.united(tail);
    p.setPen(QPen(QColor(20, 60, 110), 1.5));
    p.setBrush(QColor(70, 140, 220));
    p.drawPath(bubble);

    // A wing swept back across it.
    QPainterPath wing;
    wing.moveTo(7, 16);
    wing.cubicTo(12, 8, 20, 6, 27, 7);
    wing.cubicTo(21, 10, 17, 14, 15, 19);
    wing.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 190, 60));
    p.drawPath(wing);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(9.5, 15), 1.4, 1.4);
    p.end();
    return image;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : kApplicationIconSizes)
        icon.addPixmap(QPixmap::fromImage(ApplicationIconImage(size)));
    return icon;
}
