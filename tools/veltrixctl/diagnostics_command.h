#pragma once

#include "arguments.h"

#include <QCoroTask>

#include <string>
#include <vector>

namespace veltrixctl {

extern const char *const kDiagnosticsUsage;

// The window's "Copy diagnostics" report, from what this process can know:
// version, OS, the saved settings and the companies the service lists.
QCoro::Task<int> runDiagnostics(GlobalOptions globals, std::vector<std::string> args);

} // namespace veltrixctl
