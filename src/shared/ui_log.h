#pragma once

#include <QLoggingCategory>

// The screens and the application shell: failures a view caught because its
// holder already shows them, platform services that could not be registered.
// Debug console only.
Q_DECLARE_LOGGING_CATEGORY(lcUi)
