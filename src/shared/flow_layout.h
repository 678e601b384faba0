#pragma once

#include <QLayout>

#include <vector>

namespace veltrix::ui {

// Items in a line that wraps onto further lines when the width runs out;
// each line aligned left or right.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, Qt::Alignment lineAlignment = Qt::AlignLeft, int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    // A group kept together on one line (the flow wraps between groups).
    void addLayout(QLayout *layout);
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    std::vector<QLayoutItem *> m_items;
    Qt::Alignment m_lineAlignment;
    int m_gap;
};

} // namespace veltrix::ui
