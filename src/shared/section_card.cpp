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
    m_title->setAccessibleName(title);
    layout->addWidget(m_title);
    m_body = new QVBoxLayout;
    m_body->setSpacing(8);
    m_body->setAlignment(Qt::AlignTop);
    layout->addLayout(m_body);
}

void SectionCard::addWidget(QWidget *child)
{
    m_body->addWidget(child, 0, Qt::AlignLeft);
}

} // namespace veltrix::ui
