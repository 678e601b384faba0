#pragma once

#include "arguments.h"

#include <QCoroTask>

#include <string>
#include <vector>

namespace veltrixctl {

extern const char *const kProbeUsage;

// veltrixctl probe: is TallyPrime running, which release, which companies are open.
QCoro::Task<int> runProbe(GlobalOptions globals, std::vector<std::string> args);

} // namespace veltrixctl
