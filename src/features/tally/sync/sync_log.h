#pragma once

#include <QLoggingCategory>

// The sync engine: each sync's start, end and counts, deliveries, the lock,
// and every failure it catches without showing. Debug console only.
Q_DECLARE_LOGGING_CATEGORY(lcSync)
