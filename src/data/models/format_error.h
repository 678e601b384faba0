#pragma once

#include <stdexcept>

namespace veltrix {

// Malformed text (JSON, a number, a date) whose message is ready for the user.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace veltrix
