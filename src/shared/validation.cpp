/*
 * Runs the validators of a form's fields, then leads the user to the first failure and sums up the
 * failures in one message. The errors are read back from the fields after validation, so the
 * summary matches what they show.
 */
#include "shared/validation.h"

#include "shared/design/reduce_motion.h"
#include "shared/snack_bar.h"
#include "shared/text_field.h"

#include <QEasingCurve>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

namespace veltrix::ui {

QString validationSummary(const QStringList &errors)
{
    if (errors.isEmpty())
        return {};
    if (errors.size() == 1)
        return errors.first();
    QString text = QString::number(errors.size()) + QStringLiteral(" fields need attention: ")
                   + errors.mid(0, 3).join(QStringLiteral(" \u00B7 "));
    if (errors.size() >= 4)
        text += QStringLiteral(" \u00B7 \u2026");
    return text;
}

namespace {

// Scrolls the nearest scroll area so that `field` sits 15 % from its top.
void bringIntoView(QWidget *field)
{
    for (QWidget *w = field->parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        // An outer scroll area may still hold the field, so the walk goes on upwards.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(field))
            continue;
        QScrollBar *bar = area->verticalScrollBar();
        const int fieldTop = field->mapTo(area->widget(), QPoint(0, 0)).y();
        // A field at 600 in a viewport 400 high gives 600 - 60 = 540, then kept within the bar's
        // range.
        const int target = qBound(bar->minimum(), fieldTop - int(area->viewport()->height() * 0.15), bar->maximum());
        if (reduceMotion(field) || target == bar->value()) {
            bar->setValue(target);
            return;
        }
        // The bar owns the animation, so it cannot outlive its target. With no start value set, it
        // begins at the current position.
        auto *animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(250);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
}

} // namespace

bool validateForm(QWidget *form)
{
    if (!form)
        return true;
    // Becomes null if the form is destroyed while the steps below run.
    QPointer<QWidget> guard(form);
    // findChildren walks depth-first in tree order.
    const QList<TextField *> fields = form->findChildren<TextField *>();
    bool valid = true;
    // validate comes first in the expression: the other way round, the first failure would stop
    // later fields from showing their errors.
    for (TextField *field : fields)
        valid = field->validate() && valid;
    if (valid)
        return true;
    QStringList errors;
    TextField *first = nullptr;
    for (TextField *field : fields) {
        if (!field->hasError())
            continue;
        if (!first)
            first = field;
        errors << field->error();
    }
    // A later validator may have cleared an earlier error; the form still counts as failed.
    if (!first)
        return false;
    bringIntoView(first);
    first->lineEdit()->setFocus(Qt::OtherFocusReason);
    // Moving the focus can run other code, so the form is checked again before it is used.
    if (guard && guard->isVisible())
        showError(form, validationSummary(errors));
    return false;
}

} // namespace veltrix::ui
