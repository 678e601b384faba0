/*
 * Each operation edits a copy of the state and hands it to publish, which stores it and emits the
 * signal. Changing the query, the order or the page size also returns to page 0, because the old
 * page number would point at different rows.
 */
#include "shared/table_view_cubit.h"

namespace veltrix::ui {

TableViewCubit::TableViewCubit(std::optional<int> initialSortColumn, QObject *parent) : QObject(parent)
{
    m_state.sortColumn = initialSortColumn;
}

void TableViewCubit::search(const QString &text)
{
    TableViewState next = m_state;
    next.query = text;
    next.page = 0;
    publish(next);
}

void TableViewCubit::sortBy(int column)
{
    TableViewState next = m_state;
    next.sortColumn = column;
    next.ascending = true;
    next.page = 0;
    publish(next);
}

void TableViewCubit::flipDirection()
{
    TableViewState next = m_state;
    next.ascending = !next.ascending;
    next.page = 0;
    publish(next);
}

void TableViewCubit::goTo(int page)
{
    TableViewState next = m_state;
    next.page = page < 0 ? 0 : page;
    publish(next);
}

void TableViewCubit::pageSize(int size)
{
    TableViewState next = m_state;
    next.pageSize = size > 0 ? size : 25;
    next.page = 0;
    publish(next);
}

void TableViewCubit::publish(const TableViewState &next)
{
    // Dropping equal states also stops loops: a listener that sends the same value back causes no
    // second signal.
    if (m_closed || next == m_state)
        return;
    m_state = next;
    Q_EMIT changed(m_state);
}

} // namespace veltrix::ui
