/*
 * Stacks an icon on a circle, a title and a message in the middle of whatever space the widget
 * gets. The constructor builds both labels and their styling once, then hands the words to
 * setTexts, which can be called again to change them in place. The title label is also the store
 * that title() reads.
 */
#include "shared/empty_state.h"

#include "shared/design/tokens.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace veltrix::ui {

namespace {

class IconCircle : public QWidget {
public:
    IconCircle(IconKind kind, QWidget *parent) : QWidget(parent), m_kind(kind) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(AppColors::primarySoft));
        p.drawEllipse(rect());
        // The icon at 36 would touch the circle; its drawing keeps a margin on its grid.
        const QPixmap pm = iconPixmap(m_kind, QColor(AppColors::primary), 36, devicePixelRatioF());
        // The circle is 56 wide, so the icon starts at (56 - 36) / 2 = 10 on both axes.
        p.drawPixmap(QPoint((width() - 36) / 2, (height() - 36) / 2), pm);
    }

private:
    IconKind m_kind;
};

} // namespace

EmptyState::EmptyState(IconKind icon, const QString &title, const QString &message, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    // Paired with the stretch added last: the two share the spare height and so keep the group in
    // the middle.
    layout->addStretch();
    layout->addWidget(new IconCircle(icon, this), 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("emptyStateTitle"));
    applyTextRole(m_title, TextRole::sectionTitle);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    layout->addSpacing(8);
    m_message = new QLabel(this);
    applyTextRole(m_message, TextRole::bodyMedium);
    QPalette p = m_message->palette();
    p.setColor(QPalette::WindowText, QColor(AppColors::mutedText));
    m_message->setPalette(p);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);
    layout->addStretch();
    // Comes last because it writes to both labels.
    setTexts(title, message);
}

void EmptyState::setTexts(const QString &title, const QString &message)
{
    m_title->setText(title);
    // Set together with the text, or a screen reader would keep the earlier words after a change.
    m_title->setAccessibleName(title);
    m_message->setText(message);
    m_message->setAccessibleName(message);
}

QString EmptyState::title() const
{
    return m_title->text();
}

} // namespace veltrix::ui
