/*
 * Builds the red box that shows one failure sentence beside an error mark. The constructor lays
 * out both labels and then passes its text through setMessage, the same path later changes take.
 * The text label is the only store of the sentence: message reads it back from there.
 */
#include "features/auth/ui/auth_error_banner.h"

#include "features/auth/ui/auth_icons.h"
#include "shared/design/tokens.h"

#include <QHBoxLayout>
#include <QLabel>

namespace veltrix {

AuthErrorBanner::AuthErrorBanner(const QString &message, QWidget *parent) : QFrame(parent)
{
    // The style sheet below selects by this name, so the two must match; the selector keeps the
    // frame's border off the child labels.
    setObjectName(QStringLiteral("authErrorBanner"));
    const ui::BadgeColors colors = ui::badgeColors(ui::BadgeTone::danger);
    setStyleSheet(QStringLiteral("#authErrorBanner { background: %1; border: 1px solid %2; border-radius: %3px; }"
                                 "#authErrorBanner QLabel { background: transparent; border: none; color: %4; }")
                      .arg(ui::hex(colors.background), ui::hex(0xFCA5A5), QString::number(ui::AppRadius::mdAll),
                           ui::hex(colors.text)));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    auto *mark = new QLabel(this);
    mark->setPixmap(authIconPixmap(AuthIcon::error, QColor(ui::AppColors::errorText), 20, devicePixelRatioF()));
    mark->setAlignment(Qt::AlignTop);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("authErrorText"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText); // the service's sentence is never markup
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setFont(ui::font(ui::TextRole::bodyMedium));
    // Top alignment keeps the mark beside the first line when a long sentence wraps.
    layout->addWidget(mark, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    setAccessibleName(QStringLiteral("Sign-in failed"));
    setMessage(message);
}

void AuthErrorBanner::setMessage(const QString &message)
{
    m_text->setText(message);
    // Kept equal to the visible text, so assistive tools read the current sentence.
    setAccessibleDescription(message);
}

QString AuthErrorBanner::message() const
{
    return m_text->text();
}

} // namespace veltrix
