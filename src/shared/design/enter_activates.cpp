#include "shared/design/enter_activates.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace veltrix::ui {

namespace {

// Buttons that act (push and tool buttons, chips and segments, any other button
// that is not an on/off choice); check boxes, radio buttons and switches keep
// Enter for their dialog's default button.
bool pressedByEnter(const QAbstractButton *button)
{
    if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button))
        return false;
    return qobject_cast<const QPushButton *>(button) || qobject_cast<const QToolButton *>(button) || !button->isCheckable();
}

class EnterActivates : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !pressedByEnter(button) || !button->hasFocus() || !button->isEnabled())
            return false;
        button->click();
        return true;
    }
};

} // namespace

void installEnterActivates(QApplication &app)
{
    static EnterActivates *installed = nullptr;
    if (installed)
        return;
    installed = new EnterActivates(&app);
    app.installEventFilter(installed);
}

} // namespace veltrix::ui
