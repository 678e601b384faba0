/*
 * Turns what went wrong in a command into text on standard error and the exit code to return.
 */
#include "command_frame.h"

#include "features/tally/sync/failure_message.h"

#include <iostream>

namespace veltrixctl {

int usageError(const char *command, const std::string &problem)
{
    std::cerr << "veltrixctl " << command << ": " << problem << "\nTry 'veltrixctl " << command << " --help'.\n";
    return ExitCode::Usage;
}

int reportFailure(const std::string &sentence)
{
    std::cerr << sentence << '\n';
    return ExitCode::Failure;
}

std::string failureSentence(std::exception_ptr error)
{
    try {
        // Rethrowing lets the catch clauses sort the error by type: a Refusal already holds its
        // sentence, anything else is worded by failureMessage.
        std::rethrow_exception(error);
    } catch (const Refusal &refusal) {
        return refusal.what();
    } catch (...) {
        return veltrix::failureMessage(std::current_exception());
    }
}

} // namespace veltrixctl
