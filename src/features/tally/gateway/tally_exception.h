#pragma once

#include <stdexcept>
#include <string>

namespace veltrix {

// Every failure of a TallyPrime conversation. The message is a finished sentence
// for the user (UTF-8); callers show it unchanged.
class TallyException : public std::runtime_error {
public:
    explicit TallyException(const std::string &message) : std::runtime_error(message) { }
    std::string message() const { return what(); }
};

} // namespace veltrix
