#pragma once

// Everything a screen needs from the design system, in one include.

#include "shared/buttons.h"
#include "shared/confirm_dialog.h"
#include "shared/data_table_view.h"
#include "shared/design/icons.h"
#include "shared/design/motion.h"
#include "shared/design/reduce_motion.h"
#include "shared/design/theme.h"
#include "shared/design/tokens.h"
#include "shared/design/validation.h"
#include "shared/empty_state.h"
#include "shared/format.h"
#include "shared/list_row.h"
#include "shared/section_card.h"
#include "shared/skeleton.h"
#include "shared/snack_bar.h"
#include "shared/status_badge.h"
#include "shared/text_field.h"
#include "shared/text_lines.h"
#include "shared/toggle_switch.h"
#include "shared/value_cubit.h"
