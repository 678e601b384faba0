/*
 * The single definition behind the category that engine_log.h declares.
 */
#include "engine_log.h"

Q_LOGGING_CATEGORY(lcEngine, "veltrix.engine")
