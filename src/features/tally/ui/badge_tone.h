#pragma once

#include "features/tally/ui/status_tone.h"
#include "shared/design/tokens.h"

namespace veltrix {

// The design system's tone for a status derived from the state.
inline ui::BadgeTone badgeTone(StatusTone tone)
{
    switch (tone) {
    case StatusTone::success:
        return ui::BadgeTone::success;
    case StatusTone::danger:
        return ui::BadgeTone::danger;
    case StatusTone::warning:
        return ui::BadgeTone::warning;
    case StatusTone::info:
        return ui::BadgeTone::info;
    case StatusTone::neutral:
        return ui::BadgeTone::neutral;
    }
    return ui::BadgeTone::neutral;
}

} // namespace veltrix
