/*
 * Filters the rows by the query, sorts the indices of those left, and works out which page of them
 * is on view and how the pager words it. The order matters: tablePage needs the count after
 * filtering. Rows are never moved or changed; only their indices are.
 */
#include "shared/table_view_state.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace veltrix::ui {

namespace {

// Bool is not among these types, so two bools are compared as the texts "false" and "true".
bool isNumber(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isNothing(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Lower-cased here because the case-sensitive search relies on it. "  Foo BAR " gives foo and bar;
// a query of spaces gives no words, which keeps every row.
QStringList queryWords(const QString &query)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return query.toLower().split(whiteSpace, Qt::SkipEmptyParts);
}

} // namespace

int compareSortValues(const QVariant &a, const QVariant &b)
{
    const bool noA = isNothing(a), noB = isNothing(b);
    // Two missing values are equal; otherwise the missing one comes after the present one.
    if (noA || noB)
        return noA == noB ? 0 : (noA ? 1 : -1);
    if (isNumber(a) && isNumber(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (a.metaType().id() == QMetaType::QDateTime && b.metaType().id() == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // Mixed kinds end here too: the number 10 against the text "9a" compares as text, so 10 comes
    // first.
    return a.toString().toLower().compare(b.toString().toLower());
}

std::vector<int> visibleRows(const std::vector<TableRowData> &rows, const TableViewState &state)
{
    return visibleRows(rows, state, Qt::CaseInsensitive);
}

std::vector<int> visibleRows(const std::vector<TableRowData> &rows, const TableViewState &state, Qt::CaseSensitivity searchTexts)
{
    const QStringList words = queryWords(state.query);
    std::vector<int> kept;
    kept.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (words.isEmpty()) {
            kept.push_back(int(i));
            continue;
        }
        // Never a lower-cased copy of every row's text on each keystroke.
        const QString &text = rows[i].searchText;
        if (std::all_of(words.begin(), words.end(),
                        [&text, searchTexts](const QString &w) { return text.contains(w, searchTexts); }))
            kept.push_back(int(i));
    }
    if (!state.sortColumn)
        return kept;
    const int column = *state.sortColumn;
    const bool ascending = state.ascending;
    auto valueOf = [&rows, column](int row) {
        const QVariantList &values = rows[std::size_t(row)].sortValues;
        // A row with too few sort values, or a column out of range, counts as having nothing there
        // instead of reading past the list.
        return column >= 0 && column < values.size() ? values[column] : QVariant();
    };
    // Equal rows keep their filtered order.
    std::stable_sort(kept.begin(), kept.end(), [&](int left, int right) {
        const QVariant a = valueOf(left), b = valueOf(right);
        const int plain = compareSortValues(a, b);
        // Only a comparison of two present values is reversed, so rows with nothing stay last in
        // both directions: 3, nothing, 7 descending becomes 7, 3, nothing.
        const int result = isNothing(a) || isNothing(b) || ascending ? plain : -plain;
        return result < 0;
    });
    return kept;
}

int TablePage::count() const
{
    // With 60 rows, 25 a page and page 2, 60 - 50 leaves 10; an empty list gives 0.
    return std::clamp(total - first(), 0, pageSize);
}

TablePage tablePage(int visibleCount, const TableViewState &state)
{
    TablePage result;
    result.total = visibleCount;
    // At least 1, since the next step divides by it.
    result.pageSize = std::max(1, state.pageSize);
    // Rounds up: 51 rows at 25 a page give 75 / 25 = 3. No rows give 0, raised to 1 so that the
    // clamp below has a valid range.
    result.pages = std::max(1, (visibleCount + result.pageSize - 1) / result.pageSize);
    // The state itself is left alone: a stored page 4 with three pages is shown as page 2.
    result.page = std::clamp(state.page, 0, result.pages - 1);
    result.filtered = !state.query.isEmpty();
    return result;
}

bool pagerShown(int visibleCount, int pageSize)
{
    return visibleCount > 10 || pageSize != 25;
}

QString pagerRangeText(const TablePage &page)
{
    // Counted from 1 for the reader: page 1 of 30 rows at 25 a page reads 26–30, and an empty list
    // reads 0–0.
    const int first = page.total == 0 ? 0 : page.page * page.pageSize + 1;
    const int last = std::min((page.page + 1) * page.pageSize, page.total);
    QString text = QStringLiteral("%1\u2013%2 of %3").arg(first).arg(last).arg(page.total);
    if (page.filtered)
        text += QStringLiteral(" (filtered)");
    return text;
}

QString pagerPageText(const TablePage &page)
{
    return QStringLiteral("Page %1 of %2").arg(page.page + 1).arg(page.pages);
}

} // namespace veltrix::ui
