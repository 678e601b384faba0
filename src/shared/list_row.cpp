/*
 * Lays out an entry beside its actions and moves the actions below it when the window is narrow.
 * The deciding width is the window's, not the row's, so the row installs an event filter on its
 * window and follows it when it is shown or given another parent. Those events, and resizes of row
 * or window, end in applyWidth, which touches the grid only when the mode changes.
 */
#include "shared/list_row.h"

#include "shared/design/tokens.h"
#include "shared/flow_layout.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace veltrix::ui {

ListRow::ListRow(QWidget *leading, const QString &title, const QString &subtitle, const QList<QWidget *> &actions,
                 QWidget *parent)
    : QWidget(parent)
{
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(16);
    m_grid->setVerticalSpacing(0);
    auto *entry = new QHBoxLayout;
    entry->setContentsMargins(16, 10, 16, 10);
    entry->setSpacing(16);
    if (leading)
        entry->addWidget(leading, 0, Qt::AlignVCenter);
    // Kept in a member so that addSubtitleWidget can append below the subtitle later.
    auto *text = m_text = new QVBoxLayout;
    text->setSpacing(2);
    m_title = new QLabel(title, this);
    applyTextRole(m_title, TextRole::titleSmall);
    m_title->setTextInteractionFlags(Qt::NoTextInteraction);
    m_subtitle = new QLabel(subtitle, this);
    applyTextRole(m_subtitle, TextRole::bodySmall);
    QPalette muted = m_subtitle->palette();
    muted.setColor(QPalette::WindowText, QColor(AppColors::mutedText));
    m_subtitle->setPalette(muted);
    m_subtitle->setWordWrap(true);
    // An empty subtitle is hidden, which removes its line and lets the title sit centred.
    m_subtitle->setVisible(!subtitle.isEmpty());
    text->addWidget(m_title);
    text->addWidget(m_subtitle);
    entry->addLayout(text, 1);
    m_grid->addLayout(entry, 0, 0);
    m_grid->setColumnStretch(0, 1);
    // Without actions m_actions stays null, and callers of actionsBox() get null.
    if (!actions.isEmpty()) {
        m_actions = new QWidget(this);
        m_actions->setObjectName(QStringLiteral("listRowActions"));
        auto *flow = new FlowLayout(m_actions, Qt::AlignRight, 8);
        // Adding to the flow also makes the action a child of the actions box, so it moves and is
        // destroyed with the box.
        for (QWidget *action : actions)
            flow->addWidget(action);
        flow->setContentsMargins(0, 0, 16, 0);
        m_grid->addWidget(m_actions, 0, 1, Qt::AlignVCenter);
    }
    // Called for the accessible name, which the label's constructor does not set on the row.
    setTitle(title);
}

void ListRow::setTitle(const QString &title)
{
    m_title->setText(title);
    setAccessibleName(title);
}

void ListRow::addSubtitleWidget(QWidget *widget)
{
    m_text->addWidget(widget);
}

void ListRow::setSubtitle(const QString &subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    setAccessibleDescription(subtitle);
}

bool ListRow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        // Must precede applyWidth: the row may have just come into a different window.
        followWindow();
        applyWidth();
        break;
    case QEvent::Resize:
        applyWidth();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool ListRow::eventFilter(QObject *watched, QEvent *event)
{
    // Needed beside the row's own resize event, because the window can change width while the row
    // keeps its size.
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        applyWidth();
    // False lets the window go on to handle its own event.
    return false;
}

void ListRow::followWindow()
{
    QWidget *top = window();
    // A row that is itself the window needs no filter; its own resize event is enough.
    if (top == m_watchedWindow || top == this)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = top;
    top->installEventFilter(this);
    connect(top, &QObject::destroyed, this, [this, top] {
        // The check keeps the end of a formerly watched window from clearing the pointer to the
        // present one.
        if (m_watchedWindow == top)
            m_watchedWindow = nullptr;
    });
}

void ListRow::applyWidth()
{
    const bool narrow = isNarrowFor(window()->width(), m_actions != nullptr);
    // Also protects the lines below from a null m_actions: without actions `narrow` is false, as
    // m_narrow has been from the start.
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    m_grid->removeWidget(m_actions);
    if (narrow) {
        m_actions->layout()->setContentsMargins(16, 0, 8, 4);
        // Spans both columns with no alignment, so the box gets the full width and the flow inside
        // wraps and aligns right.
        m_grid->addWidget(m_actions, 1, 0, 1, 2);
    } else {
        m_actions->layout()->setContentsMargins(0, 0, 16, 0);
        m_grid->addWidget(m_actions, 0, 1, Qt::AlignVCenter);
    }
}

} // namespace veltrix::ui
