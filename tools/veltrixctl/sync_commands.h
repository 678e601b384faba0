#pragma once

#include "arguments.h"

#include <QCoroTask>

#include <string>
#include <vector>

namespace veltrixctl {

extern const char *const kSyncUsage;
extern const char *const kDeliverUsage;

// The window's two jobs from the command line, with the same libraries:
// TallySync.sync and TallySync.sendOutbox for the open companies.
QCoro::Task<int> runSync(GlobalOptions globals, std::vector<std::string> args);
QCoro::Task<int> runDeliver(GlobalOptions globals, std::vector<std::string> args);

} // namespace veltrixctl
