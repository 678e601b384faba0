/*
 * Defines the logging category that the credential and preferences stores warn through.
 */
#include "core/service_log.h"

Q_LOGGING_CATEGORY(lcService, "veltrix.service")
