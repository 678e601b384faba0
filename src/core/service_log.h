#pragma once

#include <QLoggingCategory>

// The billing service's side: the API client, the stores, the session and
// the repositories. Debug console only; never a token, a password or a URL
// that could carry one.
Q_DECLARE_LOGGING_CATEGORY(lcService)
