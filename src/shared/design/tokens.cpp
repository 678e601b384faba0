/*
 * Maps badge tones and text roles to concrete colours and fonts. One private table, roleStyle(),
 * holds size, weight, colour and spacing for each role; font() and textColor() each read their
 * part of it, and applyTextRole() puts both on a widget. Fonts start from the application's
 * current font, so the theme should be applied before they are requested.
 */
#include "shared/design/tokens.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace veltrix::ui {

BadgeColors badgeColors(BadgeTone tone)
{
    // There is no default label, so compilers that check enum switches can report a newly added
    // tone. Neutral leaves the switch and shares the final return with any unlisted value.
    switch (tone) {
    case BadgeTone::success:
        return {0xDCFCE7, 0x166534};
    case BadgeTone::danger:
        return {0xFEE2E2, 0x991B1B};
    case BadgeTone::warning:
        return {0xFEF3C7, 0x92400E};
    case BadgeTone::info:
        return {0xEFF6FF, 0x1D4ED8};
    case BadgeTone::neutral:
        break;
    }
    return {0xF1F5F9, 0x475569};
}

namespace {

struct RoleStyle {
    int pixelSize;
    int weight;
    QRgb color;
    // Extra pixels between letters; 0 leaves the font's own spacing.
    qreal letterSpacing = 0;
};

RoleStyle roleStyle(TextRole role)
{
    constexpr int bold = QFont::Bold, semi = QFont::DemiBold, regular = QFont::Normal;
    switch (role) {
    case TextRole::displayLarge:
    case TextRole::displayMedium:
    case TextRole::headlineLarge:
        return {28, bold, AppColors::text};
    case TextRole::displaySmall:
    case TextRole::headlineMedium:
    case TextRole::headlineSmall:
        return {22, bold, AppColors::text};
    case TextRole::titleLarge:
        return {17, bold, AppColors::text};
    case TextRole::titleMedium:
    case TextRole::bodyLarge:
        return {14, regular, AppColors::text};
    case TextRole::titleSmall:
    case TextRole::labelLarge:
        return {13, semi, AppColors::text};
    case TextRole::bodyMedium:
        return {13, regular, AppColors::text};
    case TextRole::bodySmall:
        return {12, regular, AppColors::text};
    case TextRole::labelMedium:
        return {12, semi, AppColors::text};
    case TextRole::labelSmall:
        return {10, bold, AppColors::mutedText, 0.4};
    case TextRole::sectionTitle:
        return {16, semi, AppColors::text};
    case TextRole::secondary:
        return {11, regular, AppColors::mutedText};
    case TextRole::helper:
        return {12, regular, AppColors::mutedText};
    case TextRole::error:
        return {12, regular, AppColors::errorText};
    case TextRole::badge:
        return {11, semi, AppColors::text};
    }
    // Reached only by a value outside the enum; it gets the bodyMedium style.
    return {13, regular, AppColors::text};
}

} // namespace

QFont font(TextRole role)
{
    const RoleStyle s = roleStyle(role);
    QFont f = QApplication::font();
    f.setPixelSize(s.pixelSize);
    f.setWeight(QFont::Weight(s.weight));
    // Absolute spacing adds a fixed pixel amount, 0.4 for labelSmall, rather than a percentage of
    // the letter width.
    if (s.letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, s.letterSpacing);
    return f;
}

QColor textColor(TextRole role)
{
    return QColor(roleStyle(role).color);
}

void applyTextRole(QWidget *widget, TextRole role)
{
    widget->setFont(font(role));
    // Starts from the widget's own palette so its other roles survive. Both writes cover all
    // colour groups, so the role's colour also replaces the theme's disabled grey.
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, textColor(role));
    p.setColor(QPalette::Text, textColor(role));
    widget->setPalette(p);
}

QString hex(QRgb rgb)
{
    // name() leaves out alpha and pads to six digits: 0x111827 becomes "#111827".
    return QColor(rgb).name();
}

} // namespace veltrix::ui
