#pragma once

#include "shared/design/badge_tone.h"

#include <QString>

#include <functional>

namespace veltrix {

// A badge as the screens derive it from the state: its text, its tone and,
// for some, a tooltip (empty when there is none).
struct StatusBadgeText {
    QString text;
    ui::BadgeTone tone = ui::BadgeTone::neutral;
    QString tooltip;

    bool operator==(const StatusBadgeText &) const = default;
};

// How an amount of rupees is written. The screens pass the design system's
// formatter; the texts here only place its result.
using MoneyFormat = std::function<QString(double)>;

} // namespace veltrix
