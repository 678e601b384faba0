#pragma once

// Form validation with a summary: every TextField under `form` (in tree order)
// runs its validator; when some fail, the first is scrolled into view and
// focused, and one snack bar sums them up. Returns true when all are valid.
//
//     if (!validateForm(formWidget)) return;

#include <QString>
#include <QStringList>

class QWidget;

namespace veltrix::ui {

bool validateForm(QWidget *form);

// One error: that error. More: "<n> fields need attention: a · b · c", and " · …"
// after the third when there are four or more.
QString validationSummary(const QStringList &errors);

} // namespace veltrix::ui
