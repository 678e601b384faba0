/*
 * Draws line icons by running a painting callback on a transparent pixmap whose painter is scaled
 * to the icon grid. icon() passes a callback to lineIcon, which asks it for one pixmap per pixel
 * ratio; iconPixmap answers by handing the strokes of one kind to linePixmap. Pen and brush are
 * set once in linePixmap, so the drawings hold only coordinates and come out as outlines. Nothing
 * is cached here: each call paints again.
 */
#include "shared/design/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace veltrix::ui {

QPixmap linePixmap(const std::function<void(QPainter &)> &draw, const QColor &color, int size, qreal devicePixelRatio)
{
    // The ratio is set before the painter opens, so painting is in logical units. Size 18 at ratio
    // 2 allocates 36 by 36 pixels and still measures 18.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen scales too: at size 18 the factor is 0.75, so the 2-unit stroke becomes 1.5 logical
    // pixels wide.
    p.scale(size / 24.0, size / 24.0); // drawn on a 24-unit grid
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw(p);
    return pixmap;
}

// pixmapAt is called before this returns and is not kept, so a callback may capture its caller's
// locals by reference.
QIcon lineIcon(const std::function<QPixmap(qreal devicePixelRatio)> &pixmapAt)
{
    QIcon result;
    result.addPixmap(pixmapAt(1.0));
    result.addPixmap(pixmapAt(2.0));
    return result;
}

QPixmap iconPixmap(IconKind kind, const QColor &color, int size, qreal devicePixelRatio)
{
    return linePixmap(
        [kind](QPainter &p) {
        // x is the middle of the chevron and its tip lies 3 units to the side it points to:
        // chevron(14, true) runs (17, 6), (11, 12), (17, 18).
        auto chevron = [&p](qreal x, bool left) {
            const qreal d = left ? 1 : -1;
            p.drawPolyline(QPolygonF{QPointF(x + 3 * d, 6), QPointF(x - 3 * d, 12), QPointF(x + 3 * d, 18)});
        };
        switch (kind) {
        case IconKind::search:
        case IconKind::searchOff:
            p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
            p.drawLine(QPointF(15.5, 15.5), QPointF(20.5, 20.5));
            if (kind == IconKind::searchOff)
                p.drawLine(QPointF(4, 4), QPointF(20, 20));
            break;
        case IconKind::inbox:
            p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2, 2);
            p.drawPolyline(QPolygonF{QPointF(3.5, 13), QPointF(8.5, 13), QPointF(10, 15.5), QPointF(14, 15.5),
                                     QPointF(15.5, 13), QPointF(20.5, 13)});
            break;
        case IconKind::business:
            // An office block beside a lower wing, windows in rows.
            p.drawPolyline(QPolygonF{QPointF(3.5, 20.5), QPointF(3.5, 4.5), QPointF(13.5, 4.5), QPointF(13.5, 20.5)});
            p.drawPolyline(QPolygonF{QPointF(13.5, 9.5), QPointF(20.5, 9.5), QPointF(20.5, 20.5)});
            p.drawLine(QPointF(2, 20.5), QPointF(22, 20.5));
            // With the round cap, each point comes out as a dot as wide as the stroke.
            for (const qreal y : {8.5, 12.5, 16.5}) {
                p.drawPoint(QPointF(7, y));
                p.drawPoint(QPointF(10, y));
            }
            p.drawPoint(QPointF(17, 13.5));
            p.drawPoint(QPointF(17, 17));
            break;
        case IconKind::arrowUp:
        case IconKind::arrowDown:
            // Flips the grid so that y becomes 24 - y, taking the tip from 5 to 19. The
            // translation must come first; after the scale it would push the arrow off the pixmap.
            if (kind == IconKind::arrowDown) {
                p.translate(0, 24);
                p.scale(1, -1);
            }
            p.drawLine(QPointF(12, 19), QPointF(12, 5));
            p.drawPolyline(QPolygonF{QPointF(6, 11), QPointF(12, 5), QPointF(18, 11)});
            break;
        case IconKind::firstPage:
            p.drawLine(QPointF(6.5, 6), QPointF(6.5, 18));
            chevron(14, true);
            break;
        case IconKind::previousPage:
            chevron(12, true);
            break;
        case IconKind::nextPage:
            chevron(12, false);
            break;
        case IconKind::lastPage:
            // Mirrors firstPage about x = 12: the bar goes from 6.5 to 17.5 and the chevron's
            // middle from 14 to 10.
            p.drawLine(QPointF(17.5, 6), QPointF(17.5, 18));
            chevron(10, false);
            break;
        case IconKind::check:
            p.drawPolyline(QPolygonF{QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)});
            break;
        case IconKind::warning:
        case IconKind::info:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            // The two signs are each other upside down: info has its stem from 11 to 17 and its
            // dot at 7.5, warning its stem from 7 to 13 and its dot at 16.5.
            p.drawLine(QPointF(12, kind == IconKind::info ? 11 : 7), QPointF(12, kind == IconKind::info ? 17 : 13));
            p.drawPoint(QPointF(12, kind == IconKind::info ? 7.5 : 16.5));
            break;
        case IconKind::close:
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
            break;
        }
        },
        color, size, devicePixelRatio);
}

QIcon icon(IconKind kind, const QColor &color, int size)
{
    return lineIcon([&](qreal ratio) { return iconPixmap(kind, color, size, ratio); });
}

} // namespace veltrix::ui
