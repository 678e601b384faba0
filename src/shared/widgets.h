#pragma once

// Everything a screen needs from the design system, in one include.

#include "shared/buttons.h"
#include "shared/design/icons.h"
#include "shared/design/reduce_motion.h"
#include "shared/design/theme.h"
#include "shared/design/tokens.h"
#include "shared/empty_state.h"
#include "shared/section_card.h"
#include "shared/snack_bar.h"
#include "shared/status_badge.h"
#include "shared/text_field.h"
#include "shared/text_lines.h"
#include "shared/toggle_switch.h"
