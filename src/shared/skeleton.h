#pragma once

// Loading placeholders.
//     new LoadingView(parent);          // what a screen shows while its first data loads
//     new SkeletonBox(120, 14);         // one white bar (or a circle) for a Shimmer

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace veltrix::ui {

class Shimmer;

// Rows that fit `availableHeight` at 64 each, between 2 and 8; 8 when unbounded.
int skeletonRowCount(std::optional<int> availableHeight);
// Widths of row i's two bars in the text column: 120 + 40 × (i mod 3), 200 + 60 × (i mod 2).
std::pair<int, int> skeletonBarWidths(int row);

class SkeletonBox : public QWidget {
    Q_OBJECT
public:
    SkeletonBox(int width, int height, bool circle = false, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_circle;
};

// Placeholder rows under one Shimmer, as many as the height allows.
class SkeletonList : public QWidget {
    Q_OBJECT
public:
    explicit SkeletonList(QWidget *parent = nullptr);
    int rowCount() const { return m_rows; }
    Shimmer *shimmer() const { return m_shimmer; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setRows(int count);

    Shimmer *m_shimmer;
    QVBoxLayout *m_column;
    int m_rows = 0;
};

// What a page shows while its data loads.
class LoadingView : public SkeletonList {
    Q_OBJECT
public:
    explicit LoadingView(QWidget *parent = nullptr);
};

// A 16 × 16 circular busy indicator with a stroke of 2 (white on the filled
// buttons that use it). Turns only while shown and motion is allowed.
class InlineSpinner : public QWidget {
    Q_OBJECT
public:
    explicit InlineSpinner(const QColor &color = Qt::white, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void updateRunning();

    QColor m_color;
    int m_timer = 0;
    int m_angle = 0;
};

} // namespace veltrix::ui
