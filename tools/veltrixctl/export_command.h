#pragma once

#include "arguments.h"

#include <QCoroTask>

#include <string>
#include <vector>

namespace veltrixctl {

extern const char *const kExportUsage;

// veltrixctl export: a dry run of a first sync's reading, written as JSON files.
QCoro::Task<int> runExport(GlobalOptions globals, std::vector<std::string> args);

} // namespace veltrixctl
