#include "app/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace veltrix {

namespace {

// The brand mark of host/linux/resources/veltrix.svg (and the Windows .ico):
// a white V on a blue rounded square, here on a unit square. Painted rather
// than read from the SVG so that the program needs no SVG module.
void paintMark(QPainter &painter, int size)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size, size);
    QLinearGradient brand(0, 0, 0, 1);
    brand.setColorAt(0, QColor(0x2F6FEB));
    brand.setColorAt(1, QColor(0x1B3FA6));
    painter.setPen(Qt::NoPen);
    painter.setBrush(brand);
    painter.drawRoundedRect(QRectF(0, 0, 1, 1), 0.2, 0.2);
    painter.setPen(QPen(Qt::white, 0.17, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF{QPointF(0.27, 0.28), QPointF(0.5, 0.74), QPointF(0.73, 0.28)});
}

} // namespace

QIcon appIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintMark(painter, size);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace veltrix
