/*
 * Builds two modal question dialogs and runs them to a yes or no. Each question has a builder,
 * which only makes and wires the dialog, and a blocking call that shows it over the caller's
 * window, waits for the answer and then disposes of it. Both buttons end in accept or reject, so
 * whatever is not an accept reads as no. An answer stored beforehand is used up by the next action
 * question; the delete question does not look at it.
 */
#include "shared/confirm_dialog.h"

#include "shared/buttons.h"
#include "shared/design/tokens.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace veltrix::ui {

namespace {

// One slot for the whole process, empty until an answer is set. Being a function-local static, it
// is created at the first call.
std::optional<bool> &nextAnswer()
{
    static std::optional<bool> answer;
    return answer;
}

} // namespace

// No button is made the default here, unlike in the action dialog: Enter has no default button to
// press, so Delete needs a deliberate choice. The caller owns the dialog when `parent` is null.
QDialog *buildConfirmDeleteDialog(QWidget *parent, const QString &title)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("confirmDeleteDialog"));
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    dialog->setMinimumWidth(420);
    dialog->setMaximumWidth(520);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    auto *heading = new QLabel(title, dialog);
    applyTextRole(heading, TextRole::titleLarge);
    heading->setWordWrap(true);
    auto *body = new QLabel(
        QStringLiteral("This PC stops syncing it and its Tally copy is deleted from the server. The company stays in the app "
                       "as an ordinary company you can edit, with what it held at the last sync. Nothing changes in Tally."),
        dialog);
    applyTextRole(body, TextRole::bodyMedium);
    // A copy of the label's own palette, so that only the text colour changes and its other
    // colours stay.
    QPalette p = body->palette();
    p.setColor(QPalette::WindowText, QColor(AppColors::dialogText));
    body->setPalette(p);
    body->setWordWrap(true);
    body->setAccessibleName(body->text());
    layout->addWidget(heading);
    layout->addWidget(body);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    auto *cancel = textButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    auto *remove = destructiveButton(QStringLiteral("Delete"), dialog);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    actions->addWidget(cancel);
    actions->addWidget(remove);
    layout->addLayout(actions);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
    // The safe answer under the keyboard first.
    cancel->setFocus(Qt::OtherFocusReason);
    return dialog;
}

bool confirmDelete(QWidget *context, const QString &title)
{
    // exec() runs an event loop, in which the parent window may be destroyed and take the dialog
    // with it. The QPointer then turns null, and exec() reports a rejection, so the answer is
    // false.
    QPointer<QDialog> dialog = buildConfirmDeleteDialog(context ? context->window() : nullptr, title);
    // Has to come before exec(), which would otherwise make the dialog block every window of the
    // application.
    dialog->setWindowModality(Qt::WindowModal);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // Without this the closed dialog would stay a child of the window, one more for each question
    // asked.
    if (dialog)
        dialog->deleteLater();
    return accepted;
}

QDialog *buildConfirmActionDialog(QWidget *parent, const QString &title, const QString &question, const QString &acceptLabel)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("confirmActionDialog"));
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    dialog->setMinimumWidth(400);
    dialog->setMaximumWidth(520);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    auto *heading = new QLabel(title, dialog);
    applyTextRole(heading, TextRole::titleLarge);
    heading->setWordWrap(true);
    auto *body = new QLabel(question, dialog);
    applyTextRole(body, TextRole::bodyMedium);
    QPalette p = body->palette();
    p.setColor(QPalette::WindowText, QColor(AppColors::dialogText));
    body->setPalette(p);
    body->setWordWrap(true);
    body->setAccessibleName(question);
    layout->addWidget(heading);
    layout->addWidget(body);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    auto *cancel = textButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    auto *accept = filledButton(acceptLabel, dialog);
    accept->setObjectName(QStringLiteral("confirmAccept"));
    actions->addWidget(cancel);
    actions->addWidget(accept);
    layout->addLayout(actions);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    // The button helpers switch auto-default off, so Enter confirms only because of this line.
    accept->setDefault(true);
    accept->setFocus(Qt::OtherFocusReason);
    return dialog;
}

bool confirmAction(QWidget *context, const QString &title, const QString &question, const QString &acceptLabel)
{
    // Taking the answer also empties the slot, so it serves one question; the one after it shows
    // its dialog again.
    if (const std::optional<bool> answer = std::exchange(nextAnswer(), std::nullopt))
        return *answer;
    QPointer<QDialog> dialog = buildConfirmActionDialog(context ? context->window() : nullptr, title, question, acceptLabel);
    dialog->setWindowModality(Qt::WindowModal);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (dialog)
        dialog->deleteLater();
    return accepted;
}

// A second call before the question replaces the first answer; answers do not queue.
void setNextConfirmAnswer(bool answer)
{
    nextAnswer() = answer;
}

} // namespace veltrix::ui
