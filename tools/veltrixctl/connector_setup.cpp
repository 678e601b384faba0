/*
 * Chooses the addresses and the token store a command works with, a command-line or environment
 * setting going before the saved one. LaunchError becomes UsageError here, so that commands need
 * to catch only one type.
 */
#include "connector_setup.h"

#include "app/composition/launch_options.h"

namespace veltrixctl {

TallyAddress tallyAddress(const GlobalOptions &globals, const veltrix::VeltrixSettings &settings)
{
    if (globals.tally)
        return *globals.tally;
    return {settings.host, static_cast<int>(settings.port)};
}

QCoro::Task<TallyAddress> tallyAddress(GlobalOptions globals)
{
    if (globals.tally)
        co_return *globals.tally;
    // Reached only without --tally, so a given address works without opening the preferences.
    const std::unique_ptr<veltrix::PrefsStore> prefs = co_await openPrefs();
    co_return tallyAddress(globals, savedSettings(*prefs));
}

QUrl apiBaseUrl(const GlobalOptions &globals)
{
    try {
        return veltrix::launchApiBaseUrl(globals.api);
    } catch (const veltrix::LaunchError &e) {
        throw UsageError(e.what());
    }
}

std::unique_ptr<veltrix::TokenStore> credentialStore()
{
    try {
        return veltrix::credentialStore();
    } catch (const veltrix::LaunchError &e) {
        throw UsageError(e.what());
    }
}

std::unique_ptr<veltrix::TokenStore> tokenSource()
{
    // The token is held in memory only, so the credential store is not opened.
    if (auto token = veltrix::environmentValue(veltrix::kTokenVariable))
        return std::make_unique<veltrix::MemoryTokenStore>(std::move(token));
    return credentialStore();
}

} // namespace veltrixctl
