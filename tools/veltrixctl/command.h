#pragma once

// What every veltrixctl command looks like to the dispatcher. A command reads
// its own arguments, writes its result to standard output and its failures to
// standard error, and returns the exit code; it never throws.

#include "arguments.h"

#include <QCoroTask>

#include <string>
#include <vector>

namespace veltrixctl {

enum ExitCode : int {
    Success = 0,
    Failure = 1, // the command could not do its job; stderr says why
    Usage = 2, // the command line was wrong
};

struct Command {
    const char *name;
    const char *summary; // one line, for the list of commands
    const char *usage; // the whole --help text
    QCoro::Task<int> (*run)(GlobalOptions globals, std::vector<std::string> args);
};

// Every command, in the order the help lists them.
const std::vector<Command> &commands();

} // namespace veltrixctl
