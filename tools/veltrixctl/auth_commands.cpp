/*
 * Signs the user in and out and shows who is signed in. Each command works in two steps: it first
 * reads its arguments, the service's address and the token store, where a UsageError ends it with
 * exit code 2, and then opens the backend and does its work inside failureOf, which turns anything
 * thrown into a sentence and exit code 1. The store chosen in the first step is moved into the
 * backend in the second. Results go to standard output, failures to standard error.
 */
#include "auth_commands.h"

#include "command.h"
#include "command_frame.h"
#include "connector_setup.h"
#include "password_prompt.h"
#include "text_table.h"

#include "core/api_exception.h"
#include "data/models/app_user.h"
#include "features/tally/sync/veltrix_cubit.h"

#include <iostream>

namespace veltrixctl {

const char *const kLoginUsage = "Usage: veltrixctl login --email ADDRESS [--print-token] [--api-url URL]\n"
                                "\n"
                                "Signs in to the billing service with the account's e-mail address and\n"
                                "password, and keeps the session as the program does: the token in this\n"
                                "user's credential store, so that the program and veltrixctl share it.\n"
                                "The password is asked for without echo; when standard input is not a\n"
                                "terminal, its first line is the password.\n"
                                "\n"
                                "Options:\n"
                                "  --email ADDRESS  the account's e-mail address\n"
                                "  --print-token    also print the new access token alone on standard\n"
                                "                   output (the other lines go to standard error), for a\n"
                                "                   script that passes it on in VELTRIX_TOKEN. It is a\n"
                                "                   secret: keep it out of logs and files.\n"
                                "  --api-url URL    the service's address (alias --api)\n"
                                "  -h, --help       show this help\n"
                                "\n"
                                "Exit status: 0 when signed in, 1 when the service refused or could not be\n"
                                "reached (the reason is printed on standard error), 2 for a wrong command line.\n";

const char *const kLogoutUsage = "Usage: veltrixctl logout\n"
                                 "\n"
                                 "Signs out: removes the token from the credential store and forgets the\n"
                                 "last signed-in user. The service is not asked.\n"
                                 "\n"
                                 "Exit status: 0 when signed out, 1 when the token could not be removed,\n"
                                 "2 for a wrong command line.\n";

const char *const kWhoamiUsage = "Usage: veltrixctl whoami [--api-url URL]\n"
                                 "\n"
                                 "Shows the signed-in account (or the one of VELTRIX_TOKEN), checked with the\n"
                                 "service as the program checks it at start; without the service, the last\n"
                                 "signed-in user of the same firm.\n"
                                 "\n"
                                 "Exit status: 0 when signed in, 1 when not, 2 for a wrong command line.\n";

namespace {

// Gives "NAME <EMAIL>, FIRM (ROLE)". The e-mail address stands in for an empty name, the firm is
// left out when the user has no firm id, and a master account shows "master admin" in place of its
// role. Each text taken from the account goes through printable() before it reaches the terminal.
std::string describe(const veltrix::AppUser &user)
{
    std::string text = printable(user.fullName.empty() ? user.email : user.fullName) + " <" + printable(user.email) + ">";
    if (!user.firmId.empty())
        text += ", " + printable(user.firmName);
    text += " (" + printable(user.master ? std::string("master admin") : user.role) + ")";
    return text;
}

} // namespace

// The password is asked for only after the command line, the address and the store have been
// accepted, so a mistyped option never costs the user a prompt. A missing or empty password ends
// the command before the backend is opened.
QCoro::Task<int> runLogin(GlobalOptions globals, std::vector<std::string> args)
{
    std::string email;
    bool printToken = false;
    QUrl apiUrl;
    std::unique_ptr<veltrix::TokenStore> store;
    try {
        Arguments arguments(std::move(args));
        const auto given = arguments.value("--email");
        printToken = arguments.flag({"--print-token"});
        // Comes after both options have been taken, since it fails on whatever is still in the
        // list.
        arguments.expectNoMore();
        if (!given || given->empty())
            throw UsageError("login needs --email ADDRESS");
        email = *given;
        apiUrl = apiBaseUrl(globals);
        // The credential store and not tokenSource(): the new token has to be kept, even when
        // VELTRIX_TOKEN is set for this run.
        store = credentialStore();
    } catch (const UsageError &e) {
        co_return usageError("login", e.what());
    }

    const std::optional<std::string> password = readPassword("Password for " + email + ": ");
    if (!password || password->empty()) {
        std::cerr << "No password given.\n";
        co_return ExitCode::Failure;
    }

    // The lambda captures this coroutine's locals by reference. That holds because the task is
    // awaited right here, so the frame with email, password and store outlives it.
    const std::optional<std::string> failure = co_await failureOf([&]() -> QCoro::Task<> {
        // Moving the store out leaves it null, which is fine as failureOf calls the lambda once.
        const std::unique_ptr<Backend> backend = co_await openBackend(apiUrl, std::move(store));
        const veltrix::AppUser user = co_await backend->auth->login(email, *password);
        // With --print-token standard output must carry the token alone, so that a script can
        // capture it; the notes move to standard error.
        std::ostream &notes = printToken ? std::cerr : std::cout;
        notes << "Signed in as " << describe(user) << ".\n";
        // Only a warning: the sign-in stands and the exit code is still 0.
        if (!veltrix::tallyAllowedFor(&user))
            notes << "This account may not connect TallyPrime: sync and deliver will refuse it.\n";
        if (printToken) {
            // Read back from the backend's token store, as login() gives the user and not the
            // token.
            const std::optional<std::string> token = co_await backend->tokens->read();
            std::cout << token.value_or("") << '\n';
        }
    });
    co_return failure ? reportFailure(*failure) : ExitCode::Success;
}

// Takes no options of its own, so any argument left after the global ones is a usage error.
QCoro::Task<int> runLogout(GlobalOptions globals, std::vector<std::string> args)
{
    QUrl apiUrl;
    std::unique_ptr<veltrix::TokenStore> store;
    try {
        Arguments(std::move(args)).expectNoMore();
        // Opening the backend needs an address, so a refused one ends even a sign-out with exit
        // code 2.
        apiUrl = apiBaseUrl(globals);
        // Sign-out works on the stored token; a token given in VELTRIX_TOKEN is not consulted.
        store = credentialStore();
    } catch (const UsageError &e) {
        co_return usageError("logout", e.what());
    }

    const std::optional<std::string> failure = co_await failureOf([&]() -> QCoro::Task<> {
        const std::unique_ptr<Backend> backend = co_await openBackend(apiUrl, std::move(store));
        co_await backend->auth->logout();
        std::cout << "Signed out.\n";
    });
    co_return failure ? reportFailure(*failure) : ExitCode::Success;
}

QCoro::Task<int> runWhoami(GlobalOptions globals, std::vector<std::string> args)
{
    QUrl apiUrl;
    std::unique_ptr<veltrix::TokenStore> store;
    try {
        Arguments(std::move(args)).expectNoMore();
        apiUrl = apiBaseUrl(globals);
        // Unlike login and logout, this prefers the token of VELTRIX_TOKEN, so a script can check
        // the account it is about to use.
        store = tokenSource();
    } catch (const UsageError &e) {
        co_return usageError("whoami", e.what());
    }

    const std::optional<std::string> failure = co_await failureOf([&]() -> QCoro::Task<> {
        const std::unique_ptr<Backend> backend = co_await openBackend(apiUrl, std::move(store));
        const std::optional<veltrix::AppUser> user = co_await backend->auth->restore();
        // No user is an answer here, not an exception, so it is turned into a Refusal;
        // failureSentence passes its text on unchanged and the command ends with 1.
        if (!user)
            throw Refusal(kNotSignedIn);
        std::cout << describe(*user) << '\n';
    });
    co_return failure ? reportFailure(*failure) : ExitCode::Success;
}

} // namespace veltrixctl
