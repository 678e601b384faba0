/*
 * Makes room for an icon by widening the left text margin, then paints the icon into that room
 * after the field has drawn itself.
 */
#include "shared/line_edit.h"

#include <QPainter>

namespace veltrix::ui {

namespace {

constexpr int kIconSize = 16;
constexpr int kIconLeft = 10; // the field's own padding
constexpr int kIconGap = 8;

} // namespace

LineEdit::LineEdit(QWidget *parent) : QLineEdit(parent) { }

void LineEdit::setLeadingIcon(const QIcon &icon)
{
    m_icon = icon;
    const QMargins margins = textMargins();
    // The margin comes on top of the field's padding, so text starts 16 + 8 = 24 further right. A
    // null icon gives the room back.
    setTextMargins(icon.isNull() ? 0 : kIconSize + kIconGap, margins.top(), margins.right(), margins.bottom());
    update();
}

void LineEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    if (m_icon.isNull())
        return;
    QPainter p(this);
    const QRect place(kIconLeft, (height() - kIconSize) / 2, kIconSize, kIconSize);
    m_icon.paint(&p, place, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

} // namespace veltrix::ui
