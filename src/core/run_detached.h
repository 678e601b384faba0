#pragma once

#include <QCoroTask>
#include <QLoggingCategory>

namespace veltrix {

// Runs an operation that nobody awaits because its holder already shows how it
// ended (a failed sync on its company's row, say). What it throws is logged
// under `category` as "<what> failed: <sentence>" and goes no further.
void runDetached(QCoro::Task<> operation, const QLoggingCategory &category, const char *what);

} // namespace veltrix
