/*
 * Draws the line icons with QPainter calls instead of loading image files. tallyIconPixmap picks
 * the strokes for one icon by its enum value and hands them to ui::linePixmap with the colour,
 * size and pixel ratio; tallyIcon wraps it so that an icon can be drawn for a given ratio. Neither
 * function keeps state between calls.
 */
#include "features/tally/ui/tally_icons.h"

#include "shared/design/icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace veltrix {

QPixmap tallyIconPixmap(TallyIcon kind, const QColor &color, int size, qreal devicePixelRatio)
{
    return ui::linePixmap(
        [kind, color](QPainter &p) {
        switch (kind) {
        case TallyIcon::settings: {
            p.drawEllipse(QPointF(12, 12), 3, 3);
            for (int i = 0; i < 8; ++i) {
                // Eight spokes, 45 degrees apart, run from radius 6 to radius 9 around the centre.
                // With i = 2 the angle is 90 degrees and the line goes from (12, 18) to (12, 21),
                // downwards because y grows down.
                const double a = i * M_PI / 4;
                p.drawLine(QPointF(12 + 6 * std::cos(a), 12 + 6 * std::sin(a)),
                           QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
            }
            p.drawEllipse(QPointF(12, 12), 6, 6);
            break;
        }
        case TallyIcon::sync:
            // Qt counts arc angles in sixteenths of a degree, hence the factor 16. The arcs cover
            // 30 to 180 and 210 to 360 degrees, leaving two gaps of 30 degrees near the
            // arrowheads.
            p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 150 * 16);
            p.drawArc(QRectF(4, 4, 16, 16), 210 * 16, 150 * 16);
            p.drawPolyline(QPolygonF{QPointF(15.5, 5), QPointF(19.5, 6.5), QPointF(18.5, 2.5)});
            // The other arrowhead turned half round the centre (12, 12): x and y become 24 - x and
            // 24 - y, so (15.5, 5) turns into (8.5, 19). Change both together.
            p.drawPolyline(QPolygonF{QPointF(8.5, 19), QPointF(4.5, 17.5), QPointF(5.5, 21.5)});
            break;
        case TallyIcon::signal:
            p.drawLine(QPointF(5, 19), QPointF(5, 16));
            p.drawLine(QPointF(10, 19), QPointF(10, 12));
            p.drawLine(QPointF(15, 19), QPointF(15, 8));
            p.drawLine(QPointF(20, 19), QPointF(20, 4));
            break;
        case TallyIcon::logout:
            p.drawPolyline(QPolygonF{QPointF(10, 4), QPointF(5, 4), QPointF(5, 20), QPointF(10, 20)});
            p.drawLine(QPointF(9, 12), QPointF(20, 12));
            p.drawPolyline(QPolygonF{QPointF(16, 8), QPointF(20, 12), QPointF(16, 16)});
            break;
        case TallyIcon::openInNew:
            p.drawPolyline(QPolygonF{QPointF(11, 5), QPointF(5, 5), QPointF(5, 19), QPointF(19, 19), QPointF(19, 13)});
            p.drawLine(QPointF(12, 12), QPointF(19.5, 4.5));
            p.drawPolyline(QPolygonF{QPointF(14, 4.5), QPointF(19.5, 4.5), QPointF(19.5, 10)});
            break;
        case TallyIcon::business:
            p.drawRect(QRectF(4, 8, 16, 12));
            p.drawPolyline(QPolygonF{QPointF(9, 8), QPointF(9, 4.5), QPointF(15, 4.5), QPointF(15, 8)});
            p.drawLine(QPointF(4, 13), QPointF(20, 13));
            break;
        case TallyIcon::more:
            // The dots are filled, not stroked: a pen would thicken each one, and the brush needs
            // the icon's colour, which is why the lambda captures it.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            for (double y : {5.5, 12.0, 18.5})
                p.drawEllipse(QPointF(12, y), 1.8, 1.8);
            break;
        case TallyIcon::trash:
            p.drawLine(QPointF(4, 7), QPointF(20, 7));
            p.drawPolyline(QPolygonF{QPointF(9, 7), QPointF(9, 4), QPointF(15, 4), QPointF(15, 7)});
            p.drawPolyline(QPolygonF{QPointF(6, 7), QPointF(7, 20), QPointF(17, 20), QPointF(18, 7)});
            p.drawLine(QPointF(10, 11), QPointF(10, 16));
            p.drawLine(QPointF(14, 11), QPointF(14, 16));
            break;
        case TallyIcon::check:
            p.drawPolyline(QPolygonF{QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)});
            break;
        }
        },
        color, size, devicePixelRatio);
}

QIcon tallyIcon(TallyIcon kind, const QColor &color, int size)
{
    return ui::lineIcon([&](qreal ratio) { return tallyIconPixmap(kind, color, size, ratio); });
}

} // namespace veltrix
