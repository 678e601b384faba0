/*
 * Shows rows in a card with search, sorting and paging. The controls only change the cubit, which
 * holds the query, sort and page; its change signal, like new rows, leads to one render that
 * filters and sorts the rows, cuts out the page and matches it to row widgets by key. Widgets that
 * leave the page are hidden and kept for a while, so that coming back costs no rebuild. A
 * generation number tells which kept widgets were drawn from older rows and need redrawing. The
 * pager gets the finished page from that render and sends its clicks back to the same cubit.
 */
#include "shared/data_table_view.h"

#include "shared/buttons.h"
#include "shared/design/icons.h"
#include "shared/design/motion.h"
#include "shared/design/tokens.h"
#include "shared/empty_state.h"
#include "shared/flow_layout.h"
#include "shared/line_edit.h"
#include "shared/section_card.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltrix::ui {

namespace {

// Shared by the box for a card without rows and the one for a search without matches, so both
// messages get the same room.
constexpr int emptyHeight = 260;
const int pageSizes[] = {10, 25, 50, 100};

QLabel *smallLabel(const QString &text, QWidget *parent, bool muted)
{
    auto *label = new QLabel(text, parent);
    applyTextRole(label, TextRole::bodySmall);
    if (muted) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, QColor(AppColors::mutedText));
        label->setPalette(p);
    }
    return label;
}

} // namespace

// ---- TablePager ----

TablePager::TablePager(TableViewCubit &cubit, QWidget *parent) : QWidget(parent), m_cubit(cubit)
{
    setObjectName(QStringLiteral("tablePager"));
    // Three groups on one right-aligned line, wrapping onto more lines when the
    // card is narrow, rather than cutting their texts or widening the card.
    auto *flow = new FlowLayout(this, Qt::AlignRight, 16);
    flow->setContentsMargins(16, 8, 12, 8);
    // Each group is one item of the flow, so a label and its control wrap onto the next line
    // together.
    const auto group = [flow] {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        flow->addLayout(line);
        return line;
    };

    QHBoxLayout *sizeLine = group();
    auto *rowsPerPage = smallLabel(QStringLiteral("Rows per page"), this, true);
    sizeLine->addWidget(rowsPerPage);
    m_pageSize = new QComboBox(this);
    m_pageSize->setObjectName(QStringLiteral("pagerPageSize"));
    m_pageSize->setAccessibleName(QStringLiteral("Rows per page"));
    rowsPerPage->setBuddy(m_pageSize);
    for (int size : pageSizes)
        m_pageSize->addItem(QString::number(size), size);
    sizeLine->addWidget(m_pageSize);

    m_range = smallLabel({}, this, false);
    m_range->setObjectName(QStringLiteral("pagerRange"));
    group()->addWidget(m_range);

    QHBoxLayout *pagesLine = group();
    m_first = iconButton(IconKind::firstPage, QStringLiteral("First page"), this);
    m_first->setObjectName(QStringLiteral("pagerFirst"));
    m_previous = iconButton(IconKind::previousPage, QStringLiteral("Previous page"), this);
    m_previous->setObjectName(QStringLiteral("pagerPrevious"));
    m_pageText = smallLabel({}, this, false);
    m_pageText->setObjectName(QStringLiteral("pagerPage"));
    m_next = iconButton(IconKind::nextPage, QStringLiteral("Next page"), this);
    m_next->setObjectName(QStringLiteral("pagerNext"));
    m_last = iconButton(IconKind::lastPage, QStringLiteral("Last page"), this);
    m_last->setObjectName(QStringLiteral("pagerLast"));
    // The casts give the braced list a single element type; with mixed pointer types the loop
    // would not compile.
    for (QWidget *widget :
         {static_cast<QWidget *>(m_first), static_cast<QWidget *>(m_previous), static_cast<QWidget *>(m_pageText),
          static_cast<QWidget *>(m_next), static_cast<QWidget *>(m_last)})
        pagesLine->addWidget(widget);

    // activated fires for the user's choice only, so the index that render sets does not come back
    // to the cubit as a request.
    connect(m_pageSize, &QComboBox::activated, this, [this](int index) {
        const QVariant size = m_pageSize->itemData(index);
        m_cubit.pageSize(size.isValid() ? size.toInt() : 25);
    });
    // The buttons work from the page drawn, which may be the clamped last page.
    connect(m_first, &QToolButton::clicked, this, [this] { m_cubit.goTo(0); });
    connect(m_previous, &QToolButton::clicked, this, [this] { m_cubit.goTo(m_page.page - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { m_cubit.goTo(m_page.page + 1); });
    connect(m_last, &QToolButton::clicked, this, [this] { m_cubit.goTo(m_page.pages - 1); });
}

// Keeps the page, because the previous, next and last buttons count from it: with page 2 of 5
// drawn (counted from 0), they ask for 1, 3 and 4.
void TablePager::render(const TablePage &page)
{
    m_page = page;
    {
        const QSignalBlocker block(m_pageSize);
        // A size that is not on offer, such as 30, gives -1 and leaves the box as it was.
        const int index = m_pageSize->findData(page.pageSize);
        if (index >= 0)
            m_pageSize->setCurrentIndex(index);
    }
    m_range->setText(pagerRangeText(page));
    m_range->setAccessibleName(m_range->text());
    m_pageText->setText(pagerPageText(page));
    m_pageText->setAccessibleName(m_pageText->text());
    m_first->setEnabled(pagerCanGoBack(page));
    m_previous->setEnabled(pagerCanGoBack(page));
    m_next->setEnabled(pagerCanGoForward(page));
    m_last->setEnabled(pagerCanGoForward(page));
}

// ---- RowsCard ----

// One row on view: a divider, then the caller's widget inside its entrance.
struct RowsCard::Slot : public QWidget {
    // `staggerIndex` is the row's place on the page when the slot is built. A slot that is reused
    // keeps the entrance it was given then, even at another place.
    Slot(QWidget *cell, int staggerIndex, QWidget *parent) : QWidget(parent), cell(cell)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(makeDivider(this));
        layout->addWidget(new FadeSlideIn(staggerIndex, cell, this));
    }
    QWidget *cell;
    int generation = 0; // of the rows its cell was last drawn from
    // The park counter's value when the row was last hidden, not a time: the smallest is the row
    // parked longest ago.
    quint64 parkedAt = 0;
};

namespace {

// Enough for a search typed and taken back over a page of 100 rows.
constexpr int kParkedRows = 100;

} // namespace

// Without columns the sort controls are not built and the cubit starts with no sort column; with
// them it starts on the first. The signals are connected after all widgets exist, because render
// touches nearly all of them, and the closing render() puts the card in its empty state.
RowsCard::RowsCard(const QString &searchHint, const QStringList &columns, QWidget *parent)
    : QFrame(parent), m_cubit(columns.isEmpty() ? std::nullopt : std::optional<int>(0))
{
    setObjectName(QStringLiteral("rowsCard"));
    setProperty("card", true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_emptyHolder = new QWidget(this);
    m_emptyHolder->setFixedHeight(emptyHeight);
    new QVBoxLayout(m_emptyHolder);
    m_emptyHolder->layout()->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_emptyHolder);

    m_content = new QWidget(this);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    outer->addWidget(m_content);

    auto *top = new QWidget(m_content);
    auto *topLine = new FlowLayout(top, Qt::AlignLeft, 12);
    topLine->setContentsMargins(16, 16, 16, 12);
    auto *search = new LineEdit(top);
    m_search = search;
    m_search->setObjectName(QStringLiteral("rowsSearch"));
    m_search->setPlaceholderText(searchHint);
    m_search->setAccessibleName(searchHint);
    // Has to come before the two loops below: this call creates the clear button and its action
    // that they name.
    m_search->setClearButtonEnabled(true);
    // Qt's clear button comes without a name: give it one, as it reads.
    for (QAction *action : m_search->actions()) {
        action->setText(QStringLiteral("Clear search"));
        action->setToolTip(QStringLiteral("Clear search"));
    }
    for (QToolButton *clear : m_search->findChildren<QToolButton *>()) {
        clear->setObjectName(QStringLiteral("clearSearchButton"));
        clear->setAccessibleName(QStringLiteral("Clear search"));
        clear->setToolTip(QStringLiteral("Clear search"));
    }
    m_search->setFixedWidth(300);
    // Comes after the loops, which give the clear button's name to every action and tool button
    // the field has at that moment.
    search->setLeadingIcon(icon(IconKind::search, QColor(AppColors::mutedText)));
    topLine->addWidget(m_search);
    if (!columns.isEmpty()) {
        auto *sortLabel = smallLabel(QStringLiteral("Sort by"), top, true);
        topLine->addWidget(sortLabel);
        m_sort = new QComboBox(top);
        m_sort->setObjectName(QStringLiteral("rowsSort"));
        m_sort->setAccessibleName(QStringLiteral("Sort by"));
        m_sort->addItems(columns);
        sortLabel->setBuddy(m_sort);
        topLine->addWidget(m_sort);
        m_direction = iconButton(IconKind::arrowUp, QStringLiteral("Ascending"), top);
        m_direction->setObjectName(QStringLiteral("rowsDirection"));
        topLine->addWidget(m_direction);
        // The box lists the columns in their given order, so the index it sends is the column's
        // index.
        connect(m_sort, &QComboBox::activated, &m_cubit, &TableViewCubit::sortBy);
        connect(m_direction, &QToolButton::clicked, &m_cubit, &TableViewCubit::flipDirection);
    }
    content->addWidget(top);

    // The parent of all row slots, on view or parked. Qt deletes them with it, so the card needs
    // no clean-up of its own for them.
    auto *rows = new QWidget(m_content);
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    content->addWidget(rows);

    // For rows that exist but do not match; it sits inside the content, so the search field stays
    // in reach. A card with no rows at all shows the other box instead.
    m_noMatch = new EmptyState(IconKind::searchOff, {}, QStringLiteral("Try fewer words or clear the search."), m_content);
    m_noMatch->setObjectName(QStringLiteral("rowsNoMatch"));
    m_noMatch->setFixedHeight(emptyHeight);
    content->addWidget(m_noMatch);

    m_pagerBox = new QWidget(m_content);
    auto *pagerLayout = new QVBoxLayout(m_pagerBox);
    pagerLayout->setContentsMargins(0, 0, 0, 0);
    pagerLayout->setSpacing(0);
    pagerLayout->addWidget(makeDivider(m_pagerBox));
    m_pager = new TablePager(m_cubit, m_pagerBox);
    pagerLayout->addWidget(m_pager);
    content->addWidget(m_pagerBox);

    connect(m_search, &QLineEdit::textChanged, &m_cubit, &TableViewCubit::search);
    connect(&m_cubit, &TableViewCubit::changed, this, &RowsCard::render);
    render();
}

RowsCard::~RowsCard()
{
    m_cubit.close();
}

// Takes ownership: the widget becomes a child of the empty box and is deleted when the next one is
// set. Pass a new widget each time, or null to leave the box blank.
void RowsCard::setEmptyState(QWidget *emptyState)
{
    delete m_emptyState;
    m_emptyState = emptyState;
    if (emptyState)
        m_emptyHolder->layout()->addWidget(emptyState);
}

// Replaces the rows but leaves the cubit alone, so the query and sort carry over. Keys have to be
// unique, as a key is what ties a row to its widget from one render to the next.
void RowsCard::setRows(std::vector<TableRowData> rows)
{
    m_rows = std::move(rows);
    // Lower-cased once here, so that each typed character only scans them.
    for (TableRowData &row : m_rows)
        row.searchText = row.searchText.toLower();
    // Marks all widgets as outdated, parked ones too; each is redrawn only when it is next on
    // view.
    ++m_generation;
    render();
}

// The callers' widgets of the current page, from top to bottom. Parked rows are left out.
QList<QWidget *> RowsCard::rowWidgets() const
{
    QList<QWidget *> widgets;
    for (const Slot *slot : m_slots)
        widgets << slot->cell;
    return widgets;
}

void RowsCard::render()
{
    const TableViewState &state = m_cubit.state();
    // With no rows, the parked widgets go as well as those on view. The key map holds the same
    // slots as the list, so it is only cleared, not deleted from. Search, sort and pager are
    // hidden along with the content.
    if (m_rows.empty()) {
        for (Slot *slot : m_slots)
            delete slot;
        m_slots.clear();
        m_slotByKey.clear();
        qDeleteAll(m_parked);
        m_parked.clear();
        m_content->hide();
        m_emptyHolder->show();
        return;
    }
    m_emptyHolder->hide();
    m_content->show();

    const std::vector<int> visible = visibleRows(m_rows, state, Qt::CaseSensitive); // lower-cased in setRows
    const TablePage page = tablePage(int(visible.size()), state);

    if (m_sort) {
        // The box follows the cubit here, so its signals are held back while its index is set.
        const QSignalBlocker block(m_sort);
        m_sort->setCurrentIndex(state.sortColumn.value_or(0));
        setIconButton(m_direction, state.ascending ? IconKind::arrowUp : IconKind::arrowDown,
                      state.ascending ? QStringLiteral("Ascending") : QStringLiteral("Descending"));
    }

    // Rows on view, keyed: kept and parked widgets move (redrawn if the rows
    // changed since), new ones are built, the rest are parked.
    std::vector<Slot *> onView;
    QHash<QString, Slot *> byKey;
    onView.reserve(std::size_t(page.count()));
    for (int i = 0; i < page.count(); ++i) {
        // Two steps: the place on the page leads into `visible`, whose entry is an index into
        // m_rows. With visible {4, 7, 9} and a page that starts at 1, the first row drawn is
        // m_rows[7].
        const TableRowData &row = m_rows[std::size_t(visible[std::size_t(page.first() + i)])];
        // take() removes the entry, so what is left in the map after the loop is exactly the rows
        // that have gone from view.
        Slot *slot = m_slotByKey.take(row.key);
        if (!slot)
            slot = m_parked.take(row.key);
        if (slot) {
            // The same callback does both jobs: given a widget it redraws that one in place, given
            // null it makes a new one. A widget from generation 3 is redrawn once setRows has
            // moved the count to 4, and left alone if the rows are the same.
            if (slot->generation != m_generation && row.cell)
                row.cell(slot->cell);
        } else {
            QWidget *cell = row.cell ? row.cell(nullptr) : new QWidget;
            ++m_built;
            slot = new Slot(cell, i, m_rowsLayout->parentWidget());
        }
        slot->generation = m_generation;
        byKey.insert(row.key, slot);
        onView.push_back(slot);
    }
    const QHash<QString, Slot *> gone = std::exchange(m_slotByKey, std::move(byKey));
    bool anyNew = false;
    for (int i = 0; i < int(onView.size()); ++i) {
        Slot *slot = onView[std::size_t(i)];
        // True for new slots, which were never shown, and for parked ones. isVisible() would not
        // do: it is false for every row while the card itself is off screen.
        anyNew = anyNew || slot->isHidden();
        // Parked slots stay in the layout, where hidden widgets take no space, and end up behind
        // the rows on view. With A, B, C and a search that leaves B, B moves from 1 to 0 and the
        // layout holds B, A, C. Places before i are already settled, so a move does not disturb
        // them.
        if (m_rowsLayout->indexOf(slot) != i) {
            m_rowsLayout->removeWidget(slot);
            m_rowsLayout->insertWidget(i, slot);
        }
    }
    if (anyNew || !gone.isEmpty()) {
        // Showing or hiding a widget lays out every ancestor at once; with the
        // rows' box hidden meanwhile that happens once for the page, not once
        // per row. Not while a row holds the focus: hiding would take it away.
        QWidget *box = m_rowsLayout->parentWidget();
        const bool batch = box->isVisible() && !box->isAncestorOf(QApplication::focusWidget());
        if (batch)
            box->hide();
        for (auto it = gone.begin(); it != gone.end(); ++it)
            park(it.key(), it.value());
        for (Slot *slot : onView)
            if (slot->isHidden())
                slot->show();
        if (batch)
            box->show();
    }
    // Compared before the move on the next line empties `onView`.
    const bool orderChanged = onView != m_slots;
    m_slots = std::move(onView);

    if (visible.empty())
        m_noMatch->setTexts(QStringLiteral("Nothing matches \"%1\"").arg(state.query),
                            QStringLiteral("Try fewer words or clear the search."));
    m_noMatch->setVisible(visible.empty());

    // Decided from the number of matches, not of all rows, so a search can make the pager
    // disappear.
    m_pagerBox->setVisible(pagerShown(page.total, state.pageSize));
    m_pager->render(page);
    if (orderChanged)
        updateTabOrder();
}

// Hides a row and keeps it under its key, then drops the longest parked one if there are too many:
// the 101st takes the count back to 100. One check is enough, as rows come in one at a time.
// Deleting a slot also removes it from the layout.
void RowsCard::park(const QString &key, Slot *slot)
{
    slot->hide();
    slot->parkedAt = ++m_parkClock;
    m_parked.insert(key, slot);
    if (m_parked.size() > kParkedRows) {
        auto oldest = m_parked.begin();
        for (auto it = m_parked.begin(); it != m_parked.end(); ++it)
            if (it.value()->parkedAt < oldest.value()->parkedAt)
                oldest = it;
        delete oldest.value();
        m_parked.erase(oldest);
    }
}

void RowsCard::updateTabOrder()
{
    // New rows are created after the pager; Tab must still follow the page from top to bottom.
    QList<QWidget *> chain{m_search};
    if (m_sort)
        chain << m_sort << m_direction;
    // Popups (a combo box's list) are windows of their own and stay out of the chain.
    const auto addFocusable = [this, &chain](QWidget *container) {
        // Disabled controls are included, so a pager button is already in its place when a later
        // page enables it. Inside a row the order is that of the object tree, not of positions on
        // screen.
        for (QWidget *w : container->findChildren<QWidget *>())
            if ((w->focusPolicy() & Qt::TabFocus) && w->window() == window())
                chain << w;
    };
    for (Slot *slot : m_slots)
        addFocusable(slot);
    addFocusable(m_pager);
    // Each call puts the second widget right after the first, so the pairs have to be linked from
    // front to back: (search, sort), then (sort, direction), and so on.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

} // namespace veltrix::ui
