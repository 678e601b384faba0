#pragma once

#include "data/models/format_error.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace veltrix {

// The failure that reaches the user from the billing service, and from anything
// that is not TallyPrime. `message` is a finished sentence (UTF-8), never empty.
class ApiException : public std::exception {
public:
    explicit ApiException(std::string message, std::optional<std::string> code = std::nullopt, bool offline = false);

    const std::string &message() const { return m_message; }
    // The service's machine-readable error code, when its error body has one.
    const std::optional<std::string> &code() const { return m_code; }
    // True only when the service could not be reached at all.
    bool offline() const { return m_offline; }
    // The HTTP status of a refusal (an answer outside 200..299); 0 otherwise.
    int status() const { return m_status; }
    ApiException withStatus(int status) const
    {
        ApiException copy = *this;
        copy.m_status = status;
        return copy;
    }

    const char *what() const noexcept override { return m_message.c_str(); }

    // Turns any caught failure into a user-facing one. Never throws.
    static ApiException from(std::exception_ptr error);
    // Shorthand for from(std::current_exception()) inside a catch block.
    static ApiException fromCurrent() { return from(std::current_exception()); }

private:
    std::string m_message;
    std::optional<std::string> m_code;
    bool m_offline;
    int m_status = 0;
};


} // namespace veltrix
