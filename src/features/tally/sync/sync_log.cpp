/*
 * Defines the logging category that sync code writes to, "veltrix.sync".
 */
#include "features/tally/sync/sync_log.h"

Q_LOGGING_CATEGORY(lcSync, "veltrix.sync")
