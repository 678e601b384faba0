/*
 * Decides whether a text is an http or https address with a host, by checking its length and
 * characters first, then the scheme, then the host cut out of what follows.
 */
#include "url_policy.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

constexpr size_t kMaxAddressLength = 8192;

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    // The casts matter because std::tolower is undefined for negative char values.
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

} // namespace

namespace veltrix {

bool isWebAddress(std::string_view text)
{
    if (text.empty() || text.size() > kMaxAddressLength)
        return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '"' || c == '\\')
            return false;
    }

    std::string_view rest;
    if (startsWithNoCase(text, "https://"))
        rest = text.substr(8);
    else if (startsWithNoCase(text, "http://"))
        rest = text.substr(7);
    else
        return false;

    // The host: up to the first '/', '?' or '#', after any user information,
    // without the port.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last '@' ends the user information, so "u:p@host:80" leaves "host:80".
    const size_t at = authority.rfind('@');
    const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (host.empty())
        return false;
    if (host.front() == '[') {
        const size_t close = host.find(']');
        // Brackets hold an IPv6 address, whose colons are not a port; close > 1 refuses the empty
        // "[]".
        return close != std::string_view::npos && close > 1;
    }
    // A leading colon, as in ":80", means a port without a host.
    return host.find(':') != 0;
}

} // namespace veltrix
