// service-sim: the billing service's stand-in on loopback, for integration tests,
// benchmarks and the demo.
#include "service_sim_server.h"
#include "sim_crypto.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>

namespace {

using namespace veltrix::service_sim;

// Printed as it stands. The defaults named here are plain text, so a changed default, such as the
// ports set in main, must be changed here as well.
constexpr const char *kHelp = R"(Usage: service-sim [options]

Plays the billing service on 127.0.0.1 for integration tests, benchmarks and the
demo: accounts and sign-in (/api/v1/auth/...), and the Tally endpoints
(/api/v1/tally/companies/...), with its data in SQLite. A second port serves the
control interface (/control/...): create accounts, put vouchers into a company's
outbox, read what the service holds, arm faults. See tools/service_sim/README.md.

Options:
  --port N               service port (default 8080; 0 picks a free one)
  --control-port N       control port (default 8081; 0 picks a free one)
  --db FILE              keep the data in FILE (default: in memory, gone at exit)
  --seed                 create demo accounts (owner, accountant, salesman, master)
                         with fresh random passwords, printed once on stdout
  --pbkdf2-iterations N  password hashing rounds for new accounts (default 100000)
  --token-lifetime S     lifetime of access tokens in seconds (default 2592000)
  --claim-timeout S      seconds after which a row left "sending" is handed out
                         again (default 300)
  --hang S               how long a "hang" fault waits (default 60)
  --log                  one line per request on stderr (method, path, status)
  --help                 this text

Stops cleanly on Ctrl+C (SIGINT) or SIGTERM.
)";

// Accepts text only if all of it is one decimal number of at least `minimum`; "80x" and "" fail.
// On failure `out` keeps its old value. Upper limits are left to the callers.
bool parseNumber(const char *text, long long minimum, long long &out)
{
    char *end = nullptr;
    // strtoll reports overflow through errno but never clears it, so a value left from an earlier
    // call would make a good number look bad.
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < minimum)
        return false;
    out = value;
    return true;
}

// Returns the exit status for bad usage, so main can report and leave in one statement. Failures
// while running exit with 1 instead.
int usageError(const std::string &message)
{
    std::fprintf(stderr, "service-sim: %s\nTry service-sim --help.\n", message.c_str());
    return 2;
}

// Creates the demo accounts through the server and prints each new password, which is the only
// place it is shown. An ApiError for one account does not stop the others; any other exception
// passes to the handler in main.
void seed(ServiceSimServer &server)
{
    struct Demo {
        const char *email;
        const char *name;
        const char *role;
        bool master;
    };
    const Demo demos[] = {
        {"owner@demo.test", "Asha Owner", "owner", false},
        {"accountant@demo.test", "Ravi Accountant", "accountant", false},
        {"salesman@demo.test", "Sunil Salesman", "salesman", false},
        {"master@demo.test", "Master Admin", "admin", true},
    };
    std::printf("service-sim: demo accounts (passwords are shown this once):\n");
    for (const auto &demo : demos) {
        NewAccount account;
        account.email = demo.email;
        account.fullName = demo.name;
        account.role = demo.role;
        account.master = demo.master;
        // The master account belongs to no firm, so its firm name stays at the default.
        if (!demo.master)
            account.firmName = "Demo Traders";
        // Twelve random bytes become 16 base64url characters, as every 3 bytes give 4, with no
        // padding needed.
        account.password = crypto::base64UrlEncode(crypto::randomBytes(12));
        try {
            server.createAccount(account);
            std::printf("  %-22s %s\n", demo.email, account.password.c_str());
        } catch (const ApiError &) {
            std::printf("  %-22s (exists already, password unchanged)\n", demo.email);
        }
    }
    // Needed when stdout is a pipe or file, where the lines would otherwise sit in the buffer.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    ServiceSimOptions options;
    // The ports are set here rather than relying on what the options type starts with.
    options.port = 8080;
    options.controlPort = 8081;
    bool seedAccounts = false;

    // Arguments are handled from left to right, so a repeated option takes its last value, and
    // --help ends the program before later arguments are checked.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Reads the argument after the current option and steps `i` past it, so the loop does not
        // take it for an option. False means it is missing, is no number or lies below the
        // minimum.
        const auto value = [&](long long minimum, long long &out) {
            if (i + 1 >= argc)
                return false;
            return parseNumber(argv[++i], minimum, out);
        };
        long long number = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--port") {
            // The upper limit is tested before the cast, so the number fits an int; 0 is let
            // through as the request for a free port.
            if (!value(0, number) || number > 65535)
                return usageError("--port needs a port number");
            options.port = static_cast<int>(number);
        } else if (arg == "--control-port") {
            if (!value(0, number) || number > 65535)
                return usageError("--control-port needs a port number");
            options.controlPort = static_cast<int>(number);
        } else if (arg == "--db") {
            // An empty name is refused rather than passed on as a path.
            if (i + 1 >= argc || !*argv[i + 1])
                return usageError("--db needs a file name");
            options.databasePath = argv[++i];
        } else if (arg == "--seed") {
            seedAccounts = true;
        } else if (arg == "--pbkdf2-iterations") {
            if (!value(1, number) || number > 10000000)
                return usageError("--pbkdf2-iterations needs a number from 1 to 10000000");
            options.passwordIterations = static_cast<int>(number);
        } else if (arg == "--token-lifetime") {
            if (!value(1, number))
                return usageError("--token-lifetime needs a number of seconds");
            options.tokenLifetime = std::chrono::seconds(number);
        } else if (arg == "--claim-timeout") {
            if (!value(0, number))
                return usageError("--claim-timeout needs a number of seconds");
            options.claimTimeout = std::chrono::seconds(number);
        } else if (arg == "--hang") {
            if (!value(0, number))
                return usageError("--hang needs a number of seconds");
            options.hangDuration = std::chrono::seconds(number);
        } else if (arg == "--log") {
            options.logRequests = true;
        } else {
            return usageError("unknown option " + arg);
        }
    }
    // Two zeros are allowed, since each asks for a free port of its own. Giving --port 8081 alone
    // fails here, because the control port still has that default.
    if (options.port != 0 && options.port == options.controlPort)
        return usageError("--port and --control-port must differ");

    // Ctrl+C and SIGTERM are taken by sigwait below; every thread started from here on
    // inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before the server is created. A thread started earlier would keep the signals
    // unblocked, and one delivered to it would end the process without reaching stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed would otherwise kill the whole process;
    // ignored, the write just fails with an error.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        ServiceSimServer server(options);
        server.start();
        // Seeding goes through the running server, and it comes before the address line, so a
        // script that waits for that line finds the accounts in place.
        if (seedAccounts)
            seed(server);
        std::printf("service-sim: service on %s, control on %s\n", server.baseUrl().c_str(), server.controlUrl().c_str());
        // The process blocks next, so without this flush a program reading the addresses through a
        // pipe could wait forever.
        std::fflush(stdout);
        int received = 0;
        // Sleeps until one of the two signals arrives. One sent during startup stays pending while
        // blocked and is taken here at once.
        sigwait(&stopSignals, &received);
        std::printf("service-sim: stopping\n");
        server.stop();
    } catch (const std::exception &e) {
        // Exceptions from setting up, starting, seeding or stopping end here as one line on
        // stderr.
        std::fprintf(stderr, "service-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
