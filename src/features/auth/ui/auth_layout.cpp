/*
 * Arranges the sign-in screen as a row of two parts, a brand panel and a scroll area holding the
 * form under its title and subtitle. The constructor builds both and then calls chooseLayout,
 * which resizeEvent calls again at each new width. Only the brand panel's visibility changes: the
 * row gives both parts the same stretch, so they share the width equally, and the form takes it
 * all once the panel is hidden.
 */
#include "features/auth/ui/auth_layout.h"

#include "features/auth/ui/auth_icons.h"
#include "shared/design/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veltrix {

AuthBrand AuthBrand::veltrix()
{
    return {QStringLiteral("Veltrix"),
            QStringLiteral("Brings your TallyPrime companies into the billing app, on the web and on your phone, "
                           "and keeps them in sync.")};
}

AuthLayout::AuthLayout(const QString &title, const QString &subtitle, const AuthBrand &brand, QWidget *form, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("authLayout"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_brand = makeBrandPanel(brand);
    row->addWidget(m_brand, 1);

    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("authColumn"));
    column->setMaximumWidth(kColumnWidth);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("authTitle"));
    titleLabel->setWordWrap(true);
    ui::applyTextRole(titleLabel, ui::TextRole::headlineMedium);
    auto *subtitleLabel = new QLabel(subtitle);
    subtitleLabel->setObjectName(QStringLiteral("authSubtitle"));
    subtitleLabel->setWordWrap(true);
    ui::applyTextRole(subtitleLabel, ui::TextRole::bodyLarge);
    subtitleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(ui::hex(ui::AppColors::mutedText)));
    stack->addWidget(titleLabel);
    stack->addWidget(subtitleLabel);
    stack->addSpacing(20);
    // Adding the form to this layout makes the column its parent, so the frame deletes it; callers
    // may pass it without a parent.
    stack->addWidget(form);

    // The column centred in the free space, as wide as it may be up to its
    // limit; margins keep it clear of the window's edges.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("authFormSide"));
    auto *rows = new QVBoxLayout(page);
    rows->setContentsMargins(24, 32, 24, 32);
    auto *across = new QHBoxLayout;
    across->addStretch(1);
    // The large stretch gives the column nearly all the width until its maximum stops it. With 312
    // units free it gets about 306; with 552 it stops at 460 and the side stretches take 46 each.
    across->addWidget(column, 100);
    across->addStretch(1);
    rows->addStretch(1);
    rows->addLayout(across);
    rows->addStretch(1);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("authScroll"));
    // Lets the page grow with the viewport, so the stretches above and below centre the column
    // when there is height to spare; when there is not, the page keeps its minimum height and
    // scrolls.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus); // a frame, not a Tab stop
    m_scroll->setWidget(page);
    row->addWidget(m_scroll, 1);

    // Settles the brand panel before the first resize event; m_brand must already be set.
    chooseLayout(width());
}

QWidget *AuthLayout::makeBrandPanel(const AuthBrand &brand)
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("authBrandPanel"));
    // Has Qt paint the style sheet's background on this plain QWidget, which does no painting of
    // its own.
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#authBrandPanel { background: %1; } #authBrandPanel QLabel { color: white; "
                                        "background: transparent; }")
                             .arg(ui::hex(ui::AppColors::primary)));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(56, 48, 56, 48);
    layout->setSpacing(16);
    layout->addStretch(1);

    auto *icon = new QLabel;
    icon->setPixmap(authIconPixmap(AuthIcon::sync, Qt::white, 56, devicePixelRatioF()));
    icon->setAccessibleName(QStringLiteral("Sync"));
    auto *title = new QLabel(brand.title);
    title->setObjectName(QStringLiteral("authBrandTitle"));
    QFont titleFont = ui::font(ui::TextRole::displayLarge);
    titleFont.setPixelSize(40);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto *tagline = new QLabel(brand.tagline);
    tagline->setObjectName(QStringLiteral("authBrandTagline"));
    tagline->setWordWrap(true);
    QFont taglineFont = ui::font(ui::TextRole::bodyLarge);
    taglineFont.setPixelSize(17);
    tagline->setFont(taglineFont);
    // Slightly transparent white, as text on the brand colour.
    tagline->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 217);"));
    tagline->setMaximumWidth(520);

    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(tagline);
    layout->addStretch(1);
    return panel;
}

bool AuthLayout::showsBrand() const
{
    // isHidden tells what chooseLayout decided even before the window is shown, when isVisible
    // would still be false.
    return !m_brand->isHidden();
}

void AuthLayout::ensureVisible(QWidget *child)
{
    // Works only for widgets inside the scroll area's page, such as the form's fields.
    m_scroll->ensureWidgetVisible(child);
}

void AuthLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    chooseLayout(event->size().width());
}

void AuthLayout::chooseLayout(int width)
{
    // The limit is inclusive: 900 shows the panel, 899 hides it.
    m_brand->setVisible(width >= kWideFrom);
}

} // namespace veltrix
