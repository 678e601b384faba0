#pragma once

namespace veltrix::ui {

// The meaning of a status badge; badgeColors() in tokens.h maps each to its
// colours. Kept free of Qt so that the screens' texts, computed without
// widgets, can name the tone of each badge they describe.
enum class BadgeTone { success, danger, warning, info, neutral };

} // namespace veltrix::ui
