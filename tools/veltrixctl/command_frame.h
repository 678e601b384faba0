#pragma once

// The frame every command runs its work in: a wrong command line is reported
// with a pointer to the command's --help, a failure with its sentence, each
// with its exit code. Work runs inside failureOf because a coroutine cannot
// wait inside a catch block.

#include "command.h"

#include <QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace veltrixctl {

inline constexpr const char *kNotSignedIn = "You are not signed in. Run 'veltrixctl login --email ADDRESS' first.";

// A reason to stop that is already a sentence for the user.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Prints "veltrixctl COMMAND: PROBLEM" and where to find help; gives ExitCode::Usage.
int usageError(const char *command, const std::string &problem);

// Prints the sentence on standard error; gives ExitCode::Failure.
int reportFailure(const std::string &sentence);

// The sentence for what a command's work threw: a Refusal's, TallyPrime's or
// the service's.
std::string failureSentence(std::exception_ptr error);

// Runs `work` (a callable giving a QCoro::Task<>) to its end and gives the
// sentence of what it threw, if it threw. The callable lives in this
// coroutine's frame until its task has finished.
template <typename Work>
QCoro::Task<std::optional<std::string>> failureOf(Work work)
{
    std::optional<std::string> failure;
    try {
        co_await work();
    } catch (...) {
        failure = failureSentence(std::current_exception());
    }
    co_return failure;
}

} // namespace veltrixctl
