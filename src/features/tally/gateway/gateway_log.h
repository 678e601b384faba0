#pragma once

#include <QLoggingCategory>

// TallyPrime's side: the HTTP client, its probes and answers. Debug console only.
Q_DECLARE_LOGGING_CATEGORY(lcGateway)
