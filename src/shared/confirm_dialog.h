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

// Asks a yes-or-no question: "Cancel" gives false, `acceptLabel` true; Escape
// or closing counts as false. Modal over `context`'s window, unless a test has
// answered it beforehand with setNextConfirmAnswer.
bool confirmAction(QWidget *context, const QString &title, const QString &question, const QString &acceptLabel);
QDialog *buildConfirmActionDialog(QWidget *parent, const QString &title, const QString &question, const QString &acceptLabel);
// Tests: the next confirmAction returns `answer` at once, without a dialog.
void setNextConfirmAnswer(bool answer);

} // namespace veltrix::ui
