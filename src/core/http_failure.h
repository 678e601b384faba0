#pragma once

#include <exception>
#include <string>

namespace veltrix {

// A request to the service that did not come back with a 2xx answer. Raised by
// the API client and turned into a user message by ApiException::from; carries
// no URL and no header, so nothing secret can leak through its text.
class HttpFailure : public std::exception {
public:
    enum class Kind {
        Connection, // refused, reset, name not resolved, TLS handshake failed ...
        ConnectTimeout, // no connection (or request not written) within the connect timeout
        ReceiveTimeout, // connected, but the answer stalled longer than the receive timeout
        NotResent, // the connection dropped before an answer and the request must not go twice
        Status, // the service answered with a status outside 200..299
    };

    HttpFailure(Kind kind, int status = 0, std::string body = {});

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    const std::string &body() const { return m_body; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    int m_status;
    std::string m_body;
    std::string m_what;
};

} // namespace veltrix
