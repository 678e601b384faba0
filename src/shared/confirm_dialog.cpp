#include "shared/confirm_dialog.h"

#include "shared/buttons.h"
#include "shared/design/tokens.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace veltrix::ui {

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
    auto *body = new QLabel(QStringLiteral(
        "This PC stops syncing it and its Tally copy is deleted from the server. The company stays in the app "
        "as an ordinary company you can edit, with what it held at the last sync. Nothing changes in Tally."),
        dialog);
    applyTextRole(body, TextRole::bodyMedium);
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
    QPointer<QDialog> dialog = buildConfirmDeleteDialog(context ? context->window() : nullptr, title);
    dialog->setWindowModality(Qt::WindowModal);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (dialog)
        dialog->deleteLater();
    return accepted;
}

} // namespace veltrix::ui
