#pragma once

#include "shared/table_view_state.h"

#include <QObject>

namespace veltrix::ui {

// Holds the rows card's view state and publishes each new value (never an equal one).
class TableViewCubit : public QObject {
    Q_OBJECT
public:
    explicit TableViewCubit(std::optional<int> initialSortColumn, QObject *parent = nullptr);

    const TableViewState &state() const { return m_state; }

    void search(const QString &text); // page back to 0
    void sortBy(int column); // ascending, page 0
    void flipDirection(); // page 0
    void goTo(int page); // negative means 0; no upper bound here
    void pageSize(int size); // page 0
    void close() { m_closed = true; }

Q_SIGNALS:
    void changed(const veltrix::ui::TableViewState &state);

private:
    void publish(const TableViewState &next);

    TableViewState m_state;
    bool m_closed = false;
};

} // namespace veltrix::ui
