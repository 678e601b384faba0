#pragma once

#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace veltrix::ui {

// Asks before a company is removed: "Cancel" gives false, "Delete" true; Escape
// or closing the dialog counts as false. Modal over `context`'s window.
bool confirmDelete(QWidget *context, const QString &title);

// The dialog itself, for the gallery and for tests that answer it.
QDialog *buildConfirmDeleteDialog(QWidget *parent, const QString &title);

} // namespace veltrix::ui
