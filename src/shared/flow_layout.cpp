/*
 * Breaks a row of layout items into lines that fit the given width. One routine, arrange, does the
 * line breaking both for measuring (heightForWidth) and for placing (setGeometry), so the height
 * reported to the parent layout matches what is drawn. Empty items, such as hidden widgets, take
 * neither space nor a gap. The layout owns its items until takeAt hands one out.
 */
#include "shared/flow_layout.h"

#include <QWidget>

namespace veltrix::ui {

FlowLayout::FlowLayout(QWidget *parent, Qt::Alignment lineAlignment, int spacing)
    : QLayout(parent), m_lineAlignment(lineAlignment), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Taken out first: a group's layout removes itself from its parent when deleted.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.push_back(item);
}

void FlowLayout::addLayout(QLayout *layout)
{
    // Makes this layout the parent of the group, so that the widgets in it get the right parent
    // widget too.
    addChildLayout(layout);
    addItem(layout);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // Null past the end is how Qt's own loops over a layout know where to stop.
    return index >= 0 && index < count() ? m_items[std::size_t(index)] : nullptr;
}

// The caller owns the item it gets back; an index out of range gives null and changes nothing.
QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem *item = m_items[std::size_t(index)];
    m_items.erase(m_items.begin() + index);
    invalidate();
    return item;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // The largest single item decides, since in the narrowest case there is one item to a line.
    QSize size;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one line.
    int width = 0, height = 0, visible = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = qMax(height, hint.height());
        ++visible;
    }
    // Gaps lie between visible items: three of them take two gaps, and none take no gap.
    width += m_gap * qMax(0, visible - 1);
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

namespace {

// An item wider than the whole line gets the line's width (never less than its
// least width) and, when it can wrap its text, the height that takes: a long
// title wraps instead of reaching past the edge.
QSize sizeIn(const QLayoutItem *item, int lineWidth)
{
    const QSize hint = item->sizeHint();
    if (hint.width() <= lineWidth)
        return hint;
    const int width = qMax(lineWidth, item->minimumSize().width());
    return {width, item->hasHeightForWidth() ? item->heightForWidth(width) : hint.height()};
}

} // namespace

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    // Lines are broken inside the margins; y is the top of the current line.
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    std::size_t lineStart = 0;
    int lineWidth = 0, lineHeight = 0;
    // Ends the line made of the items from lineStart up to, not including, `end`. It reads the
    // running line values by reference, so they may be reset only after the call.
    auto placeLine = [&](std::size_t end) {
        if (apply) {
            // QRect::right() is x + width - 1, hence the + 1: in an area 300 wide from 0, a line
            // of 200 starts at 100.
            int x = m_lineAlignment & Qt::AlignRight ? area.right() + 1 - lineWidth : area.x();
            for (std::size_t i = lineStart; i < end; ++i) {
                QLayoutItem *item = m_items[i];
                if (item->isEmpty())
                    continue;
                const QSize hint = sizeIn(item, area.width());
                // Lower items are centred in the height of the line.
                item->setGeometry(QRect(QPoint(x, y + (lineHeight - hint.height()) / 2), hint));
                x += hint.width() + m_gap;
            }
        }
        y += lineHeight + m_gap;
    };
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->isEmpty())
            continue;
        const QSize hint = sizeIn(m_items[i], area.width());
        // With widths of 100, a gap of 8 and 250 to fill, the line grows to 100, then 208; a third
        // item would make 316 and opens the next line. An item that is too wide for an empty line
        // stays on it.
        const int next = lineWidth == 0 ? hint.width() : lineWidth + m_gap + hint.width();
        if (lineWidth > 0 && next > area.width()) {
            placeLine(i);
            lineStart = i;
            lineWidth = hint.width();
            lineHeight = hint.height();
        } else {
            lineWidth = next;
            lineHeight = qMax(lineHeight, hint.height());
        }
    }
    if (lineWidth > 0)
        placeLine(m_items.size());
    else
        y += m_gap;
    const QMargins m = contentsMargins();
    // Takes off the gap that follows the last line. Two lines of 30 with a gap of 8 leave y at 76,
    // so 68 is returned, plus the margins.
    return qMax(0, y - m_gap - rect.y()) + m.bottom();
}

} // namespace veltrix::ui
