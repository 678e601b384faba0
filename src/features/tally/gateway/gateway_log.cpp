/*
 * Defines the lcGateway category, whose messages carry the name "veltrix.gateway".
 */
#include "features/tally/gateway/gateway_log.h"

Q_LOGGING_CATEGORY(lcGateway, "veltrix.gateway")
