/*
 * Draws a rounded chip and lets QLabel write the text over it. The stored tone picks the
 * background at paint time, while the text colour travels through the palette, so both follow
 * setStatus.
 */
#include "shared/status_badge.h"

#include <QPainter>

namespace veltrix::ui {

StatusBadge::StatusBadge(const QString &text, BadgeTone tone, QWidget *parent) : QLabel(parent), m_tone(tone)
{
    setFont(ui::font(TextRole::badge));
    setContentsMargins(8, 2, 8, 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStatus(text, tone);
}

void StatusBadge::setStatus(const QString &text, BadgeTone tone)
{
    m_tone = tone;
    setText(text);
    setAccessibleName(text);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(badgeColors(tone).text));
    setPalette(p);
    update();
}

void StatusBadge::paintEvent(QPaintEvent *event)
{
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(badgeColors(m_tone).background));
        // Half the height caps the radius: a chip 20 high gets at most 10.
        const qreal r = qMin<qreal>(AppRadius::pillAll, height() / 2.0);
        p.drawRoundedRect(rect(), r, r);
    }
    QLabel::paintEvent(event);
}

} // namespace veltrix::ui
