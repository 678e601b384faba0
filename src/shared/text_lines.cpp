/*
 * Labels for help, errors and shortened text. ElidedLabel keeps the full text apart from the
 * displayed one and cuts it afresh on each resize, so widening the label brings the words back.
 */
#include "shared/text_lines.h"

#include "shared/design/tokens.h"

#include <algorithm>

namespace veltrix::ui {

HelperText::HelperText(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    applyTextRole(this, TextRole::helper);
    setWordWrap(true);
}

ErrorText::ErrorText(const QString &text, QWidget *parent) : QLabel(parent)
{
    applyTextRole(this, TextRole::error);
    setWordWrap(true);
    setMessage(text);
}

void ErrorText::setMessage(const QString &text)
{
    setText(text);
    setAccessibleName(text);
    setVisible(!text.isEmpty());
}

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    // The width hint is ignored, so a long text cannot widen the layout.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    if (text == m_full)
        return;
    m_full = text;
    setToolTip(text);
    setAccessibleName(text);
    elide();
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    // The floor of 40 leaves something to display before the layout has given a width.
    setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(width(), 40)));
}

} // namespace veltrix::ui
