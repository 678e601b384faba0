#include "shared/dialog_frame.h"

#include "shared/design/tokens.h"

#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veltrix::ui {

namespace {

// A scroll area whose viewport keeps a margin all round.
class BodyArea : public QScrollArea {
public:
    explicit BodyArea(QWidget *parent, int margin) : QScrollArea(parent)
    {
        setViewportMargins(margin, margin, margin, margin);
    }
};

} // namespace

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

    // The margin leaves room for the focus ring of a control at the viewport's edge.
    auto *body = new BodyArea(&dialog, AppFocus::ringWidth);
    body->setFrameShape(QFrame::NoFrame);
    body->setWidgetResizable(true);
    body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A frame, not a control: the dialog's first Tab stop is its first control.
    body->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(body, 1);
    return {outer, body};
}

} // namespace veltrix::ui
