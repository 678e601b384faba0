#pragma once

// The connector's look in one place: colours, corner radii, focus ring, badge tones
// and the type scale. Screens never write a colour or a font size of their own;
// they ask here (or use the building blocks in shared/widgets.h).

#include "shared/design/badge_tone.h"

#include <QColor>
#include <QFont>

#include <QRgb>
#include <QString>
#include <algorithm>

class QWidget;

namespace veltrix::ui {

// Colours as 0xRRGGBB; `QColor(AppColors::primary)` or `hex(AppColors::primary)`.
struct AppColors {
    static constexpr QRgb primary = 0x7C3AED; // filled buttons, active step, progress, selection, links
    static constexpr QRgb primaryDark = 0x6D28D9; // floating labels, selected segment text
    static constexpr QRgb primarySoft = 0xEDE9FE; // avatar circles, selected chips, progress track
    static constexpr QRgb primarySoftHover = 0xDDD6FE; // a tonal button under the pointer

    static constexpr QRgb text = 0x111827;
    static constexpr QRgb mutedText = 0x6B7280;
    static constexpr QRgb faintText = 0x9CA3AF; // also the disabled foreground
    static constexpr QRgb dialogText = 0x374151;
    static constexpr QRgb divider = 0xE5E7EB;
    static constexpr QRgb outline = 0xD1D5DB;
    static constexpr QRgb pageBackground = 0xF9FAFB;
    static constexpr QRgb surface = 0xFFFFFF; // cards, dialogs, menus, text-field fill
    static constexpr QRgb errorText = 0xC92A2A; // error lines, error borders, error snack bar
    static constexpr QRgb destructive = 0xDC2626;
    static constexpr QRgb success = 0x2B8A3E; // success lines and snack bar
};

struct AppRadius {
    static constexpr int smAll = 6;
    static constexpr int mdAll = 8; // buttons, text fields, popup menus
    static constexpr int lgAll = 10; // cards, dialogs
    static constexpr int pillAll = 20; // progress bars, badges, chips
    // The pill's radius on a control `height` high. Qt ignores a radius above
    // half the height (the corners come out square, a short progress chunk not
    // at all), so a pill is never rounder than its height allows.
    static constexpr int pill(int height) { return std::min(pillAll, height / 2); }
};

// Heights the style sheet fixes so that their pill radius is known.
struct AppHeights {
    static constexpr int chip = 28;
    static constexpr int progressBar = 6;
};

struct AppFocus {
    static constexpr int ringWidth = 2; // drawn outside the control's edge
    static constexpr QRgb ringColor = 0x111827;
    // `primary` at 20 % opacity.
    static QColor fill() { return QColor::fromRgba(qRgba(0x7C, 0x3A, 0xED, 51)); }
    // True while `widget` holds focus that came from the keyboard (or from code),
    // that is while it shows the ring. Mouse clicks never show it.
    static bool hasRing(const QWidget *widget);
};

struct BadgeColors {
    QRgb background;
    QRgb text;
};
BadgeColors badgeColors(BadgeTone tone);

// The type scale. `font(role)` is the whole font, `textColor(role)` its colour.
enum class TextRole {
    displayLarge,
    displayMedium,
    headlineLarge, // 28 bold
    displaySmall,
    headlineMedium,
    headlineSmall, // 22 bold
    titleLarge, // 17 bold: app bar and dialog titles
    titleMedium,
    bodyLarge, // 14
    titleSmall,
    labelLarge, // 13 semibold
    bodyMedium, // 13, the default body text
    bodySmall, // 12
    labelMedium, // 12 semibold
    labelSmall, // 10 bold muted, spacing 0.4
    sectionTitle, // 16 semibold: section and card titles
    secondary, // 11 muted: lines under a title
    helper, // 12 muted: help lines
    error, // 12 in the error colour
    badge, // 11 semibold
};
QFont font(TextRole role);
QColor textColor(TextRole role);
// Sets the role's font and colour on a label-like widget.
void applyTextRole(QWidget *widget, TextRole role);

// "#7c3aed", for the application style sheet.
QString hex(QRgb rgb);

} // namespace veltrix::ui
