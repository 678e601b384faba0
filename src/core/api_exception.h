#pragma once

#include <stdexcept>
#include <string>

namespace veltrix {

// Every failure that reaches the user from the billing service, or from anything
// that is not TallyPrime. The message is a finished sentence (UTF-8).
class ApiException : public std::runtime_error {
public:
    explicit ApiException(const std::string &message, int statusCode = 0, std::string code = {})
        : std::runtime_error(message), m_statusCode(statusCode), m_code(std::move(code)) {}

    std::string message() const { return what(); }
    int statusCode() const { return m_statusCode; }
    const std::string &code() const { return m_code; }

private:
    int m_statusCode;
    std::string m_code;
};

} // namespace veltrix
