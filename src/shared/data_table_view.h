#pragma once

// The rows card: a search field, optional sort controls, the rows of the current
// page and a pager, in one card. New rows from the caller keep the search text,
// the page and the focus; a row whose key stays keeps its widget (refreshed
// through its `cell`) and does not play its entrance again.
//
//     auto *card = new RowsCard("Search this list");
//     card->setEmptyState(new EmptyState(IconKind::inbox, "No companies yet", "…"));
//     card->setRows(rowsFromState);   // after every published state

#include "shared/table_view_cubit.h"
#include "shared/table_view_state.h"

#include <QFrame>
#include <QHash>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace veltrix::ui {

class EmptyState;

// The pager under the rows: rows per page, range, and the four page buttons.
class TablePager : public QWidget {
    Q_OBJECT
public:
    explicit TablePager(TableViewCubit &cubit, QWidget *parent = nullptr);
    void render(const TablePage &page);

private:
    TableViewCubit &m_cubit;
    TablePage m_page;
    QComboBox *m_pageSize;
    QLabel *m_range;
    QLabel *m_pageText;
    QToolButton *m_first, *m_previous, *m_next, *m_last;
};

class RowsCard : public QFrame {
    Q_OBJECT
public:
    explicit RowsCard(const QString &searchHint, const QStringList &columns = {}, QWidget *parent = nullptr);
    ~RowsCard() override;

    // Shown alone, 260 high, while there are no rows at all. The card owns it.
    void setEmptyState(QWidget *emptyState);
    void setRows(std::vector<TableRowData> rows);

    TableViewCubit &cubit() { return m_cubit; }
    QLineEdit *searchField() const { return m_search; }
    // How many row widgets `cell` has built since the card was made.
    int rowWidgetsBuilt() const { return m_built; }
    // The row widgets on view, in order.
    QList<QWidget *> rowWidgets() const;

private:
    struct Slot;
    void render();
    void updateTabOrder();

    void park(const QString &key, Slot *slot);

    TableViewCubit m_cubit;
    std::vector<TableRowData> m_rows;
    int m_generation = 0; // one more for each setRows: a slot of an older one is refreshed
    QWidget *m_emptyHolder;
    QWidget *m_emptyState = nullptr;
    QWidget *m_content;
    QLineEdit *m_search;
    QComboBox *m_sort = nullptr;
    QToolButton *m_direction = nullptr;
    QVBoxLayout *m_rowsLayout;
    EmptyState *m_noMatch;
    QWidget *m_pagerBox;
    TablePager *m_pager;
    std::vector<Slot *> m_slots; // in order on view
    QHash<QString, Slot *> m_slotByKey;
    // Rows that left the page lately, hidden: a search typed and taken back, or
    // a page turned back, shows them again without building them anew.
    QHash<QString, Slot *> m_parked;
    quint64 m_parkClock = 0;
    int m_built = 0;
};

} // namespace veltrix::ui
