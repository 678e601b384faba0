#include "shared/text_lines.h"

#include "shared/design/tokens.h"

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

} // namespace veltrix::ui
