/*
 * Prints a report on the connector's setup, even when the service cannot be asked. The arguments,
 * address and token source are settled first; the state is then filled step by step inside
 * failureOf, and whatever was gathered before a failure is still printed, together with the
 * reason.
 */
#include "diagnostics_command.h"

#include "command.h"
#include "command_frame.h"
#include "connector_setup.h"

#include "data/repositories/tally_repository.h"
#include "features/tally/ui/diagnostics_text.h"

#include <iostream>

namespace veltrixctl {

const char *const kDiagnosticsUsage = "Usage: veltrixctl diagnostics [--api-url URL]\n"
                                      "\n"
                                      "Prints the report the window's \"Copy diagnostics\" copies: program version,\n"
                                      "OS, where TallyPrime listens, the saved settings and the companies the service\n"
                                      "lists. The window's activity lives in its own memory, so none is shown here.\n"
                                      "Never prints the token, the password or an e-mail address.\n"
                                      "\n"
                                      "Exit status: 0 when printed (also when the service could not be asked; the\n"
                                      "report then says why), 2 for a wrong command line.\n";

QCoro::Task<int> runDiagnostics(GlobalOptions globals, std::vector<std::string> args)
{
    QUrl apiUrl;
    std::unique_ptr<veltrix::TokenStore> store;
    try {
        Arguments(std::move(args)).expectNoMore();
        apiUrl = apiBaseUrl(globals);
        store = tokenSource();
    } catch (const UsageError &e) {
        co_return usageError("diagnostics", e.what());
    }

    // Lives outside the lambda so that it survives a failure halfway through.
    veltrix::VeltrixState state;
    const std::optional<std::string> failure = co_await failureOf([&]() -> QCoro::Task<> {
        const std::unique_ptr<Backend> backend = co_await openBackend(apiUrl, std::move(store));
        // Read before the token check, so the report shows the saved settings to a user who is not
        // signed in as well.
        state.settings = savedSettings(*backend->prefs);
        if (!co_await backend->tokens->read())
            throw Refusal(kNotSignedIn);
        state.linked = co_await backend->tally->companies();
        // Set last: it stays unset when the companies could not be read.
        state.loaded = true;
    });
    // The failure becomes part of the report instead of going to reportFailure, so the exit code
    // stays 0.
    if (failure)
        state.error = "The service's companies could not be read: " + *failure;
    std::cout << veltrix::diagnosticsText(veltrix::currentDiagnostics(state, std::nullopt)).toStdString();
    co_return ExitCode::Success;
}

} // namespace veltrixctl
