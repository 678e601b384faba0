#include "shared/section_card.h"

#include "shared/design/tokens.h"

#include <QLabel>
#include <QVBoxLayout>

namespace veltrix::ui {

QFrame *makeCard(QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setProperty("card", true); // styled by the application style sheet
    return card;
}

QFrame *makeDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

SectionCard::SectionCard(const QString &title, QWidget *parent) : QFrame(parent)
{
    setProperty("card", true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(12);
    m_title = new QLabel(title, this);
    applyTextRole(m_title, TextRole::sectionTitle);
    m_title->setWordWrap(true);
    m_title->setAccessibleName(title);
    layout->addWidget(m_title);
    m_body = new QVBoxLayout;
    m_body->setSpacing(8);
    layout->addLayout(m_body);
    layout->addStretch(1);
}

void SectionCard::addWidget(QWidget *child)
{
    // No alignment: an aligned child is kept at its preferred width, which cuts
    // wrapped text to a narrow box of clipped lines. At the card's width a
    // wrapping label gets the height its text needs there.
    m_body->addWidget(child);
}

} // namespace veltrix::ui
