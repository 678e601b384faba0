/*
 * Draws grey-box style placeholders for a list and a small turning arc for work in progress.
 * SkeletonList fills its height with rows: a resize gives a row count, and setRows adds or removes
 * rows at the end to reach it. InlineSpinner is driven by a timer whose id doubles as its running
 * flag; showing, hiding and a change of the motion setting go through updateRunning, the one place
 * that starts or stops it.
 */
#include "shared/skeleton.h"

#include "shared/design/motion.h"
#include "shared/design/reduce_motion.h"
#include "shared/design/tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace veltrix::ui {

namespace {
constexpr int rowHeight = 64;
}

int skeletonRowCount(std::optional<int> availableHeight)
{
    if (!availableHeight)
        return 8;
    // Whole rows only: a height of 300 gives 4, while 100 gives 1 and is raised to 2.
    return std::clamp(*availableHeight / rowHeight, 2, 8);
}

std::pair<int, int> skeletonBarWidths(int row)
{
    // Row 4 gives 160 and 200. The pattern repeats after six rows, so neighbours differ in length.
    return {120 + 40 * (row % 3), 200 + 60 * (row % 2)};
}

SkeletonBox::SkeletonBox(int width, int height, bool circle, QWidget *parent) : QWidget(parent), m_circle(circle)
{
    // A circle takes its diameter from the height and ignores the width.
    setFixedSize(circle ? height : width, height);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SkeletonBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(AppColors::surface));
    if (m_circle)
        p.drawEllipse(rect());
    else
        p.drawRoundedRect(rect(), AppRadius::smAll, AppRadius::smAll);
}

SkeletonList::SkeletonList(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("skeletonList"));
    setAccessibleName(QStringLiteral("Loading"));
    auto *column = new QWidget;
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(16, 0, 16, 0);
    m_column->setSpacing(0);
    // This stretch stays the last item; rows are inserted before it and are pushed to the top.
    m_column->addStretch();
    m_shimmer = new Shimmer(column, this);
    // The rows follow the height given, not the other way round.
    m_shimmer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shimmer);
    // Starts with 8 rows, since no height is known yet; the first resize corrects the number.
    setRows(skeletonRowCount(std::nullopt));
}

QSize SkeletonList::sizeHint() const
{
    // The preferred and minimum heights match the 8 and 2 rows that skeletonRowCount is limited
    // to.
    return {480, 8 * rowHeight};
}
QSize SkeletonList::minimumSizeHint() const
{
    return {200, 2 * rowHeight};
}

void SkeletonList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setRows(skeletonRowCount(height()));
}

void SkeletonList::setRows(int count)
{
    QWidget *column = m_shimmer->child();
    // Rows hold indexes 0 to m_rows - 1, so this takes the last row and not the stretch.
    while (m_rows > count) {
        QLayoutItem *item = m_column->takeAt(m_rows - 1);
        // takeAt hands over the item but leaves the widget alive, so both are deleted, the widget
        // first because it is reached through the item.
        delete item->widget();
        delete item;
        --m_rows;
    }
    while (m_rows < count) {
        auto *row = new QWidget(column);
        row->setFixedHeight(rowHeight);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(16);
        line->addWidget(new SkeletonBox(36, 36, true, row));
        auto *text = new QVBoxLayout;
        text->setSpacing(8);
        // Widths depend on the row's index alone, so a row removed and added again looks the same.
        const auto [first, second] = skeletonBarWidths(m_rows);
        text->addStretch();
        text->addWidget(new SkeletonBox(first, 14, false, row), 0, Qt::AlignLeft);
        text->addWidget(new SkeletonBox(second, 11, false, row), 0, Qt::AlignLeft);
        text->addStretch();
        line->addLayout(text);
        line->addStretch(1);
        line->addWidget(new SkeletonBox(64, 14, false, row));
        m_column->insertWidget(m_rows, row);
        ++m_rows;
    }
}

LoadingView::LoadingView(QWidget *parent) : SkeletonList(parent)
{
    // Replaces the object name set by the base constructor.
    setObjectName(QStringLiteral("loadingView"));
}

InlineSpinner::InlineSpinner(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(16, 16);
    setAccessibleName(QStringLiteral("Working"));
    // Lets a spinner already on screen stop or start when the setting changes.
    connect(ReduceMotion::instance(), &ReduceMotion::changed, this, &InlineSpinner::updateRunning);
}

void InlineSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide, so the arc's box is inset by 1 to keep the stroke inside the 16 units.
    // Angles are in sixteenths of a degree, and the minus sign makes it turn clockwise.
    p.setPen(QPen(m_color, 2, Qt::SolidLine, Qt::RoundCap));
    // A three-quarter arc; turning makes it read as busy.
    p.drawArc(QRectF(1, 1, 14, 14), -m_angle * 16, 270 * 16);
}

void InlineSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateRunning();
}

void InlineSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateRunning();
}

void InlineSpinner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return;
    // 12 degrees a tick is 30 ticks a turn, about half a second at 16 ms each.
    m_angle = (m_angle + 12) % 360;
    update();
}

void InlineSpinner::updateRunning()
{
    const bool run = isVisible() && !reduceMotion(this);
    // Zero means no timer. Checking it prevents a second timer when several events in a row ask to
    // run.
    if (run && !m_timer) {
        m_timer = startTimer(16);
    } else if (!run && m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

} // namespace veltrix::ui
