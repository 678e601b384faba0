/*
 * Reads a command line by removal: flag(), value() and positional() erase what they recognise from
 * the shared list, and whatever is left is an error once expectNoMore() is called. A command
 * therefore takes its options first and checks for leftovers last. The global options are taken
 * the same way from the whole line, and the shortened list is handed back. Every mistake is thrown
 * as a UsageError.
 */
#include "arguments.h"

#include <algorithm>

namespace veltrixctl {

bool Arguments::flag(const std::vector<std::string> &names)
{
    bool found = false;
    for (auto it = m_args.begin(); it != m_args.end();) {
        if (std::find(names.begin(), names.end(), *it) != names.end()) {
            found = true;
            // erase gives the element after the removed one, so the loop must not step on here.
            // Repeats of a flag are all removed.
            it = m_args.erase(it);
        } else {
            const std::size_t equals = it->find('=');
            if (equals != std::string::npos && std::find(names.begin(), names.end(), it->substr(0, equals)) != names.end())
                throw UsageError("option " + it->substr(0, equals) + " takes no value");
            ++it;
        }
    }
    return found;
}

std::optional<std::string> Arguments::value(const std::string &name)
{
    std::optional<std::string> found;
    for (auto it = m_args.begin(); it != m_args.end();) {
        if (*it == name) {
            // The value is the next argument, whatever it looks like; a name in last place has
            // none.
            if (std::next(it) == m_args.end())
                throw UsageError("option " + name + " needs a value");
            found = *std::next(it);
            it = m_args.erase(it, std::next(it, 2));
        } else if (it->rfind(name + "=", 0) == 0) {
            // With "--tally=localhost:9000" the name has 7 characters, so the value starts at 8.
            // "--tally=" gives an empty string, not nullopt, and when an option is repeated the
            // last one wins.
            found = it->substr(name.size() + 1);
            it = m_args.erase(it);
        } else {
            ++it;
        }
    }
    return found;
}

void Arguments::expectNoMore() const
{
    if (m_args.empty())
        return;
    const std::string &first = m_args.front();
    if (first.rfind("-", 0) == 0)
        throw UsageError("unknown option " + first);
    throw UsageError("unexpected argument " + first);
}

std::optional<std::string> Arguments::positional()
{
    // Options with values must be taken before this, or their values would pass for positional
    // arguments. A lone "-" counts as positional.
    const auto it = std::find_if(m_args.begin(), m_args.end(),
                                 [](const std::string &a) { return a.rfind("-", 0) != 0 || a == "-"; });
    if (it == m_args.end())
        return std::nullopt;
    std::string value = *it;
    m_args.erase(it);
    return value;
}

TallyAddress parseTallyAddress(const std::string &text)
{
    // The last colon splits the text, so "[::1]:9000" gives host "[::1]", brackets kept, and port
    // 9000.
    const std::size_t colon = text.rfind(':');
    const std::string bad = "--tally needs HOST:PORT, such as localhost:9000 (got \"" + text + "\")";
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        throw UsageError(bad);
    TallyAddress address;
    address.host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    // At most five digits reach stoi, so it cannot overflow; 99999 passes here and fails the range
    // check below.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw UsageError(bad);
    address.port = std::stoi(port);
    if (address.port < 1 || address.port > 65535)
        throw UsageError(bad);
    const bool bracketed = address.host.front() == '[' && address.host.back() == ']';
    if (!bracketed && address.host.find(':') != std::string::npos)
        throw UsageError(bad + "; write an IPv6 address in brackets");
    return address;
}

GlobalOptions takeGlobalOptions(std::vector<std::string> &args)
{
    Arguments arguments(args);
    GlobalOptions globals;
    if (const auto tally = arguments.value("--tally"))
        globals.tally = parseTallyAddress(*tally);
    // --api-url is the program's spelling; --api stays for scripts written earlier.
    for (const char *name : {"--api-url", "--api"}) {
        if (const auto api = arguments.value(name)) {
            if (api->empty())
                throw UsageError(std::string(name) + " needs a URL");
            // --api-url is read first, so it wins when both spellings are given; --api is still
            // taken out of the list.
            if (!globals.api)
                globals.api = *api;
        }
    }
    args = arguments.remaining();
    return globals;
}

} // namespace veltrixctl
