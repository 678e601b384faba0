#pragma once

// Small helpers for reading a command's arguments.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrixctl {

// A wrong command line; the dispatcher prints it and exits with code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads options of the forms --name, --name VALUE and --name=VALUE in any order.
class Arguments {
public:
    explicit Arguments(std::vector<std::string> args) : m_args(std::move(args)) { }

    // True when --name (or one of its aliases) is given; it takes no value.
    bool flag(const std::vector<std::string> &names);
    // The value of --name when given.
    std::optional<std::string> value(const std::string &name);
    // Fails on anything not taken by flag() or value().
    void expectNoMore() const;
    // The first argument not taken yet, if any; it is taken.
    std::optional<std::string> positional();
    const std::vector<std::string> &remaining() const { return m_args; }

private:
    std::vector<std::string> m_args;
};

struct TallyAddress {
    std::string host;
    int port = 0;
};

// HOST:PORT, with the port from 1 to 65535; an IPv6 host in brackets.
TallyAddress parseTallyAddress(const std::string &text);

// The options every command accepts, before or after the command's name.
struct GlobalOptions {
    std::optional<TallyAddress> tally; // --tally HOST:PORT
    std::optional<std::string> api; // --api-url URL (or --api URL)
};

// Takes --tally and --api-url (--api) out of `args`, leaving the rest.
GlobalOptions takeGlobalOptions(std::vector<std::string> &args);

} // namespace veltrixctl
