/*
 * Draws the sign-in icons as strokes in grid units and leaves scaling, colour and pixel ratio to
 * the shared line-icon helpers. authIcon asks authIconPixmap for a pixmap at each ratio it is
 * given, and that one runs draw through linePixmap.
 */
#include "features/auth/ui/auth_icons.h"

#include "shared/design/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace veltrix {

namespace {

// Each icon is drawn on a 24 × 24 grid with a 2-unit stroke.
void draw(QPainter &p, AuthIcon kind)
{
    switch (kind) {
    case AuthIcon::mail:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.5, 6.5), QPointF(12, 13), QPointF(20.5, 6.5)}));
        break;
    case AuthIcon::lock:
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        // Qt counts arc angles in sixteenths of a degree, so this is the upper half of an ellipse
        // centred on (12, 9). It ends at x = 8 and x = 16, where the two lines carry it down to
        // the body at y = 11.
        p.drawArc(QRectF(8, 4, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(8, 9), QPointF(8, 11));
        p.drawLine(QPointF(16, 9), QPointF(16, 11));
        break;
    case AuthIcon::eye:
    case AuthIcon::eyeOff: {
        QPainterPath eye;
        eye.moveTo(2, 12);
        // A quadratic curve reaches only halfway to its control point: the lids peak at y = 7 and
        // y = 17, not 2 and 22.
        eye.quadTo(12, 2, 22, 12);
        eye.quadTo(12, 22, 2, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (kind == AuthIcon::eyeOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case AuthIcon::sync: {
        // Two opposed arrows on a circle.
        p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 150 * 16);
        // Runs from 210° to 360°, as the first runs from 30° to 180°; the arrowheads sit at the
        // 30° and 210° ends.
        p.drawArc(QRectF(4, 4, 16, 16), 210 * 16, 150 * 16);
        p.drawPolyline(QPolygonF({QPointF(17, 3.5), QPointF(19.5, 7.5), QPointF(15.5, 9)}));
        p.drawPolyline(QPolygonF({QPointF(7, 20.5), QPointF(4.5, 16.5), QPointF(8.5, 15)}));
        break;
    }
    case AuthIcon::error:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.5));
        break;
    }
}

} // namespace

QPixmap authIconPixmap(AuthIcon kind, const QColor &color, int size, qreal devicePixelRatio)
{
    return ui::linePixmap([kind](QPainter &p) { draw(p, kind); }, color, size, devicePixelRatio);
}

QIcon authIcon(AuthIcon kind, const QColor &color, int size)
{
    return ui::lineIcon([&](qreal ratio) { return authIconPixmap(kind, color, size, ratio); });
}

} // namespace veltrix
