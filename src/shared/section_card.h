#pragma once

#include <QFrame>

class QLabel;
class QVBoxLayout;

namespace veltrix::ui {

// A white card with a 16-semibold title on its own line and children stacked
// under it, each as wide as the card and as high as it needs at that width:
// `card->addWidget(w)`. A control that should keep its own width goes in a row.
class SectionCard : public QFrame {
    Q_OBJECT
public:
    explicit SectionCard(const QString &title, QWidget *parent = nullptr);
    void addWidget(QWidget *child);
    QVBoxLayout *body() const { return m_body; }
    QLabel *titleLabel() const { return m_title; }

private:
    QLabel *m_title;
    QVBoxLayout *m_body;
};

// A plain white card (radius 10, thin border) for content that is not a section.
QFrame *makeCard(QWidget *parent = nullptr);
// A 1-unit divider line.
QFrame *makeDivider(QWidget *parent = nullptr);

} // namespace veltrix::ui
