/*
 * Defines the category under which interface messages are logged and filtered.
 */
#include "shared/ui_log.h"

Q_LOGGING_CATEGORY(lcUi, "veltrix.ui")
