#pragma once

// The rows card's data: one row as the card handles it, the view state (query,
// sort, page), and the pure functions that turn rows and state into a page.

#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace veltrix::ui {

struct TableRowData {
    // Identity across republished lists: a row whose key stays keeps its widget.
    QString key;
    // Builds the row's widget (existing == nullptr) or refreshes the widget it built
    // before for this key in place and returns it.
    std::function<QWidget *(QWidget *existing)> cell;
    // One per sort column: a number, a QDateTime, anything else compared by its
    // lower-cased text, or an invalid QVariant for nothing.
    QVariantList sortValues;
    QString searchText;
};

struct TableViewState {
    QString query; // as typed
    std::optional<int> sortColumn; // nullopt: the rows keep their order
    bool ascending = true;
    int page = 0;
    int pageSize = 25; // 10, 25, 50 or 100

    bool operator==(const TableViewState &) const = default;
};

// Plain comparison of two sort values: nothing is greater than anything; numbers
// by value, date-times by time, everything else by lower-cased text. <0, 0, >0.
int compareSortValues(const QVariant &a, const QVariant &b);

// Indices (into rows) of the rows matching every word of the query, in the
// state's order.
std::vector<int> visibleRows(const std::vector<TableRowData> &rows, const TableViewState &state);
// The same for rows whose search texts are lower-cased already
// (Qt::CaseSensitive): the cheaper comparison for a card that keeps them so.
std::vector<int> visibleRows(const std::vector<TableRowData> &rows, const TableViewState &state,
                             Qt::CaseSensitivity searchTexts);

// Where the card is in a list of `visibleCount` rows.
struct TablePage {
    int total = 0; // visible rows
    int page = 0; // the stored page clamped to the last page
    int pages = 1;
    int pageSize = 25;
    bool filtered = false; // the query is not empty, even if only spaces
    int first() const { return page * pageSize; } // index of the first row on view
    int count() const; // rows on view
};
TablePage tablePage(int visibleCount, const TableViewState &state);

// The pager is shown for more than 10 rows, or whenever the page size is not 25.
bool pagerShown(int visibleCount, int pageSize);
QString pagerRangeText(const TablePage &page); // "1–11 of 11 (filtered)"
QString pagerPageText(const TablePage &page); // "Page 1 of 1"
inline bool pagerCanGoBack(const TablePage &page)
{
    return page.page != 0;
}
inline bool pagerCanGoForward(const TablePage &page)
{
    return page.page < page.pages - 1;
}

} // namespace veltrix::ui
