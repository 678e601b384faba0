#pragma once

#include <QLoggingCategory>

// The engine: failures caught at its C interface. While an engine starts, Qt's
// messages are held back (startup_messages.h), so a start that fails leaves
// only the host's one line.
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
