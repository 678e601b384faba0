#pragma once

#include "arguments.h"

#include <QCoroTask>

#include <string>
#include <vector>

namespace veltrixctl {

extern const char *const kParseUsage;

// veltrixctl parse: decodes and parses a saved TallyPrime answer and prints
// what the parser returns as JSON.
QCoro::Task<int> runParse(GlobalOptions globals, std::vector<std::string> args);

} // namespace veltrixctl
