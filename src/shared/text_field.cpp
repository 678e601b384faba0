/*
 * Stacks a label, an edit and two lines under it, of which the helper line gives way while an
 * error is set. validate asks the validator and passes the answer to setError, which updates the
 * error line, the helper, the accessible description and the styling together.
 */
#include "shared/text_field.h"

#include "shared/design/tokens.h"
#include "shared/line_edit.h"
#include "shared/text_lines.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

namespace veltrix::ui {

TextField::TextField(const QString &label, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_label = new QLabel(label, this);
    applyTextRole(m_label, TextRole::labelLarge);
    m_edit = new LineEdit(this);
    m_edit->setAccessibleName(label);
    m_label->setBuddy(m_edit);
    m_helper = new HelperText({}, this);
    m_helper->hide();
    m_errorLine = new ErrorText({}, this);
    layout->addWidget(m_label);
    layout->addWidget(m_edit);
    layout->addWidget(m_helper);
    layout->addWidget(m_errorLine);
    // Focus given to the whole field lands in the edit.
    setFocusProxy(m_edit);
}

void TextField::setLeadingIcon(const QIcon &icon)
{
    static_cast<LineEdit *>(m_edit)->setLeadingIcon(icon);
}

QString TextField::text() const
{
    return m_edit->text();
}
void TextField::setText(const QString &text)
{
    m_edit->setText(text);
}

void TextField::setHelperText(const QString &text)
{
    m_helper->setText(text);
    m_helper->setVisible(!text.isEmpty() && m_error.isEmpty());
    m_edit->setAccessibleDescription(text);
}

bool TextField::validate()
{
    // Without a validator the field counts as valid, and any error set by hand is cleared.
    setError(m_validator ? m_validator(m_edit->text()) : QString());
    return m_error.isEmpty();
}

void TextField::setError(const QString &message)
{
    // An unchanged message skips the restyling below, so repeated validation costs little.
    if (message == m_error)
        return;
    m_error = message;
    m_errorLine->setMessage(message);
    m_helper->setVisible(message.isEmpty() && !m_helper->text().isEmpty());
    m_edit->setProperty("error", !message.isEmpty());
    // A screen reader hears the error in place of the help, and the help again once the error is
    // cleared.
    m_edit->setAccessibleDescription(message.isEmpty() ? m_helper->text() : message);
    // Property selectors in the style sheet are matched at polish time.
    m_edit->style()->unpolish(m_edit);
    m_edit->style()->polish(m_edit);
    m_edit->update();
}

} // namespace veltrix::ui
