/*
 * Paints a switch on top of QAbstractButton, which supplies the checked state, the clicks and the
 * keyboard. The size hint and the painting share the same track and gap constants, so a change to
 * one must suit the other.
 */
#include "shared/toggle_switch.h"

#include "shared/design/tokens.h"

#include <QPainter>

namespace veltrix::ui {

namespace {
constexpr int trackWidth = 36, trackHeight = 20, gap = 8;
}

ToggleSwitch::ToggleSwitch(const QString &label, QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setProperty("ringRadius", trackHeight / 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    // The gap is counted only when there is a label; a bare switch is exactly as wide as its
    // track.
    const int textWidth = text().isEmpty() ? 0 : gap + fontMetrics().horizontalAdvance(text());
    return {trackWidth + textWidth, qMax(trackHeight, fontMetrics().height())};
}

bool ToggleSwitch::hitButton(const QPoint &pos) const
{
    // The label belongs to the click area, so pressing the words toggles the switch too.
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred for fonts taller than the track: at height 24 it starts at 2.
    const QRectF track(0, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    QColor trackColor = isChecked() ? QColor(AppColors::primary) : QColor(AppColors::outline);
    if (!isEnabled())
        trackColor = QColor(AppColors::divider);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor);
    p.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    const qreal knob = trackHeight - 4;
    // The knob is 16 wide and keeps 2 units from the track's edge: x is 2 when off and 36 - 2 - 16
    // = 18 when on.
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (!text().isEmpty()) {
        p.setPen(isEnabled() ? QColor(AppColors::text) : QColor(AppColors::faintText));
        p.drawText(QRect(trackWidth + gap, 0, width() - trackWidth - gap, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
    }
}

} // namespace veltrix::ui
