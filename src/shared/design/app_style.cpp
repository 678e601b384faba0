/*
 * Paints check boxes and radio buttons in the brand colours and sets their size, while other
 * elements go on to the wrapped style. pixelMetric reports the indicator size, and drawPrimitive
 * then fills whatever rectangle it is given in option->rect, so shapes are mostly measured as
 * fractions of that rectangle. What is painted depends only on the option's state flags, and
 * nothing is remembered between calls.
 */
#include "shared/design/app_style.h"

#include "shared/design/tokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

namespace veltrix::ui {

AppStyle::AppStyle(QStyle *base) : QProxyStyle(base) { }

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const bool enabled = option->state & State_Enabled;
    const bool on = option->state & State_On;
    const QColor accent = enabled ? QColor(AppColors::primary) : QColor(AppColors::faintText);
    switch (element) {
    // Returning here instead of breaking keeps the call from reaching the base style at the end.
    case PE_FrameFocusRect:
        return;
    case PE_IndicatorCheckBox: {
        // The painter belongs to the caller, so pen, brush and antialiasing must be put back
        // before returning.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        // A partly checked box is tested before the tick is chosen, so it gets a dash even if
        // State_On is set too.
        const bool partial = option->state & State_NoChange;
        if (on || partial) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            painter->drawRoundedRect(box, 3, 3);
            painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (partial) {
                painter->drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                                  QPointF(box.right() - box.width() * 0.25, box.center().y()));
            } else {
                // Fractions of the box keep the tick in proportion. An 18 by 18 rectangle gives a
                // 16 by 16 box at (1, 1), and the tick runs (4.52, 9.32), (7.72, 12.52), (13.48,
                // 5.8).
                QPainterPath tick;
                tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
                tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
                tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
                painter->setBrush(Qt::NoBrush);
                painter->drawPath(tick);
            }
        } else {
            painter->setPen(QPen(QColor(enabled ? AppColors::mutedText : AppColors::outline), 1.5));
            painter->setBrush(QColor(AppColors::surface));
            // A 1.5 stroke reaches 0.75 outside its path; the extra 0.5 inset keeps it within
            // option->rect.
            painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
        painter->restore();
        return;
    }
    case PE_IndicatorRadioButton: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        painter->setPen(QPen(on ? accent : QColor(enabled ? AppColors::mutedText : AppColors::outline), 1.5));
        painter->setBrush(QColor(AppColors::surface));
        painter->drawEllipse(circle);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            // An 18-wide rectangle leaves a circle 15 across, so the dot's radius is 4.05.
            const qreal r = circle.width() * 0.27;
            painter->drawEllipse(circle.center(), r, r);
        }
        painter->restore();
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return 18;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

} // namespace veltrix::ui
