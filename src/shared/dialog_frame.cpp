#include "shared/dialog_frame.h"

#include "shared/design/tokens.h"

#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veltrix::ui {

DialogFrame buildDialogFrame(QDialog &dialog, const QString &objectName, const QString &title)
{
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(title);
    dialog.setAccessibleName(title);
    dialog.setModal(true);

    auto *outer = new QVBoxLayout(&dialog);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    auto *heading = new QLabel(title, &dialog);
    applyTextRole(heading, TextRole::titleLarge);
    outer->addWidget(heading);

    auto *body = new QScrollArea(&dialog);
    body->setFrameShape(QFrame::NoFrame);
    body->setWidgetResizable(true);
    body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(body, 1);
    return {outer, body};
}

} // namespace veltrix::ui
