/*
 * Shows the recorded activity in a dialog and copies a diagnostics text for support. The
 * constructor builds the widgets, fills the list from the cubit's activity and then renders it
 * afresh on each activityAdded signal. The diagnostics are put together only when the copy button
 * is pressed, from the cubit's state and its newest events at that moment. The static open is the
 * way to show it: it creates a dialog that deletes itself on closing.
 */
#include "features/tally/ui/activity_dialog.h"

#include "features/tally/sync/veltrix_cubit.h"
#include "features/tally/ui/diagnostics_text.h"
#include "shared/buttons.h"
#include "shared/design/tokens.h"
#include "shared/dialog_frame.h"
#include "shared/text_lines.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veltrix {

ActivityDialog::ActivityDialog(VeltrixCubit &cubit, QWidget *parent) : QDialog(parent), m_cubit(&cubit)
{
    const ui::DialogFrame frame = ui::buildDialogFrame(*this, QStringLiteral("activityDialog"), QStringLiteral("Activity"));
    resize(640, 520);
    auto *content = new QWidget(frame.body);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *note = new ui::HelperText(QStringLiteral("The last 500 events, newest first. Kept in memory only; nothing is "
                                                   "written to disk."),
                                    content);
    note->setObjectName(QStringLiteral("activityNote"));
    column->addWidget(note);
    // Which version runs is the first thing support asks.
    auto *version = new QLabel(QStringLiteral("Veltrix ") + programVersion(), content);
    version->setObjectName(QStringLiteral("activityVersion"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui::applyTextRole(version, ui::TextRole::secondary);
    column->addWidget(version);
    m_empty = new QLabel(QStringLiteral("Nothing has happened yet."), content);
    m_empty->setObjectName(QStringLiteral("activityEmpty"));
    ui::applyTextRole(m_empty, ui::TextRole::secondary);
    column->addWidget(m_empty);
    m_list = new QListWidget(content);
    m_list->setObjectName(QStringLiteral("activityList"));
    m_list->setAccessibleName(QStringLiteral("Activity"));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::StrongFocus);
    // The list measures one row and uses its height for all, which holds because each item shows
    // its text in the same way. Text too wide for the list is cut with an ellipsis, and the
    // tooltip set in render gives it in full.
    m_list->setUniformItemSizes(true);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setMinimumHeight(320);
    m_list->setSpacing(2);
    m_list->setFrameShape(QFrame::NoFrame);
    // A quiet bordered sheet on the dialog's surface, rows with air between them.
    m_list->setStyleSheet(QStringLiteral("QListWidget#activityList { background: %1; border: 1px solid %2; "
                                         "border-radius: %3px; padding: 6px; color: %4; }"
                                         "QListWidget#activityList::item { padding: 3px 6px; }")
                              .arg(QColor(ui::AppColors::pageBackground).name(), QColor(ui::AppColors::divider).name())
                              .arg(ui::AppRadius::mdAll)
                              .arg(QColor(ui::AppColors::dialogText).name()));
    column->addWidget(m_list, 1);
    frame.body->setWidget(content);

    auto *actions = new QHBoxLayout;
    m_copied = new QLabel(QStringLiteral("Copied. Paste it into your message to support."), this);
    m_copied->setObjectName(QStringLiteral("diagnosticsCopied"));
    ui::applyTextRole(m_copied, ui::TextRole::secondary);
    // Stays hidden until copyDiagnostics shows it.
    m_copied->hide();
    actions->addWidget(m_copied);
    actions->addStretch();
    auto *copy = ui::outlinedButton(QStringLiteral("Copy diagnostics"), this);
    copy->setObjectName(QStringLiteral("copyDiagnosticsButton"));
    copy->setAccessibleName(copy->text());
    auto *close = ui::filledButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("activityClose"));
    close->setAccessibleName(close->text());
    actions->addWidget(copy);
    actions->addWidget(close);
    frame.outer->addLayout(actions);
    connect(copy, &QPushButton::clicked, this, &ActivityDialog::copyDiagnostics);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // The signal tells only of later events, so what is already recorded has to be rendered once
    // here. With this as the context object, the connection ends with the dialog.
    render(cubit.activity().newestFirst());
    connect(&cubit, &VeltrixCubit::activityAdded, this, [this] {
        if (m_cubit)
            render(m_cubit->activity().newestFirst());
    });
}

void ActivityDialog::render(const std::vector<ActivityEvent> &newestFirst)
{
    // clear deletes the old items. Each new one adds itself to the end of m_list, its parent, so
    // the rows keep the newest-first order.
    m_list->clear();
    for (const ActivityEvent &event : newestFirst) {
        auto *item = new QListWidgetItem(activityLine(event), m_list);
        item->setToolTip(item->text());
    }
    // Exactly one of the two is visible: the note for an empty record or the list.
    m_empty->setVisible(newestFirst.empty());
    m_list->setVisible(!newestFirst.empty());
}

QString ActivityDialog::diagnostics() const
{
    if (!m_cubit)
        return {};
    // Passes kDiagnosticsEvents to newestFirst, unlike the list, which asks without a limit.
    return diagnosticsText(currentDiagnostics(m_cubit->state(), m_cubit->activity().newestFirst(kDiagnosticsEvents)));
}

void ActivityDialog::copyDiagnostics()
{
    QApplication::clipboard()->setText(diagnostics());
    m_copied->show();
}

ActivityDialog *ActivityDialog::open(VeltrixCubit &cubit, QWidget *parent)
{
    // Uses the parent's top-level window, so the dialog belongs to the whole window even when a
    // nested widget asks for it.
    auto *dialog = new ActivityDialog(cubit, parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The qualified name is needed because the static open hides QDialog's. This call returns at
    // once with the dialog shown window-modal, and the returned pointer is valid only until the
    // dialog is closed.
    dialog->QDialog::open();
    return dialog;
}

} // namespace veltrix
